#pragma once
// The QPainter backend: draws into a QImage in premultiplied ARGB with
// anti-aliasing.
#include "swf/render/RasterCache.h"
#include "swf/render/Renderer.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <memory>
#include <vector>

namespace swf {

// Lays a kept premultiplied picture whose top left is at `at` over `below`
// (premultiplied too), within `limit`, as the painter's "source over" does.
void layOver(QImage& below, const RasterCache::Picture& picture, QPoint at, const QRect& limit);

class PainterRenderer : public Renderer {
public:
    explicit PainterRenderer(QImage& target);
    ~PainterRenderer() override;

    void setBitmapProvider(BitmapProvider* provider) { m_bitmaps = provider; }
    void setAntialiasing(bool on) { m_antialias = on; }
    // Draws only inside this device rectangle (all of the target when null).
    void setClip(const QRect& clip) { m_clip = clip; }
    // A picture of the target's size that a frame starts from instead of
    // the background colour: what lies below the part being drawn.
    void setBackdrop(const QImage* backdrop) { m_backdrop = backdrop; }
    // An image kept from frame to frame that a drawing of a part paints on
    // before the part goes to the target; it is resized as parts need. A
    // painter on a new image costs more than the small parts of a frame.
    void setScratch(QImage* scratch) { m_scratch = scratch; }

    void setRasterCache(RasterCache* cache) override { m_cache = cache; }

    void beginFrame(Rgba background) override;
    void drawShape(const ShapeGeometry& shape, const QTransform& toDevice,
                   const ColorTransform& colors) override;
    void pushMask() override;
    void activateMask() override;
    void popMask() override;
    void pushLayer() override;
    void popLayer(uint8_t blendMode, const QRect& cover = QRect()) override;
    void pushBitmapLayer(const QRect& area, bool filtered) override;
    void popBitmapLayer(const BitmapEffects& effects) override;
    QRect deviceArea() const override;
    QTransform snappedToPixels(const QTransform& toDevice, bool filtered, double zoom) const override;
    void endFrame() override;

    // Bitmap layers are no larger than this many pixels a side and in all;
    // a larger one keeps only what the picture shows.
    static constexpr int kMaxLayerSide = 4096;
    static constexpr qint64 kMaxLayerPixels = 4 * 1024 * 1024;

private:
    // Paints a shape on `p`: `t` takes it to device pixels, `toImg` device
    // pixels to the painter's image. `seen`: the pixels of the image that
    // can show; `shown`: the area fills and strokes are cut to (null: none).
    void paintShape(QPainter& p, const ShapeGeometry& shape, const QTransform& t, const QTransform& toImg,
                    const ColorTransform& cx, const QRect& seen, const QRectF& shown);
    // Draws a shape from the raster cache, rasterising it there first when
    // it is not yet kept. False when the shape is not one to keep.
    bool drawCached(const ShapeGeometry& shape, const QTransform& t, const ColorTransform& cx);
    QBrush brushFor(const FillStyle& fill, const ColorTransform& colors, const QImage& picture = QImage());

    std::unique_ptr<QPainter> startPainter(QImage& image, QPoint origin, bool clipped);
    void startLayer(const QRect& area, bool clipped, bool corners = false);
    // Blends a layer whose top left is at `origin` (device pixels) onto the
    // image below through its painter.
    void composite(const QImage& layer, QPoint origin, uint8_t blendMode, const QRect& cover = QRect());
    // Device to the current image's pixels.
    QTransform toImage() const { return QTransform::fromTranslate(-m_origin.x(), -m_origin.y()); }

    QImage* m_target;
    QImage m_view; // the part of the target being redrawn, when only a part is
    QImage* m_scratch = nullptr;
    bool m_onScratch = false; // this frame's part is drawn on the scratch image
    QImage& base() { return m_onScratch ? *m_scratch : m_view.isNull() ? *m_target : m_view; }
    // The part being drawn, in the pixels of base().
    QRect partRect() const { return m_part.translated(-m_origin); }
    QRect m_part;
    std::unique_ptr<QPainter> m_painter; // on the innermost layer
    struct Layer {
        std::unique_ptr<QImage> image;
        QPoint origin;                   // the device pixel of the image's top left
        std::unique_ptr<QPainter> below; // the painter of what lies below
        QPoint belowOrigin;
        int activeMasks = 0;
        bool corners = false; // drawn as Flash Player draws filtered objects at low quality
    };
    std::vector<Layer> m_layers;
    // Ends the innermost layer: its masks are released and drawing goes on
    // below it; the caller blends the layer's image.
    Layer takeLayer();
    BitmapProvider* m_bitmaps = nullptr;
    RasterCache* m_cache = nullptr;
    const QImage* m_backdrop = nullptr;
    bool m_antialias = true;
    QRect m_clip;
    QPoint m_origin; // of the image being painted
    int m_maskBuilding = 0;
    std::vector<QPainterPath> m_maskParts;
    int m_activeMasks = 0;
    int m_cornerLayers = 0; // open layers with `corners` set
};

} // namespace swf
