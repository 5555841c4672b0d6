// Text fields, TextFormat and Selection as scripts see them: formats by
// character ranges, htmlText in Flash's own form, TextFormat's conversions
// and the focus.
#include "ScriptStage.h"

#include "swf/avm1/TextFieldContent.h"

#include <QTest>

#include <cmath>
#include <limits>

using swf::avm1::Null;
using swf::avm1::Object;
using swf::avm1::TextFieldContent;
using swf::avm1::TextFormatData;
using swf::avm1::TextFormatPatch;
using swf::avm1::Value;

namespace {

const QString kOpen = R"(<P ALIGN="LEFT"><FONT FACE="Times New Roman" SIZE="12" COLOR="#000000" LETTERSPACING="0" KERNING="0">)";
const QString kClose = "</FONT></P>";

// A field's content made from runs of text, each with a face and a size.
TextFieldContent runs(const std::vector<std::tuple<QString, QString, double>>& parts) {
    TextFieldContent c;
    for (const auto& [text, face, size] : parts) {
        TextFormatData f;
        f.font = face;
        f.size = size;
        c.replace(c.length(), c.length(), text, f);
    }
    return c;
}

} // namespace

class TestAvm1Text : public QObject {
    Q_OBJECT

private slots:
    // Each stretch opens a FONT for what differs from the one around it;
    // going back to a format still open closes those inside it.
    void htmlNestsFontsByDifference_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("html");
        QTest::newRow("one format") << 0 << kOpen + "hello" + kClose;
        QTest::newRow("a change and back") << 1 << kOpen + R"(a<FONT FACE="X">b</FONT>c)" + kClose;
        QTest::newRow("two changes, back to the first") << 2
            << kOpen + R"(a<FONT FACE="X">b<FONT SIZE="14">c<FONT FACE="Times New Roman">d</FONT></FONT></FONT>e)" + kClose;
        QTest::newRow("back to an inner format") << 3
            << kOpen + R"(a<FONT FACE="X">b<FONT SIZE="14">c</FONT>d</FONT>)" + kClose;
    }
    void htmlNestsFontsByDifference() {
        QFETCH(int, which);
        QFETCH(QString, html);
        const QString t = "Times New Roman";
        const std::vector<std::vector<std::tuple<QString, QString, double>>> cases = {
            {{"hello", t, 12}},
            {{"a", t, 12}, {"b", "X", 12}, {"c", t, 12}},
            {{"a", t, 12}, {"b", "X", 12}, {"c", "X", 14}, {"d", t, 14}, {"e", t, 12}},
            {{"a", t, 12}, {"b", "X", 12}, {"c", "X", 14}, {"d", "X", 12}},
        };
        QCOMPARE(runs(cases[size_t(which)]).html(), html);
    }

    // HTML read back from what html() writes gives the same text and formats
    // (in a multiline field the last paragraph's end stays in the text).
    void htmlRoundTrip_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("text");
        QTest::newRow("bold inside") << kOpen + "hello <B>bolded</B> world" + kClose << "hello bolded world\r";
        QTest::newRow("two paragraphs") << kOpen + "one" + kClose + kOpen + "two" + kClose << "one\rtwo\r";
        QTest::newRow("entities") << kOpen + "a &lt;b&gt; &amp; c" + kClose << "a <b> & c\r";
        QTest::newRow("margins and leading")
            << R"(<TEXTFORMAT LEFTMARGIN="5" LEADING="2">)" + kOpen + "m" + kClose + "</TEXTFORMAT>" << "m\r";
        QTest::newRow("link") << kOpen + R"(<A HREF="u" TARGET="t">go</A>)" + kClose << "go\r";
    }
    void htmlRoundTrip() {
        QFETCH(QString, html);
        QFETCH(QString, text);
        TextFieldContent c;
        c.setHtml(html, TextFormatData{}, true, false);
        QCOMPARE(c.text(), text);
        QCOMPARE(c.html(), html);
    }

    // A single-line field runs paragraphs together; a multiline one keeps
    // the break a closing paragraph makes, and white space alone between
    // tags is dropped.
    void htmlBreaks_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<bool>("multiline");
        QTest::addColumn<QString>("text");
        QTest::newRow("paragraphs, single line") << "<p>line 1</p> <p>line 2</p>" << false << "line 1line 2";
        QTest::newRow("paragraphs, multiline") << "<p>line 1</p> <p>line 2</p>" << true << "line 1\rline 2\r";
        QTest::newRow("source line breaks") << "test\ntest" << false << "test\rtest";
        QTest::newRow("white space alone") << " \n " << true << "";
        QTest::newRow("br") << "a<br>b" << true << "a\rb";
    }
    void htmlBreaks() {
        QFETCH(QString, html);
        QFETCH(bool, multiline);
        QFETCH(QString, text);
        TextFieldContent c;
        c.setHtml(html, TextFormatData{}, multiline, false);
        QCOMPARE(c.text(), text);
    }

    // A range reads null where its characters differ; paragraph members
    // set on part of a paragraph cover all of it.
    void rangesAndParagraphs() {
        TextFieldContent c;
        c.setText("ab\rcd", TextFormatData{});
        TextFormatPatch bold;
        bold.bold = true;
        c.apply(1, 2, bold);
        QVERIFY(!c.common(0, 2)->bold);
        QCOMPARE(c.common(1, 2)->bold, std::optional<bool>(true));
        QCOMPARE(c.common(0, 1)->bold, std::optional<bool>(false));
        TextFormatPatch right;
        right.align = 1;
        c.apply(1, 2, right);
        QCOMPARE(c.common(0, 3)->align, std::optional<int>(1));
        QVERIFY(!c.common(0, 5)->align);
        QCOMPARE(c.common(3, 5)->align, std::optional<int>(0));
        QVERIFY(!c.common(2, 2).has_value());
    }

    // TextFormat's members convert as they are set.
    void formatConversions_data() {
        QTest::addColumn<QString>("member");
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("reads");
        const double intMin = std::numeric_limits<int32_t>::min();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("size rounds half to even, down") << "size" << -2.5 << -2.0;
        QTest::newRow("size rounds half to even, up") << "size" << 3.5 << 4.0;
        QTest::newRow("size out of range") << "size" << 4294967295.0 << intMin;
        QTest::newRow("size NaN") << "size" << std::nan("") << intMin;
        QTest::newRow("margin below zero") << "leftMargin" << -3.0 << 0.0;
        QTest::newRow("margin NaN") << "rightMargin" << std::nan("") << 0.0;
        QTest::newRow("margin infinite") << "leftMargin" << inf << intMin;
        QTest::newRow("indent may be negative") << "indent" << -3.5 << -4.0;
        QTest::newRow("colour wraps unsigned") << "color" << -3.0 << 4294967293.0;
        QTest::newRow("colour NaN") << "color" << std::nan("") << 0.0;
        QTest::newRow("letter spacing as given") << "letterSpacing" << -2.5 << -2.5;
    }
    void formatConversions() {
        QFETCH(QString, member);
        QFETCH(double, value);
        QFETCH(double, reads);
        swftest::ScriptStage stage;
        QVERIFY(stage.vm);
        Object* format = stage.vm->construct(stage.vm->getMember(stage.vm->global(), "TextFormat"), {});
        QVERIFY(format);
        QVERIFY(stage.vm->getMember(format, member.toStdString()).isNull());
        stage.vm->setMember(format, member.toStdString(), value);
        QCOMPARE(stage.vm->toNumber(stage.vm->getMember(format, member.toStdString())), reads);
    }

    // An alignment TextFormat does not know leaves the one it had.
    void formatAlignKeepsUnknown() {
        swftest::ScriptStage stage;
        QVERIFY(stage.vm);
        Object* format = stage.vm->construct(stage.vm->getMember(stage.vm->global(), "TextFormat"), {});
        stage.vm->setMember(format, "align", std::string("CENTER"));
        stage.vm->setMember(format, "align", std::string("sideways"));
        QCOMPARE(stage.vm->toString(stage.vm->getMember(format, "align")), std::string("center"));
    }

    // A field formats by ranges; new text takes the new text format, not
    // the one setTextFormat gave.
    void fieldFormatsAndNewText() {
        swftest::ScriptStage stage;
        QVERIFY(stage.vm);
        swf::avm1::Vm& vm = *stage.vm;
        Object* field =
            stage.call(stage.root, "createTextField", {std::string("t"), 1.0, 0.0, 0.0, 100.0, 20.0}).object();
        QVERIFY(field);
        vm.setMember(field, "text", std::string("abc"));
        Object* bold = vm.construct(vm.getMember(vm.global(), "TextFormat"), {});
        vm.setMember(bold, "bold", true);
        stage.call(field, "setTextFormat", {1.0, 2.0, Value(bold)});
        Object* all = stage.call(field, "getTextFormat").object();
        QVERIFY(vm.getMember(all, "bold").isNull());
        QCOMPARE(vm.toString(vm.getMember(all, "font")), std::string("Times New Roman"));
        Object* one = stage.call(field, "getTextFormat", {1.0}).object();
        QCOMPARE(vm.getMember(one, "bold").isBool() && vm.getMember(one, "bold").boolean(), true);
        QCOMPARE(vm.toString(vm.getMember(field, "htmlText")), std::string("abc"));
        vm.setMember(field, "html", true);
        QCOMPARE(QString::fromStdString(vm.toString(vm.getMember(field, "htmlText"))),
                 kOpen + "a<B>b</B>c" + kClose);
        vm.setMember(field, "text", std::string("xyz"));
        Object* after = stage.call(field, "getTextFormat").object();
        QCOMPARE(vm.getMember(after, "bold").isBool() && !vm.getMember(after, "bold").boolean(), true);
        QCOMPARE(vm.toNumber(vm.getMember(field, "length")), 3.0);
    }

    // Focus on a field selects its text; Selection answers -1 without one.
    void selectionFollowsFocus() {
        swftest::ScriptStage stage;
        QVERIFY(stage.vm);
        swf::avm1::Vm& vm = *stage.vm;
        Object* selection = vm.getMember(vm.global(), "Selection").object();
        QVERIFY(selection);
        QVERIFY(stage.call(selection, "getFocus").isNull());
        QCOMPARE(vm.toNumber(stage.call(selection, "getBeginIndex")), -1.0);
        Object* field =
            stage.call(stage.root, "createTextField", {std::string("t"), 1.0, 0.0, 0.0, 100.0, 20.0}).object();
        vm.setMember(field, "text", std::string("hello"));
        QVERIFY(vm.toBoolean(stage.call(selection, "setFocus", {std::string("t")})));
        QCOMPARE(vm.toString(stage.call(selection, "getFocus")), std::string("_level0.t"));
        QCOMPARE(vm.toNumber(stage.call(selection, "getBeginIndex")), 0.0);
        QCOMPARE(vm.toNumber(stage.call(selection, "getEndIndex")), 5.0);
        stage.call(selection, "setSelection", {1.0, 3.0});
        stage.call(field, "replaceSel", {std::string("X")});
        QCOMPARE(vm.toString(vm.getMember(field, "text")), std::string("hXlo"));
        QVERIFY(vm.toBoolean(stage.call(selection, "setFocus", {Value(Null{})})));
        QVERIFY(stage.call(selection, "getFocus").isNull());
    }
};

QTEST_MAIN(TestAvm1Text)
#include "TestAvm1Text.moc"
