#pragma once
// Plain data read from a SWF file. Nothing here knows about playing.
// Coordinates are twips (1/20 pixel) unless named otherwise.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace swf {

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

struct Rect {
    int32_t xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    int32_t width() const { return xMax - xMin; }
    int32_t height() const { return yMax - yMin; }
};

// x' = a*x + c*y + tx ; y' = b*x + d*y + ty (tx, ty in twips).
struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    friend bool operator==(const Matrix&, const Matrix&) = default;
    // This matrix applied after `inner`.
    Matrix operator*(const Matrix& inner) const;
    static Matrix lerp(const Matrix& from, const Matrix& to, double t);
};

// Flash's colour transform: channel' = channel * mul + add, clamped, with
// mul as a factor (stored as n/256) and add in 0..255 units.
struct ColorTransform {
    float mulR = 1, mulG = 1, mulB = 1, mulA = 1;
    float addR = 0, addG = 0, addB = 0, addA = 0;
    friend bool operator==(const ColorTransform&, const ColorTransform&) = default;
    bool isIdentity() const { return *this == ColorTransform{}; }
    // This transform applied after `inner`.
    ColorTransform operator*(const ColorTransform& inner) const;
    Rgba apply(Rgba c) const;
};

enum class SpreadMode : uint8_t { Pad = 0, Reflect = 1, Repeat = 2 };
enum class InterpolationMode : uint8_t { Rgb = 0, LinearRgb = 1 };

struct GradientStop {
    uint8_t ratio = 0;
    Rgba color;
};

struct Gradient {
    SpreadMode spread = SpreadMode::Pad;
    InterpolationMode interpolation = InterpolationMode::Rgb;
    std::vector<GradientStop> stops;
    float focalPoint = 0; // -1..1, focal radial gradients only
};

enum class FillKind : uint8_t {
    Solid = 0x00,
    LinearGradient = 0x10,
    RadialGradient = 0x12,
    FocalGradient = 0x13,
    RepeatingBitmap = 0x40,
    ClippedBitmap = 0x41,
    RepeatingBitmapHard = 0x42,
    ClippedBitmapHard = 0x43,
};

struct FillStyle {
    FillKind kind = FillKind::Solid;
    Rgba color;
    Matrix matrix; // gradient or bitmap space to shape space
    Gradient gradient;
    uint16_t bitmapId = 0;
    bool isGradient() const {
        return kind == FillKind::LinearGradient || kind == FillKind::RadialGradient ||
               kind == FillKind::FocalGradient;
    }
    bool isBitmap() const { return static_cast<uint8_t>(kind) >= 0x40; }
    bool smoothedBitmap() const {
        return kind == FillKind::RepeatingBitmap || kind == FillKind::ClippedBitmap;
    }
    bool repeatingBitmap() const {
        return kind == FillKind::RepeatingBitmap || kind == FillKind::RepeatingBitmapHard;
    }
};

enum class CapStyle : uint8_t { Round = 0, None = 1, Square = 2 };
enum class JoinStyle : uint8_t { Round = 0, Bevel = 1, Miter = 2 };

struct LineStyle {
    uint16_t width = 0; // twips
    Rgba color;
    CapStyle startCap = CapStyle::Round;
    CapStyle endCap = CapStyle::Round;
    JoinStyle join = JoinStyle::Round;
    float miterLimit = 3;
    bool noHScale = false;
    bool noVScale = false;
    bool pixelHinting = false;
    bool noClose = false;
    bool hasFill = false;
    FillStyle fill; // when hasFill
};

struct StyleTable {
    std::vector<FillStyle> fills;
    std::vector<LineStyle> lines;
};

// One shape record with absolute coordinates (twips). A style change may
// move the pen, select styles (1-based indices, 0 = none) and start a new
// style table (a new drawing layer).
struct ShapeRecord {
    enum class Kind : uint8_t { StyleChange, Straight, Curve };
    Kind kind = Kind::StyleChange;
    // Style change
    bool hasMove = false;
    bool hasFill0 = false, hasFill1 = false, hasLine = false;
    uint32_t fill0 = 0, fill1 = 0, line = 0;
    int newStyles = -1; // index into Shape::extraStyles, or -1
    // Edge: pen goes to (x, y); a curve bends through control (cx, cy).
    // A style change with hasMove moves the pen to (x, y).
    double cx = 0, cy = 0, x = 0, y = 0;
};

struct Shape {
    uint16_t id = 0;
    int version = 1; // DefineShape 1..4
    Rect bounds;
    Rect edgeBounds;
    bool nonZeroWinding = false;
    StyleTable styles;
    std::vector<StyleTable> extraStyles;
    std::vector<ShapeRecord> records;
};

struct MorphShape {
    uint16_t id = 0;
    int version = 1;
    Rect startBounds, endBounds;
    StyleTable startStyles, endStyles;
    std::vector<ShapeRecord> startRecords, endRecords;
    // The shape at ratio t (0..1), as a plain shape.
    Shape at(double t) const;
};

