/*
 * Checks how a page's bytes become text and how a modal window shows that text. The decoding tests
 * hand byte arrays straight to decodePage and declaredCharset. The window tests build a TFrmYW on
 * a temporary folder, and since the page is loaded during construction, a test that needs tmp.htm
 * writes it first. Tests that go through openTranslationViewer queue a zero-delay timer
 * beforehand, because that call blocks until the window closes; the timer's lambda then reaches
 * the window through viewer::FrmYW and closes it.
 */
#include "PageDecoding.h"
#include "TranslationViewer.h"

#include <QFile>
#include <QImage>
#include <QPointer>
#include <QScrollBar>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

namespace {

// "朱镕基" and "赟": characters that GBK has and GB2312 lacks.
const QString kGbkOnly = QStringLiteral("朱镕基赟");
const QString kCommon = QStringLiteral("大学之道，在明明德");

// GB18030 extends GBK, so text made only of GBK characters comes out as the same bytes GBK would
// give.
QByteArray gbk(const QString& text) {
    return QStringEncoder("GB18030").encode(text);
}

QByteArray page(const QByteArray& head, const QByteArray& body) {
    return "<html><head>" + head + "</head><body><p>" + body + "</p></body></html>";
}

// False if the file cannot be opened or the write falls short. QFile closes on return, so the
// bytes are on disk before a window reads them.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// Qt Test runs the private slots in the order declared and calls a test once per row of the slot
// with the same name plus _data.
class TestViewer : public QObject {
    Q_OBJECT
private slots:
    void encodingChoice_data();
    void encodingChoice();
    void declaredCharset_data();
    void declaredCharset();

    void window();
    void showsThePageBesideTheExecutable();
    void missingPage();
    void localImagesOnly();
    void anchorsWithinThePage();
    void closing_data();
    void closing();
    void escapeDoesNotClose_data();
    void escapeDoesNotClose();
    void openedTwiceShowsTheSamePage();
};

void TestViewer::encodingChoice_data() {
    // The column names and types must match the QFETCH calls in encodingChoice, which look them up
    // by name at run time.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QString>("text"); // must appear in the decoded page

    const QByteArray gb2312Meta = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">";
    // The label says gb2312, yet the text holds characters outside that set. Decoding by the
    // label's strict meaning would lose them, so the expected encoding is the wider GB18030.
    QTest::newRow("meta gb2312 read as GB18030 keeps GBK-only characters")
        << page(gb2312Meta, gbk(kGbkOnly)) << QByteArray("GB18030") << kGbkOnly;
    QTest::newRow("meta charset=gbk")
        << page("<meta charset=\"gbk\">", gbk(kCommon)) << QByteArray("GB18030") << kCommon;
    QTest::newRow("meta charset upper case, unquoted")
        << page("<META CHARSET=GB2312>", gbk(kCommon)) << QByteArray("GB18030") << kCommon;
    QTest::newRow("content with single quotes")
        << page("<meta http-equiv='content-type' content='text/html;charset=GBK'>", gbk(kCommon))
        << QByteArray("GB18030") << kCommon;
    QTest::newRow("meta utf-8") << page("<meta charset=\"utf-8\">", kCommon.toUtf8()) << QByteArray("UTF-8")
                                << kCommon;
    QTest::newRow("meta wins over valid UTF-8 bytes")
        << page(gb2312Meta, gbk(kCommon)) << QByteArray("GB18030") << kCommon;
    QTest::newRow("no meta, valid UTF-8") << page("", kCommon.toUtf8()) << QByteArray("UTF-8") << kCommon;
    QTest::newRow("no meta, GBK bytes") << page("", gbk(kGbkOnly)) << QByteArray("GB18030") << kGbkOnly;
    // ASCII bytes are valid UTF-8 as they stand, so with no declaration the answer is UTF-8 rather
    // than GB18030.
    QTest::newRow("no meta, plain ASCII")
        << page("<title>x</title>", "hello") << QByteArray("UTF-8") << QStringLiteral("hello");
    // The commented-out tag names utf-8 while the body is GBK, so a scan that failed to skip
    // comments would report the wrong encoding.
    QTest::newRow("meta inside a comment is not a declaration")
        << page("<!-- <meta charset=\"utf-8\"> -->", gbk(kCommon)) << QByteArray("GB18030") << kCommon;
    QTest::newRow("unknown label falls back to the bytes")
        << page("<meta charset=\"no-such-charset\">", gbk(kCommon)) << QByteArray("GB18030") << kCommon;
    // The mark and the meta disagree on purpose: the bytes after the mark are UTF-8 although the
    // meta says gb2312, and the mark must win.
    QTest::newRow("UTF-8 byte-order mark")
        << QByteArray("\xEF\xBB\xBF") + page(gb2312Meta, kCommon.toUtf8()) << QByteArray("UTF-8") << kCommon;
    QTest::newRow("http-equiv without a charset")
        << page("<meta http-equiv=\"Content-Type\" content=\"text/html\">", gbk(kCommon))
        << QByteArray("GB18030") << kCommon;
}

void TestViewer::encodingChoice() {
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, encoding);
    QFETCH(QString, text);
    const viewer::DecodedPage decoded = viewer::decodePage(bytes);
    QCOMPARE(decoded.encoding, encoding);
    QVERIFY2(decoded.text.contains(text), qPrintable(decoded.text));
    // Finding the expected text is not enough. A replacement character elsewhere would show that
    // some other bytes of the page failed to decode.
    QVERIFY(!decoded.text.contains(QChar::ReplacementCharacter));
}

