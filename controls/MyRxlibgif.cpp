#include "MyRxlibgif.h"

#include <QMouseEvent>
#include <QPainter>

namespace controls {

TMyRxGIFAnimator::TMyRxGIFAnimator(QWidget* parent) : QWidget(parent) {
    m_clock.setSingleShot(true);
    m_clock.setTimerType(Qt::PreciseTimer);
    connect(&m_clock, &QTimer::timeout, this, &TMyRxGIFAnimator::onClock);
    // Windowless and never focused: the launcher is worked with the mouse.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_NoSystemBackground);
}

bool TMyRxGIFAnimator::setImage(const QByteArray& gifBytes, QString* error) {
    m_clock.stop();
    m_animation = GifAnimation::fromData(gifBytes, error);
    m_frame = 0;
    if (m_animation && AutoSize) resize(m_animation->screenSize());
    if (m_animate) armClock();
    update();
    return m_animation.has_value();
}

int TMyRxGIFAnimator::frameDelay(int index) const {
    if (!m_animation || index < 0 || index >= m_animation->frameCount()) return 0;
    return m_animation->frames()[size_t(index)].delayMs;
}

const QImage& TMyRxGIFAnimator::currentImage() const {
    static const QImage none;
    if (!m_animation) return none;
    return m_animation->frames()[size_t(m_frame)].image;
}

void TMyRxGIFAnimator::setAnimate(bool on) {
    if (on == m_animate) return;
    m_animate = on;
    if (on) {
        // Goes on from the frame reached: nothing rewinds the animation.
        armClock();
    } else {
        m_clock.stop();
        update();
    }
}

void TMyRxGIFAnimator::armClock() {
    // A picture of one frame never changes.
    if (!m_animation || m_animation->frameCount() < 2) return;
    m_clock.start(frameDelay(m_frame));
}

void TMyRxGIFAnimator::onClock() {
    if (!m_animate || !m_animation) return;
    // Frames change only while the control is on show in an existing window;
    // otherwise the clock waits on the same frame.
    if (!isVisible()) {
        armClock();
        return;
    }
    int next = m_frame + 1;
    if (next >= m_animation->frameCount()) {
        if (!Loop) {
            m_animate = false;
            return;
        }
        next = 0;
    }
    m_frame = next;
    update();
    emit frameChanged(m_frame);
    armClock();
}

bool TMyRxGIFAnimator::event(QEvent* event) {
    if (handleNotification(this, event)) return true;
    return QWidget::event(event);
}

void TMyRxGIFAnimator::paintEvent(QPaintEvent*) {
    if (!m_animation) return;
    QPainter painter(this);
    const QImage& image = currentImage();
    // A control made larger than its picture (the launcher on a big screen)
    // shows it scaled smoothly to the control; so does a screen with more
    // than one device pixel to a pixel, which grows every picture.
    if (size() != image.size() || devicePixelRatioF() != 1.0)
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (size() != image.size())
        painter.scale(double(width()) / image.width(), double(height()) / image.height());
    if (Transparent) {
        painter.drawImage(0, 0, image);
    } else {
        // Opaque: transparent pixels show the picture's own background.
        QImage opaque(image.size(), QImage::Format_RGB32);
        opaque.fill(palette().color(QPalette::Window));
        QPainter p(&opaque);
        p.drawImage(0, 0, image);
        p.end();
        painter.drawImage(0, 0, opaque);
    }
}

void TMyRxGIFAnimator::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (OnMouseDown) OnMouseDown(this, event->button(), event->modifiers(), event->position().toPoint());
}

} // namespace controls
