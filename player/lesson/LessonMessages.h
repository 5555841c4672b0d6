#pragma once
// The message boxes of the lesson windows: one OK button, owned by the window
// that shows them, run modally like Windows' MessageBoxA.
#include <QString>

#include <functional>

class QWidget;

namespace lesson {

enum class BoxIcon { Error, Warning };

struct MessageBoxRequest {
    QWidget* owner = nullptr;
    QString text;
    QString caption;
    BoxIcon icon = BoxIcon::Error;
};

// Shows the box and returns once it is dismissed.
void showMessageBox(const MessageBoxRequest& request);

// The user-interface framework's standard error report for a failure that
// reached it: the error's text in a box captioned with the application title.
void showErrorReport(QWidget* owner, const QString& errorText);

// Replaces how boxes are shown (tests record them instead of blocking);
// an empty function restores the real boxes.
using MessageBoxHook = std::function<void(const MessageBoxRequest&)>;
void setMessageBoxHook(MessageBoxHook hook);

inline const QString kErrorCaption = QStringLiteral("出错");
inline const QString kReminderCaption = QStringLiteral("提醒");

} // namespace lesson
