#include "swf/text/EditText.h"
#include "swf/text/HtmlMarkup.h"

#include "swf/format/BitReader.h"
#include "swf/format/TagParser.h"
#include "swf/text/Font.h"


namespace swf {

EditTextDef parseEditText(uint16_t id, std::span<const uint8_t> body, int movieVersion) {
    EditTextDef e;
    e.id = id;
    BitReader r(body);
    e.bounds = readRect(r);
    const uint8_t f1 = r.u8();
    const uint8_t f2 = r.u8();
    const bool hasText = f1 & 0x80;
    e.wordWrap = f1 & 0x40;
    e.multiline = f1 & 0x20;
    e.password = f1 & 0x10;
    e.readOnly = f1 & 0x08;
    const bool hasColor = f1 & 0x04;
    const bool hasMaxLength = f1 & 0x02;
    e.hasFont = f1 & 0x01;
    const bool hasFontClass = f2 & 0x80;
    e.autoSize = f2 & 0x40;
    const bool hasLayout = f2 & 0x20;
    e.noSelect = f2 & 0x10;
    e.border = f2 & 0x08;
    e.background = e.border;
    e.html = f2 & 0x02;
    e.useOutlines = f2 & 0x01;
    e.autoSizeMode = e.autoSize ? 1 : 0;
    auto str = [&] {
        const size_t start = r.position();
        r.string();
        return movieString(r.data().subspan(std::min(start, r.size())), movieVersion);
    };
    if (e.hasFont) e.fontId = r.u16();
    if (hasFontClass) e.fontClass = str();
    if (e.hasFont || hasFontClass) e.fontHeight = r.u16();
    if (hasColor) e.color = readRgba(r);
    if (hasMaxLength) e.maxLength = r.u16();
    if (hasLayout) {
        e.align = r.u8();
        e.leftMargin = r.u16();
        e.rightMargin = r.u16();
        e.indent = r.s16();
        e.leading = r.s16();
    }
    e.variableName = str();
    if (hasText) e.initialText = str();
    return e;
}

namespace {

Rgba parseColor(const QString& s, bool* ok) {
    QString hex = s.trimmed();
    if (hex.startsWith('#')) hex = hex.mid(1);
    const uint v = hex.toUInt(ok, 16);
    return Rgba{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), 255};
}

} // namespace

std::vector<TextParagraph> parseTextContent(const QString& text, bool html) {
    std::vector<TextParagraph> paragraphs(1);
    if (!html) {
        QString t = text;
        t.replace("\r\n", "\n").replace('\r', '\n');
        const QStringList lines = t.split('\n');
        paragraphs.clear();
        for (const QString& line : lines) {
            TextParagraph p;
            p.spans.push_back(TextSpan{line, {}, 0, {}, false, false, false, false});
            paragraphs.push_back(p);
        }
        return paragraphs;
    }
    // A stack of styles; each opening font, b, i, u pushes, its closing pops.
    std::vector<TextSpan> stack{TextSpan{}};
    std::vector<QString> stackTags{QString()};
    TextParagraph format; // paragraph settings in force (textformat, p)
    auto newParagraph = [&] {
        TextParagraph p;
        p.align = format.align;
        p.leftMargin = format.leftMargin;
        p.rightMargin = format.rightMargin;
        p.indent = format.indent;
        p.leading = format.leading;
        paragraphs.push_back(p);
    };
    paragraphs.back() = format;
    auto addText = [&](const QString& raw) {
        // HTML text: line breaks in the source are not breaks.
        QString s = html::decodeEntities(QString(raw).remove('\r').remove('\n'));
        if (s.isEmpty()) return;
        TextSpan span = stack.back();
        span.text = s;
        paragraphs.back().spans.push_back(span);
    };
    bool paragraphOpen = false;
    html::walk(text, addText, [&](const html::Tag& t) {
        const QString& name = t.name;
        const QString& tag = t.text;
        const bool closing = t.closing;
        if (name == "br" || name == "sbr") {
            newParagraph();
        } else if (name == "p" || name == "li") {
            if (closing) {
                newParagraph();
                paragraphOpen = false;
                if (name == "p") format.align = -1;
                return;
            }
            if (paragraphOpen || !paragraphs.back().spans.empty()) newParagraph();
            paragraphOpen = true;
            if (name == "p") {
                const QString a = html::attribute(tag, "align").toLower();
                format.align = a == "right" ? 1 : a == "center" ? 2 : a == "justify" ? 3 : a == "left" ? 0 : -1;
                paragraphs.back().align = format.align;
            } else {
                paragraphs.back().bullet = true;
            }
        } else if (name == "textformat") {
            if (closing) return;
            bool ok = false;
            double v = html::attribute(tag, "leftmargin").toDouble(&ok);
            if (ok) format.leftMargin = v * 20;
            v = html::attribute(tag, "rightmargin").toDouble(&ok);
            if (ok) format.rightMargin = v * 20;
            v = html::attribute(tag, "indent").toDouble(&ok);
            if (ok) format.indent = v * 20;
            v = html::attribute(tag, "leading").toDouble(&ok);
            if (ok) format.leading = v * 20;
            if (paragraphs.back().spans.empty()) {
                const int align = paragraphs.back().align;
                paragraphs.back() = format;
                paragraphs.back().align = align;
                paragraphs.back().spans.clear();
            }
        } else if (name == "font" || name == "b" || name == "i" || name == "u" || name == "a") {
            if (closing) {
                for (size_t i = stackTags.size(); i-- > 1;) {
                    if (stackTags[i] == name) {
                        stack.resize(i);
                        stackTags.resize(i);
                        break;
                    }
                }
                return;
            }
            TextSpan s = stack.back();
            if (name == "b") s.bold = true;
            if (name == "i") s.italic = true;
            if (name == "u") s.underline = true;
            if (name == "font") {
                const QString face = html::attribute(tag, "face");
                if (!face.isEmpty()) s.face = face;
                bool ok = false;
                const double size = html::attribute(tag, "size").toDouble(&ok);
                if (ok && size > 0) s.size = size * 20;
                const Rgba c = parseColor(html::attribute(tag, "color"), &ok);
                if (ok) {
                    s.color = c;
                    s.hasColor = true;
                }
            }
            stack.push_back(s);
            stackTags.push_back(name);
        }
        // Other tags (img, span, ...) are left out, as Flash Player shows
        // nothing for those it does not know.
    });
    if (paragraphs.size() > 1 && paragraphs.back().spans.empty()) paragraphs.pop_back();
    return paragraphs;
}

} // namespace swf
