#pragma once
// What the display list asks of a drawing backend. The QPainter backend is
// one; a GPU backend can be another.
#include "swf/format/Types.h"

#include <QImage>
#include <QRect>
#include <QTransform>

#include <cstdint>
#include <span>

namespace swf {

struct ShapeGeometry;
class RasterCache;

// Looks up the pictures of bitmap characters for bitmap fills.
class BitmapProvider {
public:
    virtual ~BitmapProvider() = default;
    // A null image when the id names no bitmap that can be shown.
    virtual QImage bitmap(uint16_t characterId) = 0;
};

class Renderer {
public:
    virtual ~Renderer() = default;
    // Pixels of shapes kept from picture to picture, for a backend that
    // rasterises; null keeps none. It outlives the renderer's pictures.
    virtual void setRasterCache(RasterCache* cache) { (void)cache; }
    // Starts a picture: everything is painted with the background colour.
    virtual void beginFrame(Rgba background) = 0;
    // `toDevice` maps the shape's twips to device pixels.
    virtual void drawShape(const ShapeGeometry& shape, const QTransform& toDevice,
                           const ColorTransform& colors) = 0;
    // Shapes drawn between pushMask() and activateMask() make a mask; what is
    // drawn after activateMask() shows only inside it, until popMask().
    virtual void pushMask() = 0;
    virtual void activateMask() = 0;
    virtual void popMask() = 0;
    // What is drawn between pushLayer() and popLayer() forms a group that is
    // then blended onto what lies below with a SWF blend mode (2 layer,
    // 3 multiply, 4 screen, 5 lighten, 6 darken, 7 difference, 8 add,
    // 9 subtract, 10 invert, 11 alpha, 12 erase, 13 overlay, 14 hard light).
    // `cover` is where the blended object's bounds lie (device pixels):
    // alpha gives the group the layer's alpha there and leaves the group
    // as it is outside; an empty one stands for the whole layer.
    virtual void pushLayer() = 0;
    virtual void popLayer(uint8_t blendMode, const QRect& cover = QRect()) = 0;
    // An object drawn as a bitmap of its own (cacheAsBitmap, filters,
    // scrollRect, opaqueBackground). What is drawn between pushBitmapLayer()
    // and popBitmapLayer() goes into a layer covering `area` (device pixels,
    // which may reach past the picture). When popped, the filters change it
    // in order, `colors` (the object's colour transform) colours it, and it
    // is blended onto what lies below.
    struct BitmapEffects {
        std::span<const Filter> filters;
        double scale = 1; // device pixels per stage pixel, for filter sizes
        ColorTransform colors;
        uint8_t blendMode = 0;
        QRect cover; // as popLayer's
    };
    // `filtered`: the layer holds an object with filters, placed with
    // snappedToPixels(..., true, ...).
    virtual void pushBitmapLayer(const QRect& area, bool filtered) = 0;
    virtual void popBitmapLayer(const BitmapEffects& effects) = 0;
    // The device pixels a picture covers.
    virtual QRect deviceArea() const = 0;
    // `toDevice` moved so that a bitmap drawn with it lies on whole device
    // pixels, as Flash Player places cached and filtered bitmaps. `zoom`:
    // device pixels per stage pixel.
    virtual QTransform snappedToPixels(const QTransform& toDevice, bool filtered, double zoom) const = 0;
    virtual void endFrame() = 0;
};

} // namespace swf
