/*
 * Turns the bytes of a cursor, icon or animated cursor file into images with hot spots and a list
 * of timed steps. A RIFF signature leads to the animated reader, which gathers the chunks and
 * decodes their icons through the single-image reader; other input goes to that reader directly.
 * It picks one directory entry and decodes it as PNG or as a bitmap with a mask. Failures return
 * no value and give the reason if the caller passed a string for it.
 */
#include "CursorFile.h"

#include <algorithm>
#include <cstdlib>

namespace cursorfile {

namespace {

// Little-endian, so the bytes 34 12 give 0x1234. The uint8_t casts stop a signed char from
// spreading its sign bit. The caller must have checked that the bytes exist.
uint16_t le16(QByteArrayView b, qsizetype at) {
    return uint16_t(uint8_t(b[at]) | (uint8_t(b[at + 1]) << 8));
}
// Each byte is widened to 32 unsigned bits before its shift, so a high top byte cannot run into an
// int's sign.
uint32_t le32(QByteArrayView b, qsizetype at) {
    return uint32_t(uint8_t(b[at])) | (uint32_t(uint8_t(b[at + 1])) << 8) |
           (uint32_t(uint8_t(b[at + 2])) << 16) | (uint32_t(uint8_t(b[at + 3])) << 24);
}
int32_t les32(QByteArrayView b, qsizetype at) {
    return int32_t(le32(b, at));
}

bool failWith(QString* error, const char* why) {
    if (error) *error = QString::fromLatin1(why);
    return false;
}

// Largest cursor the loader takes; entries state at most 256 anyway.
constexpr int kMaxSide = 256;

// A device-independent bitmap as stored in icon and cursor files: the
// header, a colour table for 1, 4 and 8 bits, the colour rows and then the
// 1-bit AND mask, rows bottom-up, each padded to four bytes. The header's
// height counts both halves.
std::optional<QImage> readDib(QByteArrayView dib, QString* error) {
    // Forty bytes cover the fixed header fields read below, the last of which ends at byte 36.
    if (dib.size() < 40) {
        failWith(error, "bitmap header cut short");
        return std::nullopt;
    }
    const uint32_t headerSize = le32(dib, 0);
    const int32_t width = les32(dib, 4);
    const int32_t doubledHeight = les32(dib, 8);
    const int bitCount = le16(dib, 14);
    const uint32_t compression = le32(dib, 16);
    const uint32_t colorsUsed = le32(dib, 32);
    // The header size also tells where the data after it begins, so it must lie inside the bitmap.
    if (headerSize < 40 || headerSize > uint32_t(dib.size())) {
        failWith(error, "bad bitmap header size");
        return std::nullopt;
    }
    // A 32 x 32 cursor states a height of 64. Negative heights are refused by the range check.
    const int32_t height = doubledHeight / 2;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
        failWith(error, "bitmap size out of range");
        return std::nullopt;
    }
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32) {
        failWith(error, "unsupported bit depth");
        return std::nullopt;
    }
    // BI_RGB, or BI_BITFIELDS with the usual 32-bit masks.
    if (compression != 0 && !(compression == 3 && bitCount == 32)) {
        failWith(error, "compressed bitmaps are not cursor images");
        return std::nullopt;
    }
    qsizetype pos = headerSize;
    if (compression == 3 && headerSize == 40) pos += 12; // the three masks follow the short header
    std::vector<QRgb> table;
    if (bitCount <= 8) {
        const uint32_t maxColors = 1u << bitCount;
        // Zero means a full table, 16 colours at 4 bits for example; a larger count than the depth
        // allows is capped.
        const uint32_t count = colorsUsed == 0 ? maxColors : std::min(colorsUsed, maxColors);
        if (pos + qsizetype(count) * 4 > dib.size()) {
            failWith(error, "colour table cut short");
            return std::nullopt;
        }
        // Entries are stored as blue, green, red and an unused byte.
        for (uint32_t i = 0; i < count; ++i, pos += 4)
            table.push_back(qRgb(uint8_t(dib[pos + 2]), uint8_t(dib[pos + 1]), uint8_t(dib[pos])));
        // Padded with black so that no pixel value can index past the end: with 10 colours at 4
        // bits, indexes 10 to 15 become black.
        table.resize(maxColors, qRgb(0, 0, 0));
    }
    // Rounds the row's bits up to whole 32-bit words: 33 pixels of 24 bits are 792 bits, or 99
    // bytes, and take 100.
    const qsizetype colorStride = ((qsizetype(width) * bitCount + 31) / 32) * 4;
    const qsizetype maskStride = ((qsizetype(width) + 31) / 32) * 4;
    const qsizetype colorBytes = colorStride * height;
    if (pos + colorBytes > dib.size()) {
        failWith(error, "bitmap rows cut short");
        return std::nullopt;
    }
    // Some writers leave the mask out of 32-bit images; alpha then decides.
    const bool hasMask = pos + colorBytes + maskStride * height <= dib.size();
    if (!hasMask && bitCount != 32) {
        failWith(error, "bitmap mask cut short");
        return std::nullopt;
    }
    const qsizetype maskPos = pos + colorBytes;

