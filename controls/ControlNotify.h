#pragma once
// The framework notifications "pointer entered / left this control", and the
// event type that the hover-aware controls publish. Each control receives its
// notification as an event of one of the two types below; a control that
// handles it passes it to its parent first, with itself as the argument, as
// the framework's own controls do.
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace controls {

// A handler taking the sender, like a Delphi TNotifyEvent.
using TNotifyEvent = std::function<void(QObject* sender)>;

QEvent::Type cmMouseEnterType();
QEvent::Type cmMouseLeaveType();

class ControlNotifyEvent final : public QEvent {
public:
    // control: the control the pointer entered or left.
    ControlNotifyEvent(QEvent::Type type, QWidget* control) : QEvent(type), m_control(control) {}
    QWidget* control() const { return m_control; }

private:
    QWidget* m_control;
};

// The shared part of the two hover-aware controls: the two events and the
// handling of the two notifications.
class HoverEvents {
public:
    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;

    // Called from the control's event(): returns true when the event was one
    // of the two notifications addressed to `self`.
    bool handleNotification(QWidget* self, QEvent* event);
};

} // namespace controls
