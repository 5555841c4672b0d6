// The script heap's collector where collectors go wrong: objects that only a
// closure, a timer, a listener list, a watch, a register or the operand
// stack of a suspended script still reaches must live, also when a
// collection comes at every chance (in the middle of a call that a native
// function makes, too); cycles and what finished calls leave must go.
#include "ActionWriter.h"
#include "ScriptStage.h"

#include "swf/avm1/Vm.h"

#include <QTest>

#include <list>
#include <set>

using avm1test::Actions;
using avm1test::Op;
using swf::avm1::HeapHook;
using swf::avm1::Object;
using swf::avm1::Value;
using swf::avm1::Vm;

namespace {

// {name: "text"}
Actions& object(Actions& a, const char* name, const char* text) {
    return a.str(name).str(text).num(1).op(Op::InitObject);
}
// on.name, with `on` already pushed.
Actions& member(Actions& a, const char* name) {
    return a.str(name).op(Op::GetMember);
}
// function junk() { var a = [{}, {}]; return 0; }: makes garbage.
Actions& defineJunk(Actions& a) {
    Actions body;
    body.str("a").num(0).op(Op::InitObject).num(0).op(Op::InitObject).num(2).op(Op::InitArray).op(Op::DefineLocal);
    body.num(0).op(Op::Return);
    return a.str("junk").function({}, body).op(Op::SetVariable);
}
Actions& pushRegister(Actions& a, uint8_t r) {
    return a.op(Op::Push, {4, r});
}

struct Run {
    swftest::ScriptStage stage;
    std::vector<std::string> trace;
    // Objects the script handed to probe(); whether each survived the last
    // collection.
    std::vector<const Object*> probed;
    std::map<const Object*, bool> alive;

    explicit Run(bool stress) {
        stage.runner.onTrace = [this](const std::string& s) { trace.push_back(s); };
        Vm& vm = *stage.vm;
        vm.global()->setOwn("probe", vm.newFunction([this](Vm&, Object*, std::vector<Value>& a) -> Value {
            if (!a.empty() && a[0].object()) probed.push_back(a[0].object());
            return {};
        }));
        vm.addHeapHook(HeapHook{{}, [this](const std::function<bool(const Object*)>& isAlive) {
                                    for (const Object* o : probed)
                                        alive[o] = isAlive(o);
                                }});
        vm.setCollectorStress(stress);
    }
    // Scripts run so far: the functions they define run from their bytes,
    // as a movie's functions run from the movie's.
    std::list<std::vector<uint8_t>> scripts;
    void script(const Actions& a) {
        std::vector<uint8_t>& bytes = scripts.emplace_back(a.bytes);
        bytes.push_back(0);
        stage.vm->runScript(stage.root, swf::avm1::Code{nullptr, bytes});
    }
    QString traced() const {
        QStringList out;
        for (const std::string& s : trace)
            out << QString::fromStdString(s);
        return out.join('|');
    }
};

} // namespace

