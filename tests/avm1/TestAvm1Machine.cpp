// The ActionScript machine where faults hide: conversions and equality by
// movie version, the order of frame scripts against the display list, go-to
// from a script, runaway scripts and the calls a children's player refuses.
#include "ActionWriter.h"
#include "SwfWriter.h"

#include "swf/avm1/Runner.h"
#include "swf/avm1/Vm.h"
#include "swf/player/Movie.h"
#include "swf/player/SpriteInstance.h"

#include <QTest>

#include <cmath>
#include <limits>

using avm1test::Op;

using swf::avm1::Null;
using swf::avm1::Undefined;
using swf::avm1::Value;
using swf::avm1::Vm;

Q_DECLARE_METATYPE(Value)

namespace {

struct Played {
    std::vector<std::string> trace;
    std::vector<std::string> log;
    int currentFrame = -1;
    bool playing = false;
};

// Plays a movie of the given frames (each a list of tags before its
// ShowFrame) for `frames` frames with the action runner attached.
Played play(const std::vector<std::vector<std::vector<uint8_t>>>& frameTags, int frames, int version = 8,
            uint64_t budget = Vm::kDefaultBudget) {
    std::vector<std::vector<uint8_t>> tags;
    for (const auto& frame : frameTags) {
        tags.insert(tags.end(), frame.begin(), frame.end());
        tags.push_back(swftest::showFrame());
    }
    const auto bytes = swftest::movie(tags, static_cast<uint16_t>(frameTags.size()), 100, 100, 24 << 8,
                                      swftest::Packing::Plain, version);
    Played out;
    swf::Movie movie;
    swf::avm1::Runner runner;
    runner.attach(movie);
    runner.setBudget(budget);
    runner.onTrace = [&](const std::string& s) { out.trace.push_back(s); };
    runner.onLog = [&](const std::string& s) { out.log.push_back(s); };
    if (!movie.load(bytes)) return out;
    for (int i = 1; i < frames; ++i)
        movie.advance();
    out.currentFrame = movie.currentFrame();
    out.playing = movie.isPlaying();
    return out;
}

std::vector<uint8_t> placeNamed(uint16_t depth, uint16_t id, const std::string& name) {
    swftest::BitWriter w;
    w.u8(0x22); // has name, has character
    w.u16(depth);
    w.u16(id);
    w.string(name);
    return swftest::tag(26, w.bytes);
}

} // namespace

class TestAvm1Machine : public QObject {
    Q_OBJECT

private slots:
    void conversions_data() {
        QTest::addColumn<int>("version");
        QTest::addColumn<Value>("value");
        QTest::addColumn<QString>("asString");
        QTest::addColumn<double>("asNumber");
        QTest::addColumn<bool>("asBoolean");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("undefined v6") << 6 << Value(Undefined{}) << "" << 0.0 << false;
        QTest::newRow("undefined v7") << 7 << Value(Undefined{}) << "undefined" << nan << false;
        QTest::newRow("null v6") << 6 << Value(Null{}) << "null" << 0.0 << false;
        QTest::newRow("null v7") << 7 << Value(Null{}) << "null" << nan << false;
        QTest::newRow("text v6 is false") << 6 << Value("abc") << "abc" << nan << false;
        QTest::newRow("text v7 is true") << 7 << Value("abc") << "abc" << nan << true;
        QTest::newRow("numeric text v6") << 6 << Value(" 12 ") << " 12 " << 12.0 << true;
        QTest::newRow("empty text v5") << 5 << Value("") << "" << nan << false;
        QTest::newRow("empty text v4") << 4 << Value("") << "" << 0.0 << false;
        QTest::newRow("hex text") << 7 << Value("0x1F") << "0x1F" << 31.0 << true;
        QTest::newRow("true") << 6 << Value(true) << "true" << 1.0 << true;
        QTest::newRow("fraction") << 7 << Value(0.1) << "0.1" << 0.1 << true;
        QTest::newRow("negative") << 7 << Value(-2.5) << "-2.5" << -2.5 << true;
        QTest::newRow("large") << 7 << Value(1e21) << "1e+21" << 1e21 << true;
        QTest::newRow("15 digits") << 7 << Value(123456789012345.0) << "123456789012345" << 123456789012345.0 << true;
        QTest::newRow("small") << 7 << Value(1.5e-7) << "1.5e-7" << 1.5e-7 << true;
        QTest::newRow("thirds") << 7 << Value(1.0 / 3) << "0.333333333333333" << 1.0 / 3 << true;
        QTest::newRow("NaN") << 7 << Value(nan) << "NaN" << nan << false;
        QTest::newRow("infinity") << 7 << Value(-double(INFINITY)) << "-Infinity" << -double(INFINITY) << true;
    }
    void conversions() {
        QFETCH(int, version);
        QFETCH(Value, value);
        QFETCH(QString, asString);
        QFETCH(double, asNumber);
        QFETCH(bool, asBoolean);
        Vm vm(version);
        QCOMPARE(QString::fromStdString(vm.toString(value)), asString);
        const double n = vm.toNumber(value);
        if (std::isnan(asNumber))
            QVERIFY2(std::isnan(n), qPrintable(QString::number(n)));
        else
            QCOMPARE(n, asNumber);
        QCOMPARE(vm.toBoolean(value), asBoolean);
    }

