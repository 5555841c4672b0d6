#include "LessonWindow.h"

#include "FlashControl.h"
#include "LessonEntry.h"
#include "LessonList.h"
#include "LessonListBox.h"
#include "LessonMessages.h"
#include "LessonPictures.h"
#include "Preferences.h"
#include "ResourceModule.h"
#include "TopLevelWindows.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace lesson {

namespace {

const QString kContinuousIdle = QStringLiteral("连 续");
const QString kContinuousTurnOn = QStringLiteral("连续(开启)");
const QString kContinuousTurnOff = QStringLiteral("连续(关闭)");
const QString kFirstLine = QStringLiteral("已经到最前一页");
const QString kLastLine = QStringLiteral("已经到最后一页");
constexpr int kNudge = 5;
constexpr int kTimerInterval = 1000;  // the timer's default; the forms set none
constexpr QSize kShownSize(800, 600); // the client area the forms set on creation
constexpr int kIconSide = 32;
constexpr const char* kPictureProperty = "buttonPicture";

int scaled(int designed, qreal scale) {
    return static_cast<int>(std::lround(designed * scale));
}

// A button picture at a size of the window, made smoothly for the screen's
// pixel ratio: the style would neither grow a picture nor smooth it.
QIcon buttonIcon(ButtonPicture which, int side, qreal ratio) {
    const QPixmap picture = buttonPicture(which);
    const int pixels = scaled(side, ratio);
    if (picture.isNull() || (picture.width() == pixels && picture.height() == pixels)) return QIcon(picture);
    QPixmap made = picture.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    made.setDevicePixelRatio(ratio);
    return QIcon(made);
}

QFont songTi(int pixels, bool bold) {
    QFont font;
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("NSimSun"),
                      QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("Droid Sans Fallback")});
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// Windows integers wrap; C++ signed overflow would not.
int32_t wrappingAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Forwards the application's messages to the window whose filter it is.
class AppMessageFilter : public QObject {
public:
    explicit AppMessageFilter(LessonWindow* window) : QObject(window), m_window(window) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        return m_window->AppMessage(watched, event);
    }

private:
    LessonWindow* m_window;
};

QPointer<QObject>& currentFilter() {
    static QPointer<QObject> filter;
    return filter;
}

// A blank surface for builds without the movie engine: it shows its
// background colour and reports no frames.
class BlankFlashControl : public QWidget, public FlashControl {
public:
    explicit BlankFlashControl(QWidget* parent) : QWidget(parent) {
        setAutoFillBackground(true);
        setBackgroundColor(0xFFFFFF);
    }
    void setMovie(const QString&) override {}
    void play() override {}
    int currentFrame() const override { return 0; }
    int totalFrames() const override { return 0; }
    void gotoFrame(int) override {}
    void setBackgroundColor(int rgb) override {
        QPalette colours = palette();
        colours.setColor(QPalette::Window, QColor::fromRgb(static_cast<QRgb>(rgb) | 0xFF000000u));
        setPalette(colours);
    }
    void setMenu(bool) override {}
    QWidget* widget() override { return this; }
};

} // namespace

void setApplicationMessageFilter(QObject* filter) {
    QPointer<QObject>& current = currentFilter();
    if (current && qApp) qApp->removeEventFilter(current);
    current = filter;
    if (filter && qApp) qApp->installEventFilter(filter);
}

QObject* applicationMessageFilter() {
    return currentFilter();
}

