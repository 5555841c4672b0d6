#include "Main.h"

#include "ControlUnderPointer.h"
#include "MessageBox.h"
#include "Skin.h"

#include "MemorySound.h"
#include "ProgramFolders.h"
#include "ResourceId.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <exception>

bool LauncherActive = false;
std::unique_ptr<content::ResourceModule> MainModule;
launcher::TFrmMain* FrmMain = nullptr;

namespace {

MemorySoundPlayer* g_cuePlayer = nullptr;

const content::ResourceId& cueType() {
    // The cues' type is the name "wav", not a number.
    static const content::ResourceId type = content::ResourceId::name(QStringLiteral("wav"));
    return type;
}

QByteArray resourceBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// A rounded frame around the icon the keyboard is on; the pointer goes
// through it to the icon.
class KeyboardFocusFrame final : public QWidget {
public:
    explicit KeyboardFocusFrame(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("KeyboardFocus"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(255, 140, 0), kWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(
            QRectF(rect()).adjusted(kWidth / 2.0, kWidth / 2.0, -kWidth / 2.0, -kWidth / 2.0), 12, 12);
    }

public:
    static constexpr int kWidth = 4;
};

// Where the keyboard goes from an icon: the icons in reading order down the
// columns (left to right), as the designed places give them.
std::vector<size_t> keyboardOrder() {
    std::vector<size_t> order(launcher::iconTable().size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [](size_t a, size_t b) {
        const QRect& pa = launcher::iconTable()[a].place;
        const QRect& pb = launcher::iconTable()[b].place;
        return std::pair(pa.x(), pa.y()) < std::pair(pb.x(), pb.y());
    });
    return order;
}

// The icon an arrow key leads to from `from` (none yet: the first).
size_t nextIcon(std::optional<size_t> from, int key) {
    const std::vector<size_t> order = keyboardOrder();
    if (!from) return order.front();
    const auto& table = launcher::iconTable();
    const auto at = size_t(std::find(order.begin(), order.end(), *from) - order.begin());
    const size_t n = order.size();
    if (key == Qt::Key_Down) return order[(at + 1) % n];
    if (key == Qt::Key_Up) return order[(at + n - 1) % n];
    // Left or Right: the neighbouring column, the icon nearest in height.
    const QRect here = table[*from].place;
    std::optional<int> column;
    for (const launcher::LauncherIcon& icon : table) {
        const int x = icon.place.x();
        const bool beyond = key == Qt::Key_Right ? x > here.x() : x < here.x();
        if (beyond && (!column || (key == Qt::Key_Right ? x < *column : x > *column))) column = x;
    }
    if (!column) return *from;
    std::optional<size_t> best;
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i].place.x() != *column) continue;
        const int distance = std::abs(table[i].place.center().y() - here.center().y());
        if (!best || distance < std::abs(table[*best].place.center().y() - here.center().y())) best = i;
    }
    return *best;
}

} // namespace

void setCuePlayer(MemorySoundPlayer* player) {
    g_cuePlayer = player;
}

void PlayCue(const QByteArray& name) {
    if (!MainModule) return;
    try {
        const std::optional<content::ResourceId> id = content::ResourceId::fromAnsi(name);
        if (!id) return;
        const std::optional<QByteArrayView> bytes = MainModule->lookup(cueType(), *id);
        if (!bytes || !g_cuePlayer) return;
        // The player takes its own copy, so the cue never reads the module's
        // memory after "Main.dll" is released; a new cue stops the old one.
        g_cuePlayer->playWave(bytes->toByteArray());
    } catch (...) {
        // Cues are a nicety: any failure is silence.
    }
}

namespace launcher {

TFrmMain::TFrmMain(const LauncherServices& services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), m_services(services) {
    FrmMain = this;
    setObjectName(QStringLiteral("FrmMain"));
    // No caption of its own: an empty title makes the window system show the
    // application's title ("Tovalin") in the task bar.
    setWindowTitle(QString());
    resize(kDesignedWidth, kDesignedHeight);
    setFont(launcherFont());
    setFocusPolicy(Qt::NoFocus);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, colours.color(QPalette::Button));
    colours.setColor(QPalette::WindowText, Qt::black);
    setPalette(colours);

    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        applySkin(*app); // the skin of every window, held by the launcher

    // Bottom of the stacking order first: the background, the captions, the icons.
    MYImage1 = new controls::TMYImage(this);
    MYImage1->setObjectName(QStringLiteral("MYImage1"));
    MYImage1->setPicture(QImage(QStringLiteral(":/launcher/background.jpg")));
    MYImage1->setAlignClient(true);