    void equality_data() {
        QTest::addColumn<Value>("a");
        QTest::addColumn<Value>("b");
        QTest::addColumn<bool>("equal");
        QTest::addColumn<bool>("strict");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("null, undefined") << Value(Null{}) << Value(Undefined{}) << true << false;
        QTest::newRow("undefined, 0") << Value(Undefined{}) << Value(0) << false << false;
        QTest::newRow("'1', 1") << Value("1") << Value(1) << true << false;
        QTest::newRow("true, 1") << Value(true) << Value(1) << true << false;
        QTest::newRow("true, '1'") << Value(true) << Value("1") << true << false;
        QTest::newRow("NaN, NaN") << Value(nan) << Value(nan) << false << false;
        QTest::newRow("'a', 'a'") << Value("a") << Value("a") << true << true;
        QTest::newRow("'', 0") << Value("") << Value(0) << false << false;
        QTest::newRow("'abc', 'ABC'") << Value("abc") << Value("ABC") << false << false;
    }
    void equality() {
        QFETCH(Value, a);
        QFETCH(Value, b);
        QFETCH(bool, equal);
        QFETCH(bool, strict);
        Vm vm(7);
        QCOMPARE(vm.abstractEquals(a, b), equal);
        QCOMPARE(vm.abstractEquals(b, a), equal);
        QCOMPARE(Vm::strictEquals(a, b), strict);
    }

    // An array is equal only to itself; against a primitive it converts
    // through valueOf alone, which gives the array back, so it equals no
    // text (Flash calls no toString for ==).
    void objectEquality() {
        Vm vm(7);
        Value a = vm.newArray({Value(1), Value(2)});
        Value b = vm.newArray({Value(1), Value(2)});
        QVERIFY(vm.abstractEquals(a, a));
        QVERIFY(!vm.abstractEquals(a, b));
        QVERIFY(!vm.abstractEquals(a, Value("1,2")));
        QVERIFY(!Vm::strictEquals(a, Value("1,2")));
    }

    // Flash 4's Equals and Less push 1 and 0; later versions push booleans.
    void flash4ComparisonsPushNumbers_data() {
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("printed");
        QTest::newRow("v4") << 4 << "1";
        QTest::newRow("v5") << 5 << "true";
    }
    void flash4ComparisonsPushNumbers() {
        QFETCH(int, version);
        QFETCH(QString, printed);
        avm1test::Actions a;
        a.num(2).num(2).op(Op::Equals).trace();
        const Played p = play({{a.doAction()}}, 1, version);
        QCOMPARE(p.trace.size(), size_t(1));
        QCOMPARE(QString::fromStdString(p.trace[0]), printed);
    }

    // A frame's script sees the clips its own frame places, and a clip
    // placed there runs its first frame after the parent's script.
    void frameScriptRunsAfterDisplayList() {
        avm1test::Actions root;
        root.str("root").trace().getVariable("kid").op(Op::TypeOf).trace();
        avm1test::Actions kid;
        kid.str("kid").trace();
        std::vector<std::vector<uint8_t>> kidTags{kid.doAction(), swftest::showFrame()};
        const auto sprite = swftest::defineSprite(1, 1, kidTags);
        const Played p = play({{sprite, placeNamed(1, 1, "kid"), root.doAction()}}, 1);
        const std::vector<std::string> want{"root", "movieclip", "kid"};
        QCOMPARE(p.trace, want);
    }

    // The scripts of one frame share the operand stack and the constant
    // pool: a block without a pool reads the last one set, and what a block
    // leaves on the stack the next one finds. A new frame starts with an
    // empty stack.
    void framesShareStackAndPool() {
        auto pool = [](const std::vector<std::string>& names) {
            std::vector<uint8_t> body{static_cast<uint8_t>(names.size()), 0};
            for (const std::string& n : names) {
                body.insert(body.end(), n.begin(), n.end());
                body.push_back(0);
            }
            return body;
        };
        avm1test::Actions first, second, leaves, next;
        first.op(Op::ConstantPool, pool({"a"})).op(Op::Push, {8, 0}).op(Op::ConstantPool, pool({"b"}));
        second.op(Op::Push, {8, 0}).op(Op::Add2).trace();
        leaves.str("left over");
        next.trace();
        const Played p = play({{first.doAction(), second.doAction(), leaves.doAction()}, {next.doAction()}}, 2);
        const std::vector<std::string> want{"ab", "undefined"};
        QCOMPARE(p.trace, want);
    }

    // Flash Player boxes numbers and takes a box as equal to itself: a NaN
    // equals its own copies (the global NaN and Number.NaN are one) and no
    // NaN computed anew.
    void nanEqualsOnlyItsCopies() {
        avm1test::Actions a;
        a.str("x").num(0).num(0).op(Op::Divide).op(Op::SetVariable);
        a.str("y").getVariable("x").op(Op::SetVariable);
        a.getVariable("x").getVariable("y").op(Op::Equals2).trace();
        a.getVariable("x").getVariable("y").op(Op::StrictEquals).trace();
        a.getVariable("x").num(0).num(0).op(Op::Divide).op(Op::Equals2).trace();
        a.getVariable("NaN").getVariable("NaN").op(Op::Equals2).trace();
        a.getVariable("Number").str("NaN").op(Op::GetMember).getVariable("NaN").op(Op::Equals2).trace();
        a.getVariable("x").getVariable("NaN").op(Op::Equals2).trace();
        const Played p = play({{a.doAction()}}, 1);
        const std::vector<std::string> want{"true", "true", "false", "true", "true", "false"};
        QCOMPARE(p.trace, want);
    }