void TestViewer::declaredCharset_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("label");
    // The label comes back as the page wrote it. Turning gb2312 into GB18030 shows up only in
    // decodePage's result.
    QTest::newRow("charset attribute") << QByteArray("<meta charset=gb2312>") << QByteArray("gb2312");
    QTest::newRow("charset with spaces around =")
        << QByteArray("<meta http-equiv=content-type content=\"text/html; charset = big5\">")
        << QByteArray("big5");
    // The first element carries charset=utf-8 in its content but is name="author", not http-equiv,
    // so it declares nothing and the search must go on to gbk.
    QTest::newRow("other meta elements first")
        << QByteArray("<meta name=\"author\" content=\"charset=utf-8\"><meta charset=\"gbk\">")
        << QByteArray("gbk");
    QTest::newRow("no meta") << QByteArray("<p>charset=gbk</p>") << QByteArray();
    // Matching on the prefix "<meta" alone would take this element for a declaration; the tag name
    // has to end there.
    QTest::newRow("metadata is not meta") << QByteArray("<metadata charset=gbk>") << QByteArray();
    // 5000 spaces push a valid tag beyond the part that is searched, so the result is empty.
    // Raising the search limit past that point would break this row.
    QTest::newRow("past the head's prescan") << QByteArray(5000, ' ') + "<meta charset=gbk>" << QByteArray();
}

void TestViewer::declaredCharset() {
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, label);
    QCOMPARE(viewer::declaredCharset(bytes), label);
}

