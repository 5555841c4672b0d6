#include "TranslationViewer.h"

#include "LessonPictures.h"
#include "PageDecoding.h"
#include "ProgramFolders.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QToolButton>

namespace viewer {

QPointer<TFrmYW> FrmYW;

namespace {
constexpr const char* kPageName = "tmp.htm";

QFont songTi(int pixels, bool bold) {
    QFont font;
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("NSimSun"),
                      QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("Droid Sans Fallback")});
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}
} // namespace

LocalPageBrowser::LocalPageBrowser(QWidget* parent) : QTextBrowser(parent) {
    setOpenExternalLinks(false);
    setOpenLinks(false); // the page is shown, not browsed: only its own anchors are followed
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) {
        if (link.isRelative() && link.path().isEmpty() && link.hasFragment()) scrollToAnchor(link.fragment());
    });
}

void LocalPageBrowser::navigate(const QString& fullPath) {
    m_path = fullPath;
    m_folder = QFileInfo(fullPath).absolutePath();
    setSearchPaths({m_folder});
    document()->setBaseUrl(QUrl::fromLocalFile(m_folder + QLatin1Char('/')));
    QFile file(fullPath);
    if (!file.open(QIODevice::ReadOnly)) {
        m_encoding.clear();
        setHtml(QStringLiteral("<h3>无法显示网页</h3><p>找不到文件：%1</p>").arg(fullPath.toHtmlEscaped()));
        return;
    }
    const QByteArray bytes = file.readAll();
    const DecodedPage page = decodePage(bytes);
    m_encoding = page.encoding;
    setHtml(page.text);
}

QVariant LocalPageBrowser::loadResource(int type, const QUrl& name) {
    QUrl url = name;
    if (url.isRelative() && !m_folder.isEmpty()) {
        url = QUrl::fromLocalFile(m_folder + QLatin1Char('/')).resolved(name);
    }
    if (!url.isLocalFile() && url.scheme() != QLatin1String("qrc")) return {}; // never anything remote
    return QTextBrowser::loadResource(type, url);
}

TFrmYW::TFrmYW(QWidget* parent, const QString& folder)
    : QDialog(parent),
      m_folder(folder.isEmpty() ? content::ProgramFolders::current().workingFolder() : folder) {
    setObjectName(QStringLiteral("FrmYW"));
    setWindowTitle(QStringLiteral("译文详解"));
    // A dialog frame: title bar with a close box only, fixed size.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(478, 385);
    setAttribute(Qt::WA_DeleteOnClose);
    QPalette sky = palette();
    sky.setColor(QPalette::Window, QColor(166, 202, 240));
    setPalette(sky);
    setAutoFillBackground(true);
    // A skin that paints dialogs its own way leaves this one sky blue.
    setStyleSheet(QStringLiteral("#FrmYW { background: rgb(166, 202, 240); }"));
    setFont(songTi(14, false));

    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setText(QStringLiteral("关闭"));
    SpeedButton1->setIcon(QIcon(lesson::buttonPicture(lesson::ButtonPicture::Exit)));
    SpeedButton1->setIconSize(QSize(32, 32));
    SpeedButton1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    SpeedButton1->setGeometry(179, 336, 121, 39);
    connect(SpeedButton1, &QToolButton::clicked, this, &TFrmYW::SpeedButton1Click);

    // Aligned to the top: the whole client width, 321 pixels high.
    WebBrowser1 = new LocalPageBrowser(this);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    WebBrowser1->setGeometry(0, 0, 478, 321);

    FormCreate();
}

void TFrmYW::FormCreate() {
    // Always the executable's folder, never the current directory.
    try {
        WebBrowser1->navigate(QDir(m_folder).filePath(QLatin1String(kPageName)));
    } catch (...) {
        // Whatever goes wrong here is not reported; the viewer still opens.
    }
}

void TFrmYW::SpeedButton1Click() {
    close();
}

void TFrmYW::closeEvent(QCloseEvent* event) {
    // The close action is "free": WA_DeleteOnClose destroys the viewer.
    event->accept();
}

void TFrmYW::keyPressEvent(QKeyEvent* event) {
    // A form closes by "关闭" or its close box only: Escape does not close
    // it, nor does Enter act on a button, as they would in a dialog.
    QWidget::keyPressEvent(event);
}

void TFrmYW::showEvent(QShowEvent* event) {
    if (!m_placed) {
        m_placed = true;
        if (const QScreen* desktop = screen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(desktop->geometry().center());
            move(frame.topLeft());
        }
    }
    QDialog::showEvent(event);
}

void openTranslationViewer(const QString& folder) {
    // Owned by the application, not by the lesson window.
    FrmYW = new TFrmYW(nullptr, folder);
    FrmYW->exec(); // WA_DeleteOnClose: gone when exec() returns
}

} // namespace viewer
