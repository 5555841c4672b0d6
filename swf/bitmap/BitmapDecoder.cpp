/*
 * Decodes a movie's bitmap tags by dispatching on the tag code to one of two routes. Encoded
 * images are recognised by their leading bytes, cleaned of stray markers if JPEG, and read by Qt,
 * after which a separate alpha plane may be applied. Lossless images are inflated into one buffer
 * and converted pixel by pixel. Both routes check the size limits before pixels are allocated and
 * report failure as a null image. No state is kept between calls.
 */
#include "swf/bitmap/BitmapDecoder.h"

#include "swf/format/TagParser.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace swf {

namespace {

// Lets a decoder set the message and return a null image in one statement; callers may pass a null
// `error`.
QImage fail(QString* error, const QString& message) {
    if (error) *error = message;
    return {};
}

// Inflates at most `limit` bytes. Returns false when the stream is damaged
// before `need` bytes came out.
bool inflateBounded(std::span<const uint8_t> in, size_t need, std::vector<uint8_t>& out) {
    // Sizing and zeroing the buffer up front lets callers index all `need` bytes even when the
    // stream ends early.
    out.assign(need, 0);
    if (need == 0) return true;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(in.data());
    // zlib counts input in a uInt, so a larger span is capped here instead of wrapping to a small
    // number.
    z.avail_in = static_cast<uInt>(std::min<size_t>(in.size(), 0xFFFFFFFFu));
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(need);
    int rc = Z_OK;
    // Stops when the buffer is full, the stream ends or zlib reports an error. With no input left,
    // inflate cannot progress and returns Z_BUF_ERROR, so a truncated stream does not loop
    // forever.
    while (z.avail_out > 0 && rc == Z_OK)
        rc = inflate(&z, Z_SYNC_FLUSH);
    const size_t got = need - z.avail_out;
    inflateEnd(&z);
    // Flash Player shows what a short stream holds; the rest stays zero.
    return got > 0 || rc == Z_STREAM_END;
}

enum class Kind { Jpeg, Png, Gif, Unknown };

Kind sniff(std::span<const uint8_t> d) {
    if (d.size() >= 8 && d[0] == 0x89 && d[1] == 'P' && d[2] == 'N' && d[3] == 'G') return Kind::Png;
    if (d.size() >= 6 && d[0] == 'G' && d[1] == 'I' && d[2] == 'F') return Kind::Gif;
    // FF D9 counts as JPEG too, because the data may open with a stray FF D9 FF D8 pair that
    // joinJpeg removes before decoding.
    if (d.size() >= 2 && d[0] == 0xFF && (d[1] == 0xD8 || d[1] == 0xD9)) return Kind::Jpeg;
    return Kind::Unknown;
}

QImage readImage(std::span<const uint8_t> bytes, const char* format, QString* error) {
    // fromRawData does not copy, so `bytes` must stay alive until the reader is done with it.
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    // Keeps pixels in stored order; an orientation from the metadata could swap width and height,
    // and the alpha plane would no longer line up.
    reader.setAutoTransform(false);
    // The size is asked for before read(), so an oversized image is refused before its pixels are
    // decoded.
    const QSize size = reader.size();
    if (!size.isValid()) return fail(error, QString("unreadable %1 data").arg(format));
    if (!BitmapLimits::allows(size.width(), size.height()))
        return fail(error, QString("bitmap of %1x%2 pixels is beyond Flash Player's limit (8191 per side, "
                                   "16777215 in all)")
                               .arg(size.width())
                               .arg(size.height()));
    QImage image;
    if (!reader.read(&image)) return fail(error, QString("damaged %1 data: %2").arg(format, reader.errorString()));
    // applyAlpha writes rows as 32-bit QRgb values and relies on this format.
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage readEncoded(std::span<const uint8_t> bytes, QString* error) {
    switch (sniff(bytes)) {
    case Kind::Png:
        return readImage(bytes, "png", error);
    case Kind::Gif:
        return readImage(bytes, "gif", error);
    case Kind::Jpeg: {
        // With empty tables joinJpeg only strips the seams. The result is a local copy that must
        // outlive the readImage call.
        const std::vector<uint8_t> clean = joinJpeg({}, bytes);
        return readImage(clean, "jpeg", error);
    }
    default:
        return fail(error, "unknown image data");
    }
}

// Applies a DefineBitsJPEG3/4 alpha plane: one byte per pixel, zlib-packed.
// Flash Player takes the JPEG's colours as already multiplied by it (a
// colour brighter than its alpha is clamped), as its reference pictures show.
void applyAlpha(QImage& image, std::span<const uint8_t> packed) {
    const size_t n = static_cast<size_t>(image.width()) * image.height();
    std::vector<uint8_t> alpha;
    // If nothing can be inflated the image keeps the opacity it had. If the plane is merely short,
    // the missing alphas are zero and those pixels become fully transparent.
    if (!inflateBounded(packed, n, alpha)) return;
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        const uint8_t* a = alpha.data() + static_cast<size_t>(y) * image.width();
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = row[x];
            const unsigned k = a[x];
            // With alpha 128, a red of 200 becomes 128 while a red of 100 stays as it is, so no
            // channel exceeds its alpha.
            row[x] = qRgba(std::min<unsigned>(qRed(p), k), std::min<unsigned>(qGreen(p), k),
                           std::min<unsigned>(qBlue(p), k), k);
        }
    }
}

