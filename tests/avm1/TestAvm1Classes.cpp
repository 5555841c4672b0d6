// Classes as ActionScript 2 compiles them: constructors and methods that
// reach the level above through super, clips of an exported symbol given a
// class with Object.registerClass (on the timeline and by attachMovie), and
// the class definitions of DoInitAction run in file order, each when the
// root reaches its frame.
#include "ActionWriter.h"
#include "SwfWriter.h"

#include "swf/avm1/Runner.h"
#include "swf/player/Movie.h"

#include <QTest>

using avm1test::Op;

using avm1test::Actions;

namespace {

// Plays the frames (each a list of tags before its ShowFrame) for `frames`
// frames and returns what the scripts traced.
std::vector<std::string> play(const std::vector<std::vector<std::vector<uint8_t>>>& frameTags, int frames) {
    std::vector<std::vector<uint8_t>> tags;
    for (const auto& frame : frameTags) {
        tags.insert(tags.end(), frame.begin(), frame.end());
        tags.push_back(swftest::showFrame());
    }
    const auto bytes = swftest::movie(tags, static_cast<uint16_t>(frameTags.size()), 100, 100, 24 << 8,
                                      swftest::Packing::Plain, 8);
    std::vector<std::string> trace;
    swf::Movie movie;
    swf::avm1::Runner runner;
    runner.attach(movie);
    runner.onTrace = [&](const std::string& s) { trace.push_back(s); };
    if (!movie.load(bytes)) return {"not loaded"};
    for (int i = 1; i < frames; ++i)
        movie.advance();
    return trace;
}

// name = function(params) { body }
void define(Actions& a, const std::string& name, const std::vector<std::string>& params, const Actions& body) {
    a.str(name).function(params, body).op(Op::SetVariable);
}

// cls.prototype.name = function() { body }
void method(Actions& a, const std::string& cls, const std::string& name, const Actions& body) {
    a.getVariable(cls).str("prototype").op(Op::GetMember).setMember(name, [&](Actions& f) { f.function({}, body); });
}

// trace(text + this[field])
Actions traceWith(const std::string& text, const std::string& field) {
    Actions a;
    a.str(text).getVariable("this").str(field).op(Op::GetMember).op(Op::Add2).trace();
    return a;
}

// super(); then the rest.
Actions superCall(const Actions& rest) {
    Actions a;
    a.num(0).getVariable("super").undef().op(Op::CallMethod).op(Op::Pop);
    a.bytes.insert(a.bytes.end(), rest.bytes.begin(), rest.bytes.end());
    return a;
}

std::vector<uint8_t> doInitAction(uint16_t sprite, const Actions& a) {
    swftest::BitWriter w;
    w.u16(sprite);
    w.append(a.bytes);
    w.u8(0);
    return swftest::tag(59, w.bytes, true);
}

std::vector<uint8_t> exportAssets(uint16_t id, const std::string& name) {
    swftest::BitWriter w;
    w.u16(1);
    w.u16(id);
    w.string(name);
    return swftest::tag(56, w.bytes);
}

// A placement named `name` whose construct event runs `onConstruct`.
std::vector<uint8_t> placeWithConstruct(uint16_t depth, uint16_t id, const std::string& name, const Actions& onConstruct) {
    std::vector<uint8_t> code = onConstruct.bytes;
    code.push_back(0);
    swftest::BitWriter w;
    w.u8(0xA2); // clip actions, name, character
    w.u16(depth);
    w.u16(id);
    w.string(name);
    w.u16(0);
    w.u32(0x40000);
    w.u32(0x40000);
    w.u32(static_cast<uint32_t>(code.size()));
    w.append(code);
    w.u32(0);
    return swftest::tag(26, w.bytes);
}

std::vector<std::string> lines(std::initializer_list<const char*> l) {
    return {l.begin(), l.end()};
}

} // namespace

