/*
 * Shows a decoded cursor file as the application's override cursor. A single-shot timer moves to
 * the next step, swaps the cursor and is started again with that step's own duration.
 */
#include "AnimatedPointer.h"

#include <QGuiApplication>
#include <QPixmap>

namespace cursorfile {

AnimatedPointer::AnimatedPointer(QObject* parent) : QObject(parent) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % int(m_steps.size());
        QGuiApplication::changeOverrideCursor(m_cursors[size_t(m_steps[size_t(m_step)].frame)]);
        showStep();
    });
}

AnimatedPointer::~AnimatedPointer() {
    restore();
}

bool AnimatedPointer::install(QByteArrayView bytes, QString* error) {
    std::optional<CursorAnimation> animation = readCursorFile(bytes, error);
    if (!animation) return false;
    // Comes after decoding, so a refused file leaves the old pointer, and before the new override,
    // so that ours do not stack up.
    restore();
    m_cursors.clear();
    for (const CursorImage& frame : animation->frames)
        m_cursors.emplace_back(QPixmap::fromImage(frame.image), frame.hotSpot.x(), frame.hotSpot.y());
    m_steps = animation->steps;
    m_step = 0;
    const int first = m_steps.empty() ? 0 : m_steps.front().frame;
    QGuiApplication::setOverrideCursor(m_cursors[size_t(first)]);
    m_installed = true;
    showStep();
    return true;
}

void AnimatedPointer::showStep() {
    // A static cursor has no steps; not starting the timer also keeps its handler from taking a
    // remainder by zero.
    if (m_steps.size() > 1) m_timer.start(m_steps[size_t(m_step)].durationMs);
}

void AnimatedPointer::restore() {
    m_timer.stop();
    if (m_installed && QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
    m_installed = false;
}

} // namespace cursorfile
