// Edit fields: Flash's HTML subset read into paragraphs and spans, layout
// with word wrap and margins, autoSize, and the TextField scripts reach
// (properties, createTextField, variables bound both ways).
#include "ActionWriter.h"
#include "SwfWriter.h"
#include "TextMovies.h"

#include "swf/avm1/Runner.h"
#include "swf/format/TagParser.h"
#include "swf/player/Movie.h"
#include "swf/render/PainterRenderer.h"
#include "swf/text/DeviceFonts.h"
#include "swf/text/EditLayout.h"
#include "swf/text/EditText.h"
#include "swf/text/MovieFonts.h"
#include "swf/text/TextDrawer.h"

#include <QtTest>

#include <optional>

using avm1test::Op;

using namespace swftest;
using avm1test::Actions;

namespace {

// The spans of each paragraph: text{face,size,style,colour}, paragraphs
// split by |, an alignment other than the field's as ^n.
QString describe(const std::vector<swf::TextParagraph>& paragraphs) {
    QStringList out;
    for (const auto& p : paragraphs) {
        QString s = p.align >= 0 ? QString("^%1").arg(p.align) : QString();
        for (const auto& span : p.spans) {
            QString style = QString(span.bold ? "b" : "") + (span.italic ? "i" : "") + (span.underline ? "u" : "");
            QString color = span.hasColor ? QString::asprintf("#%02x%02x%02x", span.color.r, span.color.g, span.color.b)
                                          : QString();
            s += QString("%1{%2,%3,%4,%5}").arg(span.text, span.face).arg(span.size).arg(style, color);
        }
        out << s;
    }
    return out.join('|');
}

struct Played {
    swf::Movie movie;
    swf::avm1::Runner runner;
    QStringList traces;
    explicit Played(const std::vector<uint8_t>& bytes) {
        runner.onTrace = [this](const std::string& s) { traces << QString::fromStdString(s); };
        runner.attach(movie);
        movie.load(bytes);
    }
    const swf::DisplayObject* field(int depth = 1) {
        auto it = movie.root()->children().find(depth);
        return it == movie.root()->children().end() ? nullptr : it->second.get();
    }
};

} // namespace

class TestEditText : public QObject {
    Q_OBJECT

private slots:
    void htmlRuns_data();
    void htmlRuns();
    void wrapAndMargins_data();
    void wrapAndMargins();
    void linesPastTheBottom();
    void embeddedAdvances_data();
    void embeddedAdvances();
    void deviceFontNames_data();
    void deviceFontNames();
    void deviceTextOnWholePixels();
    void deviceTextFromAWholePixel();
    void autoSizeBounds_data();
    void autoSizeBounds();
    void scriptedField();
    void boundVariable();
    void createdFieldAutoSize();
};

void TestEditText::htmlRuns_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("html");
    QTest::addColumn<QString>("runs");
    QTest::newRow("plain text, CR LF and CRLF end paragraphs")
        << "a\rb\nc\r\nd" << false << "a{,0,,}|b{,0,,}|c{,0,,}|d{,0,,}";
    QTest::newRow("plain text keeps tags as text") << "<b>x</b>" << false << "<b>x</b>{,0,,}";
    QTest::newRow("nested font, b and i")
        << "<font face=\"Arial\" size=\"20\"><b>A<i>B</i></b>C</font>D" << true
        << "A{Arial,400,b,}B{Arial,400,bi,}C{Arial,400,,}D{,0,,}";
    QTest::newRow("colour and underline") << "<u><font color=\"#FF8000\">r</font></u>" << true << "r{,0,u,#ff8000}";
    QTest::newRow("entities") << "a&lt;b&gt;&amp;&quot;&#65;&#x42;" << true << "a<b>&\"AB{,0,,}";
    QTest::newRow("entities in capitals, unknown ones") << "&LT;&Amp;&bogus;&#xZZ;&#0;" << true << "<&&bogus;&#xZZ;&#0;{,0,,}";
    QTest::newRow("br ends a paragraph") << "one<br>two<br/>three" << true << "one{,0,,}|two{,0,,}|three{,0,,}";
    QTest::newRow("p with align") << "<p align=\"center\">x</p><p align=\"right\">y</p><p>z</p>" << true
                                  << "^2x{,0,,}|^1y{,0,,}|z{,0,,}";
    QTest::newRow("line breaks in the source are no breaks") << "a\nb" << true << "ab{,0,,}";
    QTest::newRow("unknown tags show nothing") << "<span>a</span><img src=\"x\">b" << true << "a{,0,,}b{,0,,}";
    QTest::newRow("closing a tag not open changes nothing") << "<b>a</i>b</b>c" << true << "a{,0,b,}b{,0,b,}c{,0,,}";
}