void TestViewer::window() {
    QTemporaryDir folder;
    viewer::TFrmYW viewerWindow(nullptr, folder.path());
    QCOMPARE(viewerWindow.windowTitle(), QStringLiteral("译文详解"));
    QCOMPARE(viewerWindow.size(), QSize(478, 385));
    // Equal minimum and maximum sizes are what make the window impossible to resize.
    QCOMPARE(viewerWindow.minimumSize(), viewerWindow.maximumSize());
    QVERIFY(!(viewerWindow.windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(viewerWindow.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(viewerWindow.windowFlags() & Qt::WindowCloseButtonHint);
    QCOMPARE(viewerWindow.palette().color(QPalette::Window), QColor(166, 202, 240));
    // Painted so, even under an application style sheet that paints dialogs.
    qApp->setStyleSheet(QStringLiteral("QDialog { background: rgb(255, 0, 0); }"));
    // Applies the style sheet just set to the window before it is painted, so the grab shows the
    // window under that sheet.
    viewerWindow.ensurePolished();
    const QImage painted = viewerWindow.grab().toImage();
    // Reset before the comparison, because a failing QCOMPARE returns at once and would leave the
    // red sheet on for the tests that follow.
    qApp->setStyleSheet(QString());
    // The point (5, 350) lies below the page, which ends at y = 321, and left of the button, which
    // starts at x = 179, so it shows the window's own background.
    QCOMPARE(QColor(painted.pixel(5, 350)), QColor(166, 202, 240));
    QCOMPARE(viewerWindow.font().pixelSize(), 14);
    QCOMPARE(viewerWindow.SpeedButton1->text(), QStringLiteral("关闭"));
    QCOMPARE(viewerWindow.SpeedButton1->geometry(), QRect(179, 336, 121, 39));
    QVERIFY(!viewerWindow.SpeedButton1->icon().isNull());
    QCOMPARE(viewerWindow.WebBrowser1->geometry(), QRect(0, 0, 478, 321));
    QVERIFY(viewerWindow.testAttribute(Qt::WA_DeleteOnClose));
    // Closing a window with this attribute deletes it, which must not happen to an object that
    // lives on the stack. The other tests that build one locally clear it too.
    viewerWindow.setAttribute(Qt::WA_DeleteOnClose, false); // on the stack here
}

void TestViewer::showsThePageBesideTheExecutable() {
    QTemporaryDir folder;
    QVERIFY(writeFile(
        folder.filePath("tmp.htm"),
        page("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">", gbk(kGbkOnly))));
    viewer::TFrmYW viewerWindow(nullptr, folder.path());
    viewerWindow.setAttribute(Qt::WA_DeleteOnClose, false);
    QCOMPARE(viewerWindow.WebBrowser1->pagePath(), folder.filePath("tmp.htm"));
    QCOMPARE(viewerWindow.WebBrowser1->encodingUsed(), QByteArray("GB18030"));
    QVERIFY(viewerWindow.WebBrowser1->toPlainText().contains(kGbkOnly));

    // With no folder given, the executable's folder, never the current one.
    viewer::TFrmYW besideProgram;
    besideProgram.setAttribute(Qt::WA_DeleteOnClose, false);
    // Only the path is compared, so no tmp.htm has to exist beside the test program.
    QCOMPARE(besideProgram.WebBrowser1->pagePath(), QCoreApplication::applicationDirPath() + "/tmp.htm");
}

void TestViewer::missingPage() {
    QTemporaryDir folder;
    viewer::TFrmYW viewerWindow(nullptr, folder.path());
    viewerWindow.setAttribute(Qt::WA_DeleteOnClose, false);
    // A page that cannot be found still gives visible text, and that text must name the full path
    // that was tried.
    QVERIFY(viewerWindow.WebBrowser1->toPlainText().contains(folder.filePath("tmp.htm")));
}

void TestViewer::localImagesOnly() {
    QTemporaryDir folder;
    // The odd size of 4 by 3 serves as a fingerprint: getting it back below proves that this very
    // picture was read.
    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QVERIFY(picture.save(folder.filePath("pic.png")));
    QVERIFY(writeFile(folder.filePath("tmp.htm"),
                      page("", "<img src=\"pic.png\"><img src=\"http://example.invalid/remote.png\">")));
    viewer::TFrmYW viewerWindow(nullptr, folder.path());
    viewerWindow.setAttribute(Qt::WA_DeleteOnClose, false);
    viewer::LocalPageBrowser* browser = viewerWindow.WebBrowser1;
    // The relative URL has to be resolved against the page's folder. The result holds the file's
    // raw bytes, which is why they are decoded separately.
    const QVariant local = browser->loadResource(QTextDocument::ImageResource, QUrl("pic.png"));
    QVERIFY(local.isValid());
    QImage loaded;
    QVERIFY(loaded.loadFromData(local.toByteArray()));
    QCOMPARE(loaded.size(), QSize(4, 3));
    // An invalid QVariant means refused. Names under .invalid never resolve, so the test depends
    // on no real host.
    QVERIFY(!browser->loadResource(QTextDocument::ImageResource, QUrl("http://example.invalid/remote.png"))
                 .isValid());
    QVERIFY(!browser->loadResource(QTextDocument::HtmlResource, QUrl("https://example.invalid/")).isValid());
}

void TestViewer::anchorsWithinThePage() {
    QTemporaryDir folder;
    QByteArray body = "<a href=\"#end\">to the end</a> <a href=\"other.htm\">elsewhere</a>";
    // 200 paragraphs make the page far taller than the 321-pixel browser; without a scroll range
    // the last check could not pass.
    for (int i = 0; i < 200; ++i)
        body += "<p>line</p>";
    body += "<a name=\"end\">end</a>";
    QVERIFY(writeFile(folder.filePath("tmp.htm"), page("", body)));
    viewer::TFrmYW viewerWindow(nullptr, folder.path());
    viewerWindow.setAttribute(Qt::WA_DeleteOnClose, false);
    viewerWindow.show();
    // The scroll bar gets its range from the layout, so the window has to be on screen before its
    // values mean anything.
    QVERIFY(QTest::qWaitForWindowExposed(&viewerWindow));
    viewer::LocalPageBrowser* browser = viewerWindow.WebBrowser1;
    QCOMPARE(browser->verticalScrollBar()->value(), 0);
    // Emitting the signal stands in for a mouse click, with no need to find where the link was
    // laid out.
    emit browser->anchorClicked(QUrl("other.htm")); // not followed: the page stays
    QVERIFY(browser->toPlainText().contains("to the end"));
    QCOMPARE(browser->verticalScrollBar()->value(), 0);
    emit browser->anchorClicked(QUrl("#end"));
    QVERIFY(browser->verticalScrollBar()->value() > 0);
}

void TestViewer::closing_data() {
    QTest::addColumn<bool>("byButton");
    QTest::newRow("关闭") << true;
    QTest::newRow("close box") << false;
}

void TestViewer::closing() {
    QFETCH(bool, byButton);
    QTemporaryDir folder;
    QPointer<viewer::TFrmYW> shown;
    bool sawModal = false;
    // Queued before the blocking call and run by the event loop inside it. The captured locals
    // outlive the lambda because the call returns only after the window has closed.
    QTimer::singleShot(0, this, [&] {
        shown = viewer::FrmYW;
        if (!shown || !shown->isModal() || !shown->isVisible()) return;
        sawModal = QApplication::activeModalWidget() == shown;
        if (byButton)
            shown->SpeedButton1->click();
        else
            shown->close();
    });
    viewer::openTranslationViewer(folder.path()); // returns once closed
    QVERIFY(sawModal);
    // QPointer turns null when its object is destroyed, so this tells a deleted window from one
    // that is merely hidden.
    QVERIFY(shown.isNull()); // freed itself
    QVERIFY(viewer::FrmYW.isNull());
}

void TestViewer::escapeDoesNotClose_data() {
    QTest::addColumn<QString>("target");
    QTest::newRow("Escape on the window") << "window";
    QTest::newRow("Escape in the page") << "page";
    QTest::newRow("Escape on 关闭") << "button";
}

// QDialog's default answer to Escape is to reject, which hides it. Whichever widget gets the key,
// this window must stay visible and modal.
void TestViewer::escapeDoesNotClose() {
    QFETCH(QString, target);
    QTemporaryDir folder;
    QPointer<viewer::TFrmYW> shown;
    bool openAfterEscape = false;
    QTimer::singleShot(0, this, [&] {
        shown = viewer::FrmYW;
        if (!shown) return;
        // The casts give the three branches one common type. A target other than "page" or
        // "button" means the window itself.
        QWidget* to = target == "page"     ? static_cast<QWidget*>(shown->WebBrowser1)
                      : target == "button" ? static_cast<QWidget*>(shown->SpeedButton1)
                                           : static_cast<QWidget*>(shown);
        QTest::keyClick(to, Qt::Key_Escape);
        // Lets events posted by the key press run, so that a close that was merely queued is seen
        // by the next check.
        QCoreApplication::processEvents();
        openAfterEscape = shown && shown->isVisible() && QApplication::activeModalWidget() == shown;
        // Needed even if the check above went wrong: while the window is open,
        // openTranslationViewer does not return and the test cannot report.
        if (shown) shown->SpeedButton1->click(); // the way it does close
    });
    viewer::openTranslationViewer(folder.path());
    QVERIFY(openAfterEscape);
    QVERIFY(shown.isNull());
}

void TestViewer::openedTwiceShowsTheSamePage() {
    QTemporaryDir folder;
    QVERIFY(writeFile(folder.filePath("tmp.htm"), page("", kCommon.toUtf8())));
    QStringList texts;
    for (int i = 0; i < 2; ++i) {
        QTimer::singleShot(0, this, [&] {
            if (!viewer::FrmYW) return;
            texts << viewer::FrmYW->WebBrowser1->toPlainText();
            viewer::FrmYW->close();
        });
        viewer::openTranslationViewer(folder.path());
    }
    // Must precede the indexing below. If a window was missing in one round, the lambda added
    // nothing and texts[1] would not exist.
    QCOMPARE(texts.size(), 2);
    QCOMPARE(texts[0], texts[1]);
    QVERIFY(texts[0].contains(kCommon));
    int viewers = 0;
    // topLevelWidgets also lists hidden windows, so a viewer that was closed but never deleted is
    // counted here.
    for (QWidget* top : QApplication::topLevelWidgets())
        viewers += qobject_cast<viewer::TFrmYW*>(top) ? 1 : 0;
    QCOMPARE(viewers, 0);
}

// Supplies main() with an application object. The moc output is included below because a class
// with Q_OBJECT is defined in a .cpp here.
QTEST_MAIN(TestViewer)
#include "test_viewer.moc"
