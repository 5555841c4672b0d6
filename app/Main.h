#pragma once
// The launcher window TFrmMain (unit Main) and the launcher's unit-level
// state: LauncherActive, MainModule and PlayCue.
#include "IconTable.h"
#include "LessonWindowFactory.h"

#include "AnimatedPointer.h"
#include "MYImage.h"
#include "MyRxlibgif.h"
#include "ResourceModule.h"

#include <QLabel>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>

class MemorySoundPlayer;

// True while the launcher reacts to hover, that is while no lesson window is
// open; false before the launcher is created.
extern bool LauncherActive;
// "Main.dll" while the launcher holds it open; null otherwise.
extern std::unique_ptr<content::ResourceModule> MainModule;

// Plays the named "wav" cue of "Main.dll" and returns at once; a cue still
// sounding stops. Silent when the module or the cue is missing.
void PlayCue(const QByteArray& name);
// The player PlayCue uses (not owned; null plays nothing).
void setCuePlayer(MemorySoundPlayer* player);

namespace launcher {

class TFrmMain;

// Services the launcher is given by the program entry.
struct LauncherServices {
    MemorySoundPlayer* sound = nullptr;
    LessonWindowFactory* lessons = nullptr;
    // Folder holding "Main.dll"; the content folders of this run when empty.
    QString moduleFolder;
};

} // namespace launcher

extern launcher::TFrmMain* FrmMain;

namespace launcher {

class TFrmMain final : public QWidget {
    Q_OBJECT
public:
    // Creates the window and its controls, then runs FormCreate.
    explicit TFrmMain(const LauncherServices& services, QWidget* parent = nullptr);
    // FormDestroy.
    ~TFrmMain() override;

    controls::TMyRxGIFAnimator* icon(int control) const;
    QLabel* label(int n) const;
    controls::TMYImage* MYImage1 = nullptr;
    const cursorfile::AnimatedPointer& pointer() const { return m_pointer; }

    // The icon the keyboard is on (its control number), 0 before an arrow
    // key was pressed; and the frame that shows it.
    int keyboardIcon() const;
    QWidget* keyboardFocusFrame() const { return m_focusFrame; }

    // Hook for tests: called as each step of the program's end happens
    // ("FormClose", "FormDestroy").
    std::function<void(const char* step)> onLifecycleStep;

protected:
    void closeEvent(QCloseEvent* event) override;
    // The launcher without a mouse: the arrow keys move between the icons,
    // Up and Down through each column and on to the next, Left and Right to
    // the nearest icon of the neighbouring column; the icon reached animates
    // and speaks as under the pointer. Enter or Space opens it.
    void keyPressEvent(QKeyEvent* event) override;
    // On a client area larger than the design the icons and captions keep
    // their places relative to the background, which fills the area, and
    // grow by the smaller of its two scales, keeping their shape.
    void resizeEvent(QResizeEvent* event) override;

private:
    void FormCreate();
    void FormClose();
    void FormDestroy();
    void MyRxGIFAnimatorMouseDown(const LauncherIcon& icon);
    void MyRxGIFAnimatorMouseEnter(QObject* sender, const LauncherIcon& icon);
    void MyRxGIFAnimatorMouseLeave(QObject* sender);
    void moveKeyboardTo(size_t entry);
    void placeKeyboardFocusFrame();

    LauncherServices m_services;
    std::array<controls::TMyRxGIFAnimator*, 13> m_icons{};
    std::array<QLabel*, 13> m_labels{};
    cursorfile::AnimatedPointer m_pointer;
    std::optional<size_t> m_keyboard; // index into iconTable()
    QWidget* m_focusFrame = nullptr;
};

// The program entry after the application object exists: sets the title,
// creates the launcher, runs the event loop, destroys the launcher. Returns
// the event loop's exit code.
int runApplication(const LauncherServices& services);

} // namespace launcher