    for (const LauncherIcon& entry : iconTable()) {
        auto* caption = new QLabel(entry.category.caption, this);
        caption->setObjectName(QStringLiteral("Label%1").arg(entry.label));
        caption->setAttribute(Qt::WA_TranslucentBackground);
        caption->setAutoFillBackground(false);
        caption->setStyleSheet(QStringLiteral("background: transparent; color: black;"));
        caption->setFont(launcherFont());
        caption->adjustSize();
        caption->setFixedHeight(std::max(caption->height(), 14));
        caption->move(entry.captionPlace);
        caption->setProperty("designedSize", caption->size());
        m_labels[size_t(entry.label)] = caption;
    }
    for (const LauncherIcon& entry : iconTable()) {
        auto* icon = new controls::TMyRxGIFAnimator(this);
        icon->setObjectName(QStringLiteral("MyRxGIFAnimator%1").arg(entry.control));
        icon->setImage(resourceBytes(QStringLiteral(":/launcher/MyRxGIFAnimator%1.gif").arg(entry.control)));
        icon->move(entry.place.topLeft());
        if (!icon->hasImage()) icon->resize(entry.place.size());
        const LauncherIcon* data = &entry;
        icon->OnMouseDown = [this, data](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, QPoint) {
            MyRxGIFAnimatorMouseDown(*data);
        };
        icon->OnMouseEnter = [this, data](QObject* sender) { MyRxGIFAnimatorMouseEnter(sender, *data); };
        icon->OnMouseLeave = [this](QObject* sender) { MyRxGIFAnimatorMouseLeave(sender); };
        m_icons[size_t(entry.control)] = icon;
    }
    m_focusFrame = new KeyboardFocusFrame(this);
    FormCreate();
}

TFrmMain::~TFrmMain() {
    FormDestroy();
    if (FrmMain == this) FrmMain = nullptr;
}

controls::TMyRxGIFAnimator* TFrmMain::icon(int control) const {
    return control >= 0 && control < int(m_icons.size()) ? m_icons[size_t(control)] : nullptr;
}

QLabel* TFrmMain::label(int n) const {
    return n >= 0 && n < int(m_labels.size()) ? m_labels[size_t(n)] : nullptr;
}

void TFrmMain::FormCreate() {
    LauncherActive = true;
    const content::ProgramFolders folders = m_services.moduleFolder.isEmpty()
                                                ? content::ProgramFolders::current()
                                                : content::ProgramFolders::single(m_services.moduleFolder);
    const QString modulePath = folders.findContent(QStringLiteral("Main.dll"));
    const QFileInfo moduleFile(modulePath);
    if (modulePath.isEmpty() || !moduleFile.exists() || moduleFile.isDir()) {
        dialogs::messageBox(this, QStringLiteral("找不到资源文件Main.dll"), QStringLiteral("出错"),
                            dialogs::BoxIcon::Error);
        // Keeps its designed size, centred; maximised when shown all the same.
        if (QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->geometry().center() - rect().center());
        return;
    }
    try {
        // A module that does not load leaves MainModule empty, silently; the
        // window is sized to the screen all the same.
        MainModule = content::ResourceModule::open(modulePath);
        if (QScreen* screen = QGuiApplication::primaryScreen()) setGeometry(screen->geometry());
        if (!MainModule) return;
        const std::optional<QByteArrayView> dragon =
            MainModule->lookup(content::ResourceId::number(content::RT_RCDATA),
                               content::ResourceId::name(QStringLiteral("dragon")));
        if (!dragon) return;
        // Decoded from memory: no pointer file is written.
        m_pointer.install(*dragon);
    } catch (const std::exception&) {
    } catch (...) {
    }
}

void TFrmMain::FormClose() {
    MainModule.reset();
    if (onLifecycleStep) onLifecycleStep("FormClose");
}

void TFrmMain::FormDestroy() {
    m_pointer.restore();
    if (onLifecycleStep) onLifecycleStep("FormDestroy");
}

void TFrmMain::closeEvent(QCloseEvent* event) {
    FormClose();
    // Closing the main window ends the program whatever else happens.
    event->accept();
}

void TFrmMain::MyRxGIFAnimatorMouseDown(const LauncherIcon& entry) {
    if (entry.isExit()) {
        close();
        return;
    }
    LauncherActive = false;
    if (m_services.lessons) m_services.lessons->openModal(entry.category, this);
    // The lesson window has closed. Its close handler may already have given
    // the launcher its hover back; the launcher makes sure of it either way.
    LauncherActive = true;
}