void TestEditText::htmlRuns() {
    QFETCH(QString, text);
    QFETCH(bool, html);
    QFETCH(QString, runs);
    QCOMPARE(describe(swf::parseTextContent(text, html)), runs);
}

void TestEditText::wrapAndMargins_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("wordWrap");
    QTest::addColumn<int>("leftMargin");
    QTest::addColumn<int>("lines");
    QTest::addColumn<double>("textWidth");
    QTest::addColumn<double>("left"); // where the first glyph starts
    // Glyphs are 400 twips squares; the gutter is 40 twips a side.
    QTest::newRow("no wrap: one line") << 2000 << false << 0 << 1 << 3600.0 << 40.0;
    QTest::newRow("wrap at spaces") << 2000 << true << 0 << 3 << 1200.0 << 40.0;
    QTest::newRow("wide enough for two words") << 3000 << true << 0 << 2 << 2400.0 << 40.0;
    QTest::newRow("left margin moves and narrows the lines") << 3000 << true << 700 << 3 << 1900.0 << 740.0;
}

void TestEditText::wrapAndMargins() {
    QFETCH(int, width);
    QFETCH(bool, wordWrap);
    QFETCH(int, leftMargin);
    QFETCH(int, lines);
    QFETCH(double, textWidth);
    QFETCH(double, left);
    swf::Movie m;
    QVERIFY(m.load(movie({squareFont(), fieldTag(width, wordWrap, uint16_t(leftMargin), "", "FFF FFF FFF"),
                          showFrame()},
                         1)));
    const swf::Character* c = m.dictionary().find(2);
    QVERIFY(c);
    const auto& raw = *std::get<std::shared_ptr<const swf::RawCharacter>>(*c);
    const swf::EditTextDef def = swf::parseEditText(2, raw.body, 8);
    swf::MovieFonts fonts;
    fonts.reset(&m.dictionary(), 8);
    const swf::FieldLayout layout = swf::layoutField(def, fonts);
    QCOMPARE(layout.lines, lines);
    QCOMPARE(layout.textWidth, textWidth);
    QCOMPARE(layout.text.bounds.left(), left);
    // Each line is the square's height (no ascent table: 0.8 + 0.2 em).
    QCOMPARE(layout.textHeight, 400.0 * lines);
}

void TestEditText::linesPastTheBottom() {
    // Six wrapped lines of 400 twips in a field 2000 high: the four that fit
    // inside the gutters are drawn, the text still counts all six.
    swf::Movie m;
    QVERIFY(m.load(movie({squareFont(), fieldTag(2000, true, 0, "", "FFF FFF FFF FFF FFF FFF"), showFrame()}, 1)));
    const auto& raw = *std::get<std::shared_ptr<const swf::RawCharacter>>(*m.dictionary().find(2));
    swf::MovieFonts fonts;
    fonts.reset(&m.dictionary(), 8);
    const swf::FieldLayout layout = swf::layoutField(swf::parseEditText(2, raw.body, 8), fonts);
    QCOMPARE(layout.lines, 6);
    QCOMPARE(layout.textHeight, 2400.0);
    // The fourth line's squares end on its baseline, 0.8 em down the line.
    QCOMPARE(layout.text.bounds.bottom(), 40.0 + 3 * 400 + 320);
}

void TestEditText::embeddedAdvances_data() {
    QTest::addColumn<int>("advance"); // font units, 1024 to the em
    QTest::addColumn<double>("textWidth");
    // Three glyphs at 400 twips: 1000 units are 390.625 twips, kept as 390.
    QTest::newRow("fractions of a twip are dropped") << 1000 << 3 * 390.0;
    QTest::newRow("whole twips stay") << 1024 << 3 * 400.0;
    // 40000 units read as a signed number would step backwards.
    QTest::newRow("advances past 32767 are unsigned") << 40000 << 3 * 15625.0;
}

void TestEditText::embeddedAdvances() {
    QFETCH(int, advance);
    QFETCH(double, textWidth);
    swf::Movie m;
    QVERIFY(m.load(movie({squareFont(uint16_t(advance)), fieldTag(2000, false, 0, "", "FFF"), showFrame()}, 1)));
    const auto& raw = *std::get<std::shared_ptr<const swf::RawCharacter>>(*m.dictionary().find(2));
    swf::MovieFonts fonts;
    fonts.reset(&m.dictionary(), 8);
    const swf::FieldLayout layout = swf::layoutField(swf::parseEditText(2, raw.body, 8), fonts);
    QCOMPARE(layout.textWidth, textWidth);
}