// A Flash 8 filter, from a PlaceObject3 filter list or from a script's
// `filters` array. One struct serves all eight kinds; each uses the fields
// its comment names. Sizes are in stage pixels (they grow with the stage's
// zoom, not with the object's own scale) and angles in radians, clockwise
// from the x axis as y grows downwards.
enum class FilterKind : uint8_t {
    DropShadow = 0,
    Blur = 1,
    Glow = 2,
    Bevel = 3,
    GradientGlow = 4,
    Convolution = 5,
    ColorMatrix = 6,
    GradientBevel = 7,
};

struct Filter {
    FilterKind kind = FilterKind::Blur;
    // Blur, drop shadow, glow, bevels: the blur box per axis (0..255) and
    // how many times it runs (the filter's quality; 1 low, 3 high).
    float blurX = 4, blurY = 4;
    uint8_t passes = 1;
    // Drop shadow and glow: the colour. Bevel: the highlight colour.
    Rgba color{0, 0, 0, 255};
    Rgba shadowColor{0, 0, 0, 255}; // bevel only
    // Drop shadow, bevels, gradient glow: the offset of the effect.
    float angle = 0.785398163f; // 45 degrees
    float distance = 4;
    float strength = 1; // how much the blurred alpha is multiplied, 0..255
    bool inner = false;          // inner shadow or glow; inner bevel
    bool knockout = false;       // the object itself is cut out of the effect
    bool compositeSource = true; // the object is drawn with its effect
    bool onTop = false;          // bevels: a full bevel (inside and outside)
    // Gradient glow and gradient bevel: the colours the effect's strength
    // picks from, by ratio (0..255); at most 15 stops.
    std::vector<GradientStop> gradient;
    // Colour matrix: 4 rows of 5 (r, g, b, a, offset), offsets in 0..255
    // units, on colours that are not premultiplied.
    float matrix[20] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    // Convolution: a matrixX by matrixY kernel, row by row; the sum is
    // divided by `divisor` and `bias` added (0..255 units). Past the edges
    // pixels repeat when `clamp`, else `defaultColor` is read.
    uint8_t matrixX = 0, matrixY = 0;
    std::vector<float> kernel;
    float divisor = 1, bias = 0;
    Rgba defaultColor{0, 0, 0, 0};
    bool clamp = true;
    bool preserveAlpha = true;
};

struct ClipActionsData {
    std::vector<uint8_t> bytes; // kept for the action runner
};

struct PlaceObject {
    int version = 1; // PlaceObject 1, 2, 3
    uint16_t depth = 0;
    bool move = false;
    std::optional<uint16_t> characterId;
    std::optional<Matrix> matrix;
    std::optional<ColorTransform> colorTransform;
    std::optional<uint16_t> ratio;
    std::optional<std::string> name;
    std::optional<uint16_t> clipDepth;
    std::optional<std::string> className;
    std::optional<uint8_t> blendMode;
    std::optional<bool> cacheAsBitmap;
    std::optional<bool> visible;
    std::optional<Rgba> opaqueBackground;
    bool hasFilters = false;
    std::vector<Filter> filters; // when hasFilters
    bool hasClipActions = false;
    std::vector<uint8_t> clipActions; // raw, for the action runner
};

struct RemoveObject {
    uint16_t depth = 0;
    std::optional<uint16_t> characterId; // RemoveObject (version 1) only
};

// Sound as stored; decoding belongs to the audio library.
struct SoundFormat {
    uint8_t compression = 0; // 0 raw, 1 ADPCM, 2 MP3, 3 raw LE, 4-6 Nellymoser, 11 Speex
    uint8_t rateIndex = 0;   // 5.5, 11, 22, 44 kHz
    bool is16Bit = false;
    bool stereo = false;

    // Samples per second of the sound: the rate field's, except where the
    // codec fixes it (Nellymoser 16 and 8 kHz; Speex is always 16 kHz).
    double samplesPerSecond() const;
};

struct SoundDefinition {
    uint16_t id = 0;
    SoundFormat format;
    uint32_t sampleCount = 0;
    std::vector<uint8_t> data;
};

struct SoundEnvelopePoint {
    uint32_t position44 = 0;
    uint16_t leftLevel = 0, rightLevel = 0;
};

struct SoundInfo {
    bool syncStop = false;
    bool syncNoMultiple = false;
    std::optional<uint32_t> inPoint, outPoint;
    std::optional<uint16_t> loopCount;
    std::vector<SoundEnvelopePoint> envelope;
};

struct StartSound {
    uint16_t soundId = 0;
    std::string className; // StartSound2
    SoundInfo info;
};

struct SoundStreamHead {
    SoundFormat playback;
    SoundFormat stream;
    uint16_t samplesPerBlock = 0;
    int16_t latencySeek = 0;
};

// A character this engine keeps as bytes for a later stage to interpret
// (bitmaps, fonts, texts, buttons, video).
struct RawCharacter {
    uint16_t id = 0;
    uint16_t tagCode = 0;
    std::vector<uint8_t> body; // tag body after the character id
};

// ImportAssets and ImportAssets2: the movie file to take characters from
// (as the tag names it) and, for each, the id this movie gives it and the
// name the other movie exports it by.
struct ImportAssets {
    std::string url;
    struct Asset {
        uint16_t id = 0;
        std::string name;
    };
    std::vector<Asset> assets;
};

} // namespace swf