void TFrmMain::MyRxGIFAnimatorMouseEnter(QObject* sender, const LauncherIcon& entry) {
    if (!LauncherActive) return;
    if (auto* icon = qobject_cast<controls::TMyRxGIFAnimator*>(sender)) icon->setAnimate(true);
    PlayCue(entry.cue);
}

int TFrmMain::keyboardIcon() const {
    return m_keyboard ? iconTable()[*m_keyboard].control : 0;
}

void TFrmMain::keyPressEvent(QKeyEvent* event) {
    if (!LauncherActive) return QWidget::keyPressEvent(event);
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
        moveKeyboardTo(nextIcon(m_keyboard, event->key()));
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (m_keyboard && !event->isAutoRepeat()) MyRxGIFAnimatorMouseDown(iconTable()[*m_keyboard]);
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void TFrmMain::moveKeyboardTo(size_t entry) {
    if (m_keyboard == entry) return;
    if (m_keyboard) MyRxGIFAnimatorMouseLeave(icon(iconTable()[*m_keyboard].control));
    m_keyboard = entry;
    controls::TMyRxGIFAnimator* target = icon(iconTable()[entry].control);
    placeKeyboardFocusFrame();
    m_focusFrame->show();
    m_focusFrame->raise();
    MyRxGIFAnimatorMouseEnter(target, iconTable()[entry]);
}

void TFrmMain::placeKeyboardFocusFrame() {
    if (!m_keyboard) return;
    const int margin = KeyboardFocusFrame::kWidth + 2;
    m_focusFrame->setGeometry(
        icon(iconTable()[*m_keyboard].control)->geometry().adjusted(-margin, -margin, margin, margin));
}

void TFrmMain::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only a client area larger than the design both ways: a smaller one
    // keeps the designed places, as it always did.
    const bool larger = width() >= kDesignedWidth && height() >= kDesignedHeight;
    const double sx = larger ? double(width()) / kDesignedWidth : 1.0;
    const double sy = larger ? double(height()) / kDesignedHeight : 1.0;
    const double scale = std::min(sx, sy);
    auto at = [&](QPoint p) { return QPoint(int(std::lround(p.x() * sx)), int(std::lround(p.y() * sy))); };
    auto grown = [&](QSize size) {
        return QSize(int(std::lround(size.width() * scale)), int(std::lround(size.height() * scale)));
    };
    for (const LauncherIcon& entry : iconTable()) {
        controls::TMyRxGIFAnimator* picture = icon(entry.control);
        QLabel* caption = label(entry.label);
        if (!picture || !caption) continue; // still being made
        const QSize natural = picture->hasImage() ? picture->currentImage().size() : entry.place.size();
        picture->setGeometry(QRect(at(entry.place.topLeft()), grown(natural)));
        QFont font = launcherFont();
        font.setPixelSize(int(std::lround(font.pixelSize() * scale)));
        caption->setFont(font);
        caption->setFixedSize(grown(caption->property("designedSize").toSize()));
        caption->move(at(entry.captionPlace));
    }
    placeKeyboardFocusFrame();
}

void TFrmMain::MyRxGIFAnimatorMouseLeave(QObject* sender) {
    if (auto* icon = qobject_cast<controls::TMyRxGIFAnimator*>(sender)) icon->setAnimate(false);
}

namespace {

// Prints "first-paint" once the launcher's background has been painted and
// ends the program: the start-up benchmark waits for that line.
class FirstPaintProbe final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            QTimer::singleShot(0, qApp, [] {
                std::fputs("first-paint\n", stdout);
                std::fflush(stdout);
                if (FrmMain) FrmMain->close();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_seen = false;
};

} // namespace

int runApplication(const LauncherServices& services) {
    // The application title. (Not a "display name": Qt would append that to
    // every window's caption, "出错" included.)
    QApplication::setApplicationName(QStringLiteral("Tovalin"));
    setCuePlayer(services.sound);
    auto launcher = std::make_unique<TFrmMain>(services);
    FirstPaintProbe probe;
    if (qEnvironmentVariableIsSet("TOVALIN_EXIT_AFTER_FIRST_PAINT"))
        launcher->MYImage1->installEventFilter(&probe);
    controls::ControlUnderPointer::instance().install();
    launcher->showMaximized();
    const int code = QApplication::exec();
    controls::ControlUnderPointer::instance().uninstall();
    controls::ControlUnderPointer::instance().reset();
    launcher.reset(); // the application destroys its windows: FormDestroy
    setCuePlayer(nullptr);
    return code;
}

} // namespace launcher
