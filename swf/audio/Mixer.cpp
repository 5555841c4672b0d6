/*
 * Mixes event sounds and stream sounds into one interleaved stereo 16-bit output. The start calls
 * build a Voice and put it in a shared list; render() lets the voices add their samples to an
 * accumulator, removes the finished ones and clips the sum. A voice steps through its source at
 * its own rate, decodes stream blocks as it reaches them, and applies its envelope and its owner's
 * transform on the way. One mutex guards voices and transforms, so control calls and rendering
 * take turns.
 */
#include "Mixer.h"

#include <algorithm>
#include <cmath>

namespace tovalin::audio {

namespace {
constexpr int kFracBits = 32;
constexpr size_t kStreamKeepBehind = 4; // frames kept before the read position
} // namespace

// One sounding source, either an event sound (sound is set) or a stream (track is set). Its
// methods take no lock: once the voice is in the list, the mixer's mutex must be held around them.
struct Mixer::Voice {
    VoiceId id = 0;
    Owner owner = 0;
    int soundId = -1;
    bool finished = false;
    int channels = 1;
    double sampleRate = 44100.0;
    // A 22050 Hz sound on a 44100 Hz output gets 2^31, half a source frame per output frame.
    uint64_t step = uint64_t(1) << kFracBits; // source frames per output frame, 32.32
    // Flash Player repeats samples when 44.1 kHz is a whole multiple of the
    // sound's rate (5.5, 11, 22 kHz); other rates are interpolated.
    bool hold = true;
    uint64_t pos = 0; // 32.32, in source frames

    // Event sound.
    std::shared_ptr<const PcmSound> sound;
    // Half-open range of source frames: end itself is not played.
    uint64_t start = 0, end = 0;
    int loopsLeft = 1;
    std::vector<SoundEnvelopePoint> envelope;
    size_t envelopeSegment = 0;
    // Output frames since the voice began. Loops do not rewind it, so the envelope runs once
    // across all passes.
    uint64_t outElapsed = 0;

    // Stream sound.
    std::shared_ptr<const StreamTrack> track;
    std::shared_ptr<StreamTrack> openTrack; // the same track, when fed block by block
    std::unique_ptr<StreamSoundDecoder> decoder;
    size_t nextBlock = 0;
    uint32_t startFrame = 0;
    double fps = 12.0;
    std::vector<int16_t> buffer;
    uint64_t bufferBase = 0; // source frame of buffer[0]
    bool streamRateKnown = false;

    bool isStream() const { return track != nullptr; }

    void setRate(double rate, int outRate)
    {
        sampleRate = rate > 0 ? rate : 44100.0;
        // A step of 0 would leave the voice on one frame for good, hence the minimum of 1 below.
        step = uint64_t(std::llround(sampleRate / outRate * double(uint64_t(1) << kFracBits)));
        if (step == 0)
            step = 1;
        // Output 44100 over 11025 is 4, so samples are held; 48000 over 44100 is no whole number,
        // so they are interpolated.
        const double ratio = outRate / sampleRate;
        hold = ratio >= 1.0 && ratio == std::floor(ratio);
    }

    // Makes frame `index` of the stream available; false when the track ends before it.
    bool fillStream(uint64_t index, int outRate)
    {
        // A loop, because one block may decode to fewer frames than are missing, or to none.
        while (bufferBase + buffer.size() / size_t(channels) <= index) {
            if (nextBlock >= track->blocks.size())
                return false;
            decoder->decodeBlock(track->blocks[nextBlock].payload, buffer);
            ++nextBlock;
            // The rate from the track's format served until now; once decoding has left samples in
            // the buffer, the decoder's own rate replaces it, one time only.
            if (!streamRateKnown && !buffer.empty()) {
                setRate(decoder->sampleRate(), outRate);
                streamRateKnown = true;
            }
        }
        return true;
    }