LessonWindow::LessonWindow(const LessonCategory& category, LessonWindowOptions options, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_category(category),
      m_folders(options.folder.isEmpty() ? content::ProgramFolders::current()
                                         : content::ProgramFolders::single(options.folder)),
      m_files(m_folders.workingFolder()), m_flash(options.flash) {
    setAttribute(Qt::WA_DeleteOnClose); // the close action frees the window
    buildControls();
    FormCreate();
}

LessonWindow::~LessonWindow() {
    // A window destroyed without closing still gives its package back.
    if (!m_closed) FormClose();
}

void LessonWindow::buildControls() {
    const LessonLayout& layout = m_category.layout;
    setObjectName(QString::fromLatin1(m_category.className).mid(1)); // FrmDx
    setWindowTitle(m_category.caption);
    setFont(songTi(14, true));
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(240, 202, 166));
    colours.setColor(QPalette::WindowText, Qt::black);
    colours.setColor(QPalette::ButtonText, Qt::black);
    setPalette(colours);
    setAutoFillBackground(true);
    resize(layout.designedClient);

    m_image = new QLabel(this);
    m_image->setObjectName(QStringLiteral("Image1"));
    m_image->setPixmap(lessonBackground());
    m_image->setScaledContents(true); // smoothly, at the screen's pixel ratio

    m_label = new QLabel(m_category.title, this);
    m_label->setObjectName(QStringLiteral("Label1"));
    m_label->setStyleSheet(QStringLiteral("color: rgb(255, 255, 0); background: transparent;"));

    m_list = new LessonListBox(this);
    m_list->setObjectName(QStringLiteral("ListBox1"));
    connect(m_list, &LessonListBox::userPicked, this, &LessonWindow::ListBox1Click);
    connect(m_list, &LessonListBox::pointerMoved, this, &LessonWindow::ListBox1MouseMove);

    m_panel = new QFrame(this);
    m_panel->setObjectName(QStringLiteral("Panel1"));
    m_panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    m_panel->setLineWidth(1);
    if (!m_flash) m_flash = createFlashControl(m_panel);
    if (!m_flash) m_flash = new BlankFlashControl(m_panel);
    QWidget* movie = m_flash->widget();
    movie->setParent(m_panel);
    movie->setObjectName(QStringLiteral("Flash1"));

    auto makeButton = [this](const char* name, const QString& caption, ButtonPicture picture) {
        auto* button = new QToolButton(this);
        button->setObjectName(QLatin1String(name));
        button->setText(caption);
        button->setProperty(kPictureProperty, int(picture));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setAutoRaise(true);          // flat
        button->setFocusPolicy(Qt::NoFocus); // speed buttons never take the focus
        return button;
    };
    if (m_category.continuousPlay) {
        m_continuous = makeButton("SpeedButton1", kContinuousIdle, ButtonPicture::Continuous);
        m_continuous->setToolTip(QStringLiteral("连续播放"));
        connect(m_continuous, &QAbstractButton::clicked, this, &LessonWindow::SpeedButton1Click);
        m_timer = new QTimer(this);
        m_timer->setObjectName(QStringLiteral("Timer1"));
        m_timer->setInterval(kTimerInterval);
        // The tick runs as a posted call rather than inside the timer's own
        // dispatch, so that ticks go on (and nest) while a box that a tick
        // put up runs its loop, as Windows timer messages do.
        connect(m_timer, &QTimer::timeout, this, [this] {
            QMetaObject::invokeMethod(this, &LessonWindow::Timer1Timer, Qt::QueuedConnection);
        });
    }
    if (m_category.explanationPage) {
        m_explanation = makeButton("SpeedButton4", QStringLiteral("译文"), ButtonPicture::Explanation);
        connect(m_explanation, &QAbstractButton::clicked, this, &LessonWindow::ExplanationClick);
    }
    m_previous = makeButton("SpeedButton2", QStringLiteral("上一篇"), ButtonPicture::Previous);
    connect(m_previous, &QAbstractButton::clicked, this, &LessonWindow::SpeedButton2Click);
    m_next = makeButton("SpeedButton3", QStringLiteral("下一篇"), ButtonPicture::Next);
    connect(m_next, &QAbstractButton::clicked, this, &LessonWindow::SpeedButton3Click);
    m_exit = makeButton(m_category.exitButton, QStringLiteral("退出"), ButtonPicture::Exit);
    connect(m_exit, &QAbstractButton::clicked, this, &LessonWindow::ExitClick);

    // The buttons are as narrow as the forms made them (114 pixels) and
    // carry a 32-pixel picture beside their caption: a skin's roomy padding
    // would cut "连续(关闭)" short. The list has no border: a skin that
    // frames lists gives it its colours but not its frame, which would
    // override the list's own frameless setting.
    if (qApp && !qApp->styleSheet().isEmpty())
        setStyleSheet(QStringLiteral("QToolButton { padding: 2px 3px; }"
                                     "#ListBox1 { border: none; border-radius: 0px; }"));

    placeControls();
    m_list->setFocus(); // first in the tab order
}

