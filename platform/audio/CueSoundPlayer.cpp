/*
 * Plays one WAVE cue at a time through a shared mixer, remembering its voice id, with 0 for none.
 */
#include "CueSoundPlayer.h"

#include "WaveFile.h"

namespace tovalin::audio {

CueSoundPlayer::~CueSoundPlayer()
{
    stop();
}

bool CueSoundPlayer::playWave(const QByteArray& waveFile)
{
    stop();
    const auto* bytes = reinterpret_cast<const uint8_t*>(waveFile.constData());
    WaveDecodeResult decoded = decodeWave({bytes, size_t(waveFile.size())});
    if (!decoded.ok() || decoded.sound.frameCount() == 0)
        return false;
    current_ = mixer_.play(std::make_shared<const PcmSound>(std::move(decoded.sound)), owner_);
    return current_ != 0;
}

void CueSoundPlayer::stop()
{
    if (current_) {
        mixer_.stopVoice(current_);
        current_ = 0;
    }
}

bool CueSoundPlayer::isSounding() const
{
    // A cue that ran out by itself leaves its id in current_, so the mixer has to be asked as
    // well.
    return current_ != 0 && mixer_.isPlaying(current_);
}

} // namespace tovalin::audio
