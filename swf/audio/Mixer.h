#pragma once
// The one mixer behind every sound of the program: movie event sounds,
// movie stream sound and the launcher's cues.
//
// How the engine uses it:
//  - DefineSound: decode the data once with `decodeEventSound` and keep the
//    `PcmSound` in a shared_ptr with the character.
//  - StartSound / StartSound2 / DefineButtonSound: `startEventSound(id,
//    sound, info)`. SOUNDINFO is applied here: SyncStop stops the sound's
//    instances, SyncNoMultiple refuses a second instance, in/out points,
//    loops and the envelope shape the voice.
//  - SoundStreamHead(2) + SoundStreamBlock: collect the blocks of a timeline
//    (the root's or a sprite's) into a `StreamTrack`, by frame. When the
//    timeline enters a frame with a block while its stream is silent (first
//    play, after GotoFrame, after Play following a stop), call
//    `startStream(track, frame, fps)`; stop it with `stopVoice` when the
//    timeline stops, jumps or is unloaded, and start it again at the new
//    frame. The voice decodes its blocks ahead by itself.
//    A seam that hands blocks over only as frames are played can use an
//    open stream instead: `startStream(format, frame, fps)`, then
//    `appendStreamBlock` for each block; when the blocks run out the voice
//    waits in silence and its clock stands still until the next one comes.
//  - While a stream voice plays, the timeline follows it, as Flash Player
//    does: at each tick the frame to show is `streamFrame(voice)`. Frames
//    between the one shown and that one are run but not drawn; the voice is
//    never slowed down or sped up to wait for the picture.
//  - Each movie starts its voices under an `Owner` of its own; loading a new
//    movie in its place is `stopOwner`, which leaves the launcher's cue alone.
//  - An output backend pulls `render`; `framesRendered` is the output clock.
// All members may be called from any thread; one mutex guards the state.
#include "PcmSound.h"
#include "SoundDecoder.h"
#include "SoundFormat.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tovalin::audio {

// All stream-sound blocks of one timeline.
struct StreamTrack {
    SoundFormat format; // compression, rate, size and type of the stream
    struct Block {
        uint32_t frame = 0; // 0-based frame of the timeline that carries it
        std::vector<uint8_t> payload;
    };
    std::vector<Block> blocks; // in frame order
};

// How an owner's voices reach the two output channels, in percent, as
// ActionScript's Sound.setTransform gives it (setVolume scales ll and rr).
struct SoundTransform {
    int leftToLeft = 100, leftToRight = 0;
    int rightToLeft = 0, rightToRight = 100;
    bool operator==(const SoundTransform&) const = default;
};

class Mixer {
public:
    using VoiceId = uint64_t; // 0 names no voice
    // Who started a voice: each movie, and the cue player, has its own, so
    // that sound ids and stopping stay within one owner.
    using Owner = uint32_t;

    explicit Mixer(int outputRate = 44100);
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    int outputRate() const { return outputRate_; }

    // Starts an instance of event sound `soundId`. Returns 0 when nothing
    // starts (SyncStop, SyncNoMultiple with the sound playing, no samples).
    VoiceId startEventSound(int soundId, std::shared_ptr<const PcmSound> sound, const SoundInfo& info = {}, Owner owner = 0);
    void stopEventSound(int soundId, Owner owner = 0);
    bool isEventSoundPlaying(int soundId, Owner owner = 0) const;

    // Plays a sound once, outside any movie (the launcher's cues).
    VoiceId play(std::shared_ptr<const PcmSound> sound, Owner owner = 0);

    // Starts a timeline's stream sound at `startFrame`; frames before the
    // first block at or after it are silence. Returns 0 when the track has
    // no block from that frame on or its codec is not decoded.
    VoiceId startStream(std::shared_ptr<const StreamTrack> track, uint32_t startFrame, double framesPerSecond, Owner owner = 0);
    // An open stream, fed block by block with `appendStreamBlock`.
    VoiceId startStream(const SoundFormat& format, uint32_t startFrame, double framesPerSecond, Owner owner = 0);
    bool appendStreamBlock(VoiceId id, std::span<const uint8_t> payload);
    // The timeline frame whose sound is being mixed now; nothing once the
    // stream has ended or was stopped. With the output's latency (frames
    // rendered but not yet heard, `AudioPath::bufferedFrames`) it is the
    // frame whose sound is being heard.
    std::optional<uint32_t> streamFrame(VoiceId id, uint64_t outputLatencyFrames = 0) const;
    // Source frames of the stream mixed so far since its start.
    uint64_t streamFramesPlayed(VoiceId id) const;

    void stopVoice(VoiceId id);
    void stopAll();
    // Stops the voices of one owner only (a movie that is unloaded, while a
    // cue of the launcher plays on).
    void stopOwner(Owner owner);
    // Applies to the owner's voices from the next rendered frame on,
    // including those started later.
    void setOwnerTransform(Owner owner, const SoundTransform& transform);
    SoundTransform ownerTransform(Owner owner) const;
    bool isPlaying(VoiceId id) const;
    size_t voiceCount() const;

    // Mixes `frames` frames of interleaved 16-bit stereo into `out`. Sums
    // are clamped to the 16-bit range, never wrapped.
    void render(int16_t* out, size_t frames);
    // Frames of output rendered so far: the output clock.
    uint64_t framesRendered() const { return framesRendered_.load(); }

private:
    struct Voice;
    VoiceId addVoice(std::unique_ptr<Voice> voice);

    const int outputRate_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Voice>> voices_;
    std::vector<std::pair<Owner, SoundTransform>> transforms_; // owners without one have the identity
    std::vector<int32_t> accumulator_;
    VoiceId nextId_ = 1;
    std::atomic<uint64_t> framesRendered_{0};
};

} // namespace tovalin::audio
