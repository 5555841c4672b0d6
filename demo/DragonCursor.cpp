/*
 * Draws a small dragon in four wing positions and packs images into cursor files in memory.
 * dragonFrames paints the pictures, curFile turns one image into a complete single-cursor file,
 * and aniFile wraps one such file per frame in the nested chunks of an animated cursor. Bytes are
 * appended in file order, and an inner part is built before the outer one because its size is
 * written ahead of its content.
 */
#include "DragonCursor.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace demo {

namespace {

// Low byte first, whatever the machine's own order: 0x1234 is stored as 34 12.
void put16(QByteArray& out, uint16_t v) {
    out.append(char(v & 0xFF)).append(char(v >> 8));
}
void put32(QByteArray& out, uint32_t v) {
    put16(out, uint16_t(v & 0xFFFF));
    put16(out, uint16_t(v >> 16));
}

// id must have four characters. The size leaves out the eight header bytes and the padding: a body
// of 15 bytes is stored with size 15 and takes 24.
QByteArray chunk(const char* id, const QByteArray& body) {
    QByteArray out(id, 4);
    put32(out, uint32_t(body.size()));
    out += body;
    if (body.size() % 2) out.append('\0'); // RIFF chunks start on even offsets
    return out;
}

} // namespace

// The tip of the snout, where the head's outline starts in dragonFrames, so the two must move
// together.
QPoint dragonHotSpot() {
    return QPoint(1, 1);
}

