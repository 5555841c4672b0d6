#pragma once
// An animated GIF read from its bytes: the composed frames (each the size of
// the logical screen, built as GIF89a prescribes: frame offsets, disposal
// methods, transparent colour, local colour tables) and the time each frame
// stays on show. giflib decodes the blocks and pixels; the composition and
// the timing rules are ours.
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>
#include <vector>

namespace controls {

struct GifFrame {
    QImage image;    // ARGB32 premultiplied, logical-screen size
    int delayMs = 0; // already held to the clock's limits
};

class GifAnimation {
public:
    // The shortest and longest time a frame stays, in milliseconds: the
    // animated picture control of the old launcher held every stored delay
    // between these, so a delay of 0 or 1 plays as 50 ms.
    static constexpr int kMinDelayMs = 50;
    static constexpr int kMaxDelayMs = 10000;

    // A stored delay (hundredths of a second) as the clock uses it.
    static int frameDelay(int storedHundredths);

    // Decodes and composes every frame. Fails when the bytes are no GIF or
    // hold no complete frame; a file cut short keeps the frames before the
    // cut.
    static std::optional<GifAnimation> fromData(const QByteArray& bytes, QString* error = nullptr);

    QSize screenSize() const { return m_screen; }
    const std::vector<GifFrame>& frames() const { return m_frames; }
    int frameCount() const { return int(m_frames.size()); }

private:
    QSize m_screen;
    std::vector<GifFrame> m_frames;
};

} // namespace controls