    // Reads without a bounds check. For a stream, fillStream(index) must have succeeded first; for
    // an event sound, index must lie below end. Mono goes to both sides.
    void frameAt(uint64_t index, int32_t& left, int32_t& right) const
    {
        const int16_t* s;
        if (isStream())
            s = buffer.data() + (index - bufferBase) * size_t(channels);
        else
            s = sound->samples.data() + index * size_t(channels);
        left = s[0];
        right = channels == 2 ? s[1] : s[0];
    }

    // Envelope levels (0..32768) at the current output time.
    void envelopeLevels(int outRate, int32_t& left, int32_t& right)
    {
        // Envelope points count 44.1 kHz frames: 24000 output frames at 48000 Hz are position
        // 22050.
        const uint64_t t44 = outElapsed * 44100 / uint64_t(outRate);
        // The segment only moves forward, which suffices because outElapsed never goes back.
        while (envelopeSegment + 1 < envelope.size() && envelope[envelopeSegment + 1].pos44 <= t44)
            ++envelopeSegment;
        const SoundEnvelopePoint& a = envelope[envelopeSegment];
        // Before the first point and after the last one the nearest level holds.
        if (envelopeSegment + 1 >= envelope.size() || t44 <= a.pos44) {
            left = a.leftLevel;
            right = a.rightLevel;
            return;
        }
        const SoundEnvelopePoint& b = envelope[envelopeSegment + 1];
        // Positive here, since a.pos44 < t44 < b.pos44, so the division is sound. From level 0 at
        // 0 to 32768 at 44100, position 11025 gives 8192.
        const int64_t span = int64_t(b.pos44) - a.pos44;
        const int64_t at = int64_t(t44) - a.pos44;
        left = int32_t(a.leftLevel + (int64_t(b.leftLevel) - a.leftLevel) * at / span);
        right = int32_t(a.rightLevel + (int64_t(b.rightLevel) - a.rightLevel) * at / span);
    }

