#pragma once
// The ten lesson windows differ only in data: this table. Everything else
// (handlers, order of steps, messages) is shared by LessonWindow.
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>
#include <span>

namespace content {
class ResourceModule;
}

namespace lesson {

struct LessonLayout {
    QSize designedClient; // the form's designed client size before it is set to 800 x 600
    QRect label1;
    QRect listBox1;
    QRect panel1;
    QRect continuous;  // "连 续" (SpeedButton1); empty when the member has none
    QRect explanation; // "译文" (SpeedButton4); empty when the member has none
    QRect previous;    // "上一篇" (SpeedButton2)
    QRect next;        // "下一篇" (SpeedButton3)
    QRect exit;        // "退出"
};

struct LessonCategory {
    const char* key;        // "Dx": the pinyin abbreviation the launcher names
    const char* className;  // "TFrmDx"
    const char* unitName;   // "SetDx"
    QString caption;        // window caption ("大学")
    QString title;          // Label1 ("《大学》")
    QString packageFile;    // the name tested for presence ("dx.dll")
    QString loaderName;     // the name given to the module loader (differs in case only)
    QString missingMessage; // "找不到资源文件dx.dll"
    bool continuousPlay;    // SpeedButton1 + Timer1
    bool explanationPage;   // SpeedButton4 "译文" + the page "yw"
    const char* exitButton; // "SpeedButton5" or "SpeedButton4"
    int endMargin;          // frames before the end at which continuous play moves on
    LessonLayout layout;
};

// All ten, in the order of the package table (bjx, ChSong, dx, ...).
std::span<const LessonCategory> lessonCategories();
// By key ("Dx", "Qzw", ...; letter case ignored), or null.
const LessonCategory* findLessonCategory(QStringView key);

// The unit-level variables of one category: they belong to the category, not
// to a window, and keep their values from one opening of its window to the
// next. No other category touches them.
struct LessonUnitState {
    std::unique_ptr<content::ResourceModule> PackageModule; // null: none
    int32_t CurrentIndex = 0;
    int32_t LastFrame = 0; // used only by members with continuous play
};

LessonUnitState& unitState(const LessonCategory& category);

} // namespace lesson