    // A DoInitAction inside a sprite's definition runs when a clip of that
    // sprite is first placed, before the frame's scripts; an init action
    // runs once for its sprite, whichever definition holds it.
    void initActionsOfSpriteDefinitions() {
        auto init = [](uint16_t sprite, const std::string& text) {
            avm1test::Actions a;
            a.str(text).trace();
            swftest::BitWriter w;
            w.u16(sprite);
            w.append(a.bytes);
            w.u8(0);
            return swftest::tag(59, w.bytes, true);
        };
        const auto target = swftest::defineSprite(1, 1, {swftest::showFrame()});
        const auto never = swftest::defineSprite(3, 1, {init(1, "from 3"), swftest::showFrame()});
        const auto placed = swftest::defineSprite(2, 1, {init(1, "from 2"), swftest::showFrame()});
        avm1test::Actions frame;
        frame.str("frame").trace();
        const Played p = play(
            {{target, never, placed, placeNamed(1, 2, "a"), placeNamed(2, 3, "b"), frame.doAction()}}, 1);
        const std::vector<std::string> want{"from 2", "frame"};
        QCOMPARE(p.trace, want);
    }

    // gotoAndStop from a script moves the timeline at once: the frame
    // counters read the new frame and the timeline stays stopped; the
    // script of the frame reached runs after the current one, as in Flash
    // Player.
    void gotoAndStopThenCurrentFrame() {
        avm1test::Actions first;
        first.num(3).num(1).str("_root").op(Op::GetVariable).callMethod("gotoAndStop").op(Op::Pop);
        first.str("_root").op(Op::GetVariable).str("_currentframe").op(Op::GetMember).trace();
        avm1test::Actions third;
        third.str("third").trace();
        const Played p = play({{first.doAction()}, {}, {third.doAction()}, {}}, 3);
        const std::vector<std::string> want{"3", "third"};
        QCOMPARE(p.trace, want);
        QCOMPARE(p.currentFrame, 2);
        QVERIFY(!p.playing);
    }

    // A script that never ends is stopped; the next frame's script runs.
    void runawayLoopStoppedByBudget() {
        avm1test::Actions endless;
        endless.str("start").trace().jump(-5);
        avm1test::Actions next;
        next.str("next frame").trace();
        const Played p = play({{endless.doAction()}, {next.doAction()}}, 2, 8, 100000);
        const std::vector<std::string> want{"start", "next frame"};
        QCOMPARE(p.trace, want);
        QVERIFY(!p.log.empty());
        QVERIFY(QString::fromStdString(p.log[0]).contains("ran too long"));
    }

    // Endless recursion ends at the depth limit, not in a crash.
    void recursionLimited() {
        avm1test::Actions body;
        body.num(0).str("f").op(Op::CallFunction).op(Op::Pop);
        std::vector<uint8_t> def{'f', 0, 0, 0};
        def.push_back(static_cast<uint8_t>(body.bytes.size()));
        def.push_back(0);
        avm1test::Actions a;
        a.op(Op::DefineFunction, def);
        a.bytes.insert(a.bytes.end(), body.bytes.begin(), body.bytes.end());
        a.num(0).str("f").op(Op::CallFunction).op(Op::Pop).str("after").trace();
        avm1test::Actions next;
        next.str("next frame").trace();
        const Played p = play({{a.doAction()}, {next.doAction()}}, 2);
        const std::vector<std::string> want{"next frame"};
        QCOMPARE(p.trace, want);
        QVERIFY(!p.log.empty());
        QVERIFY(QString::fromStdString(p.log[0]).contains("too deep"));
    }

    // No web page, no download, no program: each refusal is logged.
    void refusedCalls_data() {
        QTest::addColumn<QByteArray>("actions");
        QTest::addColumn<QString>("logged");
        avm1test::Actions url;
        url.getUrl("http://example.com/", "_blank");
        QTest::newRow("getURL") << QByteArray(reinterpret_cast<const char*>(url.bytes.data()), url.bytes.size())
                                << "refused getURL(\"http://example.com/\")";
        avm1test::Actions vars;
        vars.str("http://example.com/v.txt").str("").op(Op::GetURL2, {0x80});
        QTest::newRow("loadVariables") << QByteArray(reinterpret_cast<const char*>(vars.bytes.data()), vars.bytes.size())
                                       << "refused loadVariables(\"http://example.com/v.txt\")";
        avm1test::Actions movie;
        movie.str("http://example.com/m.swf").str("_root").op(Op::GetURL2, {0x40});
        QTest::newRow("loadMovie") << QByteArray(reinterpret_cast<const char*>(movie.bytes.data()), movie.bytes.size())
                                   << "refused loadMovie(\"http://example.com/m.swf\")";
        avm1test::Actions level;
        level.str("http://example.com/m.swf").str("_level1").op(Op::GetURL2, {0x40});
        QTest::newRow("loadMovieNum") << QByteArray(reinterpret_cast<const char*>(level.bytes.data()), level.bytes.size())
                                      << "refused loadMovieNum(\"http://example.com/m.swf\")";
        avm1test::Actions exec;
        exec.getUrl("FSCommand:exec", "calc.exe");
        QTest::newRow("fscommand exec") << QByteArray(reinterpret_cast<const char*>(exec.bytes.data()), exec.bytes.size())
                                        << "refused fscommand(\"exec\", \"calc.exe\")";
        // The prefix and the command are taken in any letter case.
        avm1test::Actions shouted;
        shouted.getUrl("fscommand:EXEC", "calc.exe");
        QTest::newRow("fscommand exec in capitals")
            << QByteArray(reinterpret_cast<const char*>(shouted.bytes.data()), shouted.bytes.size())
            << "refused fscommand(\"exec\", \"calc.exe\")";
    }
    void refusedCalls() {
        QFETCH(QByteArray, actions);
        QFETCH(QString, logged);
        avm1test::Actions a;
        a.bytes.assign(actions.begin(), actions.end());
        a.str("still running").trace();
        const Played p = play({{a.doAction()}}, 1);
        QCOMPARE(p.log.size(), size_t(1));
        QVERIFY2(QString::fromStdString(p.log[0]).startsWith(logged), p.log[0].c_str());
        const std::vector<std::string> want{"still running"};
        QCOMPARE(p.trace, want);
    }

