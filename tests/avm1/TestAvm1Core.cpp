// The core object model as Flash Player runs it by version: properties
// hidden by ASSetPropFlags' version bits, the forms of its name list,
// addProperty's arguments, watchers, __resolve and AsBroadcaster's lists.
#include "swf/avm1/Vm.h"

#include <QTest>

using swf::avm1::Null;
using swf::avm1::Object;
using swf::avm1::Undefined;
using swf::avm1::Value;
using swf::avm1::Vm;

namespace {

Value callOn(Vm& vm, Object* on, const char* name, std::vector<Value> args) {
    return vm.call(vm.getMember(on, name), on, std::move(args));
}

Value setPropFlags(Vm& vm, Object* o, const Value& names, double set, double clear) {
    return vm.call(vm.getMember(vm.global(), "ASSetPropFlags"), nullptr, {Value(o), names, Value(set), Value(clear)});
}

QString text(Vm& vm, const Value& v) {
    return v.isUndefined() ? QStringLiteral("undefined") : QString::fromStdString(vm.toString(v));
}

} // namespace

class TestAvm1Core : public QObject {
    Q_OBJECT

private slots:
    // A version bit hides a property from older movies: it reads undefined,
    // yet it is still the object's own, and a write replaces it.
    void versionBitsHide_data() {
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("bit");
        QTest::addColumn<bool>("hidden");
        const int bits[] = {128, 256, 1024, 4096, 8192, 16384};
        // Hidden below 6, in 6 only, below 7, 8, 9, and in every version.
        const int until[][2] = {{128, 6}, {1024, 7}, {4096, 8}, {8192, 9}, {16384, 100}};
        for (int version = 5; version <= 9; ++version)
            for (int bit : bits) {
                bool hidden = bit == 256 ? version == 6 : false;
                for (const auto& u : until)
                    if (u[0] == bit) hidden = version < u[1];
                QTest::newRow(qPrintable(QStringLiteral("swf%1 bit %2").arg(version).arg(bit))) << version << bit << hidden;
            }
    }
    void versionBitsHide() {
        QFETCH(int, version);
        QFETCH(int, bit);
        QFETCH(bool, hidden);
        Vm vm(version);
        Object* o = vm.newObject();
        vm.setMember(o, "prop", Value("value"));
        setPropFlags(vm, o, Value("prop"), bit, 0);
        QCOMPARE(text(vm, vm.getMember(o, "prop")), hidden ? QStringLiteral("undefined") : QStringLiteral("value"));
        if (version >= 6) QCOMPARE(text(vm, callOn(vm, o, "hasOwnProperty", {Value("prop")})), QStringLiteral("true"));
        vm.setMember(o, "prop", Value("again"));
        QCOMPARE(text(vm, vm.getMember(o, "prop")), QStringLiteral("again"));
    }

    // Names come as a comma list, an array, or null for every property;
    // the clear mask goes before the set mask.
    void propFlagsNames_data() {
        QTest::addColumn<int>("form");
        QTest::addColumn<QString>("enumerable"); // of a, b, c after the call
        QTest::newRow("list") << 0 << "c";
        QTest::newRow("array") << 1 << "c";
        QTest::newRow("null") << 2 << "";
        QTest::newRow("one name") << 3 << "bc";
    }
    void propFlagsNames() {
        QFETCH(int, form);
        QFETCH(QString, enumerable);
        Vm vm(8);
        Object* o = vm.newObject();
        for (const char* n : {"a", "b", "c"})
            vm.setMember(o, n, Value(1));
        const Value names[] = {Value("a,b"), Value(vm.newArray({Value("a"), Value("b")})), Value(Null{}), Value("a")};
        setPropFlags(vm, o, names[form], 1, 0);
        QString seen;
        for (const char* n : {"a", "b", "c"})
            if (vm.toBoolean(callOn(vm, o, "isPropertyEnumerable", {Value(n)}))) seen += n;
        QCOMPARE(seen, enumerable);
        setPropFlags(vm, o, Value(Null{}), 0, 1);
        QVERIFY(vm.toBoolean(callOn(vm, o, "isPropertyEnumerable", {Value("a")})));
    }

