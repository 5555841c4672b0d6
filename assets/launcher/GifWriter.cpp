/*
 * Turns a list of pictures into the bytes of one looping GIF. writeGif converts the frames to
 * plain ARGB, asks medianCutPalette for at most 255 shared colours, puts the transparent entry in
 * front of them, then writes each frame as palette indices packed by LzwWriter. The palette must
 * be finished before the first frame, since its table precedes them and their indices refer to it.
 * All frames need the size of the first, because that size sets how many pixels are read from
 * each.
 */
#include "GifWriter.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <unordered_map>

namespace pictures {

namespace {

struct ColourCount {
    QRgb colour;
    uint32_t count;
};

// A set of distinct colours that will become one palette entry. It must not be empty when average
// is called, since that divides by the pixel count.
struct Box {
    std::vector<ColourCount> colours;
    int longestAxis(int* range) const {
        int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
        for (const ColourCount& c : colours) {
            const int v[3] = {qRed(c.colour), qGreen(c.colour), qBlue(c.colour)};
            for (int i = 0; i < 3; ++i) {
                lo[i] = std::min(lo[i], v[i]);
                hi[i] = std::max(hi[i], v[i]);
            }
        }
        int axis = 0;
        for (int i = 1; i < 3; ++i)
            if (hi[i] - lo[i] > hi[axis] - lo[axis]) axis = i;
        *range = hi[axis] - lo[axis];
        return axis;
    }
    QRgb average() const {
        double r = 0, g = 0, b = 0, n = 0;
        for (const ColourCount& c : colours) {
            r += double(qRed(c.colour)) * c.count;
            g += double(qGreen(c.colour)) * c.count;
            b += double(qBlue(c.colour)) * c.count;
            n += c.count;
        }
        // Weighted by pixels: a red of 100 seen three times and a red of 200 seen once give 125.
        return qRgb(int(r / n + 0.5), int(g / n + 0.5), int(b / n + 0.5));
    }
};

int channel(QRgb c, int axis) {
    return axis == 0 ? qRed(c) : axis == 1 ? qGreen(c) : qBlue(c);
}

// Packs codes of growing width into bytes, low bits first, and cuts the bytes into GIF sub-blocks
// of at most 255, each led by its length. m_bits holds the bits that do not fill a byte yet.
// encode must end with flush, or the last bits and the closing empty block would be missing.
class LzwWriter {
public:
    explicit LzwWriter(QByteArray& out) : m_out(out) {}

    // Keeps the longest known run in prefix and emits its code only when the next index would make
    // an unknown run; that longer run gets the next free code. For the indices 5 5 5 with a
    // minimum code size of 8 the output is 256, 5, 258, 257: the second 5 creates 258, and the
    // last two are then sent as that one code.
    void encode(const std::vector<uint8_t>& indices, int minCodeSize) {
        const int clear = 1 << minCodeSize;
        const int end = clear + 1;
        m_codeSize = minCodeSize + 1;
        int next = clear + 2;
        std::unordered_map<uint32_t, int> table;
        putCode(clear);
        int prefix = -1;
        for (uint8_t index : indices) {
            if (prefix < 0) {
                prefix = index;
                continue;
            }
            // Codes stay below 4096, so prefix and index fit the key without overlapping.
            const uint32_t key = (uint32_t(prefix) << 8) | index;
            auto found = table.find(key);
            if (found != table.end()) {
                prefix = found->second;
                continue;
            }
            putCode(prefix);
            if (next < 4096) {
                table.emplace(key, next);
                // The decoder grows its code size one code later than the
                // encoder adds the entry.
                if (next == (1 << m_codeSize) && m_codeSize < 12) ++m_codeSize;
                ++next;
            } else {
                // GIF codes have at most 12 bits, so a full table is dropped and the decoder is
                // told to drop its own.
                putCode(clear);
                table.clear();
                m_codeSize = minCodeSize + 1;
                next = clear + 2;
            }
            prefix = index;
        }
        if (prefix >= 0) putCode(prefix);
        putCode(end);
        flush();
    }

private:
    void putCode(int code) {
        m_bits |= uint32_t(code) << m_bitCount;
        m_bitCount += m_codeSize;
        while (m_bitCount >= 8) {
            pushByte(uint8_t(m_bits & 0xff));
            m_bits >>= 8;
            m_bitCount -= 8;
        }
    }
    void pushByte(uint8_t b) {
        m_block.push_back(char(b));
        if (m_block.size() == 255) writeBlock();
    }
    void writeBlock() {
        m_out.append(char(m_block.size()));
        m_out.append(m_block);
        m_block.clear();
    }
    void flush() {
        if (m_bitCount > 0) pushByte(uint8_t(m_bits & 0xff));
        m_bits = 0;
        m_bitCount = 0;
        if (!m_block.isEmpty()) writeBlock();
        m_out.append('\0');
    }

