#pragma once
// Walks a movie's display list in depth order and hands each shape to a
// Renderer with its transform, colour transform and masks. Shape geometry is
// built once per character (and per ratio for morph shapes) and cached.
#include "swf/player/Movie.h"
#include "swf/render/RasterCache.h"
#include "swf/render/Renderer.h"
#include "swf/render/ShapeGeometry.h"

#include <QSize>
#include <QTransform>

#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace swf {

// Draws characters this engine keeps only as data (texts, buttons, bitmaps
// placed directly, video) for a later stage. Returns false when it cannot.
class CharacterDrawer {
public:
    virtual ~CharacterDrawer() = default;
    virtual bool draw(const RawCharacter& character, const DisplayObject& object, const QTransform& toDevice,
                      const ColorTransform& colors, Renderer& renderer) = 0;
    // A value that changes whenever what draw() would show for the object
    // changes other than by its placement: a field's text, a button's look.
    virtual uint64_t contentKey(const RawCharacter& character, const DisplayObject& object) {
        (void)character;
        (void)object;
        return 0;
    }
};

// One thing the display list draws, as a change tracker sees it: what, where
// and in which colours. Two pictures differ at most inside the device
// bounds of the items that differ between their lists.
struct DrawItem {
    const void* what = nullptr; // the character (or object) drawn
    uint16_t ratio = 0;
    QTransform toDevice;
    ColorTransform colors;
    QRectF deviceBounds;
    bool mask = false;
    size_t effects = 0; // a digest of the filters and bitmap caching around it
    uint64_t content = 0; // what a drawer shows for it (CharacterDrawer::contentKey)
    // The depth of the root's child it belongs to; kRootDrawing for what
    // scripts drew into the root itself. Not part of the comparison.
    int rootDepth = 0;
    static constexpr int kRootDrawing = std::numeric_limits<int>::min();
    bool operator==(const DrawItem& o) const {
        return what == o.what && ratio == o.ratio && toDevice == o.toDevice && colors == o.colors &&
               mask == o.mask && effects == o.effects && content == o.content;
    }
};

// Which of the root's children a drawing takes: those at depths from
// `first` to `last`, and what scripts drew into the root itself when
// `first` is DrawItem::kRootDrawing.
struct RootSlice {
    int first = DrawItem::kRootDrawing;
    int last = std::numeric_limits<int>::max();
    bool takes(int depth) const { return depth >= first && depth <= last; }
};

class DisplayListRenderer {
public:
    // What render() would draw, in order, without drawing.
    std::vector<DrawItem> collect(const Movie& movie, const QTransform& view);
    // The device area in which two pictures' item lists can differ.
    static QRect changedArea(const std::vector<DrawItem>& before, const std::vector<DrawItem>& after);

    // "Show all": the whole stage, scaled without distortion to fit the
    // surface and centred in it.
    static QTransform showAll(const Rect& stage, QSize surface);

    void render(const Movie& movie, Renderer& renderer, QSize surface);
    void render(const Movie& movie, Renderer& renderer, const QTransform& view, const RootSlice& slice = {});
    // The deepest depth of a root's child, under `below`, such that the
    // children up to it can be drawn apart from those above: no mask among
    // them reaches past it, and no clip of the root masks another by script.
    static std::optional<int> deepestCut(const Movie& movie, int below);
    void setCharacterDrawer(CharacterDrawer* drawer) { m_drawer = drawer; }
    // The pixels of shapes the renderers it draws through keep from picture
    // to picture.
    RasterCache& rasterCache() { return m_raster; }

private:
    void collectSprite(const SpriteInstance& sprite, const QTransform& t, const ColorTransform& cx,
                       bool inMask, std::vector<DrawItem>& out);
    void collectObject(const DisplayObject& obj, const QTransform& t, const ColorTransform& cx, bool inMask,
                       std::vector<DrawItem>& out);
    void drawSprite(const SpriteInstance& sprite, Renderer& r, const QTransform& t, const ColorTransform& cx,
                    bool inMask, int layers);
    void drawObject(const DisplayObject& obj, Renderer& r, const QTransform& t, const ColorTransform& cx,
                    bool inMask, int layers);
    // An object shown as a bitmap of its own: filters, cacheAsBitmap,
    // scrollRect, opaqueBackground.
    void drawAsBitmap(const DisplayObject& obj, Renderer& r, const QTransform& t, const ColorTransform& cx,
                      int layers);
    // A sprite with a scale-9 grid: its shapes' corners keep their size.
    void drawScale9(const DisplayObject& obj, const Rect& grid, Renderer& r, const QTransform& t,
                    const ColorTransform& cx, int layers);
    const ShapeGeometry& geometryOf(const Shape& shape);
    const ShapeGeometry& geometryOf(const MorphShape& morph, uint16_t ratio);

    double m_scale = 1; // device pixels per stage pixel
    // Bitmap layers of one picture: how many pixels so far, how deep now.
    static constexpr qint64 kMaxBitmapPixels = 64ll * 1024 * 1024;
    static constexpr int kMaxBitmapDepth = 8;
    qint64 m_bitmapPixels = 0;
    int m_bitmapDepth = 0;
    uint64_t m_serial = 0;
    uint64_t m_levelSerial = 0;
    // The root and the part of it being drawn or collected.
    const SpriteInstance* m_root = nullptr;
    RootSlice m_slice;
    int m_rootDepth = DrawItem::kRootDrawing;
    std::unordered_map<const Shape*, ShapeGeometry> m_shapes;
    std::map<std::pair<const MorphShape*, uint16_t>, ShapeGeometry> m_morphs;
    CharacterDrawer* m_drawer = nullptr;
    RasterCache m_raster;
};

QTransform toQTransform(const Matrix& m);

// Whether an object is drawn as a bitmap of its own before it is shown.
bool drawnAsBitmap(const DisplayObject& obj);
// An object's bounds in its own space (twips), when they can be known
// without drawing it: shapes, sprites of such, texts.
std::optional<QRectF> localBounds(const DisplayObject& obj);
// The scale-9 grid of a sprite (a script's, else its DefineScalingGrid).
std::optional<Rect> scale9GridOf(const DisplayObject& obj);
// One axis of a scale-9 mapping: `lo`..`hi` is the object's extent, `a`..`b`
// the grid's middle; the parts outside the middle shrink by `scale` (the
// object's own scale on that axis) so that they show unscaled.
double scale9Map(double v, double lo, double hi, double a, double b, double scale);
// The stage-to-device zoom of a view: device pixels per stage pixel.
double viewScale(const QTransform& view);

} // namespace swf
