/*
 * Packs images into Windows cursor bytes, held in memory for the caller to save. Numbers go out
 * little-endian through put16 and put32. writeCur builds the bitmap first, because the directory
 * entry in front of it states its size. writeAni wraps each writeCur result in an icon chunk and
 * nests the chunks from the inside out for the same reason.
 */
#include "CursorWriter.h"

namespace pictures {

namespace {

void put16(QByteArray& out, uint32_t v) {
    out.append(char(v & 0xff));
    out.append(char((v >> 8) & 0xff));
}
void put32(QByteArray& out, uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

QByteArray chunk(const char* id, const QByteArray& data) {
    QByteArray out(id, 4);
    put32(out, uint32_t(data.size()));
    out.append(data);
    // The pad byte keeps the next chunk on an even offset and is not counted in the size: 3 bytes
    // of data give size 3 and a 12-byte chunk.
    if (data.size() & 1) out.append('\0');
    return out;
}

} // namespace

QByteArray writeCur(const QImage& source, QPoint hotSpot) {
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width(), h = image.height();
    // Mask rows hold one bit per pixel, padded to 4 bytes: 32 pixels take 4, 33 take 8.
    const int maskStride = ((w + 31) / 32) * 4;
    QByteArray dib;
    put32(dib, 40);
    put32(dib, uint32_t(w));
    // The height counts the colour rows and the mask rows together; both run bottom-up.
    put32(dib, uint32_t(h * 2));
    put16(dib, 1);
    put16(dib, 32);
    put32(dib, 0);
    put32(dib, uint32_t(w * h * 4 + maskStride * h));
    for (int i = 0; i < 4; ++i)
        put32(dib, 0);
    for (int y = h - 1; y >= 0; --y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            dib.append(char(qBlue(line[x])));
            dib.append(char(qGreen(line[x])));
            dib.append(char(qRed(line[x])));
            dib.append(char(qAlpha(line[x])));
        }
    }
    for (int y = h - 1; y >= 0; --y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        QByteArray row(maskStride, '\0');
        for (int x = 0; x < w; ++x)
            if (qAlpha(line[x]) < 128) row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
        dib.append(row);
    }
    QByteArray out;
    put16(out, 0);
    put16(out, 2);
    put16(out, 1);
    // One byte cannot hold 256, so 0 stands for it.
    out.append(char(w >= 256 ? 0 : w));
    out.append(char(h >= 256 ? 0 : h));
    out.append('\0');
    out.append('\0');
    put16(out, uint32_t(hotSpot.x()));
    put16(out, uint32_t(hotSpot.y()));
    put32(out, uint32_t(dib.size()));
    // The bitmap starts after the 6-byte header and the 16-byte entry.
    put32(out, 22);
    out.append(dib);
    return out;
}

QByteArray writeAni(const std::vector<QImage>& frames, QPoint hotSpot, const std::vector<int>& jiffies) {
    const uint32_t n = uint32_t(frames.size());
    QByteArray header;
    put32(header, 36);
    put32(header, n); // frames
    put32(header, n); // steps
    put32(header, 0);
    put32(header, 0);
    put32(header, 0);
    put32(header, 0);
    put32(header, jiffies.empty() ? 6 : uint32_t(jiffies.front()));
    put32(header, 1 | 2); // icon frames, with a sequence
    QByteArray rate, sequence, list("fram");
    for (uint32_t i = 0; i < n; ++i) {
        // Frames without a rate of their own get 6 jiffies, a tenth of a second.
        put32(rate, uint32_t(i < jiffies.size() ? jiffies[i] : 6));
        put32(sequence, i);
        list.append(chunk("icon", writeCur(frames[i], hotSpot)));
    }
    QByteArray body("ACON");
    body.append(chunk("anih", header));
    body.append(chunk("rate", rate));
    body.append(chunk("seq ", sequence));
    body.append(chunk("LIST", list));
    return chunk("RIFF", body);
}

} // namespace pictures
