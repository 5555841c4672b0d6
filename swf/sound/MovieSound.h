#pragma once
// A movie's sound on the program's mixer: event sounds as the timeline
// starts them, and the stream sound of each timeline (the root's and each
// sprite instance's) as one voice that holds all of that timeline's blocks.
//
// Flash Player keeps a timeline with stream sound in step with what is
// heard: the timeline follows the audio clock, running (not drawing) the
// frames it has fallen behind, and never the other way round. `ticksDue`
// gives the frame clock that rule for the root timeline.
#include "swf/player/Seams.h"

#include "Mixer.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace swf {
class Movie;
struct Timeline;
}

namespace tovalin::sound {

class MovieSound : public swf::SoundSink {
public:
    // Each MovieSound has an owner of its own on the mixer unless given one.
    explicit MovieSound(audio::Mixer& mixer, audio::Mixer::Owner owner = 0);
    ~MovieSound() override;
    MovieSound(const MovieSound&) = delete;
    MovieSound& operator=(const MovieSound&) = delete;

    // Plays `movie`'s sound from now on; call before the movie loads, as
    // loading already enters the first frame. The sounds of whatever played
    // before stop. Null detaches and stops. The movie must outlive its
    // attachment (detach or attach another before destroying it).
    void attach(swf::Movie* movie);
    // Stops every voice of this movie (a new movie replaces it).
    void stopAll();

    audio::Mixer& mixer() { return *m_mixer; }
    audio::Mixer::Owner owner() const { return m_owner; }

    // After a tick, or after the root was stopped or started from outside:
    // the stream of each timeline that stands still stops (Flash Player
    // stops a timeline's stream sound with the timeline); it starts again
    // with the next frame the timeline plays.
    void playStateChanged();
    // The voice of the root's stream sound, 0 when none plays.
    audio::Mixer::VoiceId rootStreamVoice() const;
    // The root frame whose sound is heard now (`latency`: output frames
    // rendered but not yet played), nothing without a playing root stream.
    std::optional<uint32_t> rootStreamFrame(uint64_t latency = 0) const;
    // How many ticks the frame clock should run now: while the root stream
    // plays, as many as bring the root to the frame being heard (none while
    // the sound has not reached the next frame); otherwise `clockTicks`, the
    // wall clock's count.
    int ticksDue(int clockTicks, uint64_t latency = 0) const;

    // swf::SoundSink
    void startSound(const swf::SoundDefinition* sound, const swf::StartSound& start) override;
    void streamHead(const swf::SpriteInstance& timeline, const swf::SoundStreamHead& head) override;
    void streamBlock(const swf::SpriteInstance& timeline, std::span<const uint8_t> block) override;
    void streamSeek(const swf::SpriteInstance& timeline, int frame) override;
    void timelineGone(const swf::SpriteInstance& timeline) override;
    // Sounds of scripts: each clip channel plays under an owner of its own,
    // whose mixer transform is the movie's mix over the clip's.
    void startScriptSound(const swf::SpriteInstance* channel, const swf::SoundDefinition& sound, double offset,
                          int loops) override;
    void stopScriptSounds(const swf::SpriteInstance* channel, const swf::SoundDefinition* sound) override;
    void setChannelMix(const swf::SpriteInstance* channel, const Mix& mix) override;
    // The mixer transform of a mix, and of a channel's mix under the movie's.
    static audio::SoundTransform toTransform(const Mix& outer, const Mix& inner = {});

    // Formats of the tag reader as the audio library takes them.
    static audio::SoundFormat toAudioFormat(const swf::SoundFormat& format, uint32_t sampleCount = 0);
    static audio::SoundInfo toAudioInfo(const swf::SoundInfo& info);
    // All stream blocks of a timeline, by frame, with the format of its
    // first stream head; null when it has no head or no block.
    static std::shared_ptr<const audio::StreamTrack> collectTrack(const swf::Timeline& timeline);

private:
    struct Stream {
        std::shared_ptr<const audio::StreamTrack> track;
        audio::Mixer::VoiceId voice = 0;
    };
    double frameRate() const;
    void startStreamAt(const swf::SpriteInstance& timeline, Stream& stream, int frame);
    Stream* streamOf(const swf::SpriteInstance& timeline);
    std::shared_ptr<const audio::PcmSound> pcmOf(const swf::SoundDefinition& sound);
    struct Channel {
        audio::Mixer::Owner owner = 0;
        Mix mix;
    };
    Channel& channelOf(const swf::SpriteInstance* clip);

    audio::Mixer* m_mixer;
    audio::Mixer::Owner m_owner;
    swf::Movie* m_movie = nullptr;
    // Decoded once per sound character of the movie; null when undecodable.
    std::map<const swf::SoundDefinition*, std::shared_ptr<const audio::PcmSound>> m_sounds;
    // Tracks by timeline definition (shared by all instances of a sprite),
    // voices by instance.
    std::map<const swf::Timeline*, std::shared_ptr<const audio::StreamTrack>> m_tracks;
    std::map<const swf::SpriteInstance*, Stream> m_streams;
    Mix m_movieMix;
    std::map<const swf::SpriteInstance*, Channel> m_channels;
    // Owners of channels whose clip is gone: their sounds play to the end.
    std::vector<audio::Mixer::Owner> m_formerOwners;
};

} // namespace tovalin::sound