QImage decodeJpegWithAlpha(std::span<const uint8_t> body, bool version4, QString* error) {
    BitReader r(body);
    const uint32_t alphaOffset = r.u32();
    // The value is dropped, but the read is needed to move the position to the image data.
    if (version4) r.u16(); // deblocking: not applied
    if (r.overrun()) return fail(error, "truncated bitmap header");
    const size_t start = r.position();
    // The offset counts from the end of the header. In a version 3 body of 100 bytes with offset
    // 60, the image is bytes 4 to 63 and the alpha plane starts at 64. An offset past the end is
    // clamped, which leaves no alpha plane.
    const size_t end = std::min<size_t>(body.size(), start + alphaOffset);
    const auto image = body.subspan(start, end - start);
    QImage out = readEncoded(image, error);
    // Only JPEG data takes the alpha plane; PNG and GIF carry their own.
    if (!out.isNull() && sniff(image) == Kind::Jpeg && end < body.size()) applyAlpha(out, body.subspan(end));
    return out;
}

QImage decodeLossless(std::span<const uint8_t> body, bool withAlpha, QString* error) {
    BitReader r(body);
    const uint8_t format = r.u8();
    const int width = r.u16();
    const int height = r.u16();
    if (r.overrun()) return fail(error, "truncated bitmap header");
    if (format != 3 && format != 4 && format != 5) return fail(error, QString("unknown lossless format %1").arg(format));
    if (!BitmapLimits::allows(width, height))
        return fail(error, QString("bitmap of %1x%2 pixels is beyond Flash Player's limit (8191 per side, "
                                   "16777215 in all)")
                               .arg(width)
                               .arg(height));
    // The byte holds the colour count less one, so 0 means 1 colour and 255 means 256. It is
    // present only in format 3, and must be read before the position is used to find the zlib
    // data.
    const int colors = format == 3 ? r.u8() + 1 : 0;
    const size_t entry = withAlpha ? 4 : 3;
    size_t rowBytes = 0;
    // Rows of formats 3 and 4 are padded to a multiple of 4 bytes: a width of 5 takes 8 bytes in
    // format 3 and 12 in format 4. Format 5 rows need no padding.
    if (format == 3) rowBytes = (static_cast<size_t>(width) + 3) & ~size_t(3);
    else if (format == 4) rowBytes = (static_cast<size_t>(width) * 2 + 3) & ~size_t(3);
    else rowBytes = static_cast<size_t>(width) * 4;
    const size_t tableBytes = static_cast<size_t>(colors) * entry;
    std::vector<uint8_t> data;
    // The colour table and the pixel rows share one zlib stream, table first, so they are inflated
    // together.
    if (!inflateBounded(body.subspan(std::min(r.position(), body.size())), tableBytes + rowBytes * height, data))
        return fail(error, "damaged zlib data");

    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return fail(error, "out of memory for the bitmap");
    auto premul = [](unsigned r_, unsigned g, unsigned b, unsigned a) {
        // Stored premultiplied; a colour brighter than its alpha is clamped.
        return qRgba(std::min(r_, a), std::min(g, a), std::min(b, a), a);
    };
    // Always 256 entries, so any index byte is in range. Indexes beyond the stored colours give
    // transparent black with alpha, opaque black without.
    std::vector<QRgb> table(256, qRgba(0, 0, 0, withAlpha ? 0 : 255));
    for (int i = 0; i < colors; ++i) {
        const uint8_t* c = data.data() + i * entry;
        // Table entries keep alpha last (RGBA), unlike format 5 pixels, which keep it first
        // (ARGB).
        table[i] = withAlpha ? premul(c[0], c[1], c[2], c[3]) : qRgb(c[0], c[1], c[2]);
    }
    const uint8_t* pixels = data.data() + tableBytes;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        const uint8_t* in = pixels + rowBytes * y;
        for (int x = 0; x < width; ++x) {
            if (format == 3) {
                row[x] = table[in[x]];
            } else if (format == 4) {
                // Big-endian 5-5-5 colour with the top bit ignored; this format is opaque even
                // when `withAlpha` is set.
                const unsigned v = (in[2 * x] << 8) | in[2 * x + 1];
                // Repeating the high bits in the low ones spreads 0..31 over 0..255: 31 gives 248
                // | 7 = 255, and 16 gives 128 | 4 = 132.
                auto expand = [](unsigned c5) { return (c5 << 3) | (c5 >> 2); };
                row[x] = qRgb(expand((v >> 10) & 31), expand((v >> 5) & 31), expand(v & 31));
            } else {
                const uint8_t* p = in + 4 * x;
                row[x] = withAlpha ? premul(p[1], p[2], p[3], p[0]) : qRgb(p[1], p[2], p[3]);
            }
        }
    }
    return image;
}

} // namespace