class TestAvm1Heap : public QObject {
    Q_OBJECT

private slots:
    // Each script keeps an object where only one root reaches it, runs with
    // a collection at every action that follows an allocation, and reads
    // the object back.
    void reachableObjectsLive_data() {
        QTest::addColumn<int>("scenario");
        QTest::addColumn<QString>("expected");
        QTest::newRow("closure scope") << 0 << "closure";
        QTest::newRow("timeout's argument") << 1 << "timeout";
        QTest::newRow("key listener") << 2 << "listener";
        QTest::newRow("watch's data") << 3 << "watch";
        QTest::newRow("register of a suspended script") << 4 << "register";
        QTest::newRow("operand stack across a call") << 5 << "stack";
        QTest::newRow("sort with a compare function that allocates") << 6 << "123";
        QTest::newRow("split then join") << 7 << "a-b-c";
        QTest::newRow("constructor that allocates") << 8 << "new";
        QTest::newRow("both operands of valueOf calls that allocate") << 9 << "4";
        QTest::newRow("clip's variable holding the clip") << 10 << "clip";
        QTest::newRow("finally while an exception waits") << 11 << "finally|thrown";
        QTest::newRow("primitive's wrapper while a getter runs") << 12 << "3";
        QTest::newRow("listener taken off while the broadcast runs") << 13 << "first|second";
        QTest::newRow("text field on the display list") << 14 << "field";
    }
    void reachableObjectsLive() {
        QFETCH(int, scenario);
        QFETCH(QString, expected);
        Run run(true);
        Actions a;
        defineJunk(a);
        switch (scenario) {
        case 0: { // function make() { var secret = {v: ...}; return function() { return secret.v; }; }
            Actions inner;
            member(inner.getVariable("secret"), "v").op(Op::Return);
            Actions make;
            object(make.str("secret"), "v", "closure").op(Op::DefineLocal);
            make.function({}, inner).op(Op::Return);
            a.str("make").function({}, make).op(Op::SetVariable);
            a.str("f").callFunction("make", 0).op(Op::SetVariable);
            a.callFunction("junk", 0).op(Op::Pop);
            a.callFunction("f", 0).trace();
            break;
        }
        case 1: { // setTimeout(function(o) { trace(o.v); }, 10, {v: ...})
            Actions body;
            member(body.getVariable("o"), "v").trace();
            object(a, "v", "timeout").num(10).function({"o"}, body).num(3).str("setTimeout").op(Op::CallFunction);
            a.op(Op::Pop);
            break;
        }
        case 2: { // Key.addListener({onKeyDown: function() { trace(this.v); }, v: ...})
            Actions body;
            member(body.getVariable("this"), "v").trace();
            a.str("onKeyDown").function({}, body).str("v").str("listener").num(2).op(Op::InitObject);
            a.num(1).getVariable("Key").callMethod("addListener").op(Op::Pop);
            break;
        }
        case 3: { // o = {}; o.watch("p", function(n, old, now, d) { trace(d.v); return now; }, {v: ...}); o.p = 1
            Actions body;
            member(body.getVariable("d"), "v").trace();
            body.getVariable("now").op(Op::Return);
            a.str("o").num(0).op(Op::InitObject).op(Op::SetVariable);
            object(a, "v", "watch").function({"n", "old", "now", "d"}, body).str("p").num(3);
            a.getVariable("o").callMethod("watch").op(Op::Pop);
            a.callFunction("junk", 0).op(Op::Pop);
            a.getVariable("o").str("p").num(1).op(Op::SetMember);
            break;
        }
        case 4: // register 1 = {v: ...}; junk(); trace(register 1 .v)
            object(a, "v", "register").op(Op::StoreRegister, {1}).op(Op::Pop);
            a.callFunction("junk", 0).op(Op::Pop);
            member(pushRegister(a, 1), "v").trace();
            break;
        case 5: // {v: ...} stays on the stack while junk() runs
            object(a, "v", "stack").callFunction("junk", 0).op(Op::Pop);
            member(a, "v").trace();
            break;
        case 6: { // a = [{v:3}, {v:1}, {v:2}]; a.sort(function(x, y) { var t = {w: x.v - y.v}; return t.w; })
            Actions cmp;
            cmp.str("t").str("w");
            member(cmp.getVariable("x"), "v");
            member(cmp.getVariable("y"), "v");
            cmp.op(Op::Subtract).num(1).op(Op::InitObject).op(Op::DefineLocal);
            member(cmp.getVariable("t"), "w").op(Op::Return);
            a.str("arr");
            a.str("v").num(2).num(1).op(Op::InitObject);
            a.str("v").num(1).num(1).op(Op::InitObject);
            a.str("v").num(3).num(1).op(Op::InitObject);
            a.num(3).op(Op::InitArray).op(Op::SetVariable);
            a.function({"x", "y"}, cmp).num(1).getVariable("arr").callMethod("sort").op(Op::Pop);
            a.str("");
            for (int i = 0; i < 3; ++i)
                member(a.getVariable("arr").num(i).op(Op::GetMember), "v").op(Op::Add2);
            a.trace();
            break;
        }
        case 7: // trace("a,b,c".split(",").join("-"))
            a.str("-").num(1).str(",").num(1).str("a,b,c").callMethod("split").callMethod("join").trace();
            break;
        case 8: { // function C() { this.parts = [{v: ...}]; } trace(new C().parts[0].v)
            Actions ctor;
            ctor.getVariable("this").str("parts");
            object(ctor, "v", "new").num(1).op(Op::InitArray).op(Op::SetMember);
            a.str("C").function({}, ctor).op(Op::SetVariable);
            member(a.num(0).str("C").op(Op::NewObject), "parts").num(0).op(Op::GetMember);
            member(a, "v").trace();
            break;
        }
        case 9: { // function mk() { return {valueOf: function() { var g = {x: 1}; return 2; }}; } trace(mk() * mk())
            Actions valueOf;
            valueOf.str("g").str("x").num(1).num(1).op(Op::InitObject).op(Op::DefineLocal).num(2).op(Op::Return);
            Actions mk;
            mk.str("valueOf").function({}, valueOf).num(1).op(Op::InitObject).op(Op::Return);
            a.str("mk").function({}, mk).op(Op::SetVariable);
            a.callFunction("mk", 0).callFunction("mk", 0).op(Op::Multiply).trace();
            break;
        }
        case 10: // c = createEmptyMovieClip("c", 1); c.me = c; c.data = {v: ...}; junk(); trace(c.me.data.v)
            a.str("c").num(1).str("c").num(2).getVariable("_root").callMethod("createEmptyMovieClip");
            a.op(Op::SetVariable);
            a.getVariable("c").str("me").getVariable("c").op(Op::SetMember);
            object(a.getVariable("c").str("data"), "v", "clip").op(Op::SetMember);
            a.str("c").op(Op::Delete2).op(Op::Pop);
            a.callFunction("junk", 0).op(Op::Pop);
            member(member(member(a.getVariable("_root"), "c"), "me"), "data");
            member(a, "v").trace();
            break;
        case 11: { // try { try { throw {v: "thrown"}; } finally { junk(); trace("finally"); } } catch (e) { trace(e.v); }
            Actions inner, fin, handler;
            object(inner, "v", "thrown").op(Op::Throw);
            fin.callFunction("junk", 0).op(Op::Pop).str("finally").trace();
            member(handler.getVariable("e"), "v").trace();
            auto tryBlock = [](Actions& out, const Actions& body, const Actions* catchBody, const Actions* finallyBody) {
                std::vector<uint8_t> h;
                h.push_back(static_cast<uint8_t>((catchBody ? 1 : 0) | (finallyBody ? 2 : 0)));
                auto size = [&](size_t n) {
                    h.push_back(static_cast<uint8_t>(n));
                    h.push_back(static_cast<uint8_t>(n >> 8));
                };
                size(body.bytes.size());
                size(catchBody ? catchBody->bytes.size() : 0);
                size(finallyBody ? finallyBody->bytes.size() : 0);
                h.push_back('e');
                h.push_back(0);
                out.op(Op::Try, h);
                out.bytes.insert(out.bytes.end(), body.bytes.begin(), body.bytes.end());
                if (catchBody) out.bytes.insert(out.bytes.end(), catchBody->bytes.begin(), catchBody->bytes.end());
                if (finallyBody)
                    out.bytes.insert(out.bytes.end(), finallyBody->bytes.begin(), finallyBody->bytes.end());
            };
            Actions innerTry;
            tryBlock(innerTry, inner, nullptr, &fin);
            tryBlock(a, innerTry, &handler, nullptr);
            break;
        }
        case 12: { // String.prototype.addProperty("m", function() { junk(); return function() { return this.length; }; }, null); trace("abc".m())
            Actions method, getter;
            member(method.getVariable("this"), "length").op(Op::Return);
            getter.callFunction("junk", 0).op(Op::Pop).function({}, method).op(Op::Return);
            a.null().function({}, getter).str("m").num(3);
            member(a.getVariable("String"), "prototype").callMethod("addProperty").op(Op::Pop);
            a.num(0).str("abc").callMethod("m").trace();
            break;
        }
        case 13: { // b = {}; AsBroadcaster.initialize(b); b.addListener({ev: first}); b.addListener(l2); b.broadcastMessage("ev")
            // first: function() { trace("first"); b.removeListener(_global.l2); delete _global.l2; junk(); }
            Actions first, second;
            first.str("first").trace();
            member(first.getVariable("_global"), "l2").num(1).getVariable("b").callMethod("removeListener").op(Op::Pop);
            first.getVariable("_global").str("l2").op(Op::Delete).op(Op::Pop);
            first.callFunction("junk", 0).op(Op::Pop);
            second.str("second").trace();
            a.str("b").num(0).op(Op::InitObject).op(Op::SetVariable);
            a.getVariable("b").num(1).getVariable("AsBroadcaster").callMethod("initialize").op(Op::Pop);
            a.getVariable("_global").str("l2").str("ev").function({}, second).num(1).op(Op::InitObject).op(Op::SetMember);
            a.str("ev").function({}, first).num(1).op(Op::InitObject).num(1).getVariable("b").callMethod("addListener");
            a.op(Op::Pop);
            member(a.getVariable("_global"), "l2").num(1).getVariable("b").callMethod("addListener").op(Op::Pop);
            a.str("ev").num(1).getVariable("b").callMethod("broadcastMessage").op(Op::Pop);
            break;
        }
        case 14: // _root.createTextField("t", 1, 0, 0, 50, 20); t.data = {v: ...}; junk(); trace(t.data.v)
            a.num(20).num(50).num(0).num(0).num(1).str("t").num(6).getVariable("_root");
            a.callMethod("createTextField").op(Op::Pop);
            object(member(a.getVariable("_root"), "t").str("data"), "v", "field").op(Op::SetMember);
            a.callFunction("junk", 0).op(Op::Pop);
            member(member(member(a.getVariable("_root"), "t"), "data"), "v").trace();
            break;
        }
        run.script(a);
        // Timers and key events come from the host, after a collection.
        run.stage.vm->collectGarbage();
        if (scenario == 1)
            for (int i = 0; i < 3; ++i)
                run.stage.movie.advance();
        if (scenario == 2) run.stage.runner.key(true, 65, 65);
        QCOMPARE(run.traced(), expected);
        QVERIFY(run.stage.vm->heapStats().collections > 1);
    }

