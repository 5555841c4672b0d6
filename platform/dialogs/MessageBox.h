#pragma once
// The message box of the old program (MessageBoxA with one OK button): owned
// by a window, modal, with a caption, a text and an icon.
#include <QString>

#include <functional>

class QWidget;

namespace dialogs {

enum class BoxIcon { Error, Warning, Information };

// Shows the box and returns when the user has dismissed it.
void messageBox(QWidget* owner, const QString& text, const QString& caption, BoxIcon icon);

// Replaces the box (tests record what would be shown instead of waiting for a
// user). An empty function restores the real box.
using MessageBoxHook =
    std::function<void(QWidget* owner, const QString& text, const QString& caption, BoxIcon icon)>;
void setMessageBoxHook(MessageBoxHook hook);

} // namespace dialogs
