#pragma once
// The launcher's way into the real lesson windows of the ten categories.
#include "LessonWindowFactory.h"

namespace launcher {

class CategoryLessonWindows final : public LessonWindowFactory {
public:
    void openModal(const Category& category, QWidget* launcher) override;
};

} // namespace launcher