void TestEditText::deviceFontNames_data() {
    QTest::addColumn<bool>("given"); // the host gives families for _sans and _serif
    QTest::addColumn<QString>("face");
    QTest::addColumn<QString>("family");
    QTest::newRow("system: _sans") << false << "_sans" << "sans-serif";
    QTest::newRow("system: _serif") << false << "_serif" << "serif";
    QTest::newRow("system: _typewriter") << false << "_typewriter" << "monospace";
    QTest::newRow("system: a name stays") << false << "Arial" << "Arial";
    QTest::newRow("given: _sans") << true << "_sans" << "Sans Given";
    QTest::newRow("given: a name it lacks falls back to _serif's") << true << "Arial" << "Serif Given";
    QTest::newRow("given: a generic name it lacks too") << true << "_typewriter" << "Serif Given";
}

void TestEditText::deviceFontNames() {
    QFETCH(bool, given);
    QFETCH(QString, face);
    QFETCH(QString, family);
    struct Reset {
        ~Reset() { swf::DeviceFonts::reset(); }
    } reset;
    // A file that is no font changes nothing.
    QVERIFY(!swf::DeviceFonts::addFile(QFINDTESTDATA("TestEditText.cpp")));
    if (given) {
        swf::DeviceFonts::setGeneric("_sans", "Sans Given");
        swf::DeviceFonts::setGeneric("_serif", "Serif Given");
    }
    QCOMPARE(swf::DeviceFonts::family(face), family);
}

void TestEditText::deviceTextOnWholePixels() {
    // Device text in the system's sans-serif at 12.35 pixels: glyphs step
    // by whole pixels and the baseline sits whole pixels below the gutter.
    swf::EditTextDef def;
    def.bounds = swf::Rect{0, 4000, 0, 1000};
    def.fontHeight = 247;
    def.face = "_sans";
    def.initialText = "HiHiHiH";
    swf::MovieFonts fonts;
    fonts.reset(nullptr, 8);
    const swf::FieldLayout layout = swf::layoutField(def, fonts);
    if (layout.text.bounds.isEmpty()) QSKIP("no system font draws device text here");
    QCOMPARE(std::fmod(layout.textWidth, 20.0), 0.0);
    // H stands on the baseline.
    QCOMPARE(std::fmod(layout.text.bounds.bottom() - swf::kFieldGutter, 20.0), 0.0);
}

void TestEditText::deviceTextFromAWholePixel() {
    // Device text placed 0.3 pixels right and down of a whole pixel is drawn
    // from that pixel: the same picture as when placed on it.
    swf::Movie m;
    QVERIFY(m.load(movie({squareFont(), fieldTag(3000, false, 0, "", "Hi there", false), placeNamed("t"),
                          showFrame()},
                         1)));
    const auto& raw = *std::get<std::shared_ptr<const swf::RawCharacter>>(*m.dictionary().find(2));
    const swf::DisplayObject& object = *m.root()->children().at(1);
    swf::TextDrawer drawer;
    drawer.setMovie(&m);
    auto draw = [&](double offset) {
        QImage image(200, 40, QImage::Format_ARGB32_Premultiplied);
        swf::PainterRenderer painter(image);
        painter.beginFrame(swf::Rgba{255, 255, 255, 255});
        drawer.draw(raw, object, QTransform(0.05, 0, 0, 0.05, 10 + offset, 5 + offset), {}, painter);
        painter.endFrame();
        return image;
    };
    const QImage onPixel = draw(0);
    QImage blank(onPixel.size(), onPixel.format());
    blank.fill(Qt::white);
    if (onPixel == blank) QSKIP("no system font draws device text here");
    QCOMPARE(draw(0.3), onPixel);
}

void TestEditText::autoSizeBounds_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("wordWrap");
    QTest::addColumn<QRect>("expected"); // xMin, yMin, width, height in twips
    // A field from (1000, 0) to (3000, 500) holding text 920 by 320 twips.
    QTest::newRow("none") << 0 << false << QRect(1000, 0, 2000, 500);
    QTest::newRow("left") << 1 << false << QRect(1000, 0, 1000, 400);
    QTest::newRow("centre") << 2 << false << QRect(1500, 0, 1000, 400);
    QTest::newRow("right") << 3 << false << QRect(2000, 0, 1000, 400);
    QTest::newRow("wrapped text keeps its width") << 3 << true << QRect(1000, 0, 2000, 400);
}