    QByteArray& m_out;
    QByteArray m_block;
    uint32_t m_bits = 0;
    int m_bitCount = 0;
    int m_codeSize = 0;
};

void put16(QByteArray& out, int v) {
    out.append(char(v & 0xff));
    out.append(char((v >> 8) & 0xff));
}

} // namespace

std::vector<QRgb> medianCutPalette(const std::vector<QImage>& images, int maxColours) {
    std::unordered_map<QRgb, uint32_t> histogram;
    for (const QImage& source : images) {
        const QImage image = source.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(line[x]) >= 128) ++histogram[line[x] | 0xff000000u];
        }
    }
    std::vector<ColourCount> all;
    for (const auto& [colour, count] : histogram)
        all.push_back({colour, count});
    // The hash map yields its entries in no fixed order; sorting makes the result independent of
    // it.
    std::sort(all.begin(), all.end(),
              [](const ColourCount& a, const ColourCount& b) { return a.colour < b.colour; });
    if (int(all.size()) <= maxColours) {
        std::vector<QRgb> palette;
        for (const ColourCount& c : all)
            palette.push_back(c.colour);
        return palette;
    }
    std::vector<Box> boxes(1);
    boxes[0].colours = std::move(all);
    while (int(boxes.size()) < maxColours) {
        // Split the box with the widest spread weighted by its pixels.
        int pick = -1;
        double bestScore = 0;
        for (size_t i = 0; i < boxes.size(); ++i) {
            if (boxes[i].colours.size() < 2) continue;
            int range = 0;
            boxes[i].longestAxis(&range);
            double pixels = 0;
            for (const ColourCount& c : boxes[i].colours)
                pixels += c.count;
            // The square root lets large areas count without drowning small ones: a range of 100
            // over 100 pixels scores 1000, a range of 20 over 900 pixels scores 600.
            const double score = double(range) * std::sqrt(pixels);
            if (score > bestScore) {
                bestScore = score;
                pick = int(i);
            }
        }
        if (pick < 0) break;
        Box& box = boxes[size_t(pick)];
        int range = 0;
        const int axis = box.longestAxis(&range);
        std::sort(box.colours.begin(), box.colours.end(), [axis](const ColourCount& a, const ColourCount& b) {
            return channel(a.colour, axis) < channel(b.colour, axis);
        });
        double total = 0;
        for (const ColourCount& c : box.colours)
            total += c.count;
        double run = 0;
        size_t cut = 1;
        // Cuts at the median pixel but leaves a colour on both sides. Counts of 1, 1 and 8 do not
        // reach the half of 5 before the loop stops, so cut is 2 and the last colour stands alone.
        for (size_t i = 0; i + 1 < box.colours.size(); ++i) {
            run += box.colours[i].count;
            cut = i + 1;
            if (run >= total / 2) break;
        }
        Box upper;
        upper.colours.assign(box.colours.begin() + qsizetype(cut), box.colours.end());
        box.colours.resize(cut);
        // Must come last: growing the vector may move the boxes and leave the reference box
        // invalid.
        boxes.push_back(std::move(upper));
    }
    std::vector<QRgb> palette;
    for (const Box& box : boxes)
        palette.push_back(box.average());
    return palette;
}

QByteArray writeGif(const std::vector<GifWriterFrame>& frames) {
    if (frames.empty()) return {};
    const QSize size = frames.front().image.size();
    std::vector<QImage> images;
    for (const GifWriterFrame& frame : frames)
        images.push_back(frame.image.convertToFormat(QImage::Format_ARGB32));
    std::vector<QRgb> palette = medianCutPalette(images, 255);
    palette.insert(palette.begin(), qRgb(0, 0, 0)); // index 0: transparent
    // The header promises 256 entries, so a short palette is filled up with black.
    palette.resize(256, qRgb(0, 0, 0));

    QByteArray out("GIF89a");
    put16(out, size.width());
    put16(out, size.height());
    out.append(char(0xF7)); // global table of 256 colours
    out.append('\0');       // background: the transparent index
    out.append('\0');
    for (QRgb c : palette) {
        out.append(char(qRed(c)));
        out.append(char(qGreen(c)));
        out.append(char(qBlue(c)));
    }
    // Loop for ever.
    out.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);

    std::unordered_map<QRgb, uint8_t> nearest;
    // Finds the closest palette entry once per colour and remembers it. The search starts at 1, so
    // an opaque black cannot fall on the transparent entry 0. Green differences weigh most, blue
    // least.
    auto indexOf = [&](QRgb colour) -> uint8_t {
        if (qAlpha(colour) < 128) return 0;
        colour |= 0xff000000u;
        auto found = nearest.find(colour);
        if (found != nearest.end()) return found->second;
        int best = 1;
        int bestDistance = INT32_MAX;
        for (int i = 1; i < 256; ++i) {
            const int dr = qRed(colour) - qRed(palette[size_t(i)]);
            const int dg = qGreen(colour) - qGreen(palette[size_t(i)]);
            const int db = qBlue(colour) - qBlue(palette[size_t(i)]);
            const int distance = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
            if (distance < bestDistance) {
                bestDistance = distance;
                best = i;
            }
        }
        nearest.emplace(colour, uint8_t(best));
        return uint8_t(best);
    };

    for (size_t f = 0; f < frames.size(); ++f) {
        // Graphic control: disposal 2 (restore to background), transparent 0.
        out.append("\x21\xF9\x04", 3);
        // Disposal sits from bit 2 up and bit 0 enables transparency, which gives 9.
        out.append(char((2 << 2) | 1));
        put16(out, frames[f].delayHundredths);
        out.append('\0');
        out.append('\0');
        out.append(char(0x2C));
        put16(out, 0);
        put16(out, 0);
        put16(out, size.width());
        put16(out, size.height());
        out.append('\0');
        std::vector<uint8_t> indices;
        indices.reserve(size_t(size.width() * size.height()));
        const QImage& image = images[f];
        for (int y = 0; y < size.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < size.width(); ++x)
                indices.push_back(indexOf(line[x]));
        }
        // Must match the 8 given to encode: the decoder derives its clear code 256 from it.
        out.append(char(8));
        LzwWriter lzw(out);
        lzw.encode(indices, 8);
    }
    out.append(char(0x3B));
    return out;
}

} // namespace pictures
