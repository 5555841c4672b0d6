#include "ControlNotify.h"

#include <QCoreApplication>

namespace controls {

QEvent::Type cmMouseEnterType() {
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

QEvent::Type cmMouseLeaveType() {
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

bool HoverEvents::handleNotification(QWidget* self, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != cmMouseEnterType() && type != cmMouseLeaveType()) return false;
    auto* notify = static_cast<ControlNotifyEvent*>(event);
    if (notify->control() != self) return false; // passed up from a child: the parent itself raises nothing
    // The inherited handling comes first: the parent hears of it, with the
    // control as the argument. Then the control's own event, if set.
    QPointer<QWidget> guard(self);
    if (QWidget* parent = self->parentWidget()) {
        ControlNotifyEvent up(type, self);
        QCoreApplication::sendEvent(parent, &up);
    }
    if (!guard) return true;
    const TNotifyEvent& handler = type == cmMouseEnterType() ? OnMouseEnter : OnMouseLeave;
    if (handler) handler(self);
    return true;
}

} // namespace controls
