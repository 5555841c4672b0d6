// Clips as scripts see them on the stage: what the drawing API builds,
// bounds through nested rotated clips, hit tests on shapes, coordinate
// spaces, transform objects, timeouts, and which files a script may load.
#include "ScriptStage.h"
#include "SwfWriter.h"

#include "swf/avm1/DisplayApi.h"
#include "swf/button/MovieGraphics.h"
#include "swf/avm1/Runner.h"
#include "swf/avm1/Vm.h"
#include "swf/player/Movie.h"
#include "swf/player/SpriteInstance.h"
#include "swf/render/DisplayListRenderer.h"
#include "swf/render/PainterRenderer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

using swf::avm1::Object;
using swf::avm1::Value;
using swf::avm1::Vm;

namespace {

// The shared stage with what these tests ask of it.
struct Stage : swftest::ScriptStage {
    Object* clip(Object* parent, const char* name) {
        return call(parent, "createEmptyMovieClip", {Value(name), Value(call(parent, "getNextHighestDepth"))}).object();
    }
    Object* array(std::vector<Value> v) { return vm->newArray(std::move(v)); }
    double number(Object* o, const char* name) { return vm->toNumber(vm->getMember(o, name)); }
    // A square's outline from (x, y), `size` pixels a side.
    void square(Object* c, double x, double y, double size) {
        call(c, "moveTo", {x, y});
        call(c, "lineTo", {x + size, y});
        call(c, "lineTo", {x + size, y + size});
        call(c, "lineTo", {x, y + size});
        call(c, "lineTo", {x, y});
    }
    // The same square filled in one colour.
    void filledSquare(Object* c, double color, double x, double y, double size) {
        call(c, "beginFill", {color});
        square(c, x, y, size);
        call(c, "endFill");
    }
};

} // namespace

class TestAvm1Display : public QObject {
    Q_OBJECT

private slots:
    // What the drawing calls leave in the clip's shape: one layer per fill,
    // strokes counted in the bounds, curves bending through their control
    // point, a fill left open closed back to its start.
    void drawingBuildsGeometry() {
        Stage s;
        QVERIFY(s.root);
        Object* c = s.clip(s.root, "c");
        s.filledSquare(c, 0xFF0000, 10, 10, 100);
        const swf::ClipDrawing* d = c->clip->drawing();
        QVERIFY(d);
        QCOMPARE(d->geometry.layers.size(), size_t(1));
        QCOMPARE(d->geometry.layers[0].fills.size(), size_t(1));
        QCOMPARE(d->geometry.layers[0].fills[0].style.color, (swf::Rgba{255, 0, 0, 255}));
        QCOMPARE(d->geometry.layers[0].fills[0].path.boundingRect(), QRectF(200, 200, 2000, 2000));
        QVERIFY(d->geometry.layers[0].fills[0].path.contains(QPointF(1000, 1000)));

        // A line of 10 pixels reaches 5 pixels past the edges.
        Object* lined = s.clip(s.root, "lined");
        s.call(lined, "lineStyle", {10, 0x000000, 100});
        s.square(lined, 0, 0, 50);
        Object* b = s.call(lined, "getBounds", {Value(lined)}).object();
        QCOMPARE(s.number(b, "xMin"), -5.0);
        QCOMPARE(s.number(b, "xMax"), 55.0);

        // An open fill with a line: the closing edge is stroked too.
        Object* open = s.clip(s.root, "open");
        s.call(open, "lineStyle", {1});
        s.call(open, "beginFill", {0x00FF00});
        s.call(open, "moveTo", {0, 0});
        s.call(open, "lineTo", {100, 0});
        s.call(open, "lineTo", {100, 100});
        s.call(open, "endFill");
        const auto& lines = open->clip->drawing()->geometry.layers.back().lines;
        QCOMPARE(lines.size(), size_t(1));
        QVERIFY(lines[0].path.boundingRect().contains(QRectF(0, 0, 2000, 2000)));
        QCOMPARE(open->clip->drawing()->pen, QPointF(0, 0));

        // Before endFill the fill already shows closed, its closing edge
        // stroked; drawing on moves that edge, and endFill makes it part of
        // the line.
        Object* pending = s.clip(s.root, "pending");
        s.call(pending, "beginFill", {0x00FF00});
        s.call(pending, "lineStyle", {1});
        s.call(pending, "moveTo", {0, 0});
        s.call(pending, "lineTo", {100, 0});
        s.call(pending, "lineTo", {100, 100});
        auto pendingLines = [&] { return pending->clip->drawing()->geometry.layers.back().lines; };
        auto ends = [](const QPainterPath& p) {
            return std::pair(QPointF(p.elementAt(0)), QPointF(p.elementAt(p.elementCount() - 1)));
        };
        QCOMPARE(pendingLines().size(), size_t(2));
        QCOMPARE(ends(pendingLines()[1].path), std::pair(QPointF(2000, 2000), QPointF(0, 0)));
        s.call(pending, "lineTo", {0, 100});
        QCOMPARE(pendingLines().size(), size_t(2));
        QCOMPARE(ends(pendingLines()[0].path), std::pair(QPointF(0, 0), QPointF(0, 2000)));
        QCOMPARE(ends(pendingLines()[1].path), std::pair(QPointF(0, 2000), QPointF(0, 0)));
        s.call(pending, "endFill");
        QCOMPARE(pendingLines().size(), size_t(1));
        QCOMPARE(ends(pendingLines()[0].path), std::pair(QPointF(0, 0), QPointF(0, 0)));
        QCOMPARE(pendingLines()[0].path.elementCount(), 5);

        // A curve's control point pulls the shape out.
        Object* curve = s.clip(s.root, "curve");
        s.call(curve, "beginFill", {0x0000FF});
        s.call(curve, "moveTo", {0, 0});
        s.call(curve, "curveTo", {50, 100, 100, 0});
        s.call(curve, "endFill");
        const QPainterPath& p = curve->clip->drawing()->geometry.layers[0].fills[0].path;
        QVERIFY(p.contains(QPointF(1000, 800)));
        QVERIFY(!p.contains(QPointF(1000, 1200)));

        // clear takes it all away.
        s.call(curve, "clear");
        QVERIFY(!curve->clip->drawing());
    }

