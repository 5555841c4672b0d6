#include "swf/video/VideoLibrary.h"

#include <QPainterPath>

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace swf::video {

namespace {

constexpr int kMaxSide = 8191;

struct Registry {
    std::mutex mutex;
    std::unordered_map<const DisplayObject*, std::weak_ptr<VideoSource>> sources;
};

Registry& registry() {
    static Registry r;
    return r;
}

ShapeGeometry boxOf(uint16_t id, int width, int height, bool smoothing) {
    ShapeGeometry g;
    ShapeGeometry::Fill fill;
    fill.style.kind = smoothing ? FillKind::ClippedBitmap : FillKind::ClippedBitmapHard;
    fill.style.bitmapId = id;
    fill.path.addRect(0, 0, width * 20.0, height * 20.0);
    g.layers.emplace_back();
    g.layers.back().fills.push_back(std::move(fill));
    g.bounds = QRectF(0, 0, width * 20.0, height * 20.0);
    return g;
}

} // namespace

namespace attachments {

void attach(const DisplayObject* video, std::weak_ptr<VideoSource> source) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Forget sources that are gone, so the table cannot grow without end.
    for (auto it = r.sources.begin(); it != r.sources.end();)
        it = it->second.expired() ? r.sources.erase(it) : std::next(it);
    r.sources[video] = std::move(source);
}

void detach(const DisplayObject* video) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.sources.erase(video);
}

std::shared_ptr<VideoSource> sourceOf(const DisplayObject* video) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.sources.find(video);
    return it == r.sources.end() ? nullptr : it->second.lock();
}

} // namespace attachments

VideoLibrary::VideoLibrary() = default;
VideoLibrary::~VideoLibrary() = default;

bool VideoLibrary::isVideo(const RawCharacter& character) {
    return character.tagCode == 60;
}

void VideoLibrary::setMovie(const Movie* movie) {
    m_movie = movie;
    m_serial = movie ? movie->loadSerial() : 0;
    m_streams.clear();
}

void VideoLibrary::sync() {
    if (m_movie && m_movie->loadSerial() != m_serial) setMovie(m_movie);
}

VideoLibrary::Stream* VideoLibrary::stream(const RawCharacter& character) {
    sync();
    if (!m_movie || !isVideo(character)) return nullptr;
    auto it = m_streams.find(character.id);
    if (it != m_streams.end()) return it->second.get();
    std::unique_ptr<Stream> s;
    const auto def = parseVideoStream(character.id, character.body);
    if (def && def->width > 0 && def->height > 0 && def->width <= kMaxSide && def->height <= kMaxSide) {
        s = std::make_unique<Stream>();
        s->def = *def;
        s->smoothing = def->smoothing;
        s->geometry = boxOf(def->id, def->width, def->height, def->smoothing);
        const auto& frames = m_movie->dictionary().videoFrames;
        if (auto f = frames.find(character.id); f != frames.end()) {
            // By frame number; a number given twice keeps its last picture.
            std::map<uint16_t, std::span<const uint8_t>> byNumber;
            for (const auto& body : f->second)
                if (auto packet = parseVideoFrame(body)) byNumber[packet->frame] = packet->data;
            for (const auto& [number, data] : byNumber) {
                s->numbers.push_back(number);
                s->packets.push_back(data);
                s->keys.push_back(isKeyFrame(def->codec, data));
            }
        }
    }
    Stream* result = s.get();
    m_streams[character.id] = std::move(s);
    return result;
}

QImage VideoLibrary::frame(uint16_t streamId, int number) {
    sync();
    if (!m_movie) return {};
    const Character* c = m_movie->dictionary().find(streamId);
    auto* raw = c ? std::get_if<std::shared_ptr<const RawCharacter>>(c) : nullptr;
    Stream* s = raw ? stream(**raw) : nullptr;
    if (!s || s->numbers.empty()) return {};
    // The last picture at or before the frame.
    const auto after = std::upper_bound(s->numbers.begin(), s->numbers.end(), number);
    const int pos = static_cast<int>(after - s->numbers.begin()) - 1;
    if (pos < 0) return {};
    if (pos == s->decoded) return s->last;
    int start = pos;
    while (start > 0 && !s->keys[static_cast<size_t>(start)])
        --start;
    if (!s->decoder) s->decoder = std::make_unique<VideoDecoder>(s->def.codec);
    if (s->decoded >= start && s->decoded < pos) {
        start = s->decoded + 1;
    } else {
        s->decoder->reset();
        s->last = QImage();
    }
    for (int i = start; i <= pos; ++i) {
        QImage picture = s->decoder->decode(s->packets[static_cast<size_t>(i)]);
        if (!picture.isNull()) s->last = std::move(picture);
    }
    s->decoded = pos;
    return s->last;
}

QImage VideoLibrary::picture(const RawCharacter& character, const DisplayObject& object) {
    if (auto source = attachments::sourceOf(&object)) return source->picture();
    return frame(character.id, object.ratio);
}

bool VideoLibrary::draw(const RawCharacter& character, const DisplayObject& object, const QTransform& toDevice,
                        const ColorTransform& colors, Renderer& renderer) {
    if (!isVideo(character)) return false;
    Stream* s = stream(character);
    if (!s) return true;
    QImage image = picture(character, object);
    if (image.isNull()) return true;
    // The picture fills the character's box whatever its own size.
    ShapeGeometry::Fill& fill = s->geometry.layers.front().fills.front();
    fill.style.matrix = Matrix{s->def.width * 20.0 / image.width(), 0, 0, s->def.height * 20.0 / image.height(),
                               0, 0};
    m_drawingId = character.id;
    m_drawing = std::move(image);
    renderer.drawShape(s->geometry, toDevice, colors);
    m_drawing = QImage();
    return true;
}

QImage VideoLibrary::drawingPicture(uint16_t id) const {
    return id == m_drawingId ? m_drawing : QImage();
}

} // namespace swf::video