    // Unreachable objects go, cycles included: an object that refers to
    // itself, an array that holds itself, a removed clip whose variable
    // holds the clip, a listener taken off its list; a text field's record
    // keeps neither a removed field nor the clip it was in.
    void unreachableObjectsGo_data() {
        QTest::addColumn<int>("scenario");
        QTest::newRow("object referring to itself") << 0;
        QTest::newRow("array holding itself") << 1;
        QTest::newRow("removed clip holding itself") << 2;
        QTest::newRow("listener removed") << 3;
        QTest::newRow("function and its prototype") << 4;
        QTest::newRow("removed text field") << 5;
        QTest::newRow("removed clip whose text field was written") << 6;
    }
    void unreachableObjectsGo() {
        QFETCH(int, scenario);
        Run run(false);
        Actions a;
        Actions f; // function f() { var o = ...; probe(o); ... }
        switch (scenario) {
        case 0:
            f.str("o").num(0).op(Op::InitObject).op(Op::DefineLocal);
            f.getVariable("o").str("self").getVariable("o").op(Op::SetMember);
            break;
        case 1:
            f.str("o").num(0).op(Op::InitArray).op(Op::DefineLocal);
            f.getVariable("o").num(0).getVariable("o").op(Op::SetMember);
            break;
        case 2:
            f.str("o").num(1).str("c").num(2).getVariable("_root").callMethod("createEmptyMovieClip");
            f.op(Op::DefineLocal);
            f.getVariable("o").str("me").getVariable("o").op(Op::SetMember);
            f.num(0).getVariable("o").callMethod("removeMovieClip").op(Op::Pop);
            break;
        case 3:
            f.str("o").num(0).op(Op::InitObject).op(Op::DefineLocal);
            f.getVariable("o").num(1).getVariable("Key").callMethod("addListener").op(Op::Pop);
            f.getVariable("o").num(1).getVariable("Key").callMethod("removeListener").op(Op::Pop);
            break;
        case 4:
            f.str("o").function({}, Actions{}).op(Op::DefineLocal);
            f.getVariable("o").str("prototype").op(Op::GetMember).str("back").getVariable("o").op(Op::SetMember);
            break;
        case 5: // _root.createTextField("t", 1, ...); var o = _root.t; o.text = "x"; o.removeTextField()
            f.num(20).num(50).num(0).num(0).num(1).str("t").num(6).getVariable("_root");
            f.callMethod("createTextField").op(Op::Pop);
            f.str("o").getVariable("_root").str("t").op(Op::GetMember).op(Op::DefineLocal);
            f.getVariable("o").str("text").str("x").op(Op::SetMember);
            f.num(0).getVariable("o").callMethod("removeTextField").op(Op::Pop);
            break;
        case 6: // var o = _root.createEmptyMovieClip("c", 2); o.createTextField("t", 1, ...); o.t.text = "x";
                // o.removeMovieClip()
            f.str("o").num(2).str("c").num(2).getVariable("_root").callMethod("createEmptyMovieClip");
            f.op(Op::DefineLocal);
            f.num(20).num(50).num(0).num(0).num(1).str("t").num(6).getVariable("o");
            f.callMethod("createTextField").op(Op::Pop);
            f.getVariable("o").str("t").op(Op::GetMember).str("text").str("x").op(Op::SetMember);
            f.num(0).getVariable("o").callMethod("removeMovieClip").op(Op::Pop);
            break;
        }
        f.getVariable("o").num(1).str("probe").op(Op::CallFunction).op(Op::Pop);
        a.str("f").function({}, f).op(Op::SetVariable);
        a.callFunction("f", 0).op(Op::Pop);
        run.script(a);
        QCOMPARE(run.probed.size(), size_t(1));
        run.stage.vm->collectGarbage();
        QCOMPARE(run.alive.size(), size_t(1));
        QVERIFY(!run.alive.begin()->second);
    }

