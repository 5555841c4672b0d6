#include "Skin.h"

#include <QApplication>

namespace launcher {

QStringList chineseFontFamilies() {
    // "宋体" (SimSun) where it is installed; then the CJK fonts of a Linux
    // desktop, serif first as SimSun is a serif face.
    return {QStringLiteral("宋体"),
            QStringLiteral("SimSun"),
            QStringLiteral("Noto Serif CJK SC"),
            QStringLiteral("Noto Sans CJK SC"),
            QStringLiteral("AR PL UMing CN"),
            QStringLiteral("WenQuanYi Zen Hei"),
            QStringLiteral("WenQuanYi Micro Hei"),
            QStringLiteral("Droid Sans Fallback")};
}

QFont launcherFont() {
    QFont font;
    font.setFamilies(chineseFontFamilies());
    font.setPixelSize(14);
    font.setBold(true);
    return font;
}

const char* skinStyleSheet() {
    // Sky blue and sunny yellow, rounded and large enough for small hands.
    // Only the kinds of control the old skin themed are styled: buttons,
    // speed (tool) buttons, lists, combo and edit boxes, check and radio
    // buttons, scroll bars, progress bars, group boxes, tabs, menus, status
    // bars, tool tips, and the dialogs and message boxes themselves. Plain
    // widgets (the movie surface, the launcher's pictures) are left alone.
    return R"(
QDialog, QMessageBox, QMainWindow {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #d8f0ff, stop:1 #fff6d0);
}
QMessageBox QLabel { color: #1b3a6b; font-size: 15px; }
QPushButton, QToolButton {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fff7a8, stop:1 #ffc93c);
    border: 2px solid #f29f05; border-radius: 9px;
    padding: 4px 14px; color: #5a2d00; font-weight: bold; min-height: 22px;
}
QPushButton:hover, QToolButton:hover { background: #ffe066; border-color: #e07b00; }
QPushButton:pressed, QToolButton:pressed, QToolButton:checked { background: #ffb300; }
QPushButton:disabled, QToolButton:disabled { background: #eeeeee; color: #9a9a9a; border-color: #c8c8c8; }
QListView, QListWidget, QTreeView, QTextEdit, QPlainTextEdit, QLineEdit, QComboBox, QSpinBox {
    background: #ffffff; border: 2px solid #6cb6ff; border-radius: 7px; color: #123;
    selection-background-color: #ff8fab; selection-color: #ffffff;
}
QListView::item, QListWidget::item { padding: 3px; }
QListView::item:hover, QListWidget::item:hover { background: #e3f2ff; }
QComboBox QAbstractItemView { border: 2px solid #6cb6ff; }
QCheckBox, QRadioButton { color: #1b3a6b; spacing: 6px; }
QCheckBox::indicator, QRadioButton::indicator { width: 18px; height: 18px; }
QScrollBar:vertical { background: #e3f2ff; width: 16px; margin: 0; border-radius: 8px; }
QScrollBar:horizontal { background: #e3f2ff; height: 16px; margin: 0; border-radius: 8px; }
QScrollBar::handle { background: #6cb6ff; border-radius: 7px; min-height: 28px; min-width: 28px; }
QScrollBar::handle:hover { background: #3d9bff; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
QProgressBar { border: 2px solid #6cb6ff; border-radius: 8px; background: #ffffff; text-align: center; }
QProgressBar::chunk { background: #7ed957; border-radius: 6px; }
QGroupBox { border: 2px solid #6cb6ff; border-radius: 9px; margin-top: 12px; }
QGroupBox::title { subcontrol-origin: margin; left: 10px; color: #1b3a6b; }
QTabBar::tab { background: #d8f0ff; border: 2px solid #6cb6ff; border-bottom: none;
    border-top-left-radius: 8px; border-top-right-radius: 8px; padding: 4px 12px; }
QTabBar::tab:selected { background: #fff7a8; }
QMenuBar, QMenu { background: #fffbe6; color: #5a2d00; }
QMenu::item:selected, QMenuBar::item:selected { background: #ffc93c; }
QStatusBar, QToolBar { background: #d8f0ff; }
QToolTip { background: #fffbe6; color: #5a2d00; border: 1px solid #f29f05; }
)";
}

void applySkin(QApplication& app) {
    app.setStyleSheet(QString::fromUtf8(skinStyleSheet()));
}

} // namespace launcher