std::vector<QImage> dragonFrames() {
    // The dragon lies along the diagonal like an arrow pointer: snout at the
    // top left, tail at the bottom right; the wings beat over four frames.
    const double wingLift[] = {0.0, 0.45, 0.9, 0.45};
    std::vector<QImage> frames;
    for (int f = 0; f < 4; ++f) {
        QImage img(32, 32, QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor green(0x43, 0xA0, 0x47), dark(0x1B, 0x5E, 0x20), belly(0xC5, 0xE1, 0xA5);
        p.setPen(QPen(dark, 1.0));

        // Tail, curling at the end, with a small flick per frame.
        QPainterPath tail;
        tail.moveTo(17, 19);
        tail.cubicTo(22, 25, 27, 24 + (f % 2), 29, 29);
        tail.cubicTo(27, 27, 23, 28, 19, 23);
        tail.closeSubpath();
        p.setBrush(green);
        p.drawPath(tail);

        // Wing behind the body, lifted by the frame.
        const double lift = wingLift[f];
        QPainterPath wing;
        wing.moveTo(14, 13);
        // The wing's outer corners move with lift: 0 puts them at (14, 6) and (24, 10), 0.9 at
        // (19.4, 3.3) and (22.2, 6.4).
        wing.lineTo(14 + 6 * lift, 3 + 3 * (1 - lift));
        wing.lineTo(24 - 2 * lift, 6 + 4 * (1 - lift));
        wing.lineTo(18, 15);
        wing.closeSubpath();
        p.setBrush(QColor(0x81, 0xC7, 0x84));
        p.drawPath(wing);

        // Body and head.
        p.setBrush(green);
        p.drawEllipse(QPointF(14, 16), 6.5, 5);
        QPainterPath head;
        head.moveTo(1, 1);
        head.lineTo(9, 3);
        head.quadTo(12, 6, 11, 11);
        head.quadTo(7, 12, 3, 9);
        head.closeSubpath();
        p.drawPath(head);
        p.setPen(Qt::NoPen);
        p.setBrush(belly);
        p.drawEllipse(QPointF(13, 18), 3.5, 2.2);
        // Eye and horn.
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(7, 5), 1.8, 1.8);
        p.setBrush(Qt::black);
        p.drawEllipse(QPointF(7.4, 5.2), 0.9, 0.9);
        p.setBrush(QColor(0xFF, 0xB3, 0x00));
        QPainterPath horn;
        horn.moveTo(9, 3);
        horn.lineTo(12, 0.5);
        horn.lineTo(11, 5);
        horn.closeSubpath();
        p.drawPath(horn);
        // Legs.
        p.setPen(QPen(dark, 1.4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(12, 20), QPointF(11, 24));
        p.drawLine(QPointF(16, 20), QPointF(17, 24));
        p.end();
        frames.push_back(img);
    }
    return frames;
}

QByteArray curFile(const QImage& source, QPoint hotSpot) {
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width(), h = image.height();
    // Mask rows hold one bit per pixel and are padded to whole 32-bit words: width 32 takes 4
    // bytes, width 33 takes 8.
    const int maskStride = ((w + 31) / 32) * 4;
    QByteArray bitmap;
    put32(bitmap, 40);
    put32(bitmap, uint32_t(w));
    put32(bitmap, uint32_t(h * 2)); // colour rows and mask rows
    put16(bitmap, 1);
    put16(bitmap, 32);
    put32(bitmap, 0);
    // Colour and mask bytes together: 32 by 32 gives 4096 + 128 = 4224.
    put32(bitmap, uint32_t(w * h * 4 + maskStride * h));
    for (int i = 0; i < 4; ++i)
        put32(bitmap, 0);
    for (int y = h - 1; y >= 0; --y) { // bottom-up, BGRA
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            bitmap.append(char(qBlue(row[x])));
            bitmap.append(char(qGreen(row[x])));
            bitmap.append(char(qRed(row[x])));
            bitmap.append(char(qAlpha(row[x])));
        }
    }
    for (int y = h - 1; y >= 0; --y) { // AND mask: 1 where the screen shows through
        QByteArray row(maskStride, '\0');
        const QRgb* px = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1.
        for (int x = 0; x < w; ++x)
            if (qAlpha(px[x]) == 0) row[x / 8] = char(uint8_t(row[x / 8]) | (0x80 >> (x % 8)));
        bitmap += row;
    }
    QByteArray out;
    put16(out, 0);
    put16(out, 2); // cursor
    put16(out, 1);
    // One byte cannot hold 256, so 0 stands for it.
    out.append(char(w >= 256 ? 0 : w));
    out.append(char(h >= 256 ? 0 : h));
    out.append('\0'); // no palette
    out.append('\0');
    put16(out, uint16_t(hotSpot.x()));
    put16(out, uint16_t(hotSpot.y()));
    put32(out, uint32_t(bitmap.size()));
    // The bitmap starts after the 6-byte file header and the one 16-byte entry.
    put32(out, 22);
    return out + bitmap;
}

// Each value of sequence is an index into frames and must be below their count; a frame may serve
// several steps. jiffies, in sixtieths of a second, is the time of every step: 6 gives a tenth of
// a second.
QByteArray aniFile(const std::vector<QImage>& frames, QPoint hotSpot, const std::vector<int>& sequence,
                   int jiffies) {
    QByteArray header;
    put32(header, 36);
    put32(header, uint32_t(frames.size()));
    put32(header, uint32_t(sequence.size()));
    for (int i = 0; i < 4; ++i)
        put32(header, 0); // size and depth come from each frame's own file
    put32(header, uint32_t(jiffies));
    put32(header, 3); // frames are icon files, and a sequence is given
    QByteArray rates, seq;
    for (int s : sequence) {
        put32(rates, uint32_t(jiffies));
        put32(seq, uint32_t(s));
    }
    QByteArray icons("fram");
    for (const QImage& f : frames)
        icons += chunk("icon", curFile(f, hotSpot));
    QByteArray info("INFO");
    // 15 counts the closing zero byte of the text, which makes the body odd and so padded.
    info += chunk("INAM", QByteArray("Tovalin dragon", 15));
    QByteArray body("ACON");
    body += chunk("LIST", info);
    body += chunk("anih", header);
    body += chunk("rate", rates);
    body += chunk("seq ", seq);
    body += chunk("LIST", icons);
    return chunk("RIFF", body);
}

} // namespace demo
