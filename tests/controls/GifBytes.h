#pragma once
// Builds small GIF files byte by byte for the tests: every frame's own
// offset, size, disposal, transparency, delay and optional local colour
// table, pixels coded as LZW literals (a clear code after every second
// pixel keeps every code three bits long, so no dictionary is involved).
#include <QByteArray>
#include <QList>
#include <QRgb>

#include <vector>

struct GifBytesFrame {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<uint8_t> pixels; // palette indices 0..3
    int disposal = 1;
    int transparent = -1;
    std::vector<int> delays = {10}; // one graphic control block each; empty: none
    std::vector<QRgb> localTable;   // 4 colours, or empty
    bool interlaced = false;        // pixels then given in interlaced row order
};

inline void gifPut16(QByteArray& out, int v) {
    out.append(char(v & 0xff));
    out.append(char((v >> 8) & 0xff));
}

inline QByteArray gifLiteralLzw(const std::vector<uint8_t>& pixels) {
    QByteArray data;
    uint32_t bits = 0;
    int count = 0;
    auto put = [&](int code) {
        bits |= uint32_t(code) << count;
        count += 3;
        while (count >= 8) {
            data.append(char(bits & 0xff));
            bits >>= 8;
            count -= 8;
        }
    };
    for (size_t i = 0; i < pixels.size(); ++i) {
        if (i % 2 == 0) put(4); // clear
        put(pixels[i]);
    }
    put(5); // end of information
    if (count > 0) data.append(char(bits & 0xff));
    QByteArray out;
    out.append(char(2)); // minimum code size
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const QByteArray block = data.mid(at, 255);
        out.append(char(block.size()));
        out.append(block);
    }
    out.append('\0');
    return out;
}

inline QByteArray gifBytes(int width, int height, const std::vector<QRgb>& globalTable,
                           const std::vector<GifBytesFrame>& frames) {
    QByteArray out("GIF89a");
    gifPut16(out, width);
    gifPut16(out, height);
    out.append(char(globalTable.empty() ? 0x00 : 0x81)); // 4-colour global table
    out.append('\0');
    out.append('\0');
    for (QRgb c : globalTable) {
        out.append(char(qRed(c)));
        out.append(char(qGreen(c)));
        out.append(char(qBlue(c)));
    }
    for (const GifBytesFrame& f : frames) {
        for (int delay : f.delays) {
            out.append("\x21\xF9\x04", 3);
            out.append(char((f.disposal << 2) | (f.transparent >= 0 ? 1 : 0)));
            gifPut16(out, delay);
            out.append(char(f.transparent >= 0 ? f.transparent : 0));
            out.append('\0');
        }
        out.append(char(0x2C));
        gifPut16(out, f.left);
        gifPut16(out, f.top);
        gifPut16(out, f.width);
        gifPut16(out, f.height);
        out.append(char((f.localTable.empty() ? 0x00 : 0x81) | (f.interlaced ? 0x40 : 0)));
        for (QRgb c : f.localTable) {
            out.append(char(qRed(c)));
            out.append(char(qGreen(c)));
            out.append(char(qBlue(c)));
        }
        out.append(gifLiteralLzw(f.pixels));
    }
    out.append(char(0x3B));
    return out;
}
