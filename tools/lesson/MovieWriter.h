#pragma once
// Writes a SWF movie tag by tag: shapes, placements on the display list,
// stream sound and frames. Enough of the format for read-along lessons; the
// result plays in Flash Player 6 and later.
#include "Shape.h"

#include <QByteArray>
#include <QColor>
#include <QSize>
#include <QTransform>

#include <cstdint>
#include <optional>

namespace swfwrite {

// Multiply and add terms of a colour transform (multipliers 1.0 = 256).
struct ColorTransform {
    int mult[4] = {256, 256, 256, 256};
    int add[4] = {0, 0, 0, 0};
    static ColorTransform identity() { return {}; }
    // Paints every pixel in `color`, keeping the alpha of the shape.
    static ColorTransform tint(const QColor& color);
};

// SoundStreamHead: how the blocks of the main timeline are coded.
struct StreamFormat {
    int codec = 1;    // 1: ADPCM
    int rateCode = 1; // 0: 5.5 kHz, 1: 11 kHz, 2: 22 kHz, 3: 44 kHz
    bool is16Bit = true;
    bool stereo = false;
    int samplesPerFrame = 0;
};

enum class TagCode : uint16_t {
    End = 0,
    ShowFrame = 1,
    SetBackgroundColor = 9,
    DoAction = 12,
    SoundStreamHead = 18,
    SoundStreamBlock = 19,
    PlaceObject2 = 26,
    RemoveObject2 = 28,
    DefineShape3 = 32,
};

class MovieWriter {
public:
    MovieWriter(QSize stagePixels, double frameRate, int version = 6);

    void setBackground(const QColor& color);
    // Defines the shape under a new character id and returns the id.
    uint16_t defineShape(const Shape& shape);
    // Places a character at a free depth.
    void place(uint16_t character, uint16_t depth, const QTransform& matrix = {},
               const std::optional<ColorTransform>& color = std::nullopt);
    // Changes the matrix or colour of what stands at the depth.
    void modify(uint16_t depth, const std::optional<QTransform>& matrix,
                const std::optional<ColorTransform>& color = std::nullopt);
    void remove(uint16_t depth);
    void soundStreamHead(const StreamFormat& format);
    void soundStreamBlock(const QByteArray& data);
    // DoAction with the Stop action: the playhead stays on this frame.
    void stopAction();
    void showFrame();

    int frameCount() const { return m_frames; }
    // The finished file: "FWS", or "CWS" with the body deflated by zlib.
    QByteArray finish(bool compress) const;

    // A tag with its record header (the long form when the body is 63 bytes
    // or more).
    static QByteArray tag(TagCode code, const QByteArray& body);

private:
    void append(TagCode code, const QByteArray& body) { m_tags += tag(code, body); }

    QSize m_stage;
    double m_rate;
    int m_version;
    uint16_t m_nextId = 1;
    int m_frames = 0;
    QByteArray m_tags;
};

// The MATRIX record of a transform given in twips.
QByteArray matrixRecord(const QTransform& m);
QByteArray colorTransformRecord(const ColorTransform& c);

} // namespace swfwrite