    // Names are case-insensitive before Flash 7 and exact from then on.
    void nameCaseByVersion_data() {
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("printed");
        QTest::newRow("v6") << 6 << "5";
        QTest::newRow("v7") << 7 << "undefined";
    }
    void nameCaseByVersion() {
        QFETCH(int, version);
        QFETCH(QString, printed);
        avm1test::Actions a;
        a.setVariable("Score", 5).getVariable("score").op(Op::ToString).trace();
        const Played p = play({{a.doAction()}}, 1, version);
        QCOMPARE(p.trace.size(), size_t(1));
        QCOMPARE(QString::fromStdString(p.trace[0]), version >= 7 ? printed : QString("5"));
    }

    // A button's actions run on the pointer event, not at the next tick:
    // the timeline has moved and the reached frame's script has run when
    // the call returns.
    void buttonActionsRunAtOnce() {
        avm1test::Actions stop;
        stop.op(Op::Stop);
        avm1test::Actions third;
        third.str("third").trace();
        std::vector<std::vector<uint8_t>> tags{stop.doAction(), swftest::showFrame(), swftest::showFrame(),
                                               third.doAction(), swftest::showFrame()};
        const auto bytes = swftest::movie(tags, 3);
        swf::Movie movie;
        swf::avm1::Runner runner;
        runner.attach(movie);
        std::vector<std::string> trace;
        runner.onTrace = [&](const std::string& s) { trace.push_back(s); };
        QVERIFY(movie.load(bytes));
        avm1test::Actions press;
        press.num(3).op(Op::GotoFrame2, {0}); // gotoAndStop(3)
        press.bytes.push_back(0);
        swf::DisplayObject button;
        runner.runButtonActions(*movie.root(), button, press.bytes);
        QCOMPARE(movie.currentFrame(), 2);
        const std::vector<std::string> want{"third"};
        QCOMPARE(trace, want);
    }

    // Flash 5 and older movies hold their text in GBK; later ones in UTF-8.
    // Either way scripts see characters, and trace prints UTF-8.
    void textByVersion_data() {
        QTest::addColumn<int>("version");
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("v5 GBK") << 5 << QByteArray("\xd6\xd0\xce\xc4" "ab");
        QTest::newRow("v6 UTF-8") << 6 << QString::fromUtf8("中文ab").toUtf8();
    }
    void textByVersion() {
        QFETCH(int, version);
        QFETCH(QByteArray, stored);
        avm1test::Actions a;
        a.str(stored.toStdString()).trace();
        a.str(stored.toStdString()).op(Op::MBStringLength).trace(); // MBStringLength
        // MBStringExtract(text, 2, 2)
        a.str(stored.toStdString()).num(2).num(2).op(Op::MBStringExtract).trace();
        if (version >= 6) {
            // text.length and text.substr(1, 2)
            a.str(stored.toStdString()).str("length").op(Op::GetMember).trace();
            a.num(2).num(1).num(2).str(stored.toStdString()).callMethod("substr").trace();
        }
        const Played p = play({{a.doAction()}}, 1, version);
        std::vector<std::string> want{"中文ab", "4", "文a"};
        if (version >= 6) {
            want.push_back("4");
            want.push_back("文a");
        }
        QCOMPARE(p.trace, want);
    }

    // Edit texts bound to variables read them by name or path.
    void variablesForBoundTexts() {
        avm1test::Actions a;
        a.setVariable("score", 7);
        a.str("kid:label").str("hi").op(Op::SetVariable);
        std::vector<std::vector<uint8_t>> kidTags{swftest::showFrame()};
        const auto sprite = swftest::defineSprite(1, 1, kidTags);
        std::vector<std::vector<uint8_t>> tags{sprite, placeNamed(1, 1, "kid"), a.doAction(), swftest::showFrame()};
        swf::Movie movie;
        swf::avm1::Runner runner;
        runner.attach(movie);
        QVERIFY(movie.load(swftest::movie(tags, 1, 100, 100, 24 << 8, swftest::Packing::Plain, 6)));
        swf::SpriteInstance& root = *movie.root();
        swf::SpriteInstance& kid = *root.childAt(1)->sprite;
        QCOMPARE(runner.variableText(root, "score").value_or("?"), std::string("7"));
        QCOMPARE(runner.variableText(kid, "_root.score").value_or("?"), std::string("7"));
        QCOMPARE(runner.variableText(root, "/kid:label").value_or("?"), std::string("hi"));
        QCOMPARE(runner.variableText(kid, "label").value_or("?"), std::string("hi"));
        QVERIFY(!runner.variableText(root, "missing").has_value());
    }

