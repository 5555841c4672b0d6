#pragma once
// TMyRxGIFAnimator: the animated GIF picture of the launcher's icons, a
// windowless picture control that publishes the pointer's entry and exit as
// OnMouseEnter and OnMouseLeave.
//
// The picture control keeps the defaults the launcher relies on: AutoSize
// (the control takes the logical screen's size), Transparent (the parent shows
// through transparent pixels), Loop (the first frame follows the last),
// neither centred nor stretched, and Animate False at creation.
#include "ControlNotify.h"
#include "GifAnimation.h"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

namespace controls {

class TMyRxGIFAnimator : public QWidget, public HoverEvents {
    Q_OBJECT
    Q_PROPERTY(bool Animate READ Animate WRITE setAnimate)
public:
    // Sender, button, modifiers and position of the press, like OnMouseDown.
    using TMouseEvent = std::function<void(QObject* sender, Qt::MouseButton, Qt::KeyboardModifiers, QPoint)>;

    explicit TMyRxGIFAnimator(QWidget* parent = nullptr);

    // The picture ("Image"): GIF bytes. On failure the control keeps no
    // picture and returns false. Shows the first frame.
    bool setImage(const QByteArray& gifBytes, QString* error = nullptr);
    bool hasImage() const { return m_animation.has_value(); }

    bool Animate() const { return m_animate; }
    void setAnimate(bool on);

    bool Loop = true;
    bool Transparent = true;
    bool AutoSize = true;

    TMouseEvent OnMouseDown;

    int frameIndex() const { return m_frame; }
    int frameCount() const { return m_animation ? m_animation->frameCount() : 0; }
    // How long the frame at index stays, in ms (0 without a picture).
    int frameDelay(int index) const;
    const QImage& currentImage() const;

signals:
    // A new frame is on show (the clock moved on).
    void frameChanged(int index);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void onClock();
    void armClock();

    std::optional<GifAnimation> m_animation;
    int m_frame = 0;
    bool m_animate = false;
    QTimer m_clock;
};

} // namespace controls
