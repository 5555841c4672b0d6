#include "CategoryLessonWindows.h"

#include "LessonEntry.h"
#include "Main.h"

namespace launcher {

void CategoryLessonWindows::openModal(const Category& category, QWidget* launcher) {
    lesson::openLessonWindow(category.key, launcher);
    // Closing a lesson window gives the launcher its hover effects back.
    LauncherActive = true;
}

} // namespace launcher