    // The gradient box: 1638.4 pixels of gradient space to the box, centred
    // in it, by a box object or by Matrix.createGradientBox.
    void gradientBoxMatrix() {
        Stage s;
        QVERIFY(s.root);
        Object* box = s.vm->newObject();
        s.vm->setMember(box, "matrixType", "box");
        s.vm->setMember(box, "x", 10);
        s.vm->setMember(box, "y", 20);
        s.vm->setMember(box, "w", 100);
        s.vm->setMember(box, "h", 50);
        s.vm->setMember(box, "r", 0);
        Object* matrixCtor = s.vm->getMember(s.vm->getMember(s.vm->getMember(s.vm->global(), "flash").object(), "geom").object(),
                                             "Matrix")
                                 .object();
        QVERIFY(matrixCtor);
        Object* m = s.vm->construct(matrixCtor, {});
        s.call(m, "createGradientBox", {100, 50, 0, 10, 20});
        for (Object* how : {box, m}) {
            Object* c = s.clip(s.root, "g");
            s.call(c, "beginGradientFill",
                   {"linear", s.array({0xFF0000, 0x0000FF}), s.array({100, 50}), s.array({0, 255}), Value(how)});
            s.square(c, 0, 0, 100);
            const swf::FillStyle& f = c->clip->drawing()->geometry.layers[0].fills[0].style;
            QCOMPARE(f.kind, swf::FillKind::LinearGradient);
            QCOMPARE(f.matrix.a, 100 / 1638.4);
            QCOMPARE(f.matrix.d, 50 / 1638.4);
            QCOMPARE(f.matrix.tx, 60 * 20.0);
            QCOMPARE(f.matrix.ty, 45 * 20.0);
            QCOMPARE(f.gradient.stops.size(), size_t(2));
            QCOMPARE(f.gradient.stops[1].color.a, uint8_t(128));
        }
        // Ratios out of 0..255 or arrays of different lengths draw no fill.
        for (auto ratios : {s.array({-1, 255}), s.array({0, 256}), s.array({0})}) {
            Object* c = s.clip(s.root, "bad");
            s.call(c, "beginGradientFill", {"radial", s.array({0xFF0000, 0x0000FF}), s.array({100, 100}), Value(ratios), Value(box)});
            s.square(c, 0, 0, 10);
            QVERIFY(!c->clip->drawing() || c->clip->drawing()->geometry.layers.empty());
        }
    }