void LessonWindow::FormCreate() {
    LessonUnitState& unit = state();
    if (m_category.continuousPlay) unit.LastFrame = 1;
    // A failure in these steps reaches the framework's error report; the
    // window opens all the same with what was done before it.
    try {
        m_filter = new AppMessageFilter(this);
        setApplicationMessageFilter(m_filter);
        m_flash->setMenu(false);
        resize(800, 600);
        placeAtDesktopCentre(); // where it will show, so that boxes it owns centre over it
        // Package names are matched without regard to letter case, as on
        // the Windows file system (ProgramFolders::findContent).
        if (!m_folders.findContent(m_category.packageFile).isEmpty()) {
            loadPackage();
        } else {
            showMessageBox({this, m_category.missingMessage, kErrorCaption, BoxIcon::Error});
        }
    } catch (const std::exception& error) {
        showErrorReport(this, QString::fromUtf8(error.what()));
    }
}

void LessonWindow::loadPackage() {
    LessonUnitState& unit = state();
    const QString path = m_folders.findContent(m_category.loaderName);
    QString error;
    unit.PackageModule = content::ResourceModule::open(path, &error);
    if (!unit.PackageModule) {
        if (error.isEmpty()) error = QStringLiteral("Cannot load %1").arg(m_category.loaderName);
        throw std::runtime_error(error.toStdString());
    }
    const auto list = unit.PackageModule->lookup(content::ResourceId::number(content::RT_RCDATA),
                                                 content::ResourceId::name(QStringLiteral("list")));
    if (!list) throw std::runtime_error("Resource list not found");
    const std::vector<content::LessonLine> lines = content::parseLessonList(*list);
    for (const content::LessonLine& line : lines)
        m_list->addItem(line.text);

    unit.CurrentIndex = 0;
    if (m_list->count() == 0) throw std::runtime_error("List index out of bounds (0)");
    // The line played last time is where 下一篇 and continuous play go on
    // from; the opening movie plays first all the same.
    const int last = loadLastLesson(m_category.key);
    if (last > 0 && last < m_list->count()) unit.CurrentIndex = last;
    m_list->selectLine(unit.CurrentIndex);
    ExtractMovie("Flash0");
    if (m_category.explanationPage) ExtractPage("yw");
    playChosenMovie();
}

void LessonWindow::FormClose() {
    if (m_closed) return;
    m_closed = true;
    if (m_timer) m_timer->stop(); // no tick follows the close
    LessonUnitState& unit = state();
    unit.PackageModule.reset();
    if (applicationMessageFilter() == m_filter) setApplicationMessageFilter(nullptr);
    // The close action frees the window (WA_DeleteOnClose); the launcher sets
    // LauncherActive itself once the modal showing returns.
}

void LessonWindow::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
}

void LessonWindow::keyPressEvent(QKeyEvent* event) {
    // A form does not close on Escape or act on Enter as a dialog would.
    QWidget::keyPressEvent(event);
}

void LessonWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    placeControls();
}

void LessonWindow::setEnlarged(bool enlarged) {
    if (enlarged == m_enlarged) return;
    m_enlarged = enlarged;
    if (enlarged) {
        m_normalGeometry = geometry();
        setWindowState(windowState() | Qt::WindowFullScreen);
    } else {
        setWindowState(windowState() & ~Qt::WindowFullScreen);
        if (m_normalGeometry.isValid()) setGeometry(m_normalGeometry);
    }
    placeControls(); // the new size arrives later; until then the old one is kept
}

