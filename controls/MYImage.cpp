/*
 * Paints one picture in the control and can keep the control as large as its parent. setPicture
 * stores the image and asks for a repaint; paintEvent then scales it or draws it at its own size.
 * Alignment works through an event filter on the parent.
 */
#include "MYImage.h"

#include <QPainter>

namespace controls {

TMYImage::TMYImage(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    // Qt erases nothing before painting, so paintEvent fills the area itself when no picture is
    // stretched over it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TMYImage::setPicture(const QImage& picture) {
    m_picture = picture;
    update();
}

void TMYImage::setAlignClient(bool on) {
    if (on == m_alignClient) return;
    m_alignClient = on;
    // Without a parent only the flag is stored.
    if (QWidget* parent = parentWidget()) {
        if (on) {
            parent->installEventFilter(this);
            setGeometry(parent->rect());
        } else {
            parent->removeEventFilter(this);
        }
    }
}

bool TMYImage::eventFilter(QObject* watched, QEvent* event) {
    if (m_alignClient && watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

bool TMYImage::event(QEvent* event) {
    if (handleNotification(this, event)) return true;
    return QWidget::event(event);
}

void TMYImage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (m_picture.isNull()) {
        painter.fillRect(rect(), palette().color(QPalette::Button));
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (Stretch) {
        painter.drawImage(rect(), m_picture);
    } else {
        painter.fillRect(rect(), palette().color(QPalette::Button));
        painter.drawImage(0, 0, m_picture);
    }
}

} // namespace controls