    // Bounds through a rotated parent, in the root's space and the
    // parent's; _width and _height from those bounds, and setting them.
    void boundsOfNestedRotatedClips() {
        Stage s;
        QVERIFY(s.root);
        Object* a = s.clip(s.root, "a");
        Object* b = s.clip(a, "b");
        s.vm->setMember(b, "_x", 10);
        s.filledSquare(b, 0, 0, 0, 10);
        s.vm->setMember(a, "_rotation", 90);
        s.vm->setMember(a, "_x", 100);
        Object* inRoot = s.call(b, "getBounds", {Value(s.root)}).object();
        QCOMPARE(std::round(s.number(inRoot, "xMin")), 90.0);
        QCOMPARE(std::round(s.number(inRoot, "xMax")), 100.0);
        QCOMPARE(std::round(s.number(inRoot, "yMin")), 10.0);
        QCOMPARE(std::round(s.number(inRoot, "yMax")), 20.0);
        Object* inParent = s.call(b, "getBounds", {Value(a)}).object();
        QCOMPARE(s.number(inParent, "xMin"), 10.0);
        QCOMPARE(std::round(s.number(a, "_width")), 10.0);
        QCOMPARE(std::round(s.number(a, "_height")), 10.0);
        s.vm->setMember(b, "_width", 40);
        QCOMPARE(std::round(s.number(b, "_width")), 40.0);
        QCOMPARE(std::round(s.number(b, "_xscale")), 400.0);
        // A clip that shows nothing answers Flash Player's far-away box.
        Object* empty = s.call(s.clip(s.root, "empty"), "getBounds").object();
        QCOMPARE(s.number(empty, "xMin"), 6710886.35);
    }

    // hitTest with shapeFlag looks at the shape; without, at the box.
    void hitTestShapeFlag_data() {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<bool>("box");
        QTest::addColumn<bool>("shape");
        QTest::newRow("inside the triangle") << 60.0 << 40.0 << true << true;
        QTest::newRow("in the box, off the triangle") << 60.0 << 90.0 << true << false;
        QTest::newRow("outside") << 200.0 << 200.0 << false << false;
    }
    void hitTestShapeFlag() {
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(bool, box);
        QFETCH(bool, shape);
        Stage s;
        QVERIFY(s.root);
        Object* c = s.clip(s.root, "t");
        s.vm->setMember(c, "_x", 50);
        s.call(c, "beginFill", {0});
        s.call(c, "moveTo", {0, 0});
        s.call(c, "lineTo", {100, 0});
        s.call(c, "lineTo", {0, 100});
        s.call(c, "endFill");
        QCOMPARE(s.vm->toBoolean(s.call(c, "hitTest", {x, y, false})), box);
        QCOMPARE(s.vm->toBoolean(s.call(c, "hitTest", {x, y, true})), shape);
    }

    // A point taken to the stage and back comes home, through scale,
    // rotation and a parent's offset.
    void localToGlobalRoundTrip() {
        Stage s;
        QVERIFY(s.root);
        Object* outer = s.clip(s.root, "outer");
        s.vm->setMember(outer, "_x", 30);
        s.vm->setMember(outer, "_yscale", 200);
        Object* inner = s.clip(outer, "inner");
        s.vm->setMember(inner, "_rotation", 30);
        s.vm->setMember(inner, "_x", -12.5);
        Object* pt = s.vm->newObject();
        s.vm->setMember(pt, "x", 7);
        s.vm->setMember(pt, "y", -3);
        s.call(inner, "localToGlobal", {Value(pt)});
        QVERIFY(std::abs(s.number(pt, "x") - 7) > 1);
        s.call(inner, "globalToLocal", {Value(pt)});
        QVERIFY(std::abs(s.number(pt, "x") - 7) < 1e-9);
        QVERIFY(std::abs(s.number(pt, "y") + 3) < 1e-9);
        // Without rotation the stage point is plain to check.
        Object* q = s.vm->newObject();
        s.vm->setMember(q, "x", 1);
        s.vm->setMember(q, "y", 1);
        s.call(outer, "localToGlobal", {Value(q)});
        QCOMPARE(s.number(q, "x"), 31.0);
        QCOMPARE(s.number(q, "y"), 2.0);
    }