class TestAvm1Classes : public QObject {
    Q_OBJECT

private slots:
    // Three levels: each constructor's super() runs the one above on the
    // same object, and super.f() goes one level up from where the running
    // method was found, however deep the object's own class is.
    void superReachesEachLevel() {
        Actions a;
        Actions ctorA, ctorB, ctorC;
        ctorA.str("A").trace();
        ctorB = superCall(Actions().str("B").trace());
        ctorC = superCall(Actions().str("C").trace());
        define(a, "A", {}, ctorA);
        method(a, "A", "f", traceWith("A.f ", "n"));
        define(a, "B", {}, ctorB);
        a.getVariable("B").getVariable("A").op(Op::Extends);
        Actions fB;
        fB.str("B.f").trace().num(0).getVariable("super").str("f").op(Op::CallMethod).op(Op::Pop);
        method(a, "B", "f", fB);
        define(a, "C", {}, ctorC);
        a.getVariable("C").getVariable("B").op(Op::Extends);
        Actions fC;
        fC.str("C.f").trace().num(0).getVariable("super").str("f").op(Op::CallMethod).op(Op::Pop);
        method(a, "C", "f", fC);
        a.str("o").num(0).str("C").op(Op::NewObject).op(Op::SetVariable);
        a.getVariable("o").setMember("n", [](Actions& v) { v.str("o"); });
        a.num(0).getVariable("o").callMethod("f").op(Op::Pop);
        QCOMPARE(play({{a.doAction()}}, 1), lines({"A", "B", "C", "C.f", "B.f", "A.f o"}));
    }

    // A clip of a registered symbol has its class's methods; the class's
    // constructor runs after the placement's construct event (component
    // parameters) even though the class is defined after the placement in
    // the file, and attachMovie runs it after copying the init object.
    void registeredClassOfClips() {
        const auto symbol = swftest::defineSprite(1, 1, {swftest::showFrame()});
        Actions cls;
        define(cls, "Thing", {}, traceWith("ctor ", "param"));
        method(cls, "Thing", "hello", traceWith("hello ", "_name"));
        cls.getVariable("Thing").str("Thing").num(2).getVariable("Object").callMethod("registerClass").op(Op::Pop);
        Actions setParam;
        setParam.str("param").str("set").op(Op::SetVariable);
        Actions frame;
        frame.num(0).getVariable("t").callMethod("hello").op(Op::Pop);
        // attachMovie("Thing", "u", 5, {param: "init"})
        frame.str("param").str("init").num(1).op(Op::InitObject);
        frame.num(5).str("u").str("Thing").num(4).getVariable("_root").callMethod("attachMovie").op(Op::Pop);
        frame.num(0).getVariable("u").callMethod("hello").op(Op::Pop);
        // Unregistered again: a new clip of the symbol is a plain clip.
        frame.null().str("Thing").num(2).getVariable("Object").callMethod("registerClass").op(Op::Pop);
        frame.num(6).str("w").str("Thing").num(3).getVariable("_root").callMethod("attachMovie").op(Op::Pop);
        frame.getVariable("w").str("hello").op(Op::GetMember).op(Op::TypeOf).trace();
        const auto got = play({{symbol, exportAssets(1, "Thing"), placeWithConstruct(1, 1, "t", setParam),
                                doInitAction(1, cls), frame.doAction()}},
                              1);
        QCOMPARE(got, lines({"ctor set", "hello t", "ctor init", "hello u", "undefined"}));
    }

    // Init actions run in the order of the file, not of sprite ids, and a
    // later frame's run when the root gets there, before its frame script.
    void initActionsInFileOrder() {
        const auto s2 = swftest::defineSprite(2, 1, {swftest::showFrame()});
        const auto s3 = swftest::defineSprite(3, 1, {swftest::showFrame()});
        const auto s4 = swftest::defineSprite(4, 1, {swftest::showFrame()});
        auto says = [](const char* text) { return Actions().str(text).trace(); };
        const auto got = play({{s2, s3, s4, doInitAction(3, says("init 3")), doInitAction(2, says("init 2")),
                                says("frame 1").doAction()},
                               {doInitAction(4, says("init 4")), doInitAction(2, says("init 2 again")),
                                says("frame 2").doAction()}},
                              2);
        QCOMPARE(got, lines({"init 3", "init 2", "frame 1", "init 4", "frame 2"}));
    }
};

QTEST_GUILESS_MAIN(TestAvm1Classes)
#include "TestAvm1Classes.moc"