    // Adds up to `frames` stereo frames to acc without clearing it, so voices sum up. It stops
    // early when the voice finishes or an open stream runs dry.
    void mixInto(int32_t* acc, size_t frames, int outRate, const SoundTransform* transform)
    {
        for (size_t f = 0; f < frames && !finished; ++f) {
            uint64_t index = pos >> kFracBits;
            if (isStream()) {
                if (!fillStream(index, outRate)) {
                    // An open stream waits for its next block; its clock stands still.
                    if (!openTrack)
                        finished = true;
                    break;
                }
            } else if (index >= end) {
                // loopsLeft includes the pass now ending. Taking off the length, not setting pos
                // to start, keeps the fraction: with range 100 to 200, position 200.5 becomes
                // 100.5.
                if (loopsLeft > 1 && end > start) {
                    --loopsLeft;
                    pos -= (end - start) << kFracBits;
                    index = pos >> kFracBits;
                } else {
                    finished = true;
                    break;
                }
            }
            int32_t left, right;
            frameAt(index, left, right);
            // The cast keeps the low 32 bits, the fraction of the position.
            const uint32_t frac = uint32_t(pos);
            if (!hold && frac != 0) {
                bool haveNext;
                if (isStream())
                    haveNext = fillStream(index + 1, outRate);
                else
                    haveNext = index + 1 < end;
                // Without a following frame the current one is used as it is. Otherwise 100 and
                // 200 with a fraction of one half give 150.
                if (haveNext) {
                    int32_t l1, r1;
                    frameAt(index + 1, l1, r1);
                    left += int32_t((int64_t(l1 - left) * frac) >> kFracBits);
                    right += int32_t((int64_t(r1 - right) * frac) >> kFracBits);
                }
            }
            if (!envelope.empty()) {
                int32_t el, er;
                envelopeLevels(outRate, el, er);
                // Level 32768 is full volume: the shift by 15 divides by just that.
                left = int32_t((int64_t(left) * el) >> 15);
                right = int32_t((int64_t(right) * er) >> 15);
            }
            if (transform) {
                // Both inputs are copied first, as the right side still needs the old left one.
                // The factors are percentages, so 100 passes a side unchanged.
                const int32_t l = left, r = right;
                left = int32_t((int64_t(l) * transform->leftToLeft + int64_t(r) * transform->rightToLeft) / 100);
                right = int32_t((int64_t(l) * transform->leftToRight + int64_t(r) * transform->rightToRight) / 100);
            }
            acc[2 * f] += left;
            acc[2 * f + 1] += right;
            pos += step;
            ++outElapsed;
        }
        if (isStream()) {
            // Drop what lies well behind the read position.
            const uint64_t index = pos >> kFracBits;
            // Waiting for more than 8192 frames spares an erase in every call. At index 10000 with
            // base 0, up to 9996 frames go; fewer if the buffer holds fewer, as the position may
            // have stepped past its end. bufferBase moves along, so indexes stay valid.
            if (index > bufferBase + 8192) {
                const uint64_t drop = std::min<uint64_t>(index - kStreamKeepBehind - bufferBase, buffer.size() / size_t(channels));
                buffer.erase(buffer.begin(), buffer.begin() + ptrdiff_t(drop * size_t(channels)));
                bufferBase += drop;
            }
        }
    }
};

Mixer::Mixer(int outputRate) : outputRate_(outputRate > 0 ? outputRate : 44100) {}

Mixer::~Mixer() = default;

// The caller must hold mutex_, which guards nextId_ and the list.
Mixer::VoiceId Mixer::addVoice(std::unique_ptr<Voice> voice)
{
    voice->id = nextId_++;
    const VoiceId id = voice->id;
    voices_.push_back(std::move(voice));
    return id;
}

// Returns 0 when no voice was started: for a stop request, a refused repeat, an unusable sound or
// an empty range.
Mixer::VoiceId Mixer::startEventSound(int soundId, std::shared_ptr<const PcmSound> sound, const SoundInfo& info, Owner owner)
{
    std::lock_guard lock(mutex_);
    auto sameSound = [soundId, owner](const std::unique_ptr<Voice>& v) {
        return !v->isStream() && v->owner == owner && v->soundId == soundId && !v->finished;
    };
    // A stop request ends the owner's running copies of this sound and starts nothing.
    if (info.syncStop) {
        std::erase_if(voices_, sameSound);
        return 0;
    }
    if (info.syncNoMultiple && std::any_of(voices_.begin(), voices_.end(), sameSound))
        return 0;
    if (!sound || sound->channels < 1 || sound->channels > 2 || sound->frameCount() == 0)
        return 0;
    auto v = std::make_unique<Voice>();
    v->soundId = soundId;
    v->owner = owner;
    v->channels = sound->channels;
    v->setRate(sound->sampleRate, outputRate_);
    const uint64_t frames = sound->frameCount();
    // In and out points count 44.1 kHz frames whatever the sound's rate.
    auto toSource = [&](uint32_t p44) { return uint64_t(std::floor(double(p44) * v->sampleRate / 44100.0)); };
    v->start = info.inPoint ? std::min(frames, toSource(*info.inPoint)) : 0;
    v->end = info.outPoint ? std::min(frames, toSource(*info.outPoint)) : frames;
    // Also catches an in point at or past the sound's end, which min() has brought down to
    // `frames`.
    if (v->end <= v->start)
        return 0;
    v->pos = v->start << kFracBits;
    // Loop counts 0 and 1 both play the sound once.
    v->loopsLeft = std::max<int>(1, info.loopCount);
    v->envelope = info.envelope;
    v->sound = std::move(sound);
    return addVoice(std::move(v));
}

void Mixer::stopEventSound(int soundId, Owner owner)
{
    std::lock_guard lock(mutex_);
    std::erase_if(voices_, [soundId, owner](const std::unique_ptr<Voice>& v) {
        return !v->isStream() && v->owner == owner && v->soundId == soundId;
    });
}

bool Mixer::isEventSoundPlaying(int soundId, Owner owner) const
{
    std::lock_guard lock(mutex_);
    return std::any_of(voices_.begin(), voices_.end(), [soundId, owner](const std::unique_ptr<Voice>& v) {
        return !v->isStream() && v->owner == owner && v->soundId == soundId && !v->finished;
    });
}

Mixer::VoiceId Mixer::play(std::shared_ptr<const PcmSound> sound, Owner owner)
{
    // Such voices all carry sound id -1, so by sound id they cannot be told apart; the returned
    // voice id can.
    return startEventSound(-1, std::move(sound), {}, owner);
}

Mixer::VoiceId Mixer::startStream(std::shared_ptr<const StreamTrack> track, uint32_t startFrame, double framesPerSecond, Owner owner)
{
    if (!track || !isCodecSupported(track->format.codec) || framesPerSecond <= 0)
        return 0;
    const auto& blocks = track->blocks;
    // The binary search needs the blocks in ascending frame order. It finds the first block at or
    // after startFrame; with none left, no voice starts.
    const auto first = std::lower_bound(blocks.begin(), blocks.end(), startFrame,
                                        [](const StreamTrack::Block& b, uint32_t f) { return b.frame < f; });
    if (first == blocks.end())
        return 0;
    auto v = std::make_unique<Voice>();
    v->channels = track->format.channels();
    v->decoder = std::make_unique<StreamSoundDecoder>(track->format);
    v->setRate(track->format.sampleRate(), outputRate_);
    v->nextBlock = size_t(first - blocks.begin());
    v->startFrame = startFrame;
    v->fps = framesPerSecond;
    // Frames without a block before the first one sound as silence, so that
    // the stream still lines up with its frames.
    const uint64_t gapFrames = first->frame - startFrame;
    // A gap of 6 movie frames at 12 per second and 22050 Hz becomes 11025 silent source frames.
    const auto silence = uint64_t(std::llround(double(gapFrames) * v->sampleRate / framesPerSecond));
    v->buffer.assign(size_t(silence) * size_t(v->channels), 0);
    v->track = std::move(track);
    v->owner = owner;
    // Locked only now: until it is added, nobody else can see the voice, so building it need not
    // hold up render().
    std::lock_guard lock(mutex_);
    return addVoice(std::move(v));
}

Mixer::VoiceId Mixer::startStream(const SoundFormat& format, uint32_t startFrame, double framesPerSecond, Owner owner)
{
    if (!isCodecSupported(format.codec) || framesPerSecond <= 0)
        return 0;
    auto v = std::make_unique<Voice>();
    v->channels = format.channels();
    v->decoder = std::make_unique<StreamSoundDecoder>(format);
    v->setRate(format.sampleRate(), outputRate_);
    v->startFrame = startFrame;
    v->fps = framesPerSecond;
    // The voice starts with an empty track and keeps this writable pointer to it. That pointer
    // also makes the voice wait, not finish, when blocks run out.
    v->openTrack = std::make_shared<StreamTrack>();
    v->openTrack->format = format;
    v->track = v->openTrack;
    v->owner = owner;
    std::lock_guard lock(mutex_);
    return addVoice(std::move(v));
}

bool Mixer::appendStreamBlock(VoiceId id, std::span<const uint8_t> payload)
{
    // Needed for the blocks too: push_back may move them while render() would be decoding one.
    std::lock_guard lock(mutex_);
    for (auto& v : voices_) {
        if (v->id == id && v->openTrack) {
            // Blocks are numbered one movie frame apart, beginning at startFrame.
            const uint32_t frame = v->openTrack->blocks.empty() ? v->startFrame : v->openTrack->blocks.back().frame + 1;
            v->openTrack->blocks.push_back({frame, std::vector<uint8_t>(payload.begin(), payload.end())});
            return true;
        }
    }
    return false;
}

std::optional<uint32_t> Mixer::streamFrame(VoiceId id, uint64_t outputLatencyFrames) const
{
    std::lock_guard lock(mutex_);
    for (const auto& v : voices_) {
        if (v->id == id && v->isStream() && !v->finished) {
            // What was mixed last is not heard yet, so the latency is taken off, never going below
            // the start. With 2 s mixed, 0.1 s latency and 12 frames per second, 22.8 gives
            // startFrame + 22.
            const double latency = double(outputLatencyFrames) / outputRate_;
            const double seconds = std::max(0.0, double(v->pos >> kFracBits) / v->sampleRate - latency);
            // The tiny addition keeps a product that rounding left just under a whole number from
            // falling to the frame before.
            return v->startFrame + uint32_t(std::floor(seconds * v->fps + 1e-9));
        }
    }
    return std::nullopt;
}

uint64_t Mixer::streamFramesPlayed(VoiceId id) const
{
    std::lock_guard lock(mutex_);
    for (const auto& v : voices_)
        if (v->id == id && v->isStream())
            return v->pos >> kFracBits;
    return 0;
}

void Mixer::stopVoice(VoiceId id)
{
    std::lock_guard lock(mutex_);
    std::erase_if(voices_, [id](const std::unique_ptr<Voice>& v) { return v->id == id; });
}

void Mixer::stopAll()
{
    std::lock_guard lock(mutex_);
    // Owner transforms stay, and apply to voices started later.
    voices_.clear();
}

void Mixer::stopOwner(Owner owner)
{
    std::lock_guard lock(mutex_);
    std::erase_if(voices_, [owner](const std::unique_ptr<Voice>& v) { return v->owner == owner; });
}

void Mixer::setOwnerTransform(Owner owner, const SoundTransform& transform)
{
    std::lock_guard lock(mutex_);
    // Removing the old entry first keeps one entry per owner. A default transform is not stored,
    // so mixInto() skips that step, and ownerTransform() returns the default for a missing entry.
    std::erase_if(transforms_, [owner](const auto& entry) { return entry.first == owner; });
    if (!(transform == SoundTransform{}))
        transforms_.emplace_back(owner, transform);
}

SoundTransform Mixer::ownerTransform(Owner owner) const
{
    std::lock_guard lock(mutex_);
    for (const auto& [o, t] : transforms_)
        if (o == owner)
            return t;
    return {};
}

bool Mixer::isPlaying(VoiceId id) const
{
    std::lock_guard lock(mutex_);
    return std::any_of(voices_.begin(), voices_.end(), [id](const std::unique_ptr<Voice>& v) { return v->id == id && !v->finished; });
}

size_t Mixer::voiceCount() const
{
    std::lock_guard lock(mutex_);
    return voices_.size();
}

// Fills out with frames * 2 samples, silence where no voice sounds. Control calls wait while the
// lock is held.
void Mixer::render(int16_t* out, size_t frames)
{
    {
        std::lock_guard lock(mutex_);
        accumulator_.assign(frames * 2, 0);
        for (auto& v : voices_) {
            const SoundTransform* transform = nullptr;
            for (const auto& [owner, t] : transforms_)
                if (owner == v->owner)
                    transform = &t;
            v->mixInto(accumulator_.data(), frames, outputRate_, transform);
        }
        // Finished voices go after the loop, as erasing inside it would upset the iteration.
        std::erase_if(voices_, [](const std::unique_ptr<Voice>& v) { return v->finished; });
        // Clipping comes after all voices are summed: 30000 + 10000 - 15000 stays 25000, where
        // clipping on the way would lose part of it.
        for (size_t i = 0; i < frames * 2; ++i)
            out[i] = int16_t(std::clamp(accumulator_[i], -32768, 32767));
    }
    framesRendered_ += frames;
}

} // namespace tovalin::audio
