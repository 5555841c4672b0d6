#include "ControlUnderPointer.h"

#include "ControlNotify.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QThread>

namespace controls {

ControlUnderPointer& ControlUnderPointer::instance() {
    static ControlUnderPointer* tracker = new ControlUnderPointer;
    return *tracker;
}

void ControlUnderPointer::install() {
    if (m_installed) return;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(QThread::currentThread());
    if (!dispatcher) return;
    m_connection = connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                           &ControlUnderPointer::onIdle, Qt::DirectConnection);
    m_installed = true;
}

void ControlUnderPointer::uninstall() {
    disconnect(m_connection);
    m_installed = false;
}

void ControlUnderPointer::reset() {
    m_current = nullptr;
}

void ControlUnderPointer::onIdle() {
    checkAt(QCursor::pos());
}

QWidget* ControlUnderPointer::controlAt(const QPoint& globalPos) {
    return QApplication::widgetAt(globalPos);
}

void ControlUnderPointer::checkAt(const QPoint& globalPos) {
    // A handler may run an event loop of its own (a message box); the idle
    // moments of that loop must not step into the half-done notification.
    if (m_busy) return;
    m_busy = true;
    QWidget* found = controlAt(globalPos);
    if (found != m_current.data()) {
        QPointer<QWidget> previous = m_current;
        m_current = found;
        if (previous) {
            ControlNotifyEvent leave(cmMouseLeaveType(), previous);
            QCoreApplication::sendEvent(previous, &leave);
        }
        // The leave handler may have closed the window of the new control.
        QPointer<QWidget> entered = found;
        if (entered && entered == m_current) {
            ControlNotifyEvent enter(cmMouseEnterType(), entered);
            QCoreApplication::sendEvent(entered, &enter);
        }
    }
    m_busy = false;
}

} // namespace controls
