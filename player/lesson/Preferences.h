#pragma once
// What the grown-up sets and what the program remembers for the next run,
// kept with QSettings in the user's config folder
// (~/.config/Tovalin/Tovalin.conf): the volume and mute, and the lesson each
// category played last.
#include <QString>

#include <algorithm>
#include <functional>

namespace lesson {

struct SoundLevel {
    static constexpr int kStep = 10; // percent per + or -
    int volume = 100;                // percent, 0 to 100
    bool muted = false;
    // What the sound output is set to, 0 to 1.
    double gain() const { return muted ? 0.0 : volume / 100.0; }
    // Louder also ends a mute: a grown-up who wants sound gets it.
    SoundLevel louder() const { return {std::min(volume + kStep, 100), false}; }
    SoundLevel softer() const { return {std::max(volume - kStep, 0), muted}; }
    SoundLevel toggledMute() const { return {volume, !muted}; }
    bool operator==(const SoundLevel&) const = default;
};

SoundLevel loadSoundLevel();
void saveSoundLevel(const SoundLevel& level);

// The line of the category's list played last; -1 when none was.
int loadLastLesson(const char* categoryKey);
void saveLastLesson(const char* categoryKey, int line);

// Where the settings live instead of the user's config folder (tests);
// empty: back to the user's.
void setPreferencesFile(const QString& path);

// Where a sound level goes: the program's sound output, set by the program
// entry. Without one, levels are only remembered.
using SoundLevelOutput = std::function<void(double gain)>;
void setSoundLevelOutput(SoundLevelOutput output);
void applySoundLevel(const SoundLevel& level);

} // namespace lesson
