/*
 * Builds one mono sound track for a verse, together with the second at which each line starts and
 * ends. narrate() has each piece spoken by an external program through speak() and switches to
 * melody() as soon as one piece fails; melody() derives a tune from the text and renders it with
 * notes(). Both read the times off the length of the growing track, so a start is taken after the
 * pause and before the sound is appended. fromRecording() instead takes finished sound and checks
 * the start times it is given.
 */
#include "Narration.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lesson {

using swfwrite::Audio;

namespace {
constexpr double kLeadIn = 0.4; // before the title
constexpr double kAfterTitle = 0.7;
constexpr double kBetweenLines = 0.35;
constexpr double kTail = 0.8; // after the last line, before the movie stops
} // namespace

QString speechSynthesizer() {
    // Only the presence of the variable counts, so setting it to 0 turns speech off too.
    if (qEnvironmentVariableIsSet("TOVALIN_NO_SPEECH")) return QString();
    return QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
}

std::optional<Audio> speak(const QString& text, const QString& voice, int wordsPerMinute, QString* error) {
    const QString program = speechSynthesizer();
    if (program.isEmpty()) {
        if (error) *error = QStringLiteral("espeak-ng is not installed");
        return std::nullopt;
    }
    // The folder and the sound in it are deleted when this object goes out of scope, so the file
    // has to be read whole before returning.
    QTemporaryDir dir;
    if (!dir.isValid()) {
        if (error) *error = QStringLiteral("no temporary folder");
        return std::nullopt;
    }
    const QString wav = dir.filePath(QStringLiteral("speech.wav"));
    QProcess p;
    // Error output is merged in so that readAll() below can quote it in the message.
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The arguments go as a list without a shell, so the text needs no quoting. The "--" ends the
    // options, which lets a line that begins with a dash be spoken instead of parsed.
    p.start(program, {QStringLiteral("-v"), voice, QStringLiteral("-s"), QString::number(wordsPerMinute),
                      QStringLiteral("-w"), wav, QStringLiteral("--"), text});
    // waitForFinished() also returns false when the program never started or is still running
    // after 30 seconds. The exit code means something only after a normal exit, hence the order.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error =
                QStringLiteral("espeak-ng failed: %1").arg(QString::fromLocal8Bit(p.readAll()).trimmed());
        // After a timeout the program is still running; it is stopped and given a second to go
        // before its folder is removed.
        p.kill();
        p.waitForFinished(1000);
        return std::nullopt;
    }
    QFile f(wav);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("espeak-ng wrote no sound");
        return std::nullopt;
    }
    std::optional<Audio> audio = swfwrite::readWave(f.readAll(), error);
    if (audio) audio->trimSilence(); // espeak-ng pads each utterance; the highlight should follow the words
    // A file with a valid header but no frames reads without error, so emptiness needs its own
    // check. When readWave() fails, it has set the error itself and the empty optional is passed
    // on below.
    if (audio && audio->samples.empty()) {
        if (error) *error = QStringLiteral("espeak-ng said nothing");
        return std::nullopt;
    }
    return audio;
}

Narration narrate(const Verse& verse, const QString& voice, int wordsPerMinute) {
    if (speechSynthesizer().isEmpty()) return melody(verse);
    Narration n;
    n.source = QStringLiteral("speech");
    // The track's rate is fixed here; append() converts speech that comes at another rate, so all
    // times count in the same samples.
    n.audio.rate = 22050;
    n.audio.appendSilence(kLeadIn);
    if (!verse.title.isEmpty()) {
        const std::optional<Audio> title = speak(verse.title, voice, wordsPerMinute);
        // The part built so far is dropped and the tune starts from scratch, so a track never
        // mixes voice and melody.
        if (!title) return melody(verse);
        n.audio.append(*title);
        n.audio.appendSilence(kAfterTitle);
    }
    for (qsizetype i = 0; i < verse.lines.size(); ++i) {
        if (i > 0) n.audio.appendSilence(kBetweenLines);
        const std::optional<Audio> line = speak(verse.lines[i], voice, wordsPerMinute);
        if (!line) return melody(verse);
        // Without a title, the first line starts at 0.4 s; if it lasts 2 s it ends at 2.4 s and
        // the next starts at about 2.75 s. The pause belongs to neither line.
        n.lineStart.push_back(n.audio.seconds());
        n.audio.append(*line);
        n.lineEnd.push_back(n.audio.seconds());
    }
    n.audio.appendSilence(kTail);
    // One gain for the whole track keeps the lines' relative loudness, and since no samples are
    // added or removed the times stay right.
    n.audio.normalize(0.8f);
    return n;
}

