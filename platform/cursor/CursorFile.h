#pragma once
// Cursor files read from memory, as the Windows cursor-file loader reads
// them: a static cursor (CUR: an icon directory of type 2 whose entries carry
// the hot spot) or an animated one (ANI: a RIFF "ACON" form with an "anih"
// header, optional "rate" and "seq " chunks and a "fram" list of "icon"
// chunks, each a complete CUR or ICO file).
//
// Every read stays inside the given bytes; malformed files are refused with a
// sentence saying why.
#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QString>

#include <optional>
#include <vector>

namespace cursorfile {

struct CursorImage {
    QImage image; // ARGB32 premultiplied
    QPoint hotSpot;
};

// One step of the animation: which frame, for how long.
struct CursorStep {
    int frame = 0;
    int durationMs = 0;
};

struct CursorAnimation {
    std::vector<CursorImage> frames;
    std::vector<CursorStep> steps; // empty for a static cursor
    bool isAnimated() const { return steps.size() > 1; }
};

// One image of an icon or cursor file (the best: the largest, then the
// deepest). Icons (type 1) get the hot spot in their middle.
std::optional<CursorImage> readCursor(QByteArrayView bytes, QString* error = nullptr);

// An animated cursor.
std::optional<CursorAnimation> readAnimatedCursor(QByteArrayView bytes, QString* error = nullptr);

// Either kind, told apart by the first bytes.
std::optional<CursorAnimation> readCursorFile(QByteArrayView bytes, QString* error = nullptr);

// ANI rates count "jiffies" of 1/60 s.
constexpr int jiffiesToMs(uint32_t jiffies) {
    return jiffies > 600000 ? 10000000 : int((jiffies * 1000 + 30) / 60);
}

} // namespace cursorfile