    QImage image(width, height, QImage::Format_ARGB32);
    bool anyAlpha = false;
    for (int row = 0; row < height; ++row) {
        // Rows are stored bottom-up: at height 32, image row 0 comes from stored row 31.
        const qsizetype line = pos + colorStride * (height - 1 - row);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(row));
        for (int x = 0; x < width; ++x) {
            QRgb pixel;
            switch (bitCount) {
            case 32: {
                const qsizetype p = line + qsizetype(x) * 4;
                const int alpha = uint8_t(dib[p + 3]);
                // A 32-bit image may have zero in all its alpha bytes; the mask, if present, then
                // decides instead.
                anyAlpha = anyAlpha || alpha != 0;
                pixel = qRgba(uint8_t(dib[p + 2]), uint8_t(dib[p + 1]), uint8_t(dib[p]), alpha);
                break;
            }
            case 24: {
                const qsizetype p = line + qsizetype(x) * 3;
                pixel = qRgb(uint8_t(dib[p + 2]), uint8_t(dib[p + 1]), uint8_t(dib[p]));
                break;
            }
            default: {
                const qsizetype bitPos = qsizetype(x) * bitCount;
                const int byte = uint8_t(dib[line + bitPos / 8]);
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 starts at bit 12,
                // so it is byte 1 with shift 0, the low half.
                const int shift = 8 - bitCount - int(bitPos % 8);
                pixel = table[size_t((byte >> shift) & ((1 << bitCount) - 1))];
                break;
            }
            }
            out[x] = pixel;
        }
    }
    // Without an alpha channel the AND mask tells the transparent pixels.
    // (A set mask bit over a non-black pixel inverts the screen on Windows; a
    // Qt cursor cannot invert, so such pixels are left transparent as well.)
    if (!(bitCount == 32 && anyAlpha) && hasMask) {
        for (int row = 0; row < height; ++row) {
            const qsizetype line = maskPos + maskStride * (height - 1 - row);
            auto* out = reinterpret_cast<QRgb*>(image.scanLine(row));
            for (int x = 0; x < width; ++x) {
                // One bit per pixel, highest first: x = 10 is byte 1, shifted right by 5.
                const bool transparent = (uint8_t(dib[line + x / 8]) >> (7 - x % 8)) & 1;
                // Opaque alpha is set explicitly because 32-bit pixels that reach this point carry
                // an alpha of 0.
                out[x] = transparent ? qRgba(0, 0, 0, 0) : (out[x] | 0xff000000u);
            }
        }
    }
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Both views point into the caller's bytes and are valid only as long as those are.
struct RiffChunk {
    QByteArrayView id;
    QByteArrayView data;
};

// The chunks of a RIFF body; stops at the first chunk that runs past the end.
std::vector<RiffChunk> riffChunks(QByteArrayView body) {
    std::vector<RiffChunk> chunks;
    qsizetype pos = 0;
    while (pos + 8 <= body.size()) {
        const uint32_t size = le32(body, pos + 4);
        // Compares with what is left rather than adding to the position, so a huge size cannot
        // overflow. Chunks found so far are kept.
        if (size > uint32_t(body.size() - pos - 8)) break;
        chunks.push_back({body.sliced(pos, 4), body.sliced(pos + 8, size)});
        // Chunks are padded to even length: one with 5 data bytes takes 8 + 5 + 1 = 14.
        pos += 8 + qsizetype(size) + (size & 1);
    }
    return chunks;
}

} // namespace

