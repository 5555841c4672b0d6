#pragma once
// The launcher's icons: where each icon and its caption stand, how many
// frames its picture has, which cue of "Main.dll" sounds on entry and which
// lesson window a press opens. The ten category icons and the exit icon
// differ only in this data.
#include <QByteArray>
#include <QPoint>
#include <QRect>
#include <QString>

#include <array>

namespace launcher {

// A category of lessons, as the lesson window of that category knows it.
struct Category {
    QString caption;     // "《大学》": the icon's caption, the window's title
    QString key;         // "Dx": the pinyin abbreviation of TFrmDx / SetDx
    QString packageFile; // "dx.dll": the content package beside the executable
};

struct LauncherIcon {
    int control = 0;          // N of MyRxGIFAnimatorN
    QRect place;              // within the client area, designed size
    int frames = 0;           // frames of its animated picture
    const char* picture = ""; // what the picture shows
    int label = 0;            // N of LabelN, its caption control
    QPoint captionPlace;
    QByteArray cue;    // the "wav" resource of "Main.dll" played on entry
    Category category; // empty key: the exit icon
    bool isExit() const { return category.key.isEmpty(); }
};

// In the order of the controls (MyRxGIFAnimator1 ... 10, then 12).
const std::array<LauncherIcon, 11>& iconTable();
const LauncherIcon* iconOfControl(int control);

// The launcher's designed client size.
inline constexpr int kDesignedWidth = 1016;
inline constexpr int kDesignedHeight = 704;

} // namespace launcher
