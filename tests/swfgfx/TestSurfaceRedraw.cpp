// What the surface redraws when only part of the picture changed: objects
// moving over a scene that stays (which the surface keeps as a picture of
// its own once it has settled), scenes that change after settling, masks
// reaching over what moves, and a field whose text a script changed.
#include "surface/MovieSurface.h"
#include "TextMovies.h"

#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using avm1test::Op;

using namespace swftest;
using avm1test::Actions;

namespace {

constexpr int kFrames = 12;

// A slanting hill with a stroked top, so that edges reach far past any
// small part being redrawn.
std::vector<uint8_t> hillShape(uint16_t id) {
    ShapeWriter s;
    const int fill = s.addFill(90, 170, 80);
    const int line = s.addLine(60, 20, 60, 20);
    s.change(0, fill, line, true, 0, 2000);
    s.curveTo(1000, -1200, 2000, 0);
    s.lineTo(1000, -800);
    s.change(0, fill, 0);
    s.lineTo(0, 2000);
    s.lineTo(-4000, 0);
    s.lineTo(0, -2000);
    return s.define(id, 0, 4000, 0, 4000);
}

std::vector<uint8_t> setV(const std::string& text) {
    Actions a;
    a.str("v").str(text).op(Op::SetVariable);
    return doAction(a);
}

// 200x200 px. `scene` places what stays (or changes at a frame); a red
// 20 px square at depth 10 crosses the stage, one step a frame; `atFrame`
// adds tags to a frame.
using FrameTags = std::function<std::vector<std::vector<uint8_t>>(int frame)>;
std::vector<uint8_t> crossingMovie(const std::vector<std::vector<uint8_t>>& scene, const FrameTags& atFrame) {
    std::vector<std::vector<uint8_t>> tags{setBackground(255, 255, 255), filledRect(1, 4000, 4000, 120, 180, 230),
                                           hillShape(2), filledRect(3, 400, 400, 230, 40, 30),
                                           filledRect(4, 4000, 1500, 250, 220, 60)};
    tags.insert(tags.end(), scene.begin(), scene.end());
    for (int f = 0; f < kFrames; ++f) {
        for (auto& t : atFrame(f))
            tags.push_back(t);
        tags.push_back(f == 0 ? placeObject2(10, 3, false, true, 200, 1500)
                              : placeObject2(10, 0, true, true, 200 + f * 290, 1500 + f * 97));
        tags.push_back(showFrame());
    }
    return movie(tags, kFrames, 200, 200);
}

} // namespace

class TestSurfaceRedraw : public QObject {
    Q_OBJECT

private slots:
    void steppedMatchesFresh_data();
    void steppedMatchesFresh();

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

void TestSurfaceRedraw::steppedMatchesFresh_data() {
    QTest::addColumn<QByteArray>("bytes");
    auto add = [](const char* name, const std::vector<uint8_t>& bytes) {
        QTest::newRow(name) << QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    };
    const auto none = [](int) { return std::vector<std::vector<uint8_t>>{}; };
    add("scene stays", crossingMovie({placeObject2(1, 1, false), placeObject2(2, 2, false)}, none));
    // The sky is swapped for a yellow one after the scene has settled.
    add("scene changes after settling", crossingMovie({placeObject2(1, 1, false), placeObject2(2, 2, false)}, [](int f) {
            return f == 7 ? std::vector<std::vector<uint8_t>>{placeObject2(1, 4, true)}
                          : std::vector<std::vector<uint8_t>>{};
        }));
    // The sky flips between blue and yellow every fourth frame, again and
    // again after each picture of the still part is drawn.
    add("scene changes again and again",
        crossingMovie({placeObject2(1, 1, false), placeObject2(2, 2, false)}, [](int f) {
            return f % 4 == 3 ? std::vector<std::vector<uint8_t>>{placeObject2(1, f % 8 == 3 ? 4 : 1, true)}
                              : std::vector<std::vector<uint8_t>>{};
        }));
    // The hill moves a little at one frame and stays again.
    add("scene moves once", crossingMovie({placeObject2(1, 1, false), placeObject2(2, 2, false)}, [](int f) {
            return f == 6 ? std::vector<std::vector<uint8_t>>{placeObject2(2, 0, true, true, 130, -70)}
                          : std::vector<std::vector<uint8_t>>{};
        }));
    // The hill masks everything up to the square's depth: only the sky can
    // be kept apart.
    add("mask reaches over the square",
        crossingMovie({placeObject2(1, 1, false), placeObject2(2, 2, false, false, 0, 0, -1, 10)}, none));
    // The square lies below the hill.
    add("mover below the scene", crossingMovie({placeObject2(1, 1, false), placeObject2(12, 2, false)}, none));
    // A field under the square shows v, which each frame sets (a jump runs
    // only the actions of the frame it lands on): longer from frame 8.
    add("field changes after settling",
        crossingMovie({squareFont(), fieldTag(3000, false, 0, "v", "F"), placeNamed("f"), placeObject2(2, 2, false)},
                      [](int f) { return std::vector<std::vector<uint8_t>>{setV(f < 8 ? "F" : "FFF")}; }));
}

void TestSurfaceRedraw::steppedMatchesFresh() {
    // Stepping through the frames redraws parts of the picture; each must
    // show what drawing that frame from nothing shows.
    QFETCH(QByteArray, bytes);
    const QString path = write("m.swf", std::vector<uint8_t>(bytes.begin(), bytes.end()));
    MovieSurface stepped;
    stepped.resize(200, 200);
    stepped.setMovie(path);
    stepped.stop();
    stepped.show();
    QVERIFY(QTest::qWaitForWindowExposed(&stepped));
    QTRY_VERIFY(stepped.renderCount() >= 1);
    for (int f = 1; f < kFrames; ++f) {
        stepped.gotoFrame(f);
        MovieSurface fresh;
        fresh.resize(200, 200);
        fresh.setMovie(path);
        fresh.stop();
        fresh.gotoFrame(f);
        const QImage expected = fresh.grab().toImage();
        QVERIFY2(stepped.grab().toImage() == expected, qPrintable(QString("frame %1").arg(f)));
    }
}

QTEST_MAIN(TestSurfaceRedraw)
#include "TestSurfaceRedraw.moc"

