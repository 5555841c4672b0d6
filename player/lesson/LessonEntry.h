#pragma once
// How the rest of the program reaches the lesson windows.
#include <QString>

#include <functional>

class FlashControl;
class QWidget;

namespace lesson {

// Opens the lesson window of a category ("Dx", "Qzw", ... as in the category
// table) modally and returns once it has closed; the window frees itself. An
// unknown key opens nothing. The launcher sets LauncherActive around the call.
void openLessonWindow(const QString& key, QWidget* owner);

// The movie surface that a window gets when none is given. The default makes
// the real surface where the program is built with it, else a blank one.
using FlashControlFactory = std::function<FlashControl*(QWidget* parent)>;
void setFlashControlFactory(FlashControlFactory factory); // empty: back to the default
FlashControl* createFlashControl(QWidget* parent);

// What "译文" does: show the translation viewer modally on the page in the
// folder. Replaceable for tests; empty: back to the real viewer.
using ExplanationOpener = std::function<void(const QString& folder)>;
void setExplanationOpener(ExplanationOpener opener);
void openExplanation(const QString& folder);

} // namespace lesson
