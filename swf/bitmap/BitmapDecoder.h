#pragma once
// Turns the bitmap characters of a movie (DefineBits with the movie's
// JPEGTables, DefineBitsJPEG2/3/4, DefineBitsLossless/2) into premultiplied
// ARGB images. JPEG, PNG and GIF data go through Qt's image readers; the
// zlib-packed formats are unpacked here.
//
// Limits: Flash Player 10 refuses bitmaps wider or taller than 8191 pixels or
// with more than 16777215 pixels in all; such a bitmap decodes to a null
// image with a message, before any pixel memory is taken. The deblocking
// filter of DefineBitsJPEG4 is ignored (the image is shown unfiltered).
#include "swf/format/Types.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <span>
#include <vector>

namespace swf {

struct BitmapLimits {
    static constexpr int kMaxSide = 8191;
    static constexpr int64_t kMaxPixels = 16777215;
    static bool allows(int64_t width, int64_t height) {
        return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
               width * height <= kMaxPixels;
    }
};

// Joins DefineBits image data to the movie's JPEGTables and removes the
// stray end-and-start marker pairs (FF D9 FF D8) that old authoring tools
// wrote in front of the data, so that the result is one plain JPEG stream.
std::vector<uint8_t> joinJpeg(std::span<const uint8_t> tables, std::span<const uint8_t> data);

// Decodes one bitmap character (its tag code and its body after the
// character id). `jpegTables` is the movie's JPEGTables (for DefineBits).
// A null image, with `error` set when given, when the data is damaged,
// not a bitmap tag, or beyond the limits.
QImage decodeBitmap(uint16_t tagCode, std::span<const uint8_t> body, std::span<const uint8_t> jpegTables,
                    QString* error = nullptr);
inline QImage decodeBitmap(const RawCharacter& c, std::span<const uint8_t> jpegTables,
                           QString* error = nullptr) {
    return decodeBitmap(c.tagCode, c.body, jpegTables, error);
}

bool isBitmapTag(uint16_t tagCode);

} // namespace swf