    Object* geomClass(Stage& s, const char* name) {
        Object* flash = s.vm->getMember(s.vm->global(), "flash").object();
        return s.vm->getMember(s.vm->getMember(flash, "geom").object(), name).object();
    }

    // transform.matrix hands out a copy in pixels; writing one moves the
    // clip, and the scales and turn scripts read follow it.
    // concatenatedMatrix goes through the parents to the stage.
    void transformMatrixReadWrite() {
        Stage s;
        QVERIFY(s.root);
        Object* outer = s.clip(s.root, "outer");
        s.vm->setMember(outer, "_x", 100);
        s.vm->setMember(outer, "_xscale", 200);
        Object* inner = s.clip(outer, "inner");
        Object* transform = s.vm->getMember(inner, "transform").object();
        QVERIFY(transform);
        Object* matrix = s.vm->construct(geomClass(s, "Matrix"), {0, 2, -1, 0, 10, 20});
        s.vm->setMember(transform, "matrix", Value(matrix));
        QCOMPARE(s.number(inner, "_x"), 10.0);
        QCOMPARE(s.number(inner, "_y"), 20.0);
        QCOMPARE(s.number(inner, "_rotation"), 90.0);
        QCOMPARE(s.number(inner, "_xscale"), 200.0);
        QCOMPARE(s.number(inner, "_yscale"), 100.0);
        // Changing the copy changes nothing until it is written back.
        Object* read = s.vm->getMember(transform, "matrix").object();
        QVERIFY(read && read != matrix);
        s.vm->setMember(read, "tx", 50);
        QCOMPARE(s.number(inner, "_x"), 10.0);
        QCOMPARE(s.number(read, "b"), 2.0);
        QCOMPARE(s.number(read, "ty"), 20.0);
        Object* global = s.vm->getMember(transform, "concatenatedMatrix").object();
        QVERIFY(global);
        QCOMPARE(s.number(global, "b"), 2.0);
        QCOMPARE(s.number(global, "c"), -2.0);
        QCOMPARE(s.number(global, "tx"), 120.0);
        QCOMPARE(s.number(global, "ty"), 20.0);
        // The colour transform goes both ways too.
        Object* colors = s.vm->construct(geomClass(s, "ColorTransform"), {0.5, 1, 1, 1, 10, 0, 0, 0});
        s.vm->setMember(transform, "colorTransform", Value(colors));
        const swf::ColorTransform& ct = inner->clip->placement()->colorTransform;
        QCOMPARE(ct.mulR, 0.5f);
        QCOMPARE(ct.addR, 10.0f);
        Object* back = s.vm->getMember(transform, "colorTransform").object();
        QCOMPARE(s.number(back, "redOffset"), 10.0);
    }

    // A mirrored clip reads back the scale it was given and no turn, so
    // mirroring it again leaves it mirrored; a matrix written from outside
    // the scale properties is read afresh.
    void negativeScaleReadsBack() {
        Stage s;
        QVERIFY(s.root);
        Object* c = s.clip(s.root, "c");
        for (int i = 0; i < 2; ++i) {
            s.vm->setMember(c, "_xscale", -100);
            QCOMPARE(s.number(c, "_xscale"), -100.0);
            QCOMPARE(s.number(c, "_rotation"), 0.0);
            QCOMPARE(c->clip->placement()->matrix.a, -1.0);
        }
        s.vm->setMember(c, "_rotation", 90);
        QCOMPARE(s.number(c, "_xscale"), -100.0);
        QVERIFY(std::abs(c->clip->placement()->matrix.b + 1.0) < 1e-12);
        Object* transform = s.vm->getMember(c, "transform").object();
        s.vm->setMember(transform, "matrix", Value(s.vm->construct(geomClass(s, "Matrix"), {-1, 0, 0, 1, 0, 0})));
        QCOMPARE(s.number(c, "_xscale"), 100.0);
        QCOMPARE(s.number(c, "_rotation"), 180.0);
    }

