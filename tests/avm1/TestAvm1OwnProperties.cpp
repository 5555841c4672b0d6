// Own properties as Flash Player gives them to objects: __proto__ is an own
// property of every object (with flags, deletable once made deletable, and
// the prototype chain goes through it), functions carry their own
// constructor and prototype, and `new`, literals and the built-in singletons
// each give their objects a different set of hidden members.
#include "swf/avm1/Vm.h"

#include <QTest>

using swf::avm1::Null;
using swf::avm1::Object;
using swf::avm1::Property;
using swf::avm1::Undefined;
using swf::avm1::Value;
using swf::avm1::Vm;

namespace {

Value setPropFlags(Vm& vm, Object* o, const Value& names, double set, double clear) {
    return vm.call(vm.getMember(vm.global(), "ASSetPropFlags"), nullptr, {Value(o), names, Value(set), Value(clear)});
}

// Object.prototype's own methods, reached whatever the movie's version hides.
Value objectMethod(Vm& vm, Object* self, const char* name, std::vector<Value> args) {
    Property* p = vm.objectProto()->findOwnAny(name);
    return p ? vm.call(p->value, self, std::move(args)) : Value{};
}

bool hasOwn(Vm& vm, Object* o, const std::string& name) {
    return vm.toBoolean(objectMethod(vm, o, "hasOwnProperty", {Value(name)}));
}

// The letters a properties dump prints, found the way scripts find them:
// h hidden from for-in, p survives delete, c keeps its value when written,
// n reads undefined until ASSetPropFlags clears the version bits. "-" for
// a property the object does not have.
QString letters(Vm& vm, Object* o, const std::string& name) {
    if (!hasOwn(vm, o, name)) {
        setPropFlags(vm, o, Value(name), 0, 256);
        if (!hasOwn(vm, o, name)) return QStringLiteral("-");
    }
    QString out;
    if (!vm.toBoolean(objectMethod(vm, o, "isPropertyEnumerable", {Value(name)}))) out += 'h';
    const bool hiddenByVersion = vm.getMember(o, name).isUndefined();
    setPropFlags(vm, o, Value(name), 0, 128 | 1024 | 4096);
    const bool newer = hiddenByVersion && !vm.getMember(o, name).isUndefined();
    const Value old = vm.getMember(o, name);
    vm.setMember(o, name, Value("probe"));
    const bool constant = !vm.strictEquals(vm.getMember(o, name), Value("probe"));
    if (!constant) vm.setMember(o, name, old);
    setPropFlags(vm, o, Value(name), 0, 4);
    vm.deleteMember(o, name);
    if (hasOwn(vm, o, name)) out += 'p';
    if (constant) out += 'c';
    if (newer) out += 'n';
    return out;
}

} // namespace

