#include "swf/video/VideoDecoder.h"

#include "swf/video/YuvConversion.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <vector>

namespace swf::video {

namespace {

// The bitmap limits of the engine apply to video pictures too.
constexpr int kMaxSide = 8191;
constexpr int64_t kMaxPixels = 16777215;

AVCodecID codecIdOf(Codec codec) {
    switch (codec) {
    case Codec::SorensonH263:
        return AV_CODEC_ID_FLV1;
    case Codec::ScreenVideo:
        return AV_CODEC_ID_FLASHSV;
    case Codec::Vp6:
        return AV_CODEC_ID_VP6F;
    case Codec::Vp6Alpha:
        return AV_CODEC_ID_VP6A;
    case Codec::ScreenVideo2:
        return AV_CODEC_ID_FLASHSV2;
    case Codec::H264:
        return AV_CODEC_ID_H264;
    default:
        return AV_CODEC_ID_NONE;
    }
}

bool sizeAllowed(int w, int h) {
    return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && int64_t(w) * h <= kMaxPixels;
}

QImage toImage(const AVFrame* f) {
    if (!sizeAllowed(f->width, f->height)) return {};
    const auto fmt = static_cast<AVPixelFormat>(f->format);
    if (fmt == AV_PIX_FMT_YUV420P || fmt == AV_PIX_FMT_YUVJ420P || fmt == AV_PIX_FMT_YUVA420P) {
        YuvPlanes p;
        p.width = f->width;
        p.height = f->height;
        p.y = f->data[0];
        p.u = f->data[1];
        p.v = f->data[2];
        p.yStride = f->linesize[0];
        p.uStride = f->linesize[1];
        p.vStride = f->linesize[2];
        if (fmt == AV_PIX_FMT_YUVA420P) {
            p.a = f->data[3];
            p.aStride = f->linesize[3];
        }
        return yuv420ToImage(p);
    }
    // Screen video (BGR) and other layouts: FFmpeg's own conversion.
    SwsContext* sws = sws_getContext(f->width, f->height, fmt, f->width, f->height, AV_PIX_FMT_BGRA, SWS_POINT,
                                     nullptr, nullptr, nullptr);
    if (!sws) return {};
    QImage image(f->width, f->height, QImage::Format_ARGB32);
    if (image.isNull()) {
        sws_freeContext(sws);
        return {};
    }
    uint8_t* dst[4] = {image.bits(), nullptr, nullptr, nullptr};
    int dstStride[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
    sws_scale(sws, f->data, f->linesize, 0, f->height, dst, dstStride);
    sws_freeContext(sws);
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

struct VideoDecoder::State {
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    std::vector<uint8_t> buffer;
    ~State() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&context);
    }
};

VideoDecoder::VideoDecoder(Codec codec, std::span<const uint8_t> config) : m_codec(codec) {
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    (void)quiet;
    const AVCodec* decoder = avcodec_find_decoder(codecIdOf(codec));
    if (!decoder) return;
    auto state = std::make_unique<State>();
    state->context = avcodec_alloc_context3(decoder);
    state->frame = av_frame_alloc();
    state->packet = av_packet_alloc();
    if (!state->context || !state->frame || !state->packet) return;
    state->context->thread_count = 1;
    state->context->max_pixels = kMaxPixels;
    // Each picture as soon as its packet is in, as Flash Player shows them.
    state->context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (!config.empty() && config.size() < kMaxPacket) {
        state->context->extradata =
            static_cast<uint8_t*>(av_mallocz(config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!state->context->extradata) return;
        std::memcpy(state->context->extradata, config.data(), config.size());
        state->context->extradata_size = static_cast<int>(config.size());
    }
    if (avcodec_open2(state->context, decoder, nullptr) < 0) return;
    m_state = std::move(state);
}

VideoDecoder::~VideoDecoder() = default;

bool VideoDecoder::isValid() const {
    return m_state != nullptr;
}

QImage VideoDecoder::decode(std::span<const uint8_t> data) {
    if (!m_state || data.empty() || data.size() > kMaxPacket) return {};
    // The decoders read a little past the end: padded with zeros.
    m_state->buffer.assign(data.begin(), data.end());
    m_state->buffer.resize(data.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    AVPacket* pkt = m_state->packet;
    av_packet_unref(pkt);
    pkt->data = m_state->buffer.data();
    pkt->size = static_cast<int>(data.size());
    if (avcodec_send_packet(m_state->context, pkt) < 0) return {};
    QImage image;
    while (avcodec_receive_frame(m_state->context, m_state->frame) == 0) {
        image = toImage(m_state->frame);
        av_frame_unref(m_state->frame);
    }
    return image;
}

void VideoDecoder::reset() {
    if (m_state) avcodec_flush_buffers(m_state->context);
}

} // namespace swf::video