    // Color.setRGB paints a clip in one colour; getRGB reads it back.
    void colorSetRgb() {
        avm1test::Actions a;
        a.str("c").getVariable("kid").num(1).str("Color").op(Op::NewObject).op(Op::SetVariable);
        a.num(0xFF8000).num(1).getVariable("c").callMethod("setRGB").op(Op::Pop);
        a.num(0).getVariable("c").callMethod("getRGB").trace();
        std::vector<std::vector<uint8_t>> kidTags{swftest::showFrame()};
        const auto sprite = swftest::defineSprite(1, 1, kidTags);
        std::vector<std::vector<uint8_t>> tags{sprite, placeNamed(1, 1, "kid"), a.doAction(), swftest::showFrame()};
        swf::Movie movie;
        swf::avm1::Runner runner;
        runner.attach(movie);
        std::vector<std::string> trace;
        runner.onTrace = [&](const std::string& s) { trace.push_back(s); };
        QVERIFY(movie.load(swftest::movie(tags, 1)));
        const swf::ColorTransform& ct = movie.root()->childAt(1)->colorTransform;
        QCOMPARE(ct.mulR, 0.0f);
        QCOMPARE(ct.addR, 255.0f);
        QCOMPARE(ct.addG, 128.0f);
        QCOMPARE(ct.addB, 0.0f);
        QCOMPARE(ct.mulA, 1.0f);
        const std::vector<std::string> want{"16744448"};
        QCOMPARE(trace, want);
    }

    // A clip with a press handler takes the pointer like a button; its
    // handler runs at once. Mouse down reaches every clip's handler.
    void clipPointerEvents() {
        avm1test::Actions pressed;
        pressed.str("pressed").trace().op(Op::End);
        avm1test::Actions down;
        down.str("down").trace().op(Op::End);
        swftest::BitWriter w;
        w.u8(0xA2); // clip actions, name, character
        w.u16(1);
        w.u16(1);
        w.string("kid");
        w.u16(0);
        w.u32(0x400 | 0x10);
        w.u32(0x400);
        w.u32(static_cast<uint32_t>(pressed.bytes.size()));
        w.append(pressed.bytes);
        w.u32(0x10);
        w.u32(static_cast<uint32_t>(down.bytes.size()));
        w.append(down.bytes);
        w.u32(0);
        std::vector<std::vector<uint8_t>> kidTags{swftest::showFrame()};
        const auto sprite = swftest::defineSprite(1, 1, kidTags);
        std::vector<std::vector<uint8_t>> tags{sprite, swftest::tag(26, w.bytes), swftest::showFrame()};
        swf::Movie movie;
        swf::avm1::Runner runner;
        runner.attach(movie);
        std::vector<std::string> trace;
        runner.onTrace = [&](const std::string& s) { trace.push_back(s); };
        QVERIFY(movie.load(swftest::movie(tags, 1)));
        swf::SpriteInstance& kid = *movie.root()->childAt(1)->sprite;
        QVERIFY(runner.clipTakesPointer(kid));
        QVERIFY(!runner.clipTakesPointer(*movie.root()));
        runner.clipPointer(kid, swf::avm1::Runner::ClipPointer::Press);
        runner.clipPointer(kid, swf::avm1::Runner::ClipPointer::Release);
        runner.mouse(swf::avm1::Runner::Mouse::Down);
        const std::vector<std::string> want{"pressed", "down"};
        QCOMPARE(trace, want);
    }

    // New clips hear initialize, all of them, before any hears construct;
    // clips that leave hear unload, children before their parent, before
    // the next frame's script.
    void clipEventOrder() {
        auto events = [](const std::string& who) {
            std::vector<std::pair<uint32_t, avm1test::Actions>> e;
            for (const auto& [bit, what] : std::vector<std::pair<uint32_t, std::string>>{
                     {0x200, "initialize"}, {0x40000, "construct"}, {0x4, "unload"}}) {
                avm1test::Actions a;
                a.str(who + " " + what).trace().op(Op::End);
                e.emplace_back(bit, a);
            }
            return e;
        };
        auto place = [](uint16_t id, const std::string& name, const std::vector<std::pair<uint32_t, avm1test::Actions>>& e) {
            swftest::BitWriter w;
            w.u8(0xA2);
            w.u16(1);
            w.u16(id);
            w.string(name);
            w.u16(0);
            uint32_t all = 0;
            for (const auto& [bit, a] : e)
                all |= bit;
            w.u32(all);
            for (const auto& [bit, a] : e) {
                w.u32(bit);
                w.u32(static_cast<uint32_t>(a.bytes.size()));
                w.append(a.bytes);
            }
            w.u32(0);
            return swftest::tag(26, w.bytes);
        };
        const auto child = swftest::defineSprite(2, 1, {swftest::showFrame()});
        const auto clip = swftest::defineSprite(1, 1, {place(2, "child", events("child")), swftest::showFrame()});
        avm1test::Actions f1, f2;
        f1.str("frame 1").trace();
        f2.str("frame 2").trace().op(Op::Stop);
        const Played p = play({{child, clip, place(1, "clip", events("clip")), f1.doAction()},
                               {swftest::removeObject2(1), f2.doAction()}},
                              2);
        const std::vector<std::string> want{"clip initialize", "child initialize", "clip construct", "child construct",
                                            "frame 1",         "child unload",     "clip unload",    "frame 2"};
        QCOMPARE(p.trace, want);
    }

