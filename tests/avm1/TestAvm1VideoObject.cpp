// A video object as scripts see it: placed and sized like a clip (_x,
// _width, _xscale, _visible ...), its pictures' own size in width and
// height, and its parent clip; nothing once it has left the stage.
#include "ActionWriter.h"
#include "SwfWriter.h"

#include "swf/avm1/Runner.h"
#include "swf/player/Movie.h"

#include <QTest>

using avm1test::Op;

using avm1test::Actions;

namespace {

// A Flash 8 movie with a 32x24 video object "v" at depth 1 and `frame1`,
// then `frame2` after the video is removed.
std::vector<std::string> play(const Actions& frame1, const Actions& frame2) {
    using namespace swftest;
    const auto video = namedVideoObject("v");
    Actions last = frame2;
    last.op(Op::Stop);
    const auto bytes = movie({video[0], video[1], frame1.doAction(), showFrame(),
                              removeObject2(1), last.doAction(), showFrame()},
                             2, 100, 100, 24 << 8, Packing::Plain, 8);
    std::vector<std::string> trace;
    swf::Movie m;
    swf::avm1::Runner runner;
    runner.attach(m);
    runner.onTrace = [&](const std::string& s) { trace.push_back(s); };
    if (!m.load(bytes)) return {"not loaded"};
    m.advance();
    return trace;
}

// trace(v[name])
Actions show(Actions a, const std::string& object, const std::string& name) {
    a.getVariable(object).str(name).op(Op::GetMember).trace();
    return a;
}

Actions set(Actions a, const std::string& object, const std::string& name, double v) {
    a.getVariable(object).setMember(name, [v](Actions& x) { x.num(v); });
    return a;
}

} // namespace

class TestAvm1VideoObject : public QObject {
    Q_OBJECT

private slots:
    void placedAndSizedLikeClips() {
        Actions a;
        for (const char* name : {"_width", "_height", "width", "height", "_xscale"})
            a = show(a, "v", name);
        a = set(a, "v", "_width", 64);
        a = set(a, "v", "_y", 7.5);
        a = set(a, "v", "_alpha", 50);
        for (const char* name : {"_xscale", "_yscale", "_width", "_y", "_alpha", "width"})
            a = show(a, "v", name);
        a.getVariable("v").str("_visible").boolean(false).op(Op::SetMember);
        a = show(a, "v", "_visible");
        a.getVariable("v").str("_parent").op(Op::GetMember).getVariable("_root").op(Op::StrictEquals).trace();
        Actions gone;
        // The object kept from frame 1 no longer places anything.
        a.str("kept").getVariable("v").op(Op::SetVariable);
        gone = set(gone, "kept", "_x", 10);
        gone = show(gone, "kept", "_x");
        gone = show(gone, "kept", "_width");
        std::vector<std::string> want{"32", "24", "32", "24", "100", "200", "100", "64", "7.5", "50", "32",
                                      "false", "true", "undefined", "undefined"};
        QCOMPARE(play(a, gone), want);
    }
};

QTEST_GUILESS_MAIN(TestAvm1VideoObject)
#include "TestAvm1VideoObject.moc"

