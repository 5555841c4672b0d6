#include "MovieSound.h"

#include "swf/player/Movie.h"
#include "swf/player/SpriteInstance.h"
#include "swf/player/Timeline.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <variant>

namespace tovalin::sound {

namespace {

// Owners handed out to movies; kept clear of the launcher's cue owner.
std::atomic<audio::Mixer::Owner> g_nextOwner{0x100};

// A clock that has fallen far behind its sound (a long stall) catches up in
// steps of at most this many frames per tick, so that one tick never runs
// for long; the next ticks go on catching up.
constexpr int kMaxTicksPerCall = 240;

} // namespace

MovieSound::MovieSound(audio::Mixer& mixer, audio::Mixer::Owner owner)
    : m_mixer(&mixer), m_owner(owner ? owner : g_nextOwner++) {}

MovieSound::~MovieSound() {
    attach(nullptr);
}

void MovieSound::attach(swf::Movie* movie) {
    if (m_movie && m_movie != movie) m_movie->setSoundSink(nullptr);
    stopAll();
    m_channels.clear();
    m_formerOwners.clear();
    if (m_movieMix != Mix{}) {
        m_movieMix = {};
        m_mixer->setOwnerTransform(m_owner, {});
    }
    m_sounds.clear();
    m_tracks.clear();
    m_movie = movie;
    if (m_movie) m_movie->setSoundSink(this);
}

void MovieSound::stopAll() {
    m_mixer->stopOwner(m_owner);
    for (const auto& [clip, channel] : m_channels)
        m_mixer->stopOwner(channel.owner);
    for (audio::Mixer::Owner owner : m_formerOwners)
        m_mixer->stopOwner(owner);
    m_formerOwners.clear();
    m_streams.clear();
}

double MovieSound::frameRate() const {
    return m_movie ? m_movie->frameRate() : 12.0;
}

audio::SoundFormat MovieSound::toAudioFormat(const swf::SoundFormat& f, uint32_t sampleCount) {
    const uint8_t flags = static_cast<uint8_t>(((f.compression & 15) << 4) | ((f.rateIndex & 3) << 2) |
                                               (f.is16Bit ? 2 : 0) | (f.stereo ? 1 : 0));
    return audio::SoundFormat::fromFlagsByte(flags, sampleCount);
}

audio::SoundInfo MovieSound::toAudioInfo(const swf::SoundInfo& in) {
    audio::SoundInfo out;
    out.syncStop = in.syncStop;
    out.syncNoMultiple = in.syncNoMultiple;
    out.inPoint = in.inPoint;
    out.outPoint = in.outPoint;
    out.loopCount = in.loopCount.value_or(1);
    for (const auto& p : in.envelope)
        out.envelope.push_back({p.position44, p.leftLevel, p.rightLevel});
    return out;
}

std::shared_ptr<const audio::StreamTrack> MovieSound::collectTrack(const swf::Timeline& timeline) {
    auto track = std::make_shared<audio::StreamTrack>();
    bool haveHead = false;
    for (size_t f = 0; f < timeline.frames.size(); ++f) {
        for (const swf::ControlTag& tag : timeline.frames[f].tags) {
            if (auto* h = std::get_if<swf::SoundStreamHead>(&tag)) {
                if (haveHead) continue;
                track->format = toAudioFormat(h->stream, h->samplesPerBlock);
                haveHead = true;
            } else if (auto* b = std::get_if<swf::SoundStreamBlockTag>(&tag)) {
                // A block before any head has no format to be read with.
                if (!haveHead) continue;
                // One block per frame; a second one in a frame is appended
                // to it, as it plays right after.
                if (!track->blocks.empty() && track->blocks.back().frame == f) {
                    auto& payload = track->blocks.back().payload;
                    payload.insert(payload.end(), b->data.begin(), b->data.end());
                } else {
                    track->blocks.push_back({static_cast<uint32_t>(f), b->data});
                }
            }
        }
    }
    if (!haveHead || track->blocks.empty()) return nullptr;
    return track;
}

std::shared_ptr<const audio::PcmSound> MovieSound::pcmOf(const swf::SoundDefinition& sound) {
    auto it = m_sounds.find(&sound);
    if (it == m_sounds.end()) {
        audio::DecodedSound decoded =
            audio::decodeEventSound(toAudioFormat(sound.format, sound.sampleCount), sound.data);
        std::shared_ptr<const audio::PcmSound> pcm;
        if (decoded.ok()) pcm = std::make_shared<const audio::PcmSound>(std::move(decoded.sound));
        it = m_sounds.emplace(&sound, std::move(pcm)).first;
    }
    return it->second;
}

void MovieSound::startSound(const swf::SoundDefinition* sound, const swf::StartSound& start) {
    if (!sound) return;
    // SyncStop must reach the mixer even for a sound that could not be decoded.
    m_mixer->startEventSound(sound->id, pcmOf(*sound), toAudioInfo(start.info), m_owner);
}

MovieSound::Channel& MovieSound::channelOf(const swf::SpriteInstance* clip) {
    Channel& c = m_channels[clip];
    if (!c.owner) {
        c.owner = g_nextOwner++;
        if (m_movieMix != Mix{}) m_mixer->setOwnerTransform(c.owner, toTransform(m_movieMix));
    }
    return c;
}

void MovieSound::startScriptSound(const swf::SpriteInstance* channel, const swf::SoundDefinition& sound,
                                  double offset, int loops) {
    audio::SoundInfo info;
    if (offset > 0 && std::isfinite(offset))
        info.inPoint = static_cast<uint32_t>(std::min(offset * 44100.0, 4.0e9));
    info.loopCount = static_cast<uint16_t>(std::clamp(loops, 1, 0xFFFF));
    const audio::Mixer::Owner owner = channel ? channelOf(channel).owner : m_owner;
    m_mixer->startEventSound(sound.id, pcmOf(sound), info, owner);
}

void MovieSound::stopScriptSounds(const swf::SpriteInstance* channel, const swf::SoundDefinition* sound) {
    std::vector<audio::Mixer::Owner> owners;
    if (channel) {
        auto it = m_channels.find(channel);
        if (it == m_channels.end()) return;
        owners.push_back(it->second.owner);
    } else {
        owners.push_back(m_owner);
        for (const auto& [clip, c] : m_channels)
            owners.push_back(c.owner);
        owners.insert(owners.end(), m_formerOwners.begin(), m_formerOwners.end());
    }
    for (audio::Mixer::Owner owner : owners) {
        if (sound) m_mixer->stopEventSound(sound->id, owner);
        else m_mixer->stopOwner(owner);
    }
    // A timeline's stream sound starts again with the next frame it plays.
    if (!channel && !sound)
        for (auto& [timeline, stream] : m_streams)
            stream.voice = 0;
}

audio::SoundTransform MovieSound::toTransform(const Mix& outer, const Mix& inner) {
    // Each mix is a 2x2 matrix (percent) scaled by its volume; the outer one
    // applies to what the inner one gives.
    auto matrix = [](const Mix& m, double out[2][2]) {
        const double v = m.volume / 100.0;
        out[0][0] = m.leftToLeft * v;
        out[0][1] = m.rightToLeft * v;
        out[1][0] = m.leftToRight * v;
        out[1][1] = m.rightToRight * v;
    };
    double a[2][2], b[2][2];
    matrix(outer, a);
    matrix(inner, b);
    auto at = [&](int r, int c) {
        const double p = (a[r][0] * b[0][c] + a[r][1] * b[1][c]) / 100.0;
        return static_cast<int>(std::lround(std::clamp(p, -10000.0, 10000.0)));
    };
    audio::SoundTransform t;
    t.leftToLeft = at(0, 0);
    t.rightToLeft = at(0, 1);
    t.leftToRight = at(1, 0);
    t.rightToRight = at(1, 1);
    return t;
}

void MovieSound::setChannelMix(const swf::SpriteInstance* channel, const Mix& mix) {
    if (channel) {
        Channel& c = channelOf(channel);
        c.mix = mix;
        m_mixer->setOwnerTransform(c.owner, toTransform(m_movieMix, mix));
        return;
    }
    m_movieMix = mix;
    m_mixer->setOwnerTransform(m_owner, toTransform(mix));
    for (const auto& [clip, c] : m_channels)
        m_mixer->setOwnerTransform(c.owner, toTransform(mix, c.mix));
}

MovieSound::Stream* MovieSound::streamOf(const swf::SpriteInstance& timeline) {
    const swf::Timeline* definition = &timeline.timeline();
    auto t = m_tracks.find(definition);
    if (t == m_tracks.end()) t = m_tracks.emplace(definition, collectTrack(*definition)).first;
    if (!t->second) return nullptr;
    Stream& s = m_streams[&timeline];
    if (!s.track) s.track = t->second;
    return &s;
}

void MovieSound::startStreamAt(const swf::SpriteInstance&, Stream& stream, int frame) {
    if (stream.voice) m_mixer->stopVoice(stream.voice);
    stream.voice = m_mixer->startStream(stream.track, static_cast<uint32_t>(std::max(frame, 0)), frameRate(),
                                        m_owner);
}

void MovieSound::streamHead(const swf::SpriteInstance& timeline, const swf::SoundStreamHead&) {
    // The track is read whole from the timeline when first needed.
    streamOf(timeline);
}

void MovieSound::streamBlock(const swf::SpriteInstance& timeline, std::span<const uint8_t>) {
    Stream* s = streamOf(timeline);
    if (!s) return;
    // The voice already holds every block; only a silent stream starts here
    // (first play, play after a stop, a sound that ended early).
    if (s->voice && m_mixer->isPlaying(s->voice)) return;
    startStreamAt(timeline, *s, timeline.currentFrame());
}

void MovieSound::streamSeek(const swf::SpriteInstance& timeline, int frame) {
    Stream* s = streamOf(timeline);
    if (!s) return;
    if (s->voice) m_mixer->stopVoice(s->voice);
    s->voice = 0;
    if (timeline.isPlaying()) startStreamAt(timeline, *s, frame);
}

void MovieSound::playStateChanged() {
    for (auto& [timeline, stream] : m_streams) {
        if (stream.voice && !timeline->isPlaying()) {
            m_mixer->stopVoice(stream.voice);
            stream.voice = 0;
        }
    }
}

void MovieSound::timelineGone(const swf::SpriteInstance& timeline) {
    if (auto c = m_channels.find(&timeline); c != m_channels.end()) {
        m_formerOwners.push_back(c->second.owner);
        m_channels.erase(c);
        // Movies that make and drop many clips keep a bounded list: the
        // oldest such sounds end early.
        if (m_formerOwners.size() > 64) {
            m_mixer->stopOwner(m_formerOwners.front());
            m_formerOwners.erase(m_formerOwners.begin());
        }
    }
    auto it = m_streams.find(&timeline);
    if (it == m_streams.end()) return;
    if (it->second.voice) m_mixer->stopVoice(it->second.voice);
    m_streams.erase(it);
}

audio::Mixer::VoiceId MovieSound::rootStreamVoice() const {
    if (!m_movie || !m_movie->root()) return 0;
    auto it = m_streams.find(m_movie->root());
    if (it == m_streams.end() || !it->second.voice || !m_mixer->isPlaying(it->second.voice)) return 0;
    return it->second.voice;
}

std::optional<uint32_t> MovieSound::rootStreamFrame(uint64_t latency) const {
    const audio::Mixer::VoiceId voice = rootStreamVoice();
    if (!voice) return std::nullopt;
    return m_mixer->streamFrame(voice, latency);
}

int MovieSound::ticksDue(int clockTicks, uint64_t latency) const {
    const swf::SpriteInstance* root = m_movie ? m_movie->root() : nullptr;
    if (!root || !root->isPlaying()) return clockTicks;
    const std::optional<uint32_t> heard = rootStreamFrame(latency);
    if (!heard) return clockTicks;
    const int behind = static_cast<int>(std::min<uint32_t>(*heard, 1u << 30)) - root->currentFrame();
    return std::clamp(behind, 0, kMaxTicksPerCall);
}

} // namespace tovalin::sound
