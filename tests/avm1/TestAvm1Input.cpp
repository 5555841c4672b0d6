// Keyboard and pointer for scripts: Key state after key events, the order
// in which clip events and listeners hear them, _xmouse in a clip's own
// coordinates, and a replay of scripted input frame by frame.
#include "ActionWriter.h"
#include "SwfWriter.h"

#include "swf/avm1/Runner.h"
#include "swf/avm1/Trace.h"
#include "swf/player/Movie.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using avm1test::Op;

namespace {

using avm1test::Actions;

// trace(a + b + ...) of pushes.
template <typename... F>
Actions& traceJoined(Actions& a, F&&... parts) {
    bool first = true;
    auto one = [&](auto&& part) {
        part(a);
        if (!first) a.op(Op::Add2);
        first = false;
    };
    (one(parts), ...);
    return a.trace();
}
auto text(const std::string& s) {
    return [s](Actions& a) { a.str(s); };
}
// Obj.method(args...) with its result on the stack.
auto callOn(const std::string& object, const std::string& method, std::vector<double> args = {}) {
    return [=](Actions& a) {
        for (auto it = args.rbegin(); it != args.rend(); ++it)
            a.num(*it);
        a.num(static_cast<double>(args.size())).getVariable(object).callMethod(method);
    };
}
auto member(const std::string& object, const std::string& name) {
    return [=](Actions& a) { a.getVariable(object).str(name).op(Op::GetMember); };
}
// name = new Object()
Actions& newObject(Actions& a, const std::string& name) {
    return a.str(name).num(0).str("Object").op(Op::NewObject).op(Op::SetVariable);
}
// object.method = function () { body }
Actions& handler(Actions& a, const std::string& object, const std::string& method, const Actions& body) {
    return a.getVariable(object).setMember(method, [&](Actions& x) { x.function({}, body); });
}
// Broadcaster.addListener(listener), result dropped.
Actions& listen(Actions& a, const std::string& broadcaster, const std::string& listener) {
    return a.getVariable(listener).num(1).getVariable(broadcaster).callMethod("addListener").op(Op::Pop);
}

// A clip "kid" at (10, 0) px whose clip events (Flash's event bits) run the
// given actions.
std::vector<uint8_t> placeKid(const std::vector<std::pair<uint32_t, Actions>>& events) {
    swftest::BitWriter w;
    w.u8(0xA6); // clip actions, name, matrix, character
    w.u16(1);
    w.u16(1);
    w.matrix(1, 0, 0, 1, 200, 0);
    w.string("kid");
    w.u16(0);
    uint32_t all = 0;
    for (const auto& e : events)
        all |= e.first;
    w.u32(all);
    for (const auto& [bits, actions] : events) {
        std::vector<uint8_t> bytes = actions.bytes;
        bytes.push_back(0);
        w.u32(bits);
        w.u32(static_cast<uint32_t>(bytes.size()));
        w.append(bytes);
    }
    w.u32(0);
    return swftest::tag(26, w.bytes);
}

std::vector<uint8_t> movieWith(const std::vector<uint8_t>& kid, const std::vector<Actions>& frames) {
    std::vector<std::vector<uint8_t>> tags{swftest::defineSprite(1, 1, {swftest::showFrame()}), kid};
    for (const Actions& f : frames) {
        tags.push_back(f.doAction());
        tags.push_back(swftest::showFrame());
    }
    return swftest::movie(tags, static_cast<uint16_t>(frames.size()));
}

} // namespace

class TestAvm1Input : public QObject {
    Q_OBJECT

private slots:
    // A key event reaches every clip's keyDown/keyUp first, then the Key
    // listeners; Key.isDown, getCode and getAscii tell of the last key.
    void keys() {
        Actions down, up, setup, onDown, onUp;
        traceJoined(down, text("clip down "), callOn("Key", "getCode"));
        traceJoined(up, text("clip up "), callOn("Key", "isDown", {37}));
        traceJoined(onDown, text("listener down "), callOn("Key", "isDown", {37}), text(" "),
                    callOn("Key", "getAscii"));
        traceJoined(onUp, text("listener up "), callOn("Key", "isDown", {37}), text(" "), member("Key", "LEFT"));
        newObject(setup, "l");
        handler(setup, "l", "onKeyDown", onDown);
        handler(setup, "l", "onKeyUp", onUp);
        listen(setup, "Key", "l");
        swf::Movie movie;
        swf::avm1::Runner runner;
        runner.attach(movie);
        std::vector<std::string> trace;
        runner.onTrace = [&](const std::string& s) { trace.push_back(s); };
        QVERIFY(movie.load(movieWith(placeKid({{0x40, down}, {0x80, up}}), {setup})));
        runner.key(true, 37, 0);
        runner.key(false, 37, 0);
        const std::vector<std::string> want{"clip down 37", "listener down true 0", "clip up false",
                                            "listener up false 37"};
        QCOMPARE(trace, want);
    }

