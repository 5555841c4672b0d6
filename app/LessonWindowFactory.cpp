/*
 * Opens a plain titled window in place of a lesson, blocks until it closes and counts the
 * openings.
 */
#include "LessonWindowFactory.h"

#include "Main.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace launcher {

namespace {

class PlaceholderLessonWindow final : public QDialog {
public:
    PlaceholderLessonWindow(const Category& category, QWidget* launcher) : QDialog(launcher) {
        setWindowTitle(category.caption);
        setObjectName(QStringLiteral("TFrm") + category.key);
        resize(800, 600);
        auto* layout = new QVBoxLayout(this);
        auto* caption = new QLabel(category.caption, this);
        caption->setAlignment(Qt::AlignCenter);
        layout->addWidget(caption);
        // With this set, the window is freed by the time exec() returns, so nothing may use it
        // afterwards.
        setAttribute(Qt::WA_DeleteOnClose);
    }

protected:
    void done(int result) override {
        LauncherActive = true; // what a lesson window's close handler does
        QDialog::done(result);
    }
};

} // namespace

void PlaceholderLessonWindowFactory::openModal(const Category& category, QWidget* launcher) {
    ++m_opened;
    QPointer<PlaceholderLessonWindow> window = new PlaceholderLessonWindow(category, launcher);
    if (launcher) {
        const QRect area = launcher->geometry();
        // Half of 800 x 600, to centre the window: over a 1016 x 704 launcher at (0, 0) the centre
        // (507, 351) gives (107, 51).
        window->move(area.center() - QPoint(400, 300));
    }
    window->exec();
}

} // namespace launcher