    // A go-to past the last frame stops there without running its script;
    // labels that differ in case only lead to the earlier frame.
    void gotoEdges_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("frame");
        QTest::addColumn<QStringList>("trace");
        QTest::newRow("past the end") << QString() << 2 << QStringList();
        QTest::newRow("label in another case") << QString("BIG") << 1 << QStringList{"frame 2 ran"};
    }
    void gotoEdges() {
        QFETCH(QString, label);
        QFETCH(int, frame);
        QFETCH(QStringList, trace);
        avm1test::Actions f1, f2, f3;
        if (label.isEmpty()) f1.num(99);
        else f1.str(label.toStdString());
        f1.op(Op::GotoFrame2, {0});
        f2.str("frame 2 ran").trace();
        f3.str("frame 3 ran").trace();
        const auto labelTag = [](const std::string& name) {
            std::vector<uint8_t> b(name.begin(), name.end());
            b.push_back(0);
            return swftest::tag(43, b);
        };
        const Played p = play({{f1.doAction()}, {labelTag("Big"), f2.doAction()}, {labelTag("big"), f3.doAction()}}, 1);
        QCOMPARE(p.currentFrame, frame);
        QStringList got;
        for (const auto& line : p.trace)
            got << QString::fromStdString(line);
        QCOMPARE(got, trace);
    }

    // Scripts that end a clip's life while it runs leave no dangling clip.
    void scriptOutlivesItsClip() {
        avm1test::Actions kid;
        // The kid sends the root back to frame 1, which has no kid.
        kid.num(1).num(1).str("_root").op(Op::GetVariable).callMethod("gotoAndStop").op(Op::Pop);
        kid.str("_currentframe").op(Op::GetVariable).op(Op::ToString).trace();
        std::vector<std::vector<uint8_t>> kidTags{kid.doAction(), swftest::showFrame()};
        const auto sprite = swftest::defineSprite(1, 1, kidTags);
        const Played p = play({{sprite}, {placeNamed(1, 1, "kid")}}, 2);
        QCOMPARE(p.currentFrame, 0);
        QCOMPARE(p.trace.size(), size_t(1));
    }

    // Clips the timeline places without a name are instance1, instance2 ...
    // in the order they are made, and scripts reach them by those names.
    void unnamedPlacementsAreNumbered() {
        const auto sprite = swftest::defineSprite(1, 1, {swftest::showFrame()});
        avm1test::Actions a;
        a.getVariable("instance2").str("_name").op(Op::GetMember).trace();
        a.getVariable("instance1").op(Op::ToString).trace();
        a.getVariable("named").str("_name").op(Op::GetMember).trace();
        const Played p = play({{sprite, swftest::placeObject2(1, 1, false), placeNamed(2, 1, "named"),
                                swftest::placeObject2(3, 1, false), a.doAction()}},
                              1);
        const std::vector<std::string> want{"instance2", "_level0.instance1", "named"};
        QCOMPARE(p.trace, want);
    }

    // unloadMovie, as a method and as the global function, empties a clip
    // and leaves it in its place: its children go, its name stays.
    void unloadMovieEmptiesTheClip() {
        const auto kid = swftest::defineSprite(2, 1, {swftest::showFrame()});
        const auto clip = swftest::defineSprite(1, 1, {placeNamed(1, 2, "kid"), swftest::showFrame()});
        avm1test::Actions a;
        a.num(0).getVariable("a").callMethod("unloadMovie").op(Op::Pop);
        a.getVariable("a").str("kid").op(Op::GetMember).op(Op::TypeOf).trace();
        a.getVariable("a").str("_name").op(Op::GetMember).trace();
        a.str("").str("b").op(Op::GetURL2, {0x40});
        a.getVariable("b").str("kid").op(Op::GetMember).op(Op::TypeOf).trace();
        a.getVariable("b").op(Op::TypeOf).trace();
        const Played p = play({{kid, clip, placeNamed(1, 1, "a"), placeNamed(2, 1, "b"), a.doAction()}}, 1);
        const std::vector<std::string> want{"undefined", "a", "undefined", "movieclip"};
        QCOMPARE(p.trace, want);
        QVERIFY(p.log.empty());
    }

    // A placement tag that finds its depth taken: a new placement does
    // nothing from Flash 6 on (Flash 5 puts the new clip there), and a move
    // naming another character leaves a sprite as it is. Sprite 2 has a
    // child "mark" that sprite 1 lacks.
    void placementAtATakenDepth_data() {
        QTest::addColumn<bool>("move");
        QTest::addColumn<int>("version");
        QTest::addColumn<QStringList>("trace");
        QTest::newRow("new placement, Flash 8") << false << 8 << QStringList{"movieclip", "undefined"};
        QTest::newRow("new placement, Flash 6") << false << 6 << QStringList{"movieclip", "undefined"};
        QTest::newRow("new placement, Flash 5") << false << 5 << QStringList{"undefined", "undefined"};
        QTest::newRow("move naming a sprite") << true << 8 << QStringList{"movieclip", "undefined"};
    }
    void placementAtATakenDepth() {
        QFETCH(bool, move);
        QFETCH(int, version);
        QFETCH(QStringList, trace);
        const auto empty = swftest::defineSprite(3, 1, {swftest::showFrame()});
        const auto first = swftest::defineSprite(1, 1, {swftest::showFrame()});
        const auto second = swftest::defineSprite(2, 1, {placeNamed(1, 3, "mark"), swftest::showFrame()});
        avm1test::Actions a;
        a.getVariable("a").op(Op::TypeOf).trace();
        a.getVariable("a").str("mark").op(Op::GetMember).op(Op::TypeOf).trace();
        a.op(Op::Stop);
        const Played p =
            play({{empty, first, second, placeNamed(1, 1, "a")}, {swftest::placeObject2(1, 2, move), a.doAction()}},
                 2, version);
        QStringList got;
        for (const auto& line : p.trace)
            got << QString::fromStdString(line);
        QCOMPARE(got, trace);
    }

    // removeMovieClip takes away clips at script depths 0 to 1048575 only.
    void removeMovieClipDepths_data() {
        QTest::addColumn<double>("depth");
        QTest::addColumn<QString>("after");
        QTest::newRow("timeline depth") << -16383.0 << "movieclip";
        QTest::newRow("below the timeline's") << -20000.0 << "movieclip";
        QTest::newRow("just below 0") << -1.0 << "movieclip";
        QTest::newRow("0") << 0.0 << "undefined";
        QTest::newRow("highest removable") << 1048575.0 << "undefined";
        QTest::newRow("past the removable") << 1048576.0 << "movieclip";
    }
    void removeMovieClipDepths() {
        QFETCH(double, depth);
        QFETCH(QString, after);
        avm1test::Actions a;
        a.num(depth).str("c").num(2).str("_root").op(Op::GetVariable).callMethod("createEmptyMovieClip").op(Op::Pop);
        a.num(0).getVariable("c").callMethod("removeMovieClip").op(Op::Pop);
        a.getVariable("c").op(Op::TypeOf).trace();
        const Played p = play({{a.doAction()}}, 1);
        QCOMPARE(p.trace, std::vector<std::string>{after.toStdString()});
    }

    // createEmptyMovieClip may go far below the timeline's depths; a copy
    // made by duplicateMovieClip may not go below -16384.
    void scriptedClipDepths_data() {
        QTest::addColumn<bool>("duplicate");
        QTest::addColumn<double>("depth");
        QTest::addColumn<QString>("made");
        QTest::newRow("empty clip at the lowest timeline depth") << false << -16384.0 << "movieclip";
        QTest::newRow("empty clip below the timeline's depths") << false << -20000.0 << "movieclip";
        QTest::newRow("empty clip at the lowest script depth") << false << -2130690044.0 << "movieclip";
        QTest::newRow("empty clip past the lowest") << false << -2130690045.0 << "undefined";
        QTest::newRow("empty clip past the highest") << false << 2130690045.0 << "undefined";
        QTest::newRow("copy at the lowest timeline depth") << true << -16384.0 << "movieclip";
        QTest::newRow("copy below the timeline's depths") << true << -20000.0 << "undefined";
    }
    void scriptedClipDepths() {
        QFETCH(bool, duplicate);
        QFETCH(double, depth);
        QFETCH(QString, made);
        avm1test::Actions a;
        if (duplicate) {
            a.num(1).str("c").num(2).str("_root").op(Op::GetVariable).callMethod("createEmptyMovieClip").op(Op::Pop);
            a.num(depth).str("d").num(2).getVariable("c").callMethod("duplicateMovieClip").op(Op::Pop);
        } else {
            a.num(depth).str("d").num(2).str("_root").op(Op::GetVariable).callMethod("createEmptyMovieClip").op(Op::Pop);
        }
        a.getVariable("d").op(Op::TypeOf).trace();
        const Played p = play({{a.doAction()}}, 1);
        QCOMPARE(p.trace, std::vector<std::string>{made.toStdString()});
    }

    // A removed clip with an onUnload handler stays reachable at depth
    // -32769 - depth until its handler has run after the removing script;
    // handlers run in the order of removal, and then the clips are gone.
    void removedClipsWaitForTheirUnloadHandlers() {
        avm1test::Actions handler;
        handler.num(0).str("this").op(Op::GetVariable).callMethod("getDepth").trace();
        avm1test::Actions a;
        for (const auto& [name, depth] : {std::pair{"c", 5.0}, std::pair{"d", 7.0}}) {
            a.num(depth).str(name).num(2).str("_root").op(Op::GetVariable).callMethod("createEmptyMovieClip");
            a.op(Op::Pop);
            a.getVariable(name).setMember("onUnload", [&](avm1test::Actions& x) { x.function({}, handler); });
        }
        a.num(0).getVariable("c").callMethod("removeMovieClip").op(Op::Pop);
        a.num(0).getVariable("d").callMethod("removeMovieClip").op(Op::Pop);
        a.getVariable("c").op(Op::TypeOf).trace();
        a.num(0).getVariable("c").callMethod("getDepth").trace();
        avm1test::Actions later;
        later.getVariable("c").op(Op::TypeOf).trace();
        const Played p = play({{a.doAction(), later.doAction()}}, 1);
        const std::vector<std::string> want{"movieclip", "-32774", "-32774", "-32776", "undefined"};
        QCOMPARE(p.trace, want);
    }

    // A reference to a clip that left stands for the clip now at the path
    // it had: nothing until a new clip takes that path, then the new one
    // with its own variables.
    void removedClipReferenceFollowsItsPath() {
        avm1test::Actions a;
        auto make = [&](double depth) {
            a.num(depth).str("a").num(2).str("_root").op(Op::GetVariable).callMethod("createEmptyMovieClip").op(Op::Pop);
        };
        make(1);
        a.str("x").getVariable("a").op(Op::SetVariable);
        a.getVariable("x").setMember("v", [](avm1test::Actions& v) { v.str("old"); });
        a.num(0).getVariable("a").callMethod("removeMovieClip").op(Op::Pop);
        a.str("[").getVariable("x").op(Op::Add2).str("]").op(Op::Add2).trace();
        make(2);
        a.getVariable("x").op(Op::ToString).trace();
        a.getVariable("x").str("v").op(Op::GetMember).op(Op::TypeOf).trace();
        const Played p = play({{a.doAction()}}, 1);
        const std::vector<std::string> want{"[]", "_level0.a", "undefined"};
        QCOMPARE(p.trace, want);
    }

    // SetTarget and SetTarget2 make a clip the target; a path that names
    // no clip (a missing name, a plain object) makes the root the target.
    // "where" is "root" on the root and "clip" on the clip a.
    void setTargetTakesClipsOnly_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("asValue"); // SetTarget2 with the variable's value
        QTest::addColumn<QString>("where");
        QTest::newRow("clip by name") << "a" << false << "clip";
        QTest::newRow("clip by slash path") << "/a" << false << "clip";
        QTest::newRow("missing clip") << "nothing" << false << "root";
        QTest::newRow("plain object by name") << "o" << false << "root";
        QTest::newRow("clip value") << "a" << true << "clip";
        QTest::newRow("plain object value") << "o" << true << "root";
    }
    void setTargetTakesClipsOnly() {
        QFETCH(QString, path);
        QFETCH(bool, asValue);
        QFETCH(QString, where);
        avm1test::Actions a;
        a.num(1).str("a").num(2).str("_root").op(Op::GetVariable).callMethod("createEmptyMovieClip").op(Op::Pop);
        a.getVariable("a").setMember("where", [](avm1test::Actions& v) { v.str("clip"); });
        a.str("where").str("root").op(Op::SetVariable);
        a.str("o").num(0).op(Op::InitObject).op(Op::SetVariable);
        a.getVariable("o").setMember("where", [](avm1test::Actions& v) { v.str("object"); });
        const std::string p = path.toStdString();
        if (asValue) {
            a.getVariable(p).op(Op::SetTarget2);
        } else {
            std::vector<uint8_t> name(p.begin(), p.end());
            name.push_back(0);
            a.op(Op::SetTarget, name);
        }
        a.getVariable("where").trace();
        a.op(Op::SetTarget, {0});
        const Played played = play({{a.doAction()}}, 1);
        QCOMPARE(played.trace, std::vector<std::string>{where.toStdString()});
    }

    // Variable names that are paths: slashes alone name a clip; "path:var"
    // and "path.var" split at the last ':' or '.', where a path's names are
    // children before variables, and an empty path names nothing.
    void variablePaths_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::newRow("root") << "/" << "_level0";
        QTest::newRow("clip") << "/a" << "_level0.a";
        QTest::newRow("clip with a trailing slash") << "a/" << "_level0.a";
        QTest::newRow("level inside a path") << "a/_level0" << "_level0";
        QTest::newRow("empty name") << "//" << "undefined";
        QTest::newRow("variable of the root") << "/:v" << "object";
        QTest::newRow("empty path") << ":v" << "undefined";
        QTest::newRow("child before variable") << "a.v" << "clip";
        QTest::newRow("colon path") << ":a:v" << "clip";
        QTest::newRow("dot after slash") << "/a/.v" << "clip";
    }
    void variablePaths() {
        QFETCH(QString, name);
        QFETCH(QString, value);
        avm1test::Actions a;
        a.num(1).str("a").num(2).str("_root").op(Op::GetVariable).callMethod("createEmptyMovieClip").op(Op::Pop);
        a.getVariable("a").setMember("v", [](avm1test::Actions& v) { v.str("clip"); });
        // The root's own variable a is another object than its child a.
        a.str("a").num(0).op(Op::InitObject).op(Op::SetVariable);
        a.str("v").str("object").op(Op::SetVariable);
        a.getVariable(name.toStdString()).op(Op::ToString).trace();
        const Played p = play({{a.doAction()}}, 1);
        QCOMPARE(p.trace, std::vector<std::string>{value.toStdString()});
    }
};

QTEST_GUILESS_MAIN(TestAvm1Machine)
#include "TestAvm1Machine.moc"