    // Which arguments of setMask set, clear or keep the mask, and what it
    // answers: null and undefined clear; a clip, a path or a number naming
    // a variable that holds a clip set; anything else keeps the mask.
    void setMaskArguments_data() {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("maskAfter");
        QTest::newRow("null") << "null" << "true" << "";
        QTest::newRow("undefined") << "undefined" << "true" << "";
        QTest::newRow("clip") << "clip m2" << "true" << "m2";
        QTest::newRow("path") << "path m2" << "true" << "m2";
        QTest::newRow("number naming a clip") << "number" << "true" << "m2";
        QTest::newRow("path to nothing") << "path nothing" << "false" << "m1";
        QTest::newRow("object that is no clip") << "object" << "false" << "m1";
        QTest::newRow("no argument") << "none" << "undefined" << "m1";
    }
    void setMaskArguments() {
        QFETCH(QString, argument);
        QFETCH(QString, answer);
        QFETCH(QString, maskAfter);
        Stage s;
        QVERIFY(s.root);
        Object* c = s.clip(s.root, "c");
        Object* m1 = s.clip(s.root, "m1");
        Object* m2 = s.clip(s.root, "m2");
        s.vm->setMember(s.root, "7", m2);
        QCOMPARE(s.vm->toString(s.call(c, "setMask", {m1})), std::string("true"));
        std::vector<Value> args;
        if (argument == "null") args.emplace_back(swf::avm1::Null{});
        else if (argument == "undefined") args.emplace_back();
        else if (argument == "clip m2") args.emplace_back(m2);
        else if (argument == "path m2") args.emplace_back("m2");
        else if (argument == "number") args.emplace_back(7);
        else if (argument == "path nothing") args.emplace_back("nothing");
        else if (argument == "object") args.emplace_back(s.vm->newObject());
        const Value got = s.call(c, "setMask", args);
        QCOMPARE(QString::fromStdString(s.vm->toString(got)), answer);
        const swf::SpriteInstance* mask = c->clip->mask();
        QCOMPARE(QString(mask == m1->clip ? "m1" : mask == m2->clip ? "m2" : mask ? "other" : ""), maskAfter);
    }

    // A scroll rectangle inside a mask moves the mask's shapes by its
    // corner but does not cut them off: the red square shows left of the
    // origin's 50 pixels and nowhere beyond the moved mask.
    void scrollRectInsideMaskMovesIt() {
        Stage s;
        QVERIFY(s.root);
        Object* c = s.clip(s.root, "c");
        s.filledSquare(c, 0xFF0000, 0, 0, 100);
        Object* m = s.clip(s.root, "m");
        Object* inner = s.clip(m, "inner");
        s.filledSquare(inner, 0x0000FF, 0, 0, 100);
        Object* geom = s.vm->getMember(s.vm->getMember(s.vm->global(), "flash").object(), "geom").object();
        s.vm->setMember(inner, "scrollRect", s.vm->construct(s.vm->getMember(geom, "Rectangle"), {50, 0, 10, 100}));
        s.call(c, "setMask", {m});
        QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
        swf::PainterRenderer painter(image);
        swf::DisplayListRenderer renderer;
        renderer.render(s.movie, painter, image.size());
        QCOMPARE(QColor(image.pixel(30, 50)), QColor(Qt::red));
        QCOMPARE(QColor(image.pixel(75, 50)), QColor(Qt::white));
    }

