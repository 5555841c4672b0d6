#pragma once
// How the launcher opens a lesson window: one factory for the ten categories.
#include "IconTable.h"

#include <memory>

class QWidget;

namespace launcher {

class LessonWindowFactory {
public:
    virtual ~LessonWindowFactory() = default;
    // Creates the category's lesson window (owned by the application, centred
    // over the launcher), shows it modally and returns once it has closed and
    // freed itself. The launcher sets LauncherActive to false before the call
    // and to true after it; a lesson window may also set it true on closing.
    virtual void openModal(const Category& category, QWidget* launcher) = 0;
};

// Until the lesson windows exist: an empty modal window with the category's
// caption as its title, which behaves as a lesson window towards the launcher.
class PlaceholderLessonWindowFactory final : public LessonWindowFactory {
public:
    void openModal(const Category& category, QWidget* launcher) override;
    int opened() const { return m_opened; }

private:
    int m_opened = 0;
};

} // namespace launcher
