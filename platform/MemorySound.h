#pragma once
// Plays a complete WAVE file held in memory, asynchronously, the way the
// launcher's hover cues are played: the call returns at once, and a cue that
// is still sounding stops when the next one starts.
#include <QByteArray>

class MemorySoundPlayer {
public:
    virtual ~MemorySoundPlayer() = default;
    // Starts playing the WAVE bytes; the player keeps its own copy, so the
    // caller may release them at once. Returns false when nothing will sound
    // (bytes that are no playable WAVE, no output).
    virtual bool playWave(const QByteArray& waveFile) = 0;
    // Stops whatever is sounding.
    virtual void stop() = 0;
};

// Used where no sound output exists or is wanted.
class SilentSoundPlayer final : public MemorySoundPlayer {
public:
    bool playWave(const QByteArray&) override { return false; }
    void stop() override {}
};