void LessonWindow::placeControls() {
    if (!m_image) return; // still being made
    const LessonLayout& layout = m_category.layout;
    if (m_enlarged) {
        // The larger scale that fits both ways; the bands beside or above
        // and below are the window's own colour.
        m_shownScale = std::min(qreal(width()) / kShownSize.width(), qreal(height()) / kShownSize.height());
        const QSize shown(scaled(kShownSize.width(), m_shownScale),
                          scaled(kShownSize.height(), m_shownScale));
        m_shownArea = QRect(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
    } else {
        // Image1 fills the client area, the controls keep their designed places.
        m_shownScale = 1;
        m_shownArea = rect();
    }
    const qreal scale = m_shownScale;
    const QPoint origin = m_shownArea.topLeft();
    // Edges rather than sizes are scaled, so that neighbours stay neighbours.
    auto place = [&](QWidget* control, const QRect& designed) {
        if (!control) return;
        const int left = origin.x() + scaled(designed.x(), scale);
        const int top = origin.y() + scaled(designed.y(), scale);
        const int right = origin.x() + scaled(designed.x() + designed.width(), scale);
        const int bottom = origin.y() + scaled(designed.y() + designed.height(), scale);
        control->setGeometry(left, top, right - left, bottom - top);
    };
    m_image->setGeometry(m_shownArea);
    if (font().pixelSize() != scaled(14, scale)) setFont(songTi(scaled(14, scale), true));
    if (m_label->font().pixelSize() != scaled(35, scale)) m_label->setFont(songTi(scaled(35, scale), true));
    place(m_label, layout.label1);
    place(m_list, layout.listBox1);
    m_list->setLineHeight(scaled(14, scale));
    place(m_panel, layout.panel1);
    m_flash->widget()->setGeometry(m_panel->rect().adjusted(1, 1, -1, -1));

    const int side = scaled(kIconSide, scale);
    const qreal ratio = devicePixelRatioF();
    const bool newPictures = m_iconRatio != ratio || (m_exit && m_exit->iconSize().width() != side);
    m_iconRatio = ratio;
    const std::pair<QAbstractButton*, QRect> buttons[] = {{m_continuous, layout.continuous},
                                                          {m_explanation, layout.explanation},
                                                          {m_previous, layout.previous},
                                                          {m_next, layout.next},
                                                          {m_exit, layout.exit}};
    for (const auto& [button, designed] : buttons) {
        if (!button) continue;
        place(button, designed);
        if (!newPictures) continue;
        button->setIconSize(QSize(side, side));
        button->setIcon(buttonIcon(ButtonPicture(button->property(kPictureProperty).toInt()), side, ratio));
    }
}

void LessonWindow::placeAtDesktopCentre() {
    if (const QScreen* desktop = screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(desktop->geometry().center());
        move(frame.topLeft());
    }
}

void LessonWindow::showEvent(QShowEvent* event) {
    if (!m_placed) {
        m_placed = true;
        placeAtDesktopCentre();
        // Another screen may have another pixel ratio: the button pictures
        // are made again for it.
        if (QWindow* window = windowHandle())
            connect(window, &QWindow::screenChanged, this, [this] { placeControls(); });
    }
    QDialog::showEvent(event);
}

void LessonWindow::ExtractMovie(QByteArrayView resourceName) {
    m_files.extractMovie(state().PackageModule.get(), resourceName);
}

void LessonWindow::ExtractPage(QByteArrayView resourceName) {
    m_files.extractPage(state().PackageModule.get(), resourceName);
}

void LessonWindow::PlayMovie(const QString& fileName) {
    try {
        m_flash->setBackgroundColor(0xFFFFFF);
        m_flash->setMovie(m_files.pathOf(fileName));
        m_flash->play();
    } catch (...) {
        // The control's failures end the routine silently.
    }
}

void LessonWindow::playChosenMovie() {
    PlayMovie(m_files.chooseMovie());
}

void LessonWindow::playEntry() {
    saveLastLesson(m_category.key, state().CurrentIndex);
    const QListWidgetItem* line = m_list->item(state().CurrentIndex);
    const QByteArray name = line ? content::resourceNameOfLine(line->text()) : QByteArray();
    ExtractMovie(name);
    playChosenMovie();
}

void LessonWindow::SpeedButton2Click() {
    if (m_list->count() == 0) return; // nothing to step through
    LessonUnitState& unit = state();
    if (m_category.continuousPlay) unit.LastFrame = 1;
    if (unit.CurrentIndex > 0) {
        unit.CurrentIndex -= 1;
        m_list->selectLine(unit.CurrentIndex);
        playEntry();
    } else {
        showMessageBox({this, kFirstLine, kReminderCaption, BoxIcon::Warning});
    }
}

void LessonWindow::SpeedButton3Click() {
    if (m_list->count() == 0) return;
    LessonUnitState& unit = state();
    if (m_category.continuousPlay) unit.LastFrame = 1;
    if (unit.CurrentIndex + 1 < m_list->count()) {
        unit.CurrentIndex += 1;
        m_list->selectLine(unit.CurrentIndex);
        playEntry();
    } else {
        // At the last line nothing changes; the box's caption is what lets
        // continuous play switch itself off at the end of a category.
        showMessageBox({this, kLastLine, kReminderCaption, BoxIcon::Warning});
    }
}

void LessonWindow::ListBox1Click() {
    const int row = m_list->currentRow();
    if (row < 0) return;
    LessonUnitState& unit = state();
    unit.CurrentIndex = row;
    if (m_category.continuousPlay) unit.LastFrame = 1;
    playEntry();
}

void LessonWindow::ListBox1MouseMove(QMouseEvent* event) {
    const int row = m_list->lineAt(event->position().toPoint());
    if (row < 0) return;
    const QString text = m_list->item(row)->text();
    m_list->setToolTip(text);
    QToolTip::showText(event->globalPosition().toPoint(), text, m_list);
}

void LessonWindow::ExitClick() {
    close();
}

void LessonWindow::ExplanationClick() {
    openExplanation(m_files.folder());
}

bool LessonWindow::AppMessage(QObject* target, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* widget = qobject_cast<QWidget*>(target);
        return widget && widget->window() == this && GrownUpKey(static_cast<QKeyEvent*>(event));
    }
    if (event->type() != QEvent::MouseButtonPress) return false;
    if (static_cast<QMouseEvent*>(event)->button() != Qt::RightButton) return false;
    if (!target->isWidgetType() && !target->isWindowType()) return false;
    // Decided by where the pointer is now, not by whom the press is for.
    const QWidget* under = QApplication::widgetAt(QCursor::pos());
    const QWidget* movie = m_flash->widget();
    return under && (under == movie || movie->isAncestorOf(under));
}

