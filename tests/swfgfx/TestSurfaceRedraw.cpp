// What the surface redraws when only part of the picture changed: a field
// whose text a script changed, and objects moving over parts that stay.
#include "surface/MovieSurface.h"
#include "TextMovies.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace swftest;
using avm1test::Actions;

namespace {

std::vector<uint8_t> setV(const std::string& text) {
    Actions a;
    a.str("v").str(text).op(0x1D);
    return doAction(a);
}

// A field bound to v; each frame's actions set v longer.
std::vector<uint8_t> growingText() {
    return movie({setBackground(255, 255, 255), squareFont(), fieldTag(4000, false, 0, "v", "F"), placeNamed("f"),
                  setV("F"), showFrame(), setV("FF"), showFrame(), setV("FFF"), showFrame()},
                 3, 200, 100);
}

} // namespace

class TestSurfaceRedraw : public QObject {
    Q_OBJECT

private slots:
    void scriptedTextIsRedrawn();

private:
    QString write(const QString& name, const std::vector<uint8_t>& bytes) {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) return {};
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        return path;
    }
    QTemporaryDir m_dir;
};

void TestSurfaceRedraw::scriptedTextIsRedrawn() {
    const QString path = write("text.swf", growingText());
    MovieSurface stepped;
    stepped.resize(200, 100);
    stepped.setMovie(path);
    stepped.stop();
    stepped.show();
    QVERIFY(QTest::qWaitForWindowExposed(&stepped));
    QTRY_VERIFY(stepped.renderCount() >= 1);
    const QImage first = stepped.grab().toImage();
    stepped.gotoFrame(1);
    stepped.gotoFrame(2);
    MovieSurface fresh;
    fresh.resize(200, 100);
    fresh.setMovie(path);
    fresh.stop();
    fresh.gotoFrame(2);
    const QImage last = fresh.grab().toImage();
    QVERIFY(last != first);
    QCOMPARE(stepped.grab().toImage(), last);
}

QTEST_MAIN(TestSurfaceRedraw)
#include "TestSurfaceRedraw.moc"