class TestAvm1OwnProperties : public QObject {
    Q_OBJECT

private slots:
    void ownMembers_data() {
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("made");    // how the object was made
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("letters"); // "-": not an own property
        // Every object with a prototype holds it as a hidden permanent member.
        QTest::newRow("object __proto__") << 8 << "new Object" << "__proto__" << "hp";
        QTest::newRow("literal __proto__") << 6 << "{}" << "__proto__" << "hp";
        QTest::newRow("Object.prototype has none") << 8 << "Object.prototype" << "__proto__" << "-";
        // `new` gives __constructor__ (seen from Flash 6) and, before
        // Flash 7, a constructor: both hidden, neither permanent.
        QTest::newRow("new swf5 __constructor__") << 5 << "new Object" << "__constructor__" << "hn";
        QTest::newRow("new swf6 __constructor__") << 6 << "new Object" << "__constructor__" << "h";
        QTest::newRow("new swf6 constructor") << 6 << "new Object" << "constructor" << "h";
        QTest::newRow("new swf7 constructor") << 7 << "new Object" << "constructor" << "-";
        QTest::newRow("new Array swf7 constructor") << 7 << "new Array" << "constructor" << "-";
        QTest::newRow("new Array swf6 __constructor__") << 6 << "new Array" << "__constructor__" << "h";
        // Objects the player makes itself carry a permanent constructor.
        QTest::newRow("literal constructor") << 7 << "{}" << "constructor" << "hp";
        QTest::newRow("array literal constructor") << 8 << "[]" << "constructor" << "hp";
        QTest::newRow("literal has no __constructor__") << 8 << "{}" << "__constructor__" << "-";
        // Functions: __proto__ (hidden from Flash 5), constructor, prototype.
        QTest::newRow("function swf5 __proto__") << 5 << "function" << "__proto__" << "hpn";
        QTest::newRow("function swf6 __proto__") << 6 << "function" << "__proto__" << "hp";
        QTest::newRow("function swf5 constructor") << 5 << "function" << "constructor" << "hp";
        QTest::newRow("function prototype") << 7 << "function" << "prototype" << "hp";
        QTest::newRow("prototype's constructor") << 7 << "function.prototype" << "constructor" << "hp";
        QTest::newRow("prototype's __proto__") << 7 << "function.prototype" << "__proto__" << "hp";
        QTest::newRow("built-in method") << 6 << "Array.prototype" << "push" << "hp";
        // Math and Object are sealed: their members, __proto__ and
        // constructor included, are read-only too.
        QTest::newRow("Math __proto__") << 6 << "Math" << "__proto__" << "hpc";
        QTest::newRow("Math constructor") << 6 << "Math" << "constructor" << "hpc";
        QTest::newRow("Object's __proto__") << 6 << "Object" << "__proto__" << "hpc";
    }
    void ownMembers() {
        QFETCH(int, version);
        QFETCH(QString, made);
        QFETCH(QString, name);
        QFETCH(QString, letters);
        Vm vm(version);
        Object* g = vm.global();
        auto global = [&](const char* n) { return g->findOwnAny(n)->value.object(); };
        Object* o = nullptr;
        if (made == "new Object") o = vm.construct(Value(global("Object")), {});
        else if (made == "new Array") o = vm.construct(Value(global("Array")), {});
        else if (made == "{}") o = vm.newPlainObject();
        else if (made == "[]") o = vm.newArray();
        else if (made == "Object.prototype") o = vm.objectProto();
        else if (made == "function" || made == "function.prototype") {
            o = vm.newFunction([](Vm&, Object*, std::vector<Value>&) -> Value { return {}; }, vm.newObject());
            if (made == "function.prototype") o = o->findOwnAny("prototype")->value.object();
        } else if (made == "Array.prototype") o = vm.arrayProto();
        else o = global(qPrintable(made));
        QVERIFY(o);
        QCOMPARE(::letters(vm, o, name.toStdString()), letters);
    }

    // The prototype chain is the __proto__ member: what it holds is where
    // lookups go on, and once deleted the chain ends at the object.
    void chainFollowsProtoMember_data() {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("inherits");  // toString found through the chain
        QTest::addColumn<bool>("own");       // __proto__ is still an own property
        QTest::addColumn<bool>("enumerable");
        QTest::newRow("as made") << "none" << true << true << false;
        QTest::newRow("delete while permanent") << "delete" << true << true << false;
        QTest::newRow("delete once deletable") << "unprotect+delete" << false << false << false;
        QTest::newRow("set again after delete") << "unprotect+delete+set" << true << true << true;
        QTest::newRow("set to a string") << "string" << false << true << false;
        QTest::newRow("string, then an object") << "string+set" << true << true << false;
        QTest::newRow("read-only keeps it") << "readonly+string" << true << true << false;
    }
    void chainFollowsProtoMember() {
        QFETCH(QString, step);
        QFETCH(bool, inherits);
        QFETCH(bool, own);
        QFETCH(bool, enumerable);
        Vm vm(7);
        Object* o = vm.newObject();
        Object* proto = vm.objectProto();
        if (step.contains("unprotect")) setPropFlags(vm, o, Value("__proto__"), 0, 2);
        if (step.contains("readonly")) setPropFlags(vm, o, Value("__proto__"), 4, 0);
        if (step.contains("delete")) vm.deleteMember(o, "__proto__");
        if (step.contains("string")) vm.setMember(o, "__proto__", Value("text"));
        if (step.contains("set")) vm.setMember(o, "__proto__", Value(proto));
        QCOMPARE(vm.getMember(o, "toString").isObject(), inherits);
        QCOMPARE(hasOwn(vm, proto, "toString"), true);
        QCOMPARE(hasOwn(vm, o, "__proto__"), own);
        QCOMPARE(vm.toBoolean(objectMethod(vm, o, "isPropertyEnumerable", {Value("__proto__")})), enumerable);
        if (step == "string") QCOMPARE(QString::fromStdString(vm.toString(vm.getMember(o, "__proto__"))), QStringLiteral("text"));
    }
};

QTEST_GUILESS_MAIN(TestAvm1OwnProperties)
#include "TestAvm1OwnProperties.moc"
