#pragma once
// The QPainter backend: draws into a QImage in premultiplied ARGB with
// anti-aliasing.
#include "swf/render/Renderer.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <memory>
#include <vector>

namespace swf {

class PainterRenderer : public Renderer {
public:
    explicit PainterRenderer(QImage& target);
    ~PainterRenderer() override;

    void setBitmapProvider(BitmapProvider* provider) { m_bitmaps = provider; }
    void setAntialiasing(bool on) { m_antialias = on; }
    // Draws only inside this device rectangle (all of the target when null).
    void setClip(const QRect& clip) { m_clip = clip; }

    void beginFrame(Rgba background) override;
    void drawShape(const ShapeGeometry& shape, const QTransform& toDevice,
                   const ColorTransform& colors) override;
    void pushMask() override;
    void activateMask() override;
    void popMask() override;
    void pushLayer() override;
    void popLayer(uint8_t blendMode) override;
    void endFrame() override;

private:
    QBrush brushFor(const FillStyle& fill, const ColorTransform& colors);

    std::unique_ptr<QPainter> startPainter(QImage& image);

    QImage* m_target;
    std::unique_ptr<QPainter> m_painter; // on the innermost layer
    struct Layer {
        std::unique_ptr<QImage> image;
        std::unique_ptr<QPainter> below; // the painter of what lies below
        int activeMasks = 0;
    };
    std::vector<Layer> m_layers;
    BitmapProvider* m_bitmaps = nullptr;
    bool m_antialias = true;
    QRect m_clip;
    int m_maskBuilding = 0;
    std::vector<QPainterPath> m_maskParts;
    int m_activeMasks = 0;
};

} // namespace swf