    // Mouse listeners hear an event in the order they were added (adding
    // one again moves it last), after the clips' own mouse events; one
    // removed hears no more. _xmouse is in each clip's own coordinates.
    void mouseListenersAndPosition() {
        Actions clipDown, setup, onA, onB;
        traceJoined(clipDown, text("clip "), member("this", "_xmouse"), text(" "), member("this", "_ymouse"),
                    text(" "), member("_root", "_xmouse"));
        onA.str("a").trace();
        onB.str("b").trace();
        newObject(setup, "a");
        newObject(setup, "b");
        handler(setup, "a", "onMouseDown", onA);
        handler(setup, "b", "onMouseDown", onB);
        listen(setup, "Mouse", "a");
        listen(setup, "Mouse", "b");
        listen(setup, "Mouse", "a");
        swf::Movie movie;
        swf::avm1::Runner runner;
        runner.attach(movie);
        std::vector<std::string> trace;
        runner.onTrace = [&](const std::string& s) { trace.push_back(s); };
        QVERIFY(movie.load(movieWith(placeKid({{0x10, clipDown}}), {setup})));
        runner.mouse(swf::avm1::Runner::Mouse::Down, 30, 40);
        Actions remove;
        remove.getVariable("b").num(1).getVariable("Mouse").callMethod("removeListener").trace();
        remove.getVariable("b").num(1).getVariable("Mouse").callMethod("removeListener").trace();
        QVERIFY(runner.vm()->runScript(*movie.root(), remove.bytes));
        runner.mouse(swf::avm1::Runner::Mouse::Down, 12.5, 0);
        const std::vector<std::string> want{"clip 20 40 30", "b", "a", "true", "false", "clip 2.5 0 12.5", "a"};
        QCOMPARE(trace, want);
    }

