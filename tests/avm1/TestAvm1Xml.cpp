// XML and LoadVars as scripts use them: the parser's leniency and status
// codes, toString's escaping, tree edits that keep childNodes in step,
// form-encoded variables both ways, and built-ins reached by number.
#include "ScriptStage.h"

#include <QTest>

using swf::avm1::Null;
using swf::avm1::Object;
using swf::avm1::Value;

namespace {

// Adds shorthands to the base stage's vm and call. Every test, and every data row, builds its own
// Stage, so properties and handlers set by one do not carry over to the next.
struct Stage : swftest::ScriptStage {
    // The class is looked up by name on the global object and constructed through the VM, so a
    // test gets the same constructor that is registered for scripts.
    Object* make(const char* cls, std::vector<Value> args = {}) {
        return vm->construct(vm->getMember(vm->global(), cls), std::move(args));
    }
    std::string text(const Value& v) { return vm->toString(v); }
    // Calls the object's own toString method, which for XML gives the markup. text converts a
    // value instead, and for an array gives its elements joined by commas.
    std::string str(Object* o) { return text(call(o, "toString")); }
    Value get(Object* o, const char* name) { return vm->getMember(o, name); }
    Object* node(Object* o, const char* name) { return get(o, name).object(); }
};

} // namespace

// Qt Test runs each private slot as a test, except that the slot ending in _data supplies the rows
// for the test of the same name.
class TestAvm1Xml : public QObject {
    Q_OBJECT

private slots:
    // Each row gives a source, the ignoreWhite flag, the text toString must give after parsing,
    // and the status code the parse must leave behind.
    void parsesAsFlashPlayerDoes_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("ignoreWhite");
        QTest::addColumn<QString>("written");
        QTest::addColumn<int>("status");
        // Entities the player knows are read, others stay; writing escapes
        // the five markup characters.
        QTest::newRow("entities") << "<a t='&lt;&#39;&#65;'>x &amp; &thing; &quot;</a>" << false
                                  << "<a t=\"&lt;&apos;A\">x &amp; &amp;thing; &quot;</a>" << 0;
        // Entities are not decoded inside CDATA, so the ampersand of "&amp;" is plain text and is
        // escaped again on writing, giving "&amp;amp;".
        QTest::newRow("cdata is text") << "<a><![CDATA[<b>&amp;]]></a>" << false << "<a>&lt;b&gt;&amp;amp;</a>" << 0;
        QTest::newRow("comments vanish") << "<a><!-- x --><b/></a>" << false << "<a><b /></a>" << 0;
        // Declarations are written ahead of the elements even when the source has them after.
        QTest::newRow("declarations lead") << "<a/><?xml v?><!DOCTYPE d>" << false << "<?xml v?><!DOCTYPE d><a />"
                                           << 0;
        QTest::newRow("blank text kept") << "<a> <b/> </a>" << false << "<a> <b /> </a>" << 0;
        // Only text that is blank throughout is dropped; " x " keeps its spaces.
        QTest::newRow("blank text dropped") << "<a> <b/> x </a>" << true << "<a><b /> x </a>" << 0;
        // A slash not followed by '>' belongs to the name.
        QTest::newRow("slash in name") << "<a/ ></a/>" << false << "<a/ />" << -10;
        // The end tag names an open ancestor while b is still open, which gives -9. In the next
        // row no open element has the name, which gives -10. Both keep the tree built so far.
        QTest::newRow("unclosed") << "<a><b><c/></a>" << false << "<a><b><c /></b></a>" << -9;
        QTest::newRow("stray end") << "<b><c/></a>" << false << "<b><c /></b>" << -10;
        QTest::newRow("stops at error") << "<a><b></a><c/>" << false << "<a><b /></a>" << -9;
        // In this row and the next three, a construct that never ends adds nothing, the element
        // before it survives, and each kind has its own status.
        QTest::newRow("open declaration") << "<a/><?xml A" << false << "<a />" << -3;
        QTest::newRow("open doctype") << "<a/><!DOCTYPE A" << false << "<a />" << -4;
        QTest::newRow("open comment") << "<a/><!-- <b/>" << false << "<a />" << -5;
        QTest::newRow("open cdata") << "<a/><![CDATA[x" << false << "<a />" << -2;
        // A malformed start tag adds no node and ends the parse, so the b after it is missing too.
        QTest::newRow("bare attribute") << "<a A/><b/>" << false << "" << -6;
        QTest::newRow("unquoted attribute") << "<a A=x></a>" << false << "" << -6;
        QTest::newRow("open attribute") << "<a A='x></a>" << false << "" << -8;
        QTest::newRow("no name") << "<>a" << false << "" << -6;
        QTest::newRow("tag cut short") << "<a b='c'" << false << "" << -6;
    }
    void parsesAsFlashPlayerDoes() {
        QFETCH(QString, source);
        QFETCH(bool, ignoreWhite);
        QFETCH(QString, written);
        QFETCH(int, status);
        Stage s;
        Object* doc = s.make("XML");
        QVERIFY(doc);
        // Must be set before parseXML, since it decides which text nodes the parse creates.
        s.vm->setMember(doc, "ignoreWhite", ignoreWhite);
        s.call(doc, "parseXML", {Value(source.toStdString())});
        QCOMPARE(QString::fromStdString(s.str(doc)), written);
        QCOMPARE(s.vm->toNumber(s.get(doc, "status")), double(status));
    }

    // childNodes is the tree's own array: edits of the tree rebuild it,
    // whatever scripts wrote into it.
    void treeEditsKeepChildNodes() {
        Stage s;
        Object* doc = s.make("XML", {Value("<r><a/><b/>c<d/></r>")});
        Object* root = s.node(doc, "firstChild");
        // This pointer is kept and read again after removeNode, so the check holds only if the
        // array is rebuilt in place rather than replaced.
        Object* list = s.node(root, "childNodes");
        QVERIFY(list);
        // The pushed string shows up in the array but is not part of the tree; the removal below
        // rebuilds the array from the nodes and so drops it.
        s.call(list, "push", {Value("fake")});
        QCOMPARE(s.text(Value(list)), std::string("<a />,<b />,c,<d />,fake"));
        Object* a = s.node(root, "firstChild");
        s.call(a, "removeNode");
        QCOMPARE(s.text(Value(list)), std::string("<b />,c,<d />"));
        QVERIFY(s.get(a, "parentNode").isNull());
        // A node already there stays where it is; moving a node takes it
        // from its old parent.
        Object* d = s.node(root, "lastChild");
        // Both calls pass nodes that are already children of root, so the order stays b, c, d.
        s.call(root, "insertBefore", {Value(d), Value(s.node(root, "firstChild"))});
        s.call(root, "appendChild", {Value(s.node(root, "firstChild"))});
        QCOMPARE(s.str(root), std::string("<r><b />c<d /></r>"));
        Object* e = s.make("XMLNode", {Value(1), Value("e")});
        s.call(d, "appendChild", {Value(e)});
        // e was a child of d, so inserting it under root must also empty d, which is then written
        // as "<d />".
        s.call(root, "insertBefore", {Value(e), Value(s.node(root, "firstChild"))});
        QCOMPARE(s.str(root), std::string("<r><e /><b />c<d /></r>"));
        s.call(e, "removeNode");
        Object* other = s.make("XMLNode", {Value(1), Value("o")});
        s.call(other, "appendChild", {Value(d)});
        QCOMPARE(s.str(root), std::string("<r><b />c</r>"));
        QCOMPARE(s.get(d, "parentNode").object(), other);
        QVERIFY(s.get(d, "nextSibling").isNull());
        // A node does not go below itself.
        s.call(d, "appendChild", {Value(other)});
        QCOMPARE(s.str(other), std::string("<o><d /></o>"));
        // Names and values are written back through the getters' setters.
        s.vm->setMember(doc, "nodeName", Value("top"));
        // Once the document has a name it is written as an element around its children.
        QCOMPARE(s.str(doc), std::string("<top><r><b />c</r></top>"));
        // The true argument asks for a deep copy: the children come along, but the copy has no
        // parent.
        Object* copy = s.call(root, "cloneNode", {Value(true)}).object();
        QVERIFY(copy && copy != root);
        QCOMPARE(s.str(copy), std::string("<r><b />c</r>"));
        QVERIFY(s.get(copy, "parentNode").isNull());
    }

    // A node made without a type and a value is no node: its properties are
    // undefined.
    void nodeWithoutArgumentsIsEmpty() {
        Stage s;
        Object* n = s.make("XMLNode");
        QVERIFY(n);
        QVERIFY(s.get(n, "childNodes").isUndefined());
        QVERIFY(s.get(n, "nodeType").isUndefined());
        // For type 3 the second argument is the text, not a name, so nodeName is null and the
        // markup character is escaped on writing.
        Object* t = s.make("XMLNode", {Value(3), Value("a<b")});
        QVERIFY(s.get(t, "nodeName").isNull());
        QCOMPARE(s.str(t), std::string("a&lt;b"));
    }

    void loadVarsDecodesAndWrites() {
        Stage s;
        Object* lv = s.make("LoadVars");
        QVERIFY(lv);
        // Pairs split at "&" and then at the first "=" only, so d holds "e=f" and b, having no
        // "=", is empty. Names are decoded like values: "sp%20ace" becomes "sp ace".
        s.call(lv, "decode", {Value("a=1&b&=c&d=e=f&sp%20ace=x+y")});
        QCOMPARE(s.text(s.get(lv, "a")), std::string("1"));
        QCOMPARE(s.text(s.get(lv, "b")), std::string(""));
        QCOMPARE(s.text(s.get(lv, "d")), std::string("e=f"));
        QCOMPARE(s.text(s.get(lv, "sp ace")), std::string("x y"));
        Object* out = s.make("LoadVars");
        s.vm->setMember(out, "k", Value("a&b"));
        s.vm->setMember(out, "l", Value("m"));
        // The variable set last is written first, and the "&" inside a value becomes %26 so that
        // it cannot be read as a separator.
        QCOMPARE(s.str(out), std::string("l=m&k=a%26b"));
    }

    // An XMLSocket never reaches a server, whatever the address; what a
    // script hands its default onData still arrives at onXML as XML.
    void xmlSocketConnectsNowhere() {
        Stage s;
        Object* socket = s.make("XMLSocket");
        QVERIFY(socket);
        for (const Value& host : {Value("localhost"), Value("example.org"), Value(Null{}), Value()}) {
            const Value connected = s.call(socket, "connect", {host, Value(1234)});
            // The type is checked as well, because undefined would also convert to false.
            QVERIFY(connected.isBool() && !s.vm->toBoolean(connected));
        }
        Object* got = nullptr;
        // The handler captures got by reference, which is sound because onData is called below
        // while got is still in scope. It must be in place before that call.
        s.vm->setMember(socket, "onXML", s.vm->newFunction([&got](swf::avm1::Vm&, Object*, std::vector<Value>& a) -> Value {
            got = a.empty() ? nullptr : a[0].object();
            return {};
        }));
        s.call(socket, "onData", {Value("<a b=\"1\"/>")});
        QVERIFY(got);
        QCOMPARE(s.str(got), std::string("<a b=\"1\" />"));
    }

    void asnativeNumbersBuiltIns() {
        Stage s;
        Value asnative = s.get(s.vm->global(), "ASnative");
        // The pair 200, 0 selects the absolute value function, so -3 gives 3.
        Object* abs = s.vm->call(asnative, nullptr, {Value(200), Value(0)}).object();
        QVERIFY(abs && abs->isFunction());
        QCOMPARE(s.vm->toNumber(s.vm->call(Value(abs), nullptr, {Value(-3)})), 3.0);
        // Asking again for the same pair yields a new function object, so scripts cannot compare
        // two results by identity.
        Object* again = s.vm->call(asnative, nullptr, {Value(200), Value(0)}).object();
        QVERIFY(again && again != abs);
        // A missing second number and an unknown pair both give undefined.
        QVERIFY(s.vm->call(asnative, nullptr, {Value(200)}).isUndefined());
        QVERIFY(s.vm->call(asnative, nullptr, {Value(99999), Value(0)}).isUndefined());
    }
};

QTEST_GUILESS_MAIN(TestAvm1Xml)
#include "TestAvm1Xml.moc"
