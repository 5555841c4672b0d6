#pragma once
// The voice of a lesson: speech from espeak-ng, a recording with the start
// time of each line, or, when neither is at hand, a gentle melody, so that a
// lesson is never silent. Each knows when every line of the verse begins and
// ends, which is what the read-along highlight follows.
#include "Wave.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace lesson {

struct Verse {
    QString title;
    QStringList lines;
};

struct Narration {
    swfwrite::Audio audio;
    std::vector<double> lineStart; // seconds, one per verse line
    std::vector<double> lineEnd;
    QString source; // "speech", "recording" or "melody"
};

// The espeak-ng program, or an empty string when it is not installed or
// TOVALIN_NO_SPEECH is set (tests and builds that want the melody).
QString speechSynthesizer();

// Says `text` with an espeak-ng voice ("cmn", "en", ...).
std::optional<swfwrite::Audio> speak(const QString& text, const QString& voice, int wordsPerMinute,
                                     QString* error = nullptr);

// Title, pause, then the lines one after the other, each spoken on its own so
// that its start is known exactly. Falls back to the melody without espeak-ng.
Narration narrate(const Verse& verse, const QString& voice, int wordsPerMinute = 140);

// A phrase of notes per line on a pentatonic scale, one note a character (at
// most eight), after a three-note call for the title.
Narration melody(const Verse& verse);

// A recording with the start time of each line (seconds); a line ends where
// the next begins, the last one at the end of the recording.
std::optional<Narration> fromRecording(swfwrite::Audio audio, const std::vector<double>& starts,
                                       int lineCount, QString* error = nullptr);

// Soft notes, one after the other (frequencies in Hz, 0 for a rest).
swfwrite::Audio notes(const std::vector<double>& frequencies, double noteSeconds, int rate = 22050);

} // namespace lesson
