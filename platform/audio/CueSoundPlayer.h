#pragma once
// The stand-in for sndPlaySoundA(bytes, SND_ASYNC | SND_MEMORY): plays a
// complete WAVE file from memory, returns at once, and cuts a cue that is
// still sounding when the next one starts.
#include "MemorySound.h"
#include "Mixer.h"

namespace tovalin::audio {

class CueSoundPlayer final : public MemorySoundPlayer {
public:
    // The cues' voices belong to `owner`, apart from any movie's.
    static constexpr Mixer::Owner kCueOwner = 0xC0E5;
    explicit CueSoundPlayer(Mixer& mixer, Mixer::Owner owner = kCueOwner) : mixer_(mixer), owner_(owner) {}
    ~CueSoundPlayer() override;

    // The WAVE is decoded before this returns, so nothing of `waveFile` is
    // read afterwards: the caller may release the module that holds it.
    // A WAVE that cannot be played stops the current cue all the same, as
    // the Windows player does.
    bool playWave(const QByteArray& waveFile) override;
    void stop() override;

    bool isSounding() const;

private:
    Mixer& mixer_;
    Mixer::Owner owner_;
    Mixer::VoiceId current_ = 0;
};

} // namespace tovalin::audio
