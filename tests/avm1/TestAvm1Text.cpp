// Text fields, TextFormat and Selection as scripts see them: formats by
// character ranges, htmlText in Flash's own form, TextFormat's conversions
// and the focus.
#include "ScriptStage.h"

#include "swf/avm1/TextFieldContent.h"
#include "swf/format/TagParser.h"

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

// DefineFont2 id 1 whose three glyphs, squares all, are A, B and C.
std::vector<uint8_t> abcFont() {
    const auto glyph = swftest::squareGlyph(1024);
    swftest::BitWriter w;
    w.u16(1);
    w.u8(0);
    w.u8(0);
    w.u8(2);
    w.append({'S', 'q'});
    w.u16(3);
    for (int i = 0; i <= 3; ++i)
        w.u16(static_cast<uint16_t>(8 + i * glyph.size()));
    for (int i = 0; i < 3; ++i)
        w.append(glyph);
    w.append({'A', 'B', 'C'});
    return swftest::tag(swf::tags::DefineFont2, w.bytes);
}

// DefineText `id` in font 1: one run of glyphs (0 for A) per baseline.
std::vector<uint8_t> staticText(uint16_t id, const std::vector<std::pair<int16_t, std::vector<int>>>& lines) {
    swftest::BitWriter w;
    w.u16(id);
    w.rect(0, 4000, 0, 4000);
    w.matrix(1, 0, 0, 1, 0, 0);
    w.u8(2);  // glyph bits
    w.u8(12); // advance bits
    bool first = true;
    for (const auto& [y, glyphs] : lines) {
        if (first) {
            w.u8(0x80 | 0x08 | 0x04 | 0x02 | 0x01);
            w.u16(1);
            w.append({0, 0, 0});
            w.u16(0);
            w.u16(static_cast<uint16_t>(y));
            w.u16(400);
        } else {
            w.u8(0x80 | 0x02);
            w.u16(static_cast<uint16_t>(y));
        }
        first = false;
        w.u8(static_cast<uint8_t>(glyphs.size()));
        for (int g : glyphs) {
            w.ubits(static_cast<uint32_t>(g), 2);
            w.sbits(400, 12);
        }
    }
    w.u8(0);
    return swftest::tag(swf::tags::DefineText, w.bytes);
}