bool LessonWindow::GrownUpKey(const QKeyEvent* event) {
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    const int key = event->key();
    if (key == Qt::Key_F11) {
        if (!event->isAutoRepeat()) setEnlarged(!m_enlarged);
        return true;
    }
    if (key == Qt::Key_Escape && m_enlarged) {
        setEnlarged(false);
        return true;
    }
    if (key == Qt::Key_Space) {
        if (!event->isAutoRepeat()) m_flash->setPaused(!m_flash->isPaused());
        return true;
    }
    const bool louder = key == Qt::Key_Plus || key == Qt::Key_Equal;
    const bool softer = key == Qt::Key_Minus || key == Qt::Key_Underscore;
    const bool mute = key == Qt::Key_M;
    if (!louder && !softer && !mute) return false;
    if (mute && event->isAutoRepeat()) return true; // held down, it mutes once
    const SoundLevel level = loadSoundLevel();
    const SoundLevel changed = louder ? level.louder() : softer ? level.softer() : level.toggledMute();
    saveSoundLevel(changed);
    applySoundLevel(changed);
    return true;
}

void LessonWindow::switchContinuousPlayOff() {
    m_timer->stop();
    m_continuous->setText(kContinuousTurnOn);
}

void LessonWindow::SpeedButton1Click() {
    if (!m_timer) return;
    if (m_timer->isActive()) {
        switchContinuousPlayOff();
    } else {
        m_timer->start();
        m_continuous->setText(kContinuousTurnOff);
    }
}

void LessonWindow::Timer1Timer() {
    if (m_closed || !m_timer || !m_timer->isActive()) return; // a tick posted before the switch went off
    if (m_list->count() == 0) return;                         // nothing to play on to
    if (m_flash->isPaused()) return;                          // the grown-up paused: nothing moves on
    LessonUnitState& unit = state();
    // One guard for the whole tick: a failure ends it silently, what was
    // done stays done, and continuous play stays on. Each frame value is read
    // afresh at the step that uses it.
    try {
        if (m_flash->currentFrame() == unit.LastFrame) {
            if (m_flash->totalFrames() > unit.LastFrame) {
                m_flash->gotoFrame(wrappingAdd(m_flash->currentFrame(), kNudge));
                m_flash->play();
            }
        }
        unit.LastFrame = m_flash->currentFrame();
        const int32_t total = m_flash->totalFrames();
        const int32_t current = m_flash->currentFrame();
        if (current >= wrappingAdd(total, -m_category.endMargin)) {
            if (topLevelWindowTitled(kReminderCaption)) {
                switchContinuousPlayOff();
            } else {
                SpeedButton3Click();
            }
        }
    } catch (...) {
    }
}

} // namespace lesson
