#pragma once
// The framework's idle processing that tells controls when the pointer has
// entered or left them. Every time the application's event loop is about to
// wait (it ran out of events), the pointer's position is taken and the
// control under it found; when that differs from the control found last
// time, the old one gets the leave notification and then the new one the
// enter notification. So at most one control of the whole application is
// "under the pointer", and moving across several controls between two idle
// moments only involves the controls found at those moments.
//
// Windows that a modal window blocks count: QApplication::widgetAt still finds
// them, while Qt's own enter/leave events are withheld from them, which is why
// this does not build on Qt's hover events.
//
// The idle moment is QAbstractEventDispatcher::aboutToBlock. The GLib event
// dispatcher emits it at other times too; the program sets QT_NO_GLIB=1 before
// creating its application object so that Qt's own dispatcher is used.
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace controls {

class ControlUnderPointer final : public QObject {
    Q_OBJECT
public:
    static ControlUnderPointer& instance();

    // Starts watching the idle moments of the current thread's dispatcher.
    void install();
    void uninstall();
    bool isInstalled() const { return m_installed; }

    // The idle step for a pointer at a global position: finds the control
    // there and sends the notifications. Tests call it with made-up positions.
    void checkAt(const QPoint& globalPos);
    // Forgets the current control without notifying it (start of a test).
    void reset();

    // The control found at the last check (null over no window of ours).
    QWidget* current() const { return m_current; }

    // The control under a global position: the deepest visible widget there,
    // in the window the system reports at that point. Disabled widgets and
    // widgets of blocked windows count.
    static QWidget* controlAt(const QPoint& globalPos);

private:
    ControlUnderPointer() = default;
    void onIdle();

    QPointer<QWidget> m_current;
    QMetaObject::Connection m_connection;
    bool m_installed = false;
    bool m_busy = false;
};

} // namespace controls