Audio notes(const std::vector<double>& frequencies, double noteSeconds, int rate) {
    Audio a;
    a.rate = rate;
    const size_t perNote = size_t(noteSeconds * rate);
    a.samples.reserve(perNote * frequencies.size());
    for (double f : frequencies) {
        for (size_t i = 0; i < perNote; ++i) {
            // Time restarts at 0 for each note, so each one begins from silence and the joins
            // don't click. The rise takes 10 ms; the fall reaches exp(-3.5), about 3 %, at the end
            // of a note of any length.
            const double t = double(i) / rate;
            // A quick rise and a long fall, like a small bell or a music box.
            const double envelope = std::min(1.0, t / 0.01) * std::exp(-3.5 * t / noteSeconds);
            const double w = 2 * std::numbers::pi * f * t;
            // Dividing by 1.4, the sum of the three weights, keeps the wave within -1..1, and the
            // 0.6 below then caps the peak. A rest still takes up its full time as zeros.
            const double v =
                f > 0 ? (std::sin(w) + 0.3 * std::sin(2 * w) + 0.1 * std::sin(3 * w)) / 1.4 : 0.0;
            a.samples.push_back(float(0.6 * envelope * v));
        }
    }
    return a;
}

Narration melody(const Verse& verse) {
    // C major pentatonic from middle C up.
    static const double scale[] = {261.63, 293.66, 329.63, 392.00, 440.00, 523.25, 587.33, 659.25};
    constexpr double note = 0.28;
    Narration n;
    n.source = QStringLiteral("melody");
    n.audio.rate = 22050;
    n.audio.appendSilence(kLeadIn);
    if (!verse.title.isEmpty()) {
        n.audio.append(notes({392.00, 523.25, 659.25}, 0.3, n.audio.rate));
        n.audio.appendSilence(kAfterTitle);
    }
    for (qsizetype i = 0; i < verse.lines.size(); ++i) {
        if (i > 0) n.audio.appendSilence(kBetweenLines);
        const QString& line = verse.lines[i];
        std::vector<double> phrase;
        // The tune depends only on the line's position and text, so the same verse gives the same
        // melody on every run. Unsigned overflow wraps by definition.
        uint32_t h = uint32_t(i) * 2654435761u;
        for (QChar c : line)
            h = h * 31 + c.unicode();
        // An empty line still gets three notes and one of 20 characters gets eight. The minimum
        // also keeps phrase.back() below valid.
        const int count = std::clamp(int(line.size()), 3, 8);
        int step = int(h % 5);
        for (int k = 0; k < count; ++k) {
            phrase.push_back(scale[step]);
            h = h * 1103515245u + 12345u;
            // The remainder 0, 1 or 2 moves one step down, stays or moves one up, and the clamp
            // keeps the index inside the eight-note scale. The higher bits are used because the
            // low bits of such a generator repeat quickly.
            step = std::clamp(step + int((h >> 16) % 3) - 1, 0, 7);
        }
        phrase.back() = scale[(i % 2) ? 4 : 0]; // phrases end at rest on the tonic or a fifth above
        n.lineStart.push_back(n.audio.seconds());
        n.audio.append(notes(phrase, note, n.audio.rate));
        n.lineEnd.push_back(n.audio.seconds());
    }
    n.audio.appendSilence(kTail);
    return n;
}

std::optional<Narration> fromRecording(Audio audio, const std::vector<double>& starts, int lineCount,
                                       QString* error) {
    if (int(starts.size()) != lineCount) {
        if (error) *error = QStringLiteral("%1 start times for %2 lines").arg(starts.size()).arg(lineCount);
        return std::nullopt;
    }
    for (size_t i = 0; i < starts.size(); ++i) {
        if (starts[i] < 0 || starts[i] > audio.seconds() || (i > 0 && starts[i] < starts[i - 1])) {
            if (error)
                *error =
                    QStringLiteral("start time %1 of line %2 is not within the recording (%3 s) or comes "
                                   "before the line above")
                        .arg(starts[i])
                        .arg(i + 1)
                        .arg(audio.seconds(), 0, 'f', 2);
            return std::nullopt;
        }
    }
    Narration n;
    n.source = QStringLiteral("recording");
    n.lineStart = starts;
    // Starts of 0.5 and 3 in a 7 s recording give ends of 3 and 7. This has to run before the
    // sound is moved away and the tail added, or the last end would be wrong.
    for (size_t i = 0; i < starts.size(); ++i)
        n.lineEnd.push_back(i + 1 < starts.size() ? starts[i + 1] : audio.seconds());
    n.audio = std::move(audio);
    n.audio.appendSilence(kTail);
    return n;
}

} // namespace lesson
