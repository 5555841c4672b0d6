/*
 * Shows a modal Qt message box with an OK button, or hands the same arguments to a replacement
 * function if one is set.
 */
#include "MessageBox.h"

#include <QMessageBox>

namespace dialogs {

namespace {
// Built on first use, so the hook can be set even during another file's static initialisation.
MessageBoxHook& hook() {
    static MessageBoxHook instance;
    return instance;
}
} // namespace

void setMessageBoxHook(MessageBoxHook h) {
    hook() = std::move(h);
}

void messageBox(QWidget* owner, const QString& text, const QString& caption, BoxIcon icon) {
    if (hook()) {
        hook()(owner, text, caption, icon);
        return;
    }
    const QMessageBox::Icon qtIcon = icon == BoxIcon::Error     ? QMessageBox::Critical
                                     : icon == BoxIcon::Warning ? QMessageBox::Warning
                                                                : QMessageBox::Information;
    QMessageBox box(qtIcon, caption, text, QMessageBox::Ok, owner);
    box.exec();
}

} // namespace dialogs
