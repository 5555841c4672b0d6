#pragma once
// A small, real, uncompressed Flash movie for tests and benchmarks: a stage
// of 550 x 400 pixels at 24 frames a second with a background colour, a given
// number of frames and, optionally, a block of binary data that players skip
// (to give a movie a size) and a stop action on its last frame, as most
// lessons end.
#include <QByteArray>
#include <QRgb>

#include <cstdint>
#include <vector>

namespace lessontest {

inline void putTag(QByteArray& out, int code, const QByteArray& body) {
    auto put16 = [&](int v) { out.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
    if (body.size() < 63) {
        put16((code << 6) | int(body.size()));
    } else {
        put16((code << 6) | 63);
        const auto n = static_cast<uint32_t>(body.size());
        for (int i = 0; i < 4; ++i)
            out.append(char((n >> (8 * i)) & 0xFF));
    }
    out.append(body);
}

inline QByteArray smallMovie(int frames, QRgb background, int padding = 0, bool stopAtEnd = false) {
    QByteArray body;
    // The stage rectangle with 16-bit fields: 0, 11000, 0, 8000 twips.
    std::vector<bool> rect;
    auto bits = [&](uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i)
            rect.push_back((value >> i) & 1);
    };
    bits(16, 5);
    for (uint32_t v : {0u, 11000u, 0u, 8000u})
        bits(v, 16);
    while (rect.size() % 8)
        rect.push_back(false);
    for (std::size_t i = 0; i < rect.size(); i += 8) {
        int byte = 0;
        for (int b = 0; b < 8; ++b)
            byte = (byte << 1) | int(rect[i + b]);
        body.append(char(byte));
    }
    body.append(char(0)).append(char(24)); // 24.0 frames a second
    body.append(char(frames & 0xFF)).append(char((frames >> 8) & 0xFF));
    QByteArray rgb;
    rgb.append(char(qRed(background))).append(char(qGreen(background))).append(char(qBlue(background)));
    putTag(body, 9, rgb); // SetBackgroundColor
    if (padding > 0) putTag(body, 87, QByteArray(4, '\0') + QByteArray(padding, '\x5A')); // DefineBinaryData
    for (int f = 0; f < frames; ++f) {
        if (stopAtEnd && f == frames - 1) putTag(body, 12, QByteArray("\x07\x00", 2)); // DoAction: Stop
        putTag(body, 1, {});                                                           // ShowFrame
    }
    putTag(body, 0, {});     // End
    QByteArray out("FWS");
    out.append(char(10));
    const auto length = static_cast<uint32_t>(body.size() + 8);
    for (int i = 0; i < 4; ++i)
        out.append(char((length >> (8 * i)) & 0xFF));
    return out + body;
}

} // namespace lessontest
