#pragma once
// What the display list asks of a drawing backend. The QPainter backend is
// one; a GPU backend can be another.
#include "swf/format/Types.h"

#include <QImage>
#include <QTransform>

#include <cstdint>

namespace swf {

struct ShapeGeometry;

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
    // Starts a picture: everything is painted with the background colour.
    virtual void beginFrame(Rgba background) = 0;
    // `toDevice` maps the shape's twips to device pixels.
    virtual void drawShape(const ShapeGeometry& shape, const QTransform& toDevice, const ColorTransform& colors) = 0;
    // Shapes drawn between pushMask() and activateMask() make a mask; what is
    // drawn after activateMask() shows only inside it, until popMask().
    virtual void pushMask() = 0;
    virtual void activateMask() = 0;
    virtual void popMask() = 0;
    virtual void endFrame() = 0;
};

} // namespace swf
