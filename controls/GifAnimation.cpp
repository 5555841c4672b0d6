#include "GifAnimation.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

#include <algorithm>

namespace controls {

namespace {

class ByteCursor {
public:
    explicit ByteCursor(QByteArrayView bytes) : m_bytes(bytes) {}
    bool has(qsizetype n) const { return n >= 0 && m_pos <= m_bytes.size() - n; }
    uint8_t u8() { return uint8_t(m_bytes[m_pos++]); }
    uint16_t u16() {
        const uint16_t lo = u8();
        return uint16_t(lo | (u8() << 8));
    }
    void skip(qsizetype n) { m_pos += n; }
    qsizetype pos() const { return m_pos; }
    QByteArrayView peek(qsizetype n) const { return m_bytes.sliced(m_pos, n); }

private:
    QByteArrayView m_bytes;
    qsizetype m_pos = 0;
};

// Skips a chain of data sub-blocks up to and including the empty one.
// Returns false when the chain runs past the end.
bool skipSubBlocks(ByteCursor& in) {
    for (;;) {
        if (!in.has(1))
            return false;
        const int size = in.u8();
        if (size == 0)
            return true;
        if (!in.has(size))
            return false;
        in.skip(size);
    }
}

} // namespace

int GifAnimation::frameDelay(int storedHundredths) {
    const long long ms = (long long)std::max(storedHundredths, 0) * 10;
    return int(std::clamp<long long>(ms, kMinDelayMs, kMaxDelayMs));
}

std::optional<GifLayout> GifAnimation::readLayout(QByteArrayView bytes, QString* error) {
    auto fail = [&](const char* why) -> std::optional<GifLayout> {
        if (error)
            *error = QString::fromLatin1(why);
        return std::nullopt;
    };
    ByteCursor in(bytes);
    if (!in.has(13))
        return fail("too short for a GIF header");
    const QByteArrayView sig = in.peek(6);
    if (sig != "GIF89a" && sig != "GIF87a")
        return fail("no GIF signature");
    in.skip(6);
    GifLayout layout;
    const int width = in.u16();
    const int height = in.u16();
    layout.screen = QSize(width, height);
    const uint8_t packed = in.u8();
    in.skip(2); // background colour index, aspect ratio
    if (packed & 0x80) {
        const qsizetype table = 3 * (qsizetype(1) << ((packed & 7) + 1));
        if (!in.has(table))
            return layout;
        in.skip(table);
    }
    int pendingDelay = 0;
    while (in.has(1)) {
        const uint8_t introducer = in.u8();
        if (introducer == 0x3B) {
            layout.complete = true;
            break;
        }
        if (introducer == 0x21) {
            if (!in.has(1))
                break;
            const uint8_t label = in.u8();
            if (label == 0xF9 && in.has(1)) {
                // The graphic control block: packed fields, the delay
                // (little-endian), the transparent colour index.
                const int size = in.u8();
                if (!in.has(size))
                    break;
                const QByteArrayView block = in.peek(size);
                if (size >= 4)
                    pendingDelay = std::max(pendingDelay, uint8_t(block[1]) | (uint8_t(block[2]) << 8));
                in.skip(size);
                if (size == 0)
                    continue; // that empty block already ended the extension
            }
            if (!skipSubBlocks(in))
                break;
            continue;
        }
        if (introducer == 0x2C) {
            if (!in.has(9))
                break;
            in.skip(8);
            const uint8_t imagePacked = in.u8();
            if (imagePacked & 0x80) {
                const qsizetype table = 3 * (qsizetype(1) << ((imagePacked & 7) + 1));
                if (!in.has(table))
                    break;
                in.skip(table);
            }
            if (!in.has(1))
                break;
            in.skip(1); // LZW minimum code size
            if (!skipSubBlocks(in))
                break;
            layout.storedDelays.push_back(pendingDelay);
            pendingDelay = 0;
            continue;
        }
        break; // an unknown block: what follows cannot be trusted
    }
    return layout;
}

std::optional<GifAnimation> GifAnimation::fromData(const QByteArray& bytes, QString* error) {
    const std::optional<GifLayout> layout = readLayout(bytes, error);
    if (!layout)
        return std::nullopt;
    if (layout->screen.isEmpty()) {
        if (error)
            *error = QStringLiteral("the logical screen is empty");
        return std::nullopt;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    // A frame is composed on the logical screen; refuse absurd screens rather
    // than allocate gigabytes for a damaged header.
    if (qint64(layout->screen.width()) * layout->screen.height() > 4096LL * 4096LL) {
        if (error)
            *error = QStringLiteral("the logical screen is too large");
        return std::nullopt;
    }
    GifAnimation animation;
    animation.m_screen = layout->screen;
    const size_t expected = layout->storedDelays.size();
    while (animation.m_frames.size() < expected) {
        QImage image = reader.read();
        if (image.isNull())
            break;
        GifFrame frame;
        if (image.size() != layout->screen) {
            // Qt's reader grows its canvas when a frame reaches past the
            // logical screen; the control shows the logical screen only.
            QImage canvas(layout->screen, QImage::Format_ARGB32_Premultiplied);
            canvas.fill(Qt::transparent);
            QPainter painter(&canvas);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(0, 0, image);
            painter.end();
            image = canvas;
        }
        frame.image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        frame.delayMs = frameDelay(layout->storedDelays[animation.m_frames.size()]);
        animation.m_frames.push_back(std::move(frame));
    }
    if (animation.m_frames.empty()) {
        if (error)
            *error = QStringLiteral("the GIF holds no readable frame");
        return std::nullopt;
    }
    return animation;
}

} // namespace controls