    // Between frames the dead of a collection are freed a part at a time:
    // what lives, and what is made while the rest waits, stays intact, and
    // a collection that comes before the sweeping is done finishes it first.
    void sweepingSpreadOverFrames() {
        Run run(false);
        Vm& vm = *run.stage.vm;
        vm.collectGarbage();
        const size_t base = vm.objectCount();
        Object* kept = vm.newArray();
        vm.setMember(vm.global(), "kept", kept);
        auto makeGarbage = [&](bool keepSome) {
            for (int i = 0; i < 60000; ++i) {
                Object* o = vm.newObject();
                if (keepSome && i % 100 == 0) {
                    vm.setMember(o, "n", i);
                    kept->elements.push_back(o);
                }
            }
        };
        auto keptIntact = [&] {
            for (size_t i = 0; i < kept->elements.size(); ++i)
                if (vm.toNumber(vm.getMember(kept->elements[i].object(), "n")) != static_cast<double>(i * 100))
                    return false;
            return kept->elements.size() == 600;
        };
        makeGarbage(true);
        const uint64_t collections = vm.heapStats().collections;
        vm.collectIfDue();
        QCOMPARE(vm.heapStats().collections, collections + 1);
        QVERIFY(vm.objectCount() > base + 602 + 10000); // most of the dead still wait
        Object* late = vm.newObject();
        vm.setMember(late, "n", -1);
        vm.setMember(vm.global(), "late", late);
        for (int frame = 0; frame < 10; ++frame)
            vm.collectIfDue();
        QCOMPARE(vm.objectCount(), base + 602);
        QVERIFY(keptIntact());
        QCOMPARE(vm.toNumber(vm.getMember(late, "n")), -1.0);

        makeGarbage(false);
        vm.collectIfDue();
        QVERIFY(vm.objectCount() > base + 602 + 10000);
        vm.collectGarbage();
        QCOMPARE(vm.objectCount(), base + 602);
        QVERIFY(keptIntact());
    }

