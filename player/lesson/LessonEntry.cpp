/*
 * Opens lesson windows modally by category key and supplies them with a movie surface and an
 * explanation viewer. Both can be replaced through a stored function that is looked up at each
 * call; an empty one means the built-in default.
 */
#include "LessonEntry.h"

#include "FlashControl.h"
#include "LessonWindow.h"
#include "TranslationViewer.h"

#ifdef TOVALIN_HAVE_SURFACE
#include "surface/MovieSurface.h"
#endif

#include <QPalette>
#include <QWidget>

namespace lesson {

namespace {

FlashControlFactory& flashFactory() {
    static FlashControlFactory factory;
    return factory;
}

ExplanationOpener& explanationOpener() {
    static ExplanationOpener opener;
    return opener;
}

} // namespace

void setFlashControlFactory(FlashControlFactory factory) {
    flashFactory() = std::move(factory);
}

FlashControl* createFlashControl(QWidget* parent) {
    if (flashFactory()) return flashFactory()(parent);
#ifdef TOVALIN_HAVE_SURFACE
    return new MovieSurface(parent);
#else
    // Null is a valid answer: LessonWindow then puts in its own BlankFlashControl.
    return nullptr;
#endif
}

void setExplanationOpener(ExplanationOpener opener) {
    explanationOpener() = std::move(opener);
}

void openExplanation(const QString& folder) {
    if (explanationOpener()) {
        explanationOpener()(folder);
        return;
    }
    viewer::openTranslationViewer(folder);
}

void openLessonWindow(const QString& key, QWidget* owner) {
    const LessonCategory* category = findLessonCategory(key);
    if (!category) return;
    // Made on the heap because WA_DeleteOnClose deletes it; don't touch the pointer after exec().
    auto* window = new LessonWindow(*category, {}, owner);
    window->exec(); // the window frees itself when it closes
}

} // namespace lesson