std::optional<CursorImage> readCursor(QByteArrayView bytes, QString* error) {
    if (bytes.size() < 6) {
        failWith(error, "too short for an icon directory");
        return std::nullopt;
    }
    const int type = le16(bytes, 2);
    const int count = le16(bytes, 4);
    if (le16(bytes, 0) != 0 || (type != 1 && type != 2)) {
        failWith(error, "no icon or cursor directory");
        return std::nullopt;
    }
    // The directory is a 6-byte header followed by 16 bytes per entry.
    if (count == 0 || 6 + qsizetype(count) * 16 > bytes.size()) {
        failWith(error, "directory entries missing");
        return std::nullopt;
    }
    // The loader picks the image nearest the system's cursor size (32 x 32),
    // and of those the deepest.
    int best = -1;
    int bestDistance = 0;
    int bestDepth = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype e = 6 + qsizetype(i) * 16;
        // A width byte of 0 stands for 256, which a byte cannot hold. Only the width is compared,
        // not the height.
        const int side = uint8_t(bytes[e]) == 0 ? 256 : uint8_t(bytes[e]);
        // In a cursor entry these two bytes are the hot spot's y, so only icons have a depth to
        // compare.
        const int depth = type == 1 ? le16(bytes, e + 6) : 0;
        const int distance = std::abs(side - 32);
        // Strict comparisons keep the earlier entry on a tie: cursors 16 and 48 wide are both 16
        // away from 32, and whichever is listed first wins.
        if (best < 0 || distance < bestDistance || (distance == bestDistance && depth > bestDepth)) {
            best = i;
            bestDistance = distance;
            bestDepth = depth;
        }
    }
    const qsizetype e = 6 + qsizetype(best) * 16;
    const uint32_t size = le32(bytes, e + 8);
    const uint32_t offset = le32(bytes, e + 12);
    // Testing the offset first keeps the subtraction from wrapping, whereas offset + size could
    // wrap in 32 bits.
    if (offset > uint32_t(bytes.size()) || size > uint32_t(bytes.size()) - offset) {
        failWith(error, "image data outside the file");
        return std::nullopt;
    }
    const QByteArrayView data = bytes.sliced(offset, size);
    CursorImage cursor;
    if (data.startsWith("\x89PNG")) {
        QImage png;
        if (!png.loadFromData(data, "PNG") || png.width() > kMaxSide || png.height() > kMaxSide) {
            failWith(error, "unreadable PNG image");
            return std::nullopt;
        }
        cursor.image = png.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    } else {
        std::optional<QImage> dib = readDib(data, error);
        if (!dib) return std::nullopt;
        cursor.image = *dib;
    }
    if (type == 2) {
        cursor.hotSpot = QPoint(le16(bytes, e + 4), le16(bytes, e + 6));
        // A hot spot outside the picture is pulled to its edge: x = 40 in an image 32 wide becomes
        // 31.
        cursor.hotSpot.setX(std::min(cursor.hotSpot.x(), cursor.image.width() - 1));
        cursor.hotSpot.setY(std::min(cursor.hotSpot.y(), cursor.image.height() - 1));
    } else {
        cursor.hotSpot = QPoint(cursor.image.width() / 2, cursor.image.height() / 2);
    }
    return cursor;
}