void TestEditText::autoSizeBounds() {
    QFETCH(int, mode);
    QFETCH(bool, wordWrap);
    QFETCH(QRect, expected);
    swf::EditTextDef def;
    def.bounds = swf::Rect{1000, 3000, 0, 500};
    def.autoSizeMode = static_cast<uint8_t>(mode);
    def.wordWrap = wordWrap;
    swf::FieldLayout layout;
    layout.textWidth = 920;
    layout.textHeight = 320;
    const swf::Rect r = swf::autoSizedBounds(def, layout);
    QCOMPARE(QRect(r.xMin, r.yMin, r.width(), r.height()), expected);
}

void TestEditText::scriptedField() {
    // f.border = true; f.backgroundColor = 0xFF0000; f.background = true;
    // f.text = "FF"; trace(f.text); trace(f.textWidth); trace(f.border)
    Actions a;
    auto set = [&](const char* name, auto push) {
        a.getVariable("f").str(name);
        push();
        a.op(Op::SetMember);
    };
    set("border", [&] { a.boolean(true); });
    set("backgroundColor", [&] { a.num(0xFF0000); });
    set("background", [&] { a.boolean(true); });
    set("text", [&] { a.str("FF"); });
    for (const char* name : {"text", "textWidth", "border", "_width"})
        a.getVariable("f").str(name).op(Op::GetMember).trace();
    Played p(movie({squareFont(), fieldTag(2000, false, 0, "", "F"), placeNamed("f"), doAction(a), showFrame()}, 1));
    QCOMPARE(p.traces, QStringList({"FF", "40", "true", "100"}));
    const swf::EditTextDef* live = p.runner.fieldDefinition(*p.field());
    QVERIFY(live);
    QVERIFY(live->border && live->background);
    QCOMPARE(live->backgroundColor, (swf::Rgba{255, 0, 0, 255}));
    QCOMPARE(live->initialText, QString("FF"));
}

void TestEditText::boundVariable() {
    // The field shows v; setting its text sets v.
    Actions first;
    first.str("v").str("FFF").op(Op::SetVariable);
    Played p(movie({squareFont(), fieldTag(2000, false, 0, "v", "F"), placeNamed("f"), doAction(first), showFrame(),
                    showFrame()},
                   2));
    const swf::DisplayObject* field = p.field();
    QVERIFY(field);
    const swf::Character* c = p.movie.dictionary().find(2);
    const auto& raw = *std::get<std::shared_ptr<const swf::RawCharacter>>(*c);
    const swf::EditTextDef def = swf::parseEditText(2, raw.body, 8);
    QCOMPARE(p.runner.fieldText(*field, def), std::optional<QString>("FFF"));

    Actions second;
    second.getVariable("f").str("text").str("F F").op(Op::SetMember);
    second.getVariable("v").trace();
    QVERIFY(p.runner.vm()->runScript(*p.movie.root(), second.bytes));
    QCOMPARE(p.traces, QStringList({"F F"}));
    QCOMPARE(p.runner.fieldText(*field, def), std::optional<QString>("F F"));
}

void TestEditText::createdFieldAutoSize() {
    // _root.createTextField("t", 1, 10, 20, 100, 50) returns the field
    // (Flash 8); with autoSize "left" its width follows its text.
    Actions a;
    a.num(50).num(100).num(20).num(10).num(1).str("t").num(6).getVariable("_root").callMethod("createTextField");
    a.op(Op::Pop);
    a.getVariable("t").str("_x").op(Op::GetMember).trace();
    a.getVariable("t").str("_width").op(Op::GetMember).trace();
    a.getVariable("t").str("autoSize").str("left").op(Op::SetMember);
    a.getVariable("t").str("_width").op(Op::GetMember).trace();
    a.getVariable("t").str("_height").op(Op::GetMember).trace();
    Played p(movie({doAction(a), showFrame()}, 1));
    QCOMPARE(p.traces.size(), 4);
    QCOMPARE(p.traces[0], QString("10"));
    QCOMPARE(p.traces[1], QString("100"));
    // No text: only the gutters, 2 pixels a side, and a line's height.
    QCOMPARE(p.traces[2], QString("4"));
    QVERIFY(p.traces[3].toDouble() > 4);
    QVERIFY(p.field(1 + swf::SpriteInstance::kScriptDepths));
}

QTEST_MAIN(TestEditText)
#include "TestEditText.moc"

