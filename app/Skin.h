#pragma once
// The one look of all the program's windows: a style sheet set on the
// application, so the lesson windows and the page viewer share it.
#include <QFont>
#include <QStringList>

class QApplication;

namespace launcher {

// The launcher's font: "宋体", 14 pixels, bold, with the CJK fonts a Linux
// desktop ships as fallbacks.
QFont launcherFont();
// The family list used for the program's Chinese texts.
QStringList chineseFontFamilies();

void applySkin(QApplication& app);
const char* skinStyleSheet();

} // namespace launcher