std::optional<CursorAnimation> readAnimatedCursor(QByteArrayView bytes, QString* error) {
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.sliced(8, 4) != "ACON") {
        failWith(error, "no RIFF ACON form");
        return std::nullopt;
    }
    const uint32_t formSize = le32(bytes, 4);
    // The form size does not count the first 8 bytes, so a size of 100 ends at byte 108, or at the
    // end of the data if that comes sooner.
    const qsizetype end =
        std::min<qsizetype>(bytes.size(), 8 + qsizetype(std::min<uint32_t>(formSize, 0x7fffffff)));
    // Without this a form size below 4 would give the slice below a negative length.
    if (end < 12) {
        failWith(error, "RIFF form cut short");
        return std::nullopt;
    }
    std::optional<QByteArrayView> header, rate, sequence;
    std::vector<QByteArrayView> icons;
    // Everything is gathered before it is interpreted, so the order of the chunks does not matter.
    // A repeated header, rate or sequence replaces the earlier one, while icons add up.
    for (const RiffChunk& chunk : riffChunks(bytes.sliced(12, end - 12))) {
        if (chunk.id == "anih")
            header = chunk.data;
        else if (chunk.id == "rate")
            rate = chunk.data;
        else if (chunk.id == "seq ")
            sequence = chunk.data;
        else if (chunk.id == "LIST" && chunk.data.size() >= 4 && chunk.data.first(4) == "fram") {
            for (const RiffChunk& frame : riffChunks(chunk.data.sliced(4)))
                if (frame.id == "icon") icons.push_back(frame.data);
        }
    }
    if (!header || header->size() < 36) {
        failWith(error, "no animation header");
        return std::nullopt;
    }
    const uint32_t frameCount = le32(*header, 4);
    uint32_t stepCount = le32(*header, 8);
    const uint32_t defaultRate = le32(*header, 28);
    const uint32_t flags = le32(*header, 32);
    if (!(flags & 1)) {
        failWith(error, "raw-bitmap frames are not supported");
        return std::nullopt;
    }
    // Surplus icons are tolerated and ignored; too few are an error.
    if (frameCount == 0 || frameCount > 1024 || icons.size() < frameCount) {
        failWith(error, "frame count does not match the frames");
        return std::nullopt;
    }
    // Without this flag a sequence chunk is ignored, even if present.
    const bool sequenced = flags & 2;
    // Without a sequence each frame is one step, in order.
    if (stepCount == 0 || !sequenced) stepCount = frameCount;
    if (stepCount > 4096) {
        failWith(error, "too many steps");
        return std::nullopt;
    }
    if (sequenced && sequence && sequence->size() < qsizetype(stepCount) * 4) {
        failWith(error, "sequence chunk cut short");
        return std::nullopt;
    }
    if (rate && rate->size() < qsizetype(stepCount) * 4) {
        failWith(error, "rate chunk cut short");
        return std::nullopt;
    }

    CursorAnimation animation;
    for (uint32_t i = 0; i < frameCount; ++i) {
        QString why;
        std::optional<CursorImage> frame = readCursor(icons[i], &why);
        // One unreadable frame refuses the whole animation; the message counts frames from 0.
        if (!frame) {
            if (error) *error = QStringLiteral("frame %1: %2").arg(i).arg(why);
            return std::nullopt;
        }
        animation.frames.push_back(std::move(*frame));
    }
    for (uint32_t i = 0; i < stepCount; ++i) {
        CursorStep step;
        // If the flag is set but the chunk is absent, steps wrap around the frames: 3 frames and 5
        // steps give 0, 1, 2, 0, 1.
        step.frame = int(sequenced && sequence ? le32(*sequence, qsizetype(i) * 4) : i % frameCount);
        // A sequence entry of 2^31 or more turns negative as an int, hence the first test.
        if (step.frame < 0 || uint32_t(step.frame) >= frameCount) {
            failWith(error, "sequence names a missing frame");
            return std::nullopt;
        }
        // A rate chunk gives each step its own time. 10 jiffies become (10000 + 30) / 60 = 167 ms;
        // 0 is raised to 1 and becomes 17 ms.
        const uint32_t jiffies = rate ? le32(*rate, qsizetype(i) * 4) : defaultRate;
        // A step of no time would spin; one jiffy is the shortest the system shows.
        step.durationMs = std::max(jiffiesToMs(std::max<uint32_t>(jiffies, 1)), 16);
        animation.steps.push_back(step);
    }
    return animation;
}

std::optional<CursorAnimation> readCursorFile(QByteArrayView bytes, QString* error) {
    if (bytes.startsWith("RIFF")) return readAnimatedCursor(bytes, error);
    std::optional<CursorImage> single = readCursor(bytes, error);
    if (!single) return std::nullopt;
    // A static cursor is returned as one frame with no steps.
    CursorAnimation animation;
    animation.frames.push_back(std::move(*single));
    return animation;
}

} // namespace cursorfile
