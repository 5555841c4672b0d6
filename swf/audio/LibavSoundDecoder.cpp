#include "LibavSoundDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace tovalin::audio {

namespace {

AVCodecID codecIdOf(SoundCodec codec)
{
    switch (codec) {
    case SoundCodec::Nellymoser16k:
    case SoundCodec::Nellymoser8k:
    case SoundCodec::Nellymoser:
        return AV_CODEC_ID_NELLYMOSER;
    case SoundCodec::Speex:
        return AV_CODEC_ID_SPEEX;
    default:
        return AV_CODEC_ID_NONE;
    }
}

// As FFmpeg's own conversion to 16 bits rounds and saturates.
int16_t fromFloat(double v)
{
    if (std::isnan(v))
        return 0;
    const double s = std::nearbyint(v * 32768.0);
    return int16_t(std::clamp(s, -32768.0, 32767.0));
}

// One sample of channel `c` at frame `i`, whatever the frame's sample format.
int16_t sampleAt(const AVFrame* f, int c, int i, int channels)
{
    const auto fmt = AVSampleFormat(f->format);
    const bool planar = av_sample_fmt_is_planar(fmt);
    const uint8_t* base = planar ? f->extended_data[c] : f->extended_data[0];
    const size_t index = planar ? size_t(i) : size_t(i) * size_t(channels) + size_t(c);
    switch (av_get_packed_sample_fmt(fmt)) {
    case AV_SAMPLE_FMT_U8:
        return int16_t((int(base[index]) - 128) << 8);
    case AV_SAMPLE_FMT_S16:
        return reinterpret_cast<const int16_t*>(base)[index];
    case AV_SAMPLE_FMT_S32:
        return int16_t(reinterpret_cast<const int32_t*>(base)[index] >> 16);
    case AV_SAMPLE_FMT_FLT:
        return fromFloat(reinterpret_cast<const float*>(base)[index]);
    case AV_SAMPLE_FMT_DBL:
        return fromFloat(reinterpret_cast<const double*>(base)[index]);
    default:
        return 0;
    }
}

// Appends a decoded frame as mono: the channels averaged when there are more.
void appendMono(const AVFrame* f, std::vector<int16_t>& out)
{
    const int channels = std::max(1, f->ch_layout.nb_channels);
    out.reserve(out.size() + size_t(f->nb_samples));
    for (int i = 0; i < f->nb_samples; ++i) {
        if (channels == 1) {
            out.push_back(sampleAt(f, 0, i, 1));
            continue;
        }
        int sum = 0;
        for (int c = 0; c < channels; ++c)
            sum += sampleAt(f, c, i, channels);
        out.push_back(int16_t(sum / channels));
    }
}

} // namespace

struct LibavSoundDecoder::State {
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    std::vector<uint8_t> buffer;
    ~State()
    {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&context);
    }
};

bool LibavSoundDecoder::handles(SoundCodec codec)
{
    return codecIdOf(codec) != AV_CODEC_ID_NONE;
}

LibavSoundDecoder::LibavSoundDecoder(const SoundFormat& format) : format_(format)
{
    reset();
}

LibavSoundDecoder::~LibavSoundDecoder() = default;

void LibavSoundDecoder::reset()
{
    static const bool quiet = [] {
        // A bad block is ours to report, not the library's to print.
        av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    (void)quiet;
    state_.reset();
    // For Speex, libspeex itself: it reads every frame of a packet, where
    // FFmpeg's own Speex decoder of this generation reads only the first.
    const AVCodec* codec = format_.kind() == SoundCodec::Speex ? avcodec_find_decoder_by_name("libspeex") : nullptr;
    if (!codec)
        codec = avcodec_find_decoder(codecIdOf(format_.kind()));
    if (!codec) {
        error_ = "no decoder for sound codec " + std::to_string(format_.codec);
        return;
    }
    auto state = std::make_unique<State>();
    state->context = avcodec_alloc_context3(codec);
    state->frame = av_frame_alloc();
    state->packet = av_packet_alloc();
    if (!state->context || !state->frame || !state->packet) {
        error_ = "out of memory";
        return;
    }
    state->context->thread_count = 1;
    // The rate tells Speex its mode (16 kHz: wideband); both codecs are mono.
    state->context->sample_rate = int(std::lround(format_.sampleRate()));
    av_channel_layout_default(&state->context->ch_layout, 1);
    if (avcodec_open2(state->context, codec, nullptr) < 0) {
        error_ = "the sound decoder did not open";
        return;
    }
    state_ = std::move(state);
}

bool LibavSoundDecoder::decode(std::span<const uint8_t> payload, std::vector<int16_t>& out)
{
    if (payload.empty())
        return true;
    if (!state_)
        return false;
    if (payload.size() > size_t(std::numeric_limits<int>::max() - AV_INPUT_BUFFER_PADDING_SIZE)) {
        error_ = "sound data too large";
        return false;
    }
    // The decoders read a little past the end: padded with zeros.
    State& s = *state_;
    s.buffer.assign(payload.begin(), payload.end());
    s.buffer.resize(payload.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    av_packet_unref(s.packet);
    s.packet->data = s.buffer.data();
    s.packet->size = int(payload.size());
    // The payload, then a drain, so that every frame of it comes out now
    // (libspeex hands out one frame per call and keeps the rest until the
    // next packet or the drain); flushing after the drain keeps the
    // decoder's own state for the next payload.
    int ret = avcodec_send_packet(s.context, s.packet);
    for (bool draining = false; ret >= 0;) {
        ret = avcodec_receive_frame(s.context, s.frame);
        if (ret == 0) {
            appendMono(s.frame, out);
            av_frame_unref(s.frame);
        } else if (ret == AVERROR(EAGAIN) && !draining) {
            draining = true;
            ret = avcodec_send_packet(s.context, nullptr);
        }
    }
    if (ret == AVERROR_EOF) {
        avcodec_flush_buffers(s.context);
        return true;
    }
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(ret, text, sizeof text);
    error_ = text;
    // Whatever the codec kept of the bad data must not reach the next payload.
    reset();
    return false;
}

} // namespace tovalin::audio
