#pragma once
// An animated GIF read from its bytes: the composed frames (each the size of
// the logical screen, as the GIF89a rules build them) and the time each frame
// stays on show. Qt's GIF reader composes the frames; the timing is read here
// from the graphic control extensions, because the icons' clock follows rules
// of its own (see frameDelay).
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>
#include <vector>

namespace controls {

struct GifFrame {
    QImage image; // ARGB32 (premultiplied), logical-screen size
    int delayMs = 0; // already held to the clock's limits
};

// What the block structure of a GIF says, without decoding any pixels.
struct GifLayout {
    QSize screen;
    // One entry per image descriptor: the largest delay of the graphic
    // control extensions met since the previous image, in hundredths of a
    // second (0 when the frame has none).
    std::vector<int> storedDelays;
    bool complete = false; // the trailer was reached
};

class GifAnimation {
public:
    // The shortest and longest time a frame stays, in milliseconds: the
    // animated picture control of the old launcher held every stored delay
    // between these, so a delay of 0 or 1 plays as 50 ms.
    static constexpr int kMinDelayMs = 50;
    static constexpr int kMaxDelayMs = 10000;

    static int frameDelay(int storedHundredths);

    // Walks the blocks of a GIF. Returns nothing when the bytes are no GIF
    // (bad signature, no logical screen); a file cut short yields what was
    // read before the cut.
    static std::optional<GifLayout> readLayout(QByteArrayView bytes, QString* error = nullptr);

    // Decodes every frame. Fails when the bytes are no GIF or hold no frame.
    static std::optional<GifAnimation> fromData(const QByteArray& bytes, QString* error = nullptr);

    QSize screenSize() const { return m_screen; }
    const std::vector<GifFrame>& frames() const { return m_frames; }
    int frameCount() const { return int(m_frames.size()); }

private:
    QSize m_screen;
    std::vector<GifFrame> m_frames;
};

} // namespace controls