// Static text at two depths: "B" at depth 1, and at depth 2 "ABC" with
// "CA" on a lower baseline.
std::vector<std::vector<uint8_t>> snapshotMovie() {
    return {abcFont(), staticText(2, {{400, {0, 1, 2}}, {900, {2, 0}}}), staticText(3, {{400, {1}}}),
            swftest::placeObject2(2, 2, false), swftest::placeObject2(1, 3, false)};
}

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

    // TextFormat's members convert as they are set, by the movie's
    // version; the constructor only cuts whole numbers to 32 bits.
    void formatConversions_data() {
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("byConstructor");
        QTest::addColumn<QString>("member");
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("reads");
        const double intMin = std::numeric_limits<int32_t>::min();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("size rounds half to even, down") << 8 << false << "size" << -2.5 << -2.0;
        QTest::newRow("size rounds half to even, up") << 8 << false << "size" << 3.5 << 4.0;
        QTest::newRow("size out of range") << 8 << false << "size" << 4294967295.0 << intMin;
        QTest::newRow("size NaN") << 8 << false << "size" << std::nan("") << intMin;
        QTest::newRow("margin below zero") << 8 << false << "leftMargin" << -3.0 << 0.0;
        QTest::newRow("margin NaN") << 8 << false << "rightMargin" << std::nan("") << 0.0;
        QTest::newRow("margin infinite") << 8 << false << "leftMargin" << inf << intMin;
        QTest::newRow("indent may be negative") << 8 << false << "indent" << -3.5 << -4.0;
        QTest::newRow("colour wraps unsigned") << 8 << false << "color" << -3.0 << 4294967293.0;
        QTest::newRow("colour NaN") << 8 << false << "color" << std::nan("") << 0.0;
        QTest::newRow("letter spacing as given") << 8 << false << "letterSpacing" << -2.5 << -2.5;
        QTest::newRow("Flash 7: size cut toward zero") << 7 << false << "size" << -9.9 << -9.0;
        QTest::newRow("Flash 7: size wraps") << 7 << false << "size" << 2147483650.0 << -2147483646.0;
        QTest::newRow("Flash 7: size NaN") << 7 << false << "size" << std::nan("") << 0.0;
        QTest::newRow("Flash 7: indent never below zero") << 7 << false << "indent" << -1.0 << 0.0;
        QTest::newRow("Flash 6: block indent wraps, then zero") << 6 << false << "blockIndent" << 2147483650.0 << 0.0;
        QTest::newRow("Flash 6: leading from the far side") << 6 << false << "leading" << -2147483650.0
                                                             << 2147483646.0;
        QTest::newRow("constructor cuts toward zero") << 8 << true << "size" << -10.9 << -10.0;
        QTest::newRow("constructor keeps a margin below zero") << 8 << true << "leftMargin" << -11.0 << -11.0;
        QTest::newRow("constructor, Flash 7 indent below zero") << 7 << true << "indent" << -9.5 << -9.0;
    }
    void formatConversions() {
        QFETCH(int, version);
        QFETCH(bool, byConstructor);
        QFETCH(QString, member);
        QFETCH(double, value);
        QFETCH(double, reads);
        swftest::ScriptStage stage(version);
        QVERIFY(stage.vm);
        swf::avm1::Vm& vm = *stage.vm;
        const Value ctor = vm.getMember(vm.global(), "TextFormat");
        Object* format = nullptr;
        if (byConstructor) {
            // font, size, color, bold, italic, underline, url, target, align,
            // leftMargin, rightMargin, indent, leading
            static const char* const order[] = {"font", "size", "color", "bold", "italic", "underline", "url",
                                                "target", "align", "leftMargin", "rightMargin", "indent", "leading"};
            std::vector<Value> args;
            for (const char* name : order) {
                if (member == name) {
                    args.emplace_back(value);
                    break;
                }
                args.emplace_back();
            }
            format = vm.construct(ctor, args);
        } else {
            format = vm.construct(ctor, {});
            QVERIFY(format);
            QVERIFY(vm.getMember(format, member.toStdString()).isNull());
            vm.setMember(format, member.toStdString(), value);
        }
        QVERIFY(format);
        QCOMPARE(vm.toNumber(vm.getMember(format, member.toStdString())), reads);
    }

    // display knows block, inline and none, and is a block otherwise;
    // tabStops reads indexed members up to the length, so a string gives
    // as many stops as it has characters, none of them a number.
    void formatDisplayAndTabStops() {
        swftest::ScriptStage stage(7);
        QVERIFY(stage.vm);
        swf::avm1::Vm& vm = *stage.vm;
        Object* format = vm.construct(vm.getMember(vm.global(), "TextFormat"), {});
        vm.setMember(format, "display", std::string("inline"));
        QCOMPARE(vm.toString(vm.getMember(format, "display")), std::string("inline"));
        vm.setMember(format, "display", std::string("sideways"));
        QCOMPARE(vm.toString(vm.getMember(format, "display")), std::string("block"));
        vm.setMember(format, "tabStops", 3.0);
        QVERIFY(vm.getMember(format, "tabStops").isNull());
        vm.setMember(format, "tabStops", std::string("abc"));
        QCOMPARE(vm.toString(vm.getMember(format, "tabStops")), std::string("0,0,0"));
        vm.setMember(format, "tabStops", vm.newArray({Value(4.0), Value(8.5)}));
        QCOMPARE(vm.toString(vm.getMember(format, "tabStops")), std::string("4,8"));
        vm.setMember(format, "tabStops", true);
        QCOMPARE(vm.toString(vm.getMember(format, "tabStops")), std::string(""));
    }

    // An alignment TextFormat does not know leaves the one it had.
    void formatAlignKeepsUnknown() {
        swftest::ScriptStage stage;
        QVERIFY(stage.vm);
        Object* format = stage.vm->construct(stage.vm->getMember(stage.vm->global(), "TextFormat"), {});
        stage.vm->setMember(format, "align", std::string("CENTER"));
        stage.vm->setMember(format, "align", std::string("sideways"));
        QCOMPARE(stage.vm->toString(stage.vm->getMember(format, "align")), std::string("center"));
        stage.vm->setMember(format, "align", Value{});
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

    // A TextSnapshot reads the static text the clip places, lowest depth
    // first; with line endings a line break comes before each line's
    // first character inside the piece. getText keeps its start within
    // the text and gives at least the character there.
    void snapshotText_data() {
        QTest::addColumn<double>("begin");
        QTest::addColumn<double>("end");
        QTest::addColumn<int>("lineEndings"); // -1: not given
        QTest::addColumn<QString>("text");
        QTest::newRow("a piece") << 1.0 << 3.0 << -1 << "AB";
        QTest::newRow("end before start") << 3.0 << 1.0 << -1 << "C";
        QTest::newRow("start past the end") << 100.0 << 200.0 << -1 << "A";
        QTest::newRow("start before the first") << -5.0 << 2.0 << -1 << "BA";
        QTest::newRow("all, line endings") << 0.0 << 100.0 << 1 << "B\nABC\nCA";
        QTest::newRow("all, none") << 0.0 << 100.0 << 0 << "BABCCA";
        QTest::newRow("a piece across a line") << 3.0 << 6.0 << 1 << "C\nCA";
    }
    void snapshotText() {
        QFETCH(double, begin);
        QFETCH(double, end);
        QFETCH(int, lineEndings);
        QFETCH(QString, text);
        // Depth 1: "B"; depth 2: "ABC", then "CA" on a lower baseline.
        swftest::ScriptStage stage(8, snapshotMovie());
        QVERIFY(stage.vm);
        swf::avm1::Vm& vm = *stage.vm;
        Object* snapshot = stage.call(stage.root, "getTextSnapshot").object();
        QVERIFY(snapshot);
        QCOMPARE(vm.toNumber(stage.call(snapshot, "getCount")), 6.0);
        std::vector<Value> args{begin, end};
        if (lineEndings >= 0) args.emplace_back(lineEndings == 1);
        QCOMPARE(QString::fromStdString(vm.toString(vm.call(vm.getMember(snapshot, "getText"), snapshot, args))),
                 text);
    }

    // findText: where the text is at or after the start, -1 when it is
    // not; lines run on without breaks; case matters when asked.
    void snapshotFind_data() {
        QTest::addColumn<double>("from");
        QTest::addColumn<QString>("needle");
        QTest::addColumn<bool>("caseSensitive");
        QTest::addColumn<double>("at");
        QTest::newRow("first") << 0.0 << "B" << true << 0.0;
        QTest::newRow("after the start") << 1.0 << "B" << true << 2.0;
        QTest::newRow("across lines") << 0.0 << "CC" << true << 3.0;
        QTest::newRow("case ignored") << 0.0 << "ca" << false << 4.0;
        QTest::newRow("case kept") << 0.0 << "ca" << true << -1.0;
        QTest::newRow("empty") << 0.0 << "" << true << -1.0;
        QTest::newRow("start below zero") << -1.0 << "B" << true << -1.0;
    }
    void snapshotFind() {
        QFETCH(double, from);
        QFETCH(QString, needle);
        QFETCH(bool, caseSensitive);
        QFETCH(double, at);
        swftest::ScriptStage stage(8, snapshotMovie());
        QVERIFY(stage.vm);
        Object* snapshot = stage.call(stage.root, "getTextSnapshot").object();
        QVERIFY(snapshot);
        const Value found = stage.call(snapshot, "findText", {from, needle.toStdString(), caseSensitive});
        QCOMPARE(stage.vm->toNumber(found), at);
    }

    // Selection.setFocus: no argument answers false; a clip takes the
    // focus only with focusEnabled, and setFocus answers false for clips;
    // the root never takes it.
    void focusOnClips() {
        swftest::ScriptStage stage;
        QVERIFY(stage.vm);
        swf::avm1::Vm& vm = *stage.vm;
        Object* selection = vm.getMember(vm.global(), "Selection").object();
        QCOMPARE(vm.toBoolean(stage.call(selection, "setFocus")), false);
        Object* clip = stage.call(stage.root, "createEmptyMovieClip", {std::string("a"), 1.0}).object();
        QVERIFY(clip);
        QCOMPARE(vm.toBoolean(stage.call(selection, "setFocus", {Value(clip)})), false);
        QVERIFY(stage.call(selection, "getFocus").isNull());
        vm.setMember(clip, "focusEnabled", true);
        QCOMPARE(vm.toBoolean(stage.call(selection, "setFocus", {Value(clip)})), false);
        QCOMPARE(vm.toString(stage.call(selection, "getFocus")), std::string("_level0.a"));
        vm.setMember(stage.root, "focusEnabled", true);
        stage.call(selection, "setFocus", {Value(stage.root)});
        QCOMPARE(vm.toString(stage.call(selection, "getFocus")), std::string("_level0.a"));
        QCOMPARE(vm.toBoolean(stage.call(selection, "setFocus", {Value{}})), true);
        QVERIFY(stage.call(selection, "getFocus").isNull());
    }
};

QTEST_MAIN(TestAvm1Text)
#include "TestAvm1Text.moc"