    // What a Color changes: the clip it names, by object or by path from
    // the root; the root too, though it has no placement, and then all
    // the movie draws is tinted; an empty path names nothing.
    void colorTargets_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("rgb");     // getRGB after setRGB(0x0000FF)
        QTest::addColumn<bool>("rootTinted"); // the red square drawn blue
        QTest::newRow("the root clip") << "root" << "255" << true;
        QTest::newRow("a path to the root") << "_level0" << "255" << true;
        QTest::newRow("a child clip") << "c" << "255" << false;
        QTest::newRow("a path to a child") << "_level0.c" << "255" << false;
        QTest::newRow("an empty path") << "" << "undefined" << false;
    }
    void colorTargets() {
        QFETCH(QString, target);
        QFETCH(QString, rgb);
        QFETCH(bool, rootTinted);
        Stage s;
        QVERIFY(s.root);
        Object* c = s.clip(s.root, "c");
        Object* square = s.clip(s.root, "square");
        s.filledSquare(square, 0xFF0000, 0, 0, 100);
        const Value t = target == "root" ? Value(s.root) : target == "c" ? Value(c) : Value(target.toStdString());
        Object* color = s.vm->construct(s.vm->getMember(s.vm->global(), "Color").object(), {t});
        QVERIFY(color);
        s.call(color, "setRGB", {Value(0x0000FF)});
        QCOMPARE(QString::fromStdString(s.vm->toString(s.call(color, "getRGB"))), rgb);
        QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
        swf::PainterRenderer painter(image);
        swf::DisplayListRenderer renderer;
        renderer.render(s.movie, painter, image.size());
        QCOMPARE(QColor(image.pixel(30, 50)), QColor(rootTinted ? Qt::blue : Qt::red));
        QCOMPARE(QColor(image.pixel(300, 250)), QColor(Qt::white));
    }

    // A field of device text takes the colours of its parents' transforms
    // but not their alpha, its box included; shapes beside it fade.
    void deviceTextIsNeverSeeThrough() {
        Stage s;
        QVERIFY(s.root);
        s.call(s.root, "createTextField", {Value("t"), Value(1), Value(0), Value(0), Value(100), Value(100)});
        Object* t = s.vm->getMember(s.root, "t").object();
        QVERIFY(t);
        s.vm->setMember(t, "background", true);
        s.vm->setMember(t, "backgroundColor", 0xFF0000);
        Object* square = s.clip(s.root, "square");
        s.filledSquare(square, 0xFF0000, 150, 0, 50);
        Object* color = s.vm->construct(s.vm->getMember(s.vm->global(), "Color").object(), {Value(s.root)});
        Object* half = s.vm->newObject();
        s.vm->setMember(half, "aa", 50);
        s.vm->setMember(half, "bb", 255);
        s.call(color, "setTransform", {Value(half)});
        QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
        swf::PainterRenderer painter(image);
        swf::DisplayListRenderer renderer;
        swf::MovieGraphics graphics;
        graphics.setMovie(&s.movie);
        graphics.attach(painter, renderer);
        renderer.render(s.movie, painter, image.size());
        QCOMPARE(QColor(image.pixel(50, 50)), QColor(Qt::magenta));
        const QColor faded = image.pixel(350, 50);
        QVERIFY2(faded.green() > 100, qPrintable(faded.name()));
    }

    // beginBitmapFill over a 10x10 bitmap, red on its left half and blue on
    // its right, filling a 40x10 rectangle: tiled by default, with its edge
    // pixels drawn on when not repeating; the matrix moves it; a disposed
    // bitmap shows nothing; the fill shows later changes of the pixels.
    void bitmapFills_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("pixels"); // at x = 2, 7, 12, 17, 32 (y = 5)
        QTest::newRow("default: tiled") << "plain" << "red blue red blue red";
        QTest::newRow("not repeating: edges drawn on") << "clipped" << "red blue blue blue blue";
        QTest::newRow("moved by the matrix, not repeating") << "moved" << "red red red blue blue";
        QTest::newRow("a number for the matrix: none") << "number" << "red blue blue blue blue";
        QTest::newRow("disposed after") << "disposed" << "white white white white white";
        QTest::newRow("pixels changed after") << "changed" << "green blue green blue green";
        QTest::newRow("no bitmap: no fill") << "none" << "white white white white white";
    }
    void bitmapFills() {
        QFETCH(QString, call);
        QFETCH(QString, pixels);
        Stage s;
        QVERIFY(s.root);
        Object* display = s.vm->getMember(s.vm->getMember(s.vm->global(), "flash").object(), "display").object();
        Object* bd = s.vm->construct(s.vm->getMember(display, "BitmapData").object(), {10, 10, false, 0xFF0000});
        QVERIFY(bd);
        Object* rect = s.vm->construct(
            s.vm->getMember(s.vm->getMember(s.vm->getMember(s.vm->global(), "flash").object(), "geom").object(),
                            "Rectangle")
                .object(),
            {5, 0, 5, 10});
        s.call(bd, "fillRect", {Value(rect), double(0xFF0000FF)});
        Object* c = s.clip(s.root, "c");
        std::vector<Value> args{Value(bd)};
        if (call == "clipped") args = {Value(bd), Value(), false};
        if (call == "number") args = {Value(bd), 42, false};
        if (call == "moved") {
            Object* m = s.vm->newObject();
            s.vm->setMember(m, "tx", 10);
            args = {Value(bd), Value(m), false};
        }
        if (call == "none") args = {Value(s.vm->newObject())};
        s.call(c, "beginBitmapFill", args);
        s.call(c, "moveTo", {0, 0});
        s.call(c, "lineTo", {40, 0});
        s.call(c, "lineTo", {40, 10});
        s.call(c, "lineTo", {0, 10});
        s.call(c, "lineTo", {0, 0});
        s.call(c, "endFill");
        if (call == "disposed") s.call(bd, "dispose");
        if (call == "changed") s.call(bd, "setPixel", {2, 5, 0x00FF00});
        QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
        swf::PainterRenderer painter(image);
        painter.setAntialiasing(false);
        swf::DisplayListRenderer renderer;
        renderer.render(s.movie, painter, image.size());
        QStringList seen;
        for (int x : {2, 7, 12, 17, 32}) {
            const QColor p = image.pixel(x, 5);
            seen << (p == Qt::red ? "red" : p == Qt::blue ? "blue" : p == Qt::green ? "green" : p == Qt::white ? "white" : p.name());
        }
        QCOMPARE(seen.join(' '), pixels);
    }

    // Selection.setFocus on a clip shows a yellow frame three pixels wide
    // just inside its bounds, over everything, while it has the focus.
    void focusRectangle_data() {
        QTest::addColumn<QString>("then");
        QTest::addColumn<bool>("shown");
        QTest::newRow("focused") << "" << true;
        QTest::newRow("focus taken away") << "unfocus" << false;
        QTest::newRow("clip removed") << "remove" << false;
    }
    void focusRectangle() {
        QFETCH(QString, then);
        QFETCH(bool, shown);
        Stage s;
        QVERIFY(s.root);
        Object* c = s.clip(s.root, "c");
        s.filledSquare(c, 0x0000FF, 0, 0, 50);
        s.vm->setMember(c, "_x", 50);
        s.vm->setMember(c, "focusEnabled", true);
        Object* selection = s.vm->getMember(s.vm->global(), "Selection").object();
        s.call(selection, "setFocus", {Value(c)});
        if (then == "unfocus") s.call(selection, "setFocus", {Value(swf::avm1::Null{})});
        if (then == "remove") s.call(c, "removeMovieClip");
        QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
        swf::PainterRenderer painter(image);
        painter.setAntialiasing(false);
        swf::DisplayListRenderer renderer;
        renderer.render(s.movie, painter, image.size());
        const QColor edge = image.pixel(52, 25), inside = image.pixel(53, 25), after = image.pixel(99, 25);
        if (then == "remove") {
            QCOMPARE(edge, QColor(Qt::white));
            return;
        }
        QCOMPARE(edge, shown ? QColor(Qt::yellow) : QColor(Qt::blue));
        QCOMPARE(after, shown ? QColor(Qt::yellow) : QColor(Qt::blue));
        QCOMPARE(inside, QColor(Qt::blue));
    }

    // Color.setTransform keeps 16-bit numbers: factors in 1/256ths, offsets
    // whole, both wrapping; NaN and Infinity count as 0; fields the object
    // only inherits change nothing.
    void colorTransformWraps_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<double>("set");
        QTest::addColumn<double>("read");
        QTest::newRow("factor in 1/256ths") << "aa" << 1.0 << 0.78125;
        QTest::newRow("factor wraps") << "ra" << 12800.0 << -12800.0;
        QTest::newRow("negative factor wraps") << "ga" << -99999.0 << 2401.171875;
        QTest::newRow("offset wraps") << "rb" << 65546.0 << 10.0;
        QTest::newRow("negative offset wraps") << "gb" << -32832.0 << 32704.0;
        QTest::newRow("NaN") << "ba" << std::nan("") << 0.0;
        QTest::newRow("Infinity") << "bb" << HUGE_VAL << 0.0;
    }
    void colorTransformWraps() {
        QFETCH(QString, field);
        QFETCH(double, set);
        QFETCH(double, read);
        Stage s;
        QVERIFY(s.root);
        Object* c = s.clip(s.root, "c");
        Object* color = s.vm->construct(s.vm->getMember(s.vm->global(), "Color").object(), {Value(c)});
        QVERIFY(color);
        Object* inherited = s.vm->newObject();
        s.vm->setMember(inherited, "ab", 50);
        Object* t = s.vm->newObject();
        t->proto = inherited;
        s.vm->setMember(t, field.toStdString(), set);
        s.call(color, "setTransform", {Value(t)});
        Object* back = s.call(color, "getTransform").object();
        QVERIFY(back);
        QCOMPARE(s.number(back, field.toUtf8().constData()), read);
        QCOMPARE(s.number(back, "ab"), 0.0);
    }

    // setTimeout calls once when its time has come, with its arguments;
    // clearTimeout stops one that has not run; setInterval keeps going.
    void timeoutsRunOnce() {
        Stage s;
        QVERIFY(s.root);
        std::vector<double> calls;
        Object* fn = s.vm->newFunction([&calls](Vm& vm, Object*, std::vector<Value>& a) -> Value {
            calls.push_back(a.empty() ? -1 : vm.toNumber(a[0]));
            return {};
        });
        Object* g = s.vm->global();
        s.call(g, "setTimeout", {Value(fn), 100, 1});
        const Value cleared = s.call(g, "setTimeout", {Value(fn), 50, 2});
        const Value repeating = s.call(g, "setInterval", {Value(fn), 100, 3});
        s.call(g, "clearTimeout", {cleared});
        s.vm->advanceTimers(99);
        QVERIFY(calls.empty());
        s.vm->advanceTimers(1);
        QCOMPARE(calls, (std::vector<double>{1, 3}));
        s.vm->advanceTimers(100);
        QCOMPARE(calls, (std::vector<double>{1, 3, 3}));
        s.call(g, "clearInterval", {repeating});
        s.vm->advanceTimers(500);
        QCOMPARE(calls.size(), size_t(3));
    }

    // Scripts load only files in the movie's own folder.
    void loaderRefusesOutsideTheFolder_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("loads");
        QTest::newRow("next to the movie") << "pic.png" << true;
        QTest::newRow("in a subfolder, with a query") << "sub/pic.png?v=2" << true;
        QTest::newRow("web") << "http://example.org/pic.png" << false;
        QTest::newRow("secure web") << "https://example.org/pic.png" << false;
        QTest::newRow("ftp") << "ftp://example.org/pic.png" << false;
        QTest::newRow("file scheme") << "file:///etc/hosts" << false;
        QTest::newRow("absolute") << "/etc/hosts" << false;
        QTest::newRow("drive") << "C:\\pic.png" << false;
        QTest::newRow("parent") << "../pic.png" << false;
        QTest::newRow("parent inside") << "sub/../../pic.png" << false;
        QTest::newRow("backslash parent") << "sub\\..\\..\\pic.png" << false;
        QTest::newRow("link out of the folder") << "out.png" << false;
        QTest::newRow("missing") << "none.png" << false;
    }
    void loaderRefusesOutsideTheFolder() {
        QFETCH(QString, url);
        QFETCH(bool, loads);
        QTemporaryDir outside, dir;
        QVERIFY(dir.isValid() && outside.isValid());
        QDir(dir.path()).mkdir("sub");
        for (const QString& name : {dir.filePath("pic.png"), dir.filePath("sub/pic.png"), outside.filePath("pic.png")}) {
            QFile f(name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
        QFile::link(outside.filePath("pic.png"), dir.filePath("out.png"));
        std::string why;
        const auto path = swf::avm1::localFile(dir.path().toStdString(), url.toStdString(), &why);
        QCOMPARE(path.has_value(), loads);
        if (!loads) QVERIFY(!why.empty());
        // Without a folder nothing loads.
        QVERIFY(!swf::avm1::localFile("", url.toStdString(), &why));
    }

    // A refused load says so on the log and starts nothing.
    void refusedLoadIsLogged() {
        Stage s;
        QVERIFY(s.root);
        std::vector<std::string> log;
        s.vm->onLog = [&](const std::string& line) { log.push_back(line); };
        Object* c = s.clip(s.root, "c");
        s.call(c, "loadMovie", {"http://example.org/a.png"});
        QCOMPARE(log.size(), size_t(1));
        QVERIFY(log[0].rfind("refused loadMovie(\"http://example.org/a.png\")", 0) == 0);
    }
};

QTEST_MAIN(TestAvm1Display)
#include "TestAvm1Display.moc"