namespace {

// An end-of-image marker directly followed by a start-of-image marker never
// occurs inside one JPEG stream (entropy-coded 0xFF bytes are followed by
// 0x00 or a restart marker), so every such pair is a seam to remove: the
// erroneous header in front of the data, or two streams written as one.
std::vector<uint8_t> removeSeams(std::span<const uint8_t> in) {
    std::vector<uint8_t> out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size();) {
        if (i + 3 < in.size() && in[i] == 0xFF && in[i + 1] == 0xD9 && in[i + 2] == 0xFF && in[i + 3] == 0xD8) {
            i += 4;
            // A pair in front: the stream's own start marker follows it, or
            // the pair's start marker is the stream's.
            if (out.empty() && !(i + 1 < in.size() && in[i] == 0xFF && in[i + 1] == 0xD8)) {
                out.push_back(0xFF);
                out.push_back(0xD8);
            }
            continue;
        }
        out.push_back(in[i]);
        ++i;
    }
    return out;
}

} // namespace

std::vector<uint8_t> joinJpeg(std::span<const uint8_t> tables, std::span<const uint8_t> data) {
    std::vector<uint8_t> image = removeSeams(data);
    std::vector<uint8_t> head = removeSeams(tables);
    // Under 4 bytes there is no room for both a start and an end marker, so the tables are ignored
    // and the image stands alone.
    if (head.size() < 4) return image;
    // The tables' end marker and the image's start marker go: one stream.
    if (head[head.size() - 2] == 0xFF && head.back() == 0xD9) head.erase(head.end() - 2, head.end());
    // The start marker kept is the one from the tables. Tables FF D8 … FF D9 and image FF D8 … FF
    // D9 join as FF D8, tables, image, FF D9.
    size_t skip = image.size() >= 2 && image[0] == 0xFF && image[1] == 0xD8 ? 2 : 0;
    head.insert(head.end(), image.begin() + static_cast<std::ptrdiff_t>(skip), image.end());
    return head;
}

// Keep this list in step with the cases of decodeBitmap.
bool isBitmapTag(uint16_t code) {
    switch (code) {
    case tags::DefineBits:
    case tags::DefineBitsJpeg2:
    case tags::DefineBitsJpeg3:
    case tags::DefineBitsJpeg4:
    case tags::DefineBitsLossless:
    case tags::DefineBitsLossless2:
        return true;
    default:
        return false;
    }
}

QImage decodeBitmap(uint16_t tagCode, std::span<const uint8_t> body, std::span<const uint8_t> jpegTables,
                    QString* error) {
    switch (tagCode) {
    case tags::DefineBits: {
        // Here the tables may hold what the image data needs for decoding, so both are joined
        // first and read as JPEG without sniffing.
        const std::vector<uint8_t> joined = joinJpeg(jpegTables, body);
        return readImage(joined, "jpeg", error);
    }
    case tags::DefineBitsJpeg2:
        return readEncoded(body, error);
    case tags::DefineBitsJpeg3:
        return decodeJpegWithAlpha(body, false, error);
    case tags::DefineBitsJpeg4:
        return decodeJpegWithAlpha(body, true, error);
    case tags::DefineBitsLossless:
        return decodeLossless(body, false, error);
    case tags::DefineBitsLossless2:
        return decodeLossless(body, true, error);
    default:
        return fail(error, "not a bitmap");
    }
}

} // namespace swf