    // addProperty wants a name, a getter function and a setter function or
    // null; a read-only property's setter is not called.
    void addPropertyArguments_data() {
        QTest::addColumn<int>("setter"); // 0 function, 1 null, 2 undefined, 3 number, 4 left out
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("added");
        QTest::newRow("getter and setter") << 0 << "x" << true;
        QTest::newRow("null setter") << 1 << "x" << true;
        QTest::newRow("undefined setter") << 2 << "x" << false;
        QTest::newRow("number setter") << 3 << "x" << false;
        QTest::newRow("no setter") << 4 << "x" << false;
        QTest::newRow("empty name") << 0 << "" << false;
    }
    void addPropertyArguments() {
        QFETCH(int, setter);
        QFETCH(QString, name);
        QFETCH(bool, added);
        Vm vm(7);
        Object* o = vm.newObject();
        int sets = 0;
        Object* get = vm.newFunction([](Vm&, Object*, std::vector<Value>&) -> Value { return 7; });
        Object* set = vm.newFunction([&sets](Vm&, Object*, std::vector<Value>&) -> Value {
            ++sets;
            return {};
        });
        std::vector<Value> args{Value(name.toStdString()), Value(get)};
        const Value setters[] = {Value(set), Value(Null{}), Value(Undefined{}), Value(3)};
        if (setter < 4) args.push_back(setters[setter]);
        QCOMPARE(vm.toBoolean(callOn(vm, o, "addProperty", args)), added);
        if (!added) return;
        QCOMPARE(vm.toNumber(vm.getMember(o, name.toStdString())), 7.0);
        vm.setMember(o, name.toStdString(), Value(1));
        QCOMPARE(sets, setter == 0 ? 1 : 0);
        setPropFlags(vm, o, Value(name.toStdString()), 4, 0);
        vm.setMember(o, name.toStdString(), Value(2));
        QCOMPARE(sets, setter == 0 ? 1 : 0);
    }

    // A watcher sees the name, the old and new values and its data, and
    // what it returns is stored; its own writes to the property pass unseen.
    void watchStoresWhatTheWatcherReturns() {
        Vm vm(7);
        Object* o = vm.newObject();
        vm.setMember(o, "x", Value(1));
        std::vector<std::string> calls;
        Object* watcher = vm.newFunction([&calls](Vm& vm, Object* self, std::vector<Value>& a) -> Value {
            calls.push_back(vm.toString(a[0]) + ":" + vm.toString(a[1]) + "->" + vm.toString(a[2]) + ":" + vm.toString(a[3]));
            vm.setMember(self, "x", Value(100));
            return vm.toNumber(a[2]) * 10;
        });
        QVERIFY(vm.toBoolean(callOn(vm, o, "watch", {Value("x"), Value(watcher), Value("data")})));
        QVERIFY(!vm.toBoolean(callOn(vm, o, "watch", {Value("y"), Value(3)})));
        vm.setMember(o, "x", Value(2));
        QCOMPARE(vm.toNumber(vm.getMember(o, "x")), 20.0);
        QCOMPARE(calls, (std::vector<std::string>{"x:1->2:data"}));
        QVERIFY(vm.toBoolean(callOn(vm, o, "unwatch", {Value("x")})));
        QVERIFY(!vm.toBoolean(callOn(vm, o, "unwatch", {Value("x")})));
        vm.setMember(o, "x", Value(3));
        QCOMPARE(vm.toNumber(vm.getMember(o, "x")), 3.0);
    }

    // __resolve answers for names found nowhere up the chain.
    void resolveAnswersMissingNames() {
        Vm vm(7);
        Object* proto = vm.newObject();
        Object* o = vm.newObject(proto);
        vm.setMember(o, "here", Value("own"));
        vm.setMember(proto, "__resolve", Value(vm.newFunction([](Vm& vm, Object*, std::vector<Value>& a) -> Value {
            return "resolved " + vm.toString(a[0]);
        })));
        QCOMPARE(text(vm, vm.getMember(o, "here")), QStringLiteral("own"));
        QCOMPARE(text(vm, vm.getMember(o, "missing")), QStringLiteral("resolved missing"));
    }

    // Listeners are found again by ==, so undefined and null replace each
    // other; broadcastMessage answers true from Flash 7 on when it had a
    // listener to call.
    void broadcasterLists_data() {
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("answer");
        QTest::newRow("swf6") << 6 << "undefined";
        QTest::newRow("swf7") << 7 << "true";
    }
    void broadcasterLists() {
        QFETCH(int, version);
        QFETCH(QString, answer);
        Vm vm(version);
        Object* b = vm.getMember(vm.global(), "AsBroadcaster").object();
        QVERIFY(b && b->isFunction());
        Object* o = vm.newObject();
        callOn(vm, b, "initialize", {Value(o)});
        Object* list = vm.getMember(o, "_listeners").object();
        QVERIFY(list);
        callOn(vm, o, "addListener", {Value(Undefined{})});
        callOn(vm, o, "addListener", {Value(Null{})});
        QCOMPARE(list->elements.size(), size_t(1));
        QVERIFY(list->elements[0].isNull());
        QCOMPARE(text(vm, callOn(vm, o, "broadcastMessage", {Value("m")})), QStringLiteral("undefined"));
        int heard = 0;
        Object* listener = vm.newObject();
        vm.setMember(listener, "m", Value(vm.newFunction([&heard](Vm&, Object*, std::vector<Value>&) -> Value {
            ++heard;
            return {};
        })));
        callOn(vm, o, "addListener", {Value(listener)});
        QCOMPARE(text(vm, callOn(vm, o, "broadcastMessage", {Value("m")})), answer);
        QCOMPARE(heard, 1);
    }
};

QTEST_GUILESS_MAIN(TestAvm1Core)
#include "TestAvm1Core.moc"
