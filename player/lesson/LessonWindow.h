#pragma once
// The lesson window: one implementation for the ten categories (TFrmBjx ...
// TFrmZy), driven by the category table. A frameless 800 x 600 modal window
// with the lesson list, the movie, the navigation buttons and, in eight
// members, continuous play.
#include "LessonCategories.h"
#include "ProgramFolders.h"
#include "WorkingFiles.h"

#include <QDialog>

class FlashControl;
class QAbstractButton;
class QFrame;
class QKeyEvent;
class QLabel;
class QMouseEvent;
class QTimer;

namespace lesson {

class LessonListBox;

struct LessonWindowOptions {
    // The movie surface. Null: the default surface (see LessonEntry.h). The
    // window takes it over through its widget, which it places in Panel1.
    FlashControl* flash = nullptr;
    // The folder of the packages and working files. Empty: the folders of
    // this run (ProgramFolders::current()).
    QString folder;
};

class LessonWindow : public QDialog {
    Q_OBJECT
public:
    explicit LessonWindow(const LessonCategory& category, LessonWindowOptions options = {},
                          QWidget* parent = nullptr);
    ~LessonWindow() override;

    const LessonCategory& category() const { return m_category; }
    LessonUnitState& state() const { return unitState(m_category); }
    const content::WorkingFiles& workingFiles() const { return m_files; }

    FlashControl* Flash1() const { return m_flash; }
    LessonListBox* ListBox1() const { return m_list; }
    QLabel* Label1() const { return m_label; }
    QFrame* Panel1() const { return m_panel; }
    QTimer* Timer1() const { return m_timer; } // null in members without continuous play
    // The buttons by role; null where the member has none.
    QAbstractButton* continuousButton() const { return m_continuous; }
    QAbstractButton* previousButton() const { return m_previous; }
    QAbstractButton* nextButton() const { return m_next; }
    QAbstractButton* explanationButton() const { return m_explanation; }
    QAbstractButton* exitButton() const { return m_exit; }

    // The handlers, as the buttons, the list, the timer and the application
    // call them.
    void SpeedButton1Click(); // continuous play on / off
    void SpeedButton2Click(); // previous
    void SpeedButton3Click(); // next
    void ExitClick();         // SpeedButton5 or SpeedButton4, by member
    void ExplanationClick();  // SpeedButton4 "译文" in the five members with the page
    void ListBox1Click();
    void ListBox1MouseMove(QMouseEvent* event);
    void Timer1Timer();
    // The application's message filter: true when the message is handled
    // (not dispatched).
    bool AppMessage(QObject* target, QEvent* event);
    // The grown-up's keys, taken before any control of the window sees
    // them: Space pauses and resumes, + and - set the volume, M mutes, F11
    // shows the window enlarged and back, Escape ends the enlarged view.
    // True when the key was one of them. (Escape in a window of its usual
    // size stays what it was: nothing, the window does not close.)
    bool GrownUpKey(const QKeyEvent* event);

    // Enlarged, the window fills its screen: everything in it grows by one
    // scale, keeping the designed proportions, centred, with bands of the
    // window's colour where the screen's shape differs; the movie is drawn
    // at its new size.
    void setEnlarged(bool enlarged);
    bool isEnlarged() const { return m_enlarged; }
    // Where the designed 800 x 600 client area is shown and its scale: the
    // whole window and 1 at the usual size.
    QRect shownArea() const { return m_shownArea; }
    qreal shownScale() const { return m_shownScale; }

    void ExtractMovie(QByteArrayView resourceName);
    void ExtractPage(QByteArrayView resourceName);
    void PlayMovie(const QString& fileName);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildControls();
    void FormCreate();
    void FormClose();
    void loadPackage();
    void playEntry();
    void playChosenMovie();
    void switchContinuousPlayOff();
    void placeAtDesktopCentre();
    // Places the controls in the shown area at its scale.
    void placeControls();

    const LessonCategory& m_category;
    content::ProgramFolders m_folders;
    content::WorkingFiles m_files;
    FlashControl* m_flash = nullptr;
    QLabel* m_image = nullptr;
    QLabel* m_label = nullptr;
    LessonListBox* m_list = nullptr;
    QFrame* m_panel = nullptr;
    QTimer* m_timer = nullptr;
    QAbstractButton* m_continuous = nullptr;
    QAbstractButton* m_previous = nullptr;
    QAbstractButton* m_next = nullptr;
    QAbstractButton* m_explanation = nullptr;
    QAbstractButton* m_exit = nullptr;
    QObject* m_filter = nullptr;
    bool m_closed = false;
    bool m_placed = false;
    bool m_enlarged = false;
    QRect m_normalGeometry; // where the window was before it was enlarged
    QRect m_shownArea{0, 0, 800, 600};
    qreal m_shownScale = 1;
    qreal m_iconRatio = 0; // the device pixel ratio the button pictures were made for
};

// The one message filter of the application (Application.OnMessage): setting
// one replaces the one before; null removes it.
void setApplicationMessageFilter(QObject* filter);
QObject* applicationMessageFilter();

} // namespace lesson