    // A list of input events is handed to the movie a group per frame:
    // the events up to each Wait after a frame is shown. Events the
    // player has no use for are passed over; keys come by code or name.
    void scriptedInputReplay() {
        Actions f1, f2, f3, onMove, onDown, onUp, onKey, onKeyUp;
        f1.str("f1").trace();
        f2.str("f2").trace();
        f3.str("f3").trace().op(Op::Stop);
        traceJoined(onMove, text("move "), member("_root", "_xmouse"), text(" "), member("_root", "_ymouse"));
        onDown.str("down").trace();
        onUp.str("up").trace();
        traceJoined(onKey, text("key "), callOn("Key", "getCode"), text(" "), callOn("Key", "getAscii"));
        traceJoined(onKeyUp, text("key up "), callOn("Key", "getCode"));
        newObject(f1, "l");
        handler(f1, "l", "onMouseMove", onMove);
        handler(f1, "l", "onMouseDown", onDown);
        handler(f1, "l", "onMouseUp", onUp);
        handler(f1, "l", "onKeyDown", onKey);
        handler(f1, "l", "onKeyUp", onKeyUp);
        listen(f1, "Mouse", "l");
        listen(f1, "Key", "l");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile swf(dir.filePath("test.swf"));
        QVERIFY(swf.open(QIODevice::WriteOnly));
        const auto bytes = movieWith(placeKid({}), {f1, f2, f3});
        swf.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        swf.close();
        QFile input(dir.filePath("input.json"));
        QVERIFY(input.open(QIODevice::WriteOnly));
        input.write(R"([{"type":"MouseMove","pos":[5,6]},{"type":"MouseDown","pos":[5,6],"btn":"Left"},
            {"type":"MouseDown","pos":[5,6],"btn":"Right"},{"type":"Wait"},
            {"type":"KeyDown","key_code":65},{"type":"TextInput","codepoint":"a"},{"type":"KeyUp","key":"Left"},
            {"type":"Wait"},{"type":"MouseUp","pos":[7,8],"btn":"Left"}])");
        input.close();
        std::vector<std::string> lines;
        std::string error;
        QVERIFY2(swf::avm1::traceMovie(swf.fileName().toStdString(), 3, lines, &error, {},
                                       input.fileName().toStdString()),
                 error.c_str());
        const std::vector<std::string> want{"f1", "move 5 6", "down", "f2", "key 65 97", "key up 37", "f3", "up"};
        QCOMPARE(lines, want);
    }

    // A dragged clip keeps where the pointer took it, or centres on it,
    // stays inside its rectangle, and stays put once dropped.
    void drag_data() {
        QTest::addColumn<bool>("lockCenter");
        QTest::addColumn<bool>("bounded");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::newRow("taken where it was") << false << false << 40.0 << 25.0;
        QTest::newRow("centred") << true << false << 50.0 << 30.0;
        QTest::newRow("within bounds") << true << true << 45.0 << 20.0;
    }
    void drag() {
        QFETCH(bool, lockCenter);
        QFETCH(bool, bounded);
        QFETCH(double, x);
        QFETCH(double, y);
        Actions start, stop;
        if (bounded) start.num(20).num(45).num(0).num(0);
        start.boolean(lockCenter).num(bounded ? 5 : 1).str("kid").op(Op::GetVariable).callMethod("startDrag").op(Op::Pop);
        stop.num(0).str("kid").op(Op::GetVariable).callMethod("stopDrag").op(Op::Pop);
        traceJoined(stop, member("kid", "_x"), text(" "), member("kid", "_y"));
        swf::Movie movie;
        swf::avm1::Runner runner;
        runner.attach(movie);
        std::vector<std::string> trace;
        runner.onTrace = [&](const std::string& s) { trace.push_back(s); };
        QVERIFY(movie.load(movieWith(placeKid({}), {Actions{}})));
        // The kid stands at (10, 0); the pointer takes it at (20, 5).
        runner.mouse(swf::avm1::Runner::Mouse::Move, 20, 5);
        QVERIFY(runner.vm()->runScript(*movie.root(), start.bytes));
        runner.mouse(swf::avm1::Runner::Mouse::Move, 50, 30);
        QVERIFY(runner.vm()->runScript(*movie.root(), stop.bytes));
        runner.mouse(swf::avm1::Runner::Mouse::Move, 70, 70);
        stop.bytes.clear();
        traceJoined(stop, member("kid", "_x"), text(" "), member("kid", "_y"));
        QVERIFY(runner.vm()->runScript(*movie.root(), stop.bytes));
        const std::string at = QString("%1 %2").arg(x).arg(y).toStdString();
        const std::vector<std::string> want{at, at};
        QCOMPARE(trace, want);
    }

    // _droptarget names the innermost clip under the pointer, the dragged
    // one aside, in slash syntax; nothing there gives an empty string.
    void dropTarget() {
        swftest::ShapeWriter square;
        const int fill = square.addFill(0, 0, 255);
        square.change(-1, fill, -1, true, 0, 0);
        square.lineTo(800, 0);
        square.lineTo(0, 800);
        square.lineTo(-800, 0);
        square.lineTo(0, -800);
        swftest::BitWriter pad;
        pad.u8(0x22);
        pad.u16(2);
        pad.u16(3);
        pad.string("pad");
        std::vector<std::vector<uint8_t>> tags{square.define(4, 0, 800, 0, 800),
                                               swftest::defineSprite(3, 1, {swftest::placeObject2(1, 4, false), swftest::showFrame()}),
                                               swftest::defineSprite(1, 1, {swftest::showFrame()}), placeKid({}),
                                               swftest::tag(26, pad.bytes), swftest::showFrame()};
        swf::Movie movie;
        swf::avm1::Runner runner;
        runner.attach(movie);
        std::vector<std::string> trace;
        runner.onTrace = [&](const std::string& s) { trace.push_back(s); };
        QVERIFY(movie.load(swftest::movie(tags, 1)));
        Actions drag, drop;
        drag.boolean(true).num(1).str("kid").op(Op::GetVariable).callMethod("startDrag").op(Op::Pop);
        drop.num(0).str("kid").op(Op::GetVariable).callMethod("stopDrag").op(Op::Pop);
        traceJoined(drop, text("["), member("kid", "_droptarget"), text("]"));
        QVERIFY(runner.vm()->runScript(*movie.root(), drag.bytes));
        runner.mouse(swf::avm1::Runner::Mouse::Move, 30, 30);
        QVERIFY(runner.vm()->runScript(*movie.root(), drop.bytes));
        runner.mouse(swf::avm1::Runner::Mouse::Move, 70, 70);
        QVERIFY(runner.vm()->runScript(*movie.root(), drop.bytes));
        const std::vector<std::string> want{"[/pad]", "[]"};
        QCOMPARE(trace, want);
    }

    void unreadableInput_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not JSON") << QByteArray("MouseMove 5 6");
        QTest::newRow("not a list") << QByteArray(R"({"type":"Wait"})");
    }
    void unreadableInput() {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        QFile f(dir.filePath("input.json"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        std::vector<swf::avm1::InputEvent> events;
        std::string error;
        QVERIFY(!swf::avm1::readInput(f.fileName().toStdString(), events, &error));
        QVERIFY(!error.empty());
        QVERIFY(!swf::avm1::readInput(dir.filePath("missing.json").toStdString(), events, &error));
    }
};

QTEST_GUILESS_MAIN(TestAvm1Input)
#include "TestAvm1Input.moc"

