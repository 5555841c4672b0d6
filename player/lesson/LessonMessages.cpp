#include "LessonMessages.h"

#include <QGuiApplication>
#include <QMessageBox>

namespace lesson {

namespace {
MessageBoxHook& hook() {
    static MessageBoxHook current;
    return current;
}
} // namespace

void setMessageBoxHook(MessageBoxHook newHook) {
    hook() = std::move(newHook);
}

void showMessageBox(const MessageBoxRequest& request) {
    if (hook()) {
        hook()(request);
        return;
    }
    const QMessageBox::Icon icon =
        request.icon == BoxIcon::Error ? QMessageBox::Critical : QMessageBox::Warning;
    QMessageBox box(icon, request.caption, request.text, QMessageBox::Ok, request.owner);
    box.exec();
}

void showErrorReport(QWidget* owner, const QString& errorText) {
    // The framework ends the text with a full stop when it has none, and
    // captions the box with the application's title.
    QString text = errorText;
    if (!text.isEmpty() && !text.endsWith(u'.') && !text.endsWith(u'。')) text += u'.';
    showMessageBox({owner, text, QGuiApplication::applicationDisplayName(), BoxIcon::Error});
}

} // namespace lesson
