#pragma once
// The animated pointer of the program's windows. On Windows the old launcher
// replaced the system-wide arrow pointer for every program and reloaded the
// system pointers at its end. X11 (and Wayland) have no such system-wide
// replacement, so the pointer is set for all of this application's windows
// instead (an application override cursor) and animated by a timer; restoring
// removes it, which gives every window back the pointer the desktop chose.
#include "CursorFile.h"

#include <QCursor>
#include <QObject>
#include <QTimer>

#include <vector>

namespace cursorfile {

class AnimatedPointer final : public QObject {
    Q_OBJECT
public:
    explicit AnimatedPointer(QObject* parent = nullptr);
    ~AnimatedPointer() override;

    // Decodes a cursor file from memory and makes it the pointer of all the
    // application's windows. Returns false (changing nothing) when the bytes
    // hold no cursor. No file is written.
    bool install(QByteArrayView cursorFileBytes, QString* error = nullptr);
    // Gives the windows the desktop's own pointer again; harmless when
    // nothing was installed.
    void restore();

    bool isInstalled() const { return m_installed; }
    int stepIndex() const { return m_step; }
    const QCursor& cursorOfFrame(int frame) const { return m_cursors[size_t(frame)]; }

private:
    void showStep();

    std::vector<QCursor> m_cursors;
    std::vector<CursorStep> m_steps;
    QTimer m_timer;
    int m_step = 0;
    bool m_installed = false;
};

} // namespace cursorfile