    // What each call of a script function leaves (its locals, `arguments`)
    // goes: a loop of calls ends with the heap it began with.
    void finishedCallsLeaveNothing() {
        Run run(false);
        Vm& vm = *run.stage.vm;
        // function sq(x) { return x * x; }  i = 0; while (i < 50000) { sq(i); i++; }
        Actions sq;
        sq.getVariable("x").getVariable("x").op(Op::Multiply).op(Op::Return);
        Actions a;
        a.str("sq").function({"x"}, sq).op(Op::SetVariable);
        a.setVariable("i", 0);
        Actions body;
        body.getVariable("i").num(1).str("sq").op(Op::CallFunction).op(Op::Pop);
        body.str("i").getVariable("i").op(Op::Increment).op(Op::SetVariable);
        Actions cond;
        cond.getVariable("i").num(50000).op(Op::Less2).op(Op::Not);
        const int skip = static_cast<int>(body.bytes.size()) + 5;
        cond.op(Op::If, {static_cast<uint8_t>(skip), static_cast<uint8_t>(skip >> 8)});
        a.bytes.insert(a.bytes.end(), cond.bytes.begin(), cond.bytes.end());
        a.bytes.insert(a.bytes.end(), body.bytes.begin(), body.bytes.end());
        a.jump(static_cast<int16_t>(-static_cast<int>(cond.bytes.size() + body.bytes.size() + 5)));
        vm.collectGarbage();
        const size_t before = vm.objectCount();
        run.script(a);
        QVERIFY(vm.heapStats().collections >= 2); // during the loop, not only at its end
        vm.collectGarbage();
        QVERIFY2(vm.objectCount() <= before + 10, qPrintable(QString::number(vm.objectCount() - before)));
        QVERIFY(vm.heapStats().freed >= 100000);
    }
};

QTEST_GUILESS_MAIN(TestAvm1Heap)
#include "TestAvm1Heap.moc"
