#include "swf/avm1/TextFieldContent.h"
#include "swf/text/EditLayout.h"
#include "swf/text/HtmlMarkup.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace swf::avm1 {

namespace {

bool sameCharacters(const TextFormatData& a, const TextFormatData& b) {
    return a.font == b.font && a.size == b.size && a.color == b.color && a.bold == b.bold && a.italic == b.italic &&
           a.underline == b.underline && a.url == b.url && a.target == b.target &&
           a.letterSpacing == b.letterSpacing && a.kerning == b.kerning;
}

QString number(double v) {
    if (v == std::trunc(v) && std::abs(v) < 1e15) return QString::number(static_cast<long long>(v));
    return QString::number(v, 'g', 15);
}

QString escape(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else if (c == '"') out += "&quot;";
        else if (c == '\'') out += "&apos;";
        else out += c;
    }
    return out;
}

QString colorText(uint32_t c) {
    return "#" + QString("%1").arg(c & 0xffffff, 6, 16, QChar('0')).toUpper();
}

const char* const kAligns[] = {"LEFT", "RIGHT", "CENTER", "JUSTIFY"};

bool parseColor(const QString& text, uint32_t& out) {
    QString t = text.trimmed();
    if (!t.startsWith('#')) return false;
    bool ok = false;
    const uint v = t.mid(1).toUInt(&ok, 16);
    if (!ok) return false;
    out = v & 0xffffff;
    return true;
}

} // namespace

bool TextFormatData::sameParagraph(const TextFormatData& o) const {
    return align == o.align && leftMargin == o.leftMargin && rightMargin == o.rightMargin && indent == o.indent &&
           leading == o.leading && blockIndent == o.blockIndent && bullet == o.bullet && tabStops == o.tabStops;
}

void TextFormatPatch::applyTo(TextFormatData& f) const {
    if (font) f.font = *font;
    if (size) f.size = *size;
    if (color) f.color = *color;
    if (bold) f.bold = *bold;
    if (italic) f.italic = *italic;
    if (underline) f.underline = *underline;
    if (url) f.url = *url;
    if (target) f.target = *target;
    if (letterSpacing) f.letterSpacing = *letterSpacing;
    if (kerning) f.kerning = *kerning;
    if (align) f.align = *align;
    if (leftMargin) f.leftMargin = *leftMargin;
    if (rightMargin) f.rightMargin = *rightMargin;
    if (indent) f.indent = *indent;
    if (leading) f.leading = *leading;
    if (blockIndent) f.blockIndent = *blockIndent;
    if (bullet) f.bullet = *bullet;
    if (tabStops) f.tabStops = *tabStops;
}

bool TextFormatPatch::touchesParagraph() const {
    return align || leftMargin || rightMargin || indent || leading || blockIndent || bullet || tabStops;
}

TextFormatPatch TextFormatPatch::of(const TextFormatData& f) {
    TextFormatPatch p;
    p.font = f.font;
    p.size = f.size;
    p.color = f.color;
    p.bold = f.bold;
    p.italic = f.italic;
    p.underline = f.underline;
    p.url = f.url;
    p.target = f.target;
    p.letterSpacing = f.letterSpacing;
    p.kerning = f.kerning;
    p.align = f.align;
    p.leftMargin = f.leftMargin;
    p.rightMargin = f.rightMargin;
    p.indent = f.indent;
    p.leading = f.leading;
    p.blockIndent = f.blockIndent;
    p.bullet = f.bullet;
    p.tabStops = f.tabStops;
    return p;
}

TextFormatPatch TextFormatPatch::common(const TextFormatPatch& a, const TextFormatData& b) {
    TextFormatPatch p = a;
    auto keep = [](auto& member, const auto& value) {
        if (member && !(*member == value)) member.reset();
    };
    keep(p.font, b.font);
    keep(p.size, b.size);
    keep(p.color, b.color);
    keep(p.bold, b.bold);
    keep(p.italic, b.italic);
    keep(p.underline, b.underline);
    keep(p.url, b.url);
    keep(p.target, b.target);
    keep(p.letterSpacing, b.letterSpacing);
    keep(p.kerning, b.kerning);
    keep(p.align, b.align);
    keep(p.leftMargin, b.leftMargin);
    keep(p.rightMargin, b.rightMargin);
    keep(p.indent, b.indent);
    keep(p.leading, b.leading);
    keep(p.blockIndent, b.blockIndent);
    keep(p.bullet, b.bullet);
    keep(p.tabStops, b.tabStops);
    return p;
}

size_t TextFieldContent::splitAt(int index) {
    int at = 0;
    for (size_t i = 0; i < m_runs.size(); ++i) {
        if (at == index) return i;
        if (index < at + m_runs[i].length) {
            Run tail{at + m_runs[i].length - index, m_runs[i].format};
            m_runs[i].length = index - at;
            m_runs.insert(m_runs.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(tail));
            return i + 1;
        }
        at += m_runs[i].length;
    }
    return m_runs.size();
}

void TextFieldContent::merge() {
    std::vector<Run> out;
    for (Run& r : m_runs) {
        if (r.length <= 0) continue;
        if (!out.empty() && out.back().format == r.format) out.back().length += r.length;
        else out.push_back(std::move(r));
    }
    m_runs = std::move(out);
    if (!m_runs.empty()) m_last = m_runs.back().format;
}

void TextFieldContent::replace(int begin, int end, const QString& text, const TextFormatData& format) {
    begin = std::clamp(begin, 0, length());
    end = std::clamp(end, begin, length());
    const size_t from = splitAt(begin);
    const size_t to = splitAt(end);
    m_runs.erase(m_runs.begin() + static_cast<std::ptrdiff_t>(from), m_runs.begin() + static_cast<std::ptrdiff_t>(to));
    if (!text.isEmpty())
        m_runs.insert(m_runs.begin() + static_cast<std::ptrdiff_t>(from), Run{static_cast<int>(text.size()), format});
    m_text.replace(begin, end - begin, text);
    if (m_text.isEmpty()) m_last = format;
    merge();
}

TextFormatData TextFieldContent::formatAt(int index) const {
    int at = 0;
    for (const Run& r : m_runs) {
        if (index < at + r.length) return r.format;
        at += r.length;
    }
    return m_runs.empty() ? m_last : m_runs.back().format;
}

std::optional<TextFormatPatch> TextFieldContent::common(int begin, int end) const {
    begin = std::clamp(begin, 0, length());
    end = std::clamp(end, begin, length());
    if (begin >= end) return std::nullopt;
    std::optional<TextFormatPatch> out;
    int at = 0;
    for (const Run& r : m_runs) {
        const int next = at + r.length;
        if (next > begin && at < end)
            out = out ? TextFormatPatch::common(*out, r.format) : TextFormatPatch::of(r.format);
        at = next;
    }
    return out;
}

std::pair<int, int> TextFieldContent::paragraphBounds(int begin, int end) const {
    int b = begin;
    while (b > 0 && m_text[b - 1] != '\r')
        --b;
    int e = std::max(end, begin);
    if (e > b && e <= length() && m_text[e - 1] == '\r') return {b, e};
    while (e < length() && m_text[e] != '\r')
        ++e;
    if (e < length()) ++e;
    return {b, e};
}

void TextFieldContent::apply(int begin, int end, const TextFormatPatch& patch) {
    begin = std::clamp(begin, 0, length());
    end = std::clamp(end, begin, length());
    if (begin >= end) return;
    TextFormatPatch chars = patch, para;
    if (patch.touchesParagraph()) {
        std::swap(para.align, chars.align);
        std::swap(para.leftMargin, chars.leftMargin);
        std::swap(para.rightMargin, chars.rightMargin);
        std::swap(para.indent, chars.indent);
        std::swap(para.leading, chars.leading);
        std::swap(para.blockIndent, chars.blockIndent);
        std::swap(para.tabStops, chars.tabStops);
        const auto [pb, pe] = paragraphBounds(begin, end);
        const size_t from = splitAt(pb), to = splitAt(pe);
        for (size_t i = from; i < to; ++i)
            para.applyTo(m_runs[i].format);
    }
    const size_t from = splitAt(begin), to = splitAt(end);
    for (size_t i = from; i < to; ++i)
        chars.applyTo(m_runs[i].format);
    merge();
}

QString TextFieldContent::html() const {
    if (m_text.isEmpty()) return {};
    QString out;
    int at = 0;
    size_t run = 0;
    int runStart = 0;
    // Walk paragraphs; each paragraph is [at, end) with its '\r' left out.
    while (at <= length()) {
        int end = static_cast<int>(m_text.indexOf('\r', at));
        const bool last = end < 0;
        if (last) end = length();
        // The runs of [at, end).
        std::vector<std::pair<QString, const TextFormatData*>> pieces;
        while (run < m_runs.size() && runStart + m_runs[run].length <= at) {
            runStart += m_runs[run].length;
            ++run;
        }
        {
            size_t r = run;
            int rs = runStart;
            while (r < m_runs.size() && rs < end) {
                const int b = std::max(rs, at), e = std::min(rs + m_runs[r].length, end);
                if (e > b) pieces.push_back({m_text.mid(b, e - b), &m_runs[r].format});
                rs += m_runs[r].length;
                ++r;
            }
        }
        // A text that ends with a paragraph's end has no empty one after.
        if (last && at == length() && at > 0) break;
        const TextFormatData& pf = pieces.empty() ? formatAt(at) : *pieces.front().second;
        QString tf;
        auto attr = [&](const char* name, double v) {
            if (v != 0) tf += QString(" %1=\"%2\"").arg(name, number(v));
        };
        attr("LEFTMARGIN", pf.leftMargin);
        attr("RIGHTMARGIN", pf.rightMargin);
        attr("INDENT", pf.indent);
        attr("LEADING", pf.leading);
        attr("BLOCKINDENT", pf.blockIndent);
        if (!pf.tabStops.empty()) {
            QStringList stops;
            for (double s : pf.tabStops)
                stops << number(s);
            tf += QString(" TABSTOPS=\"%1\"").arg(stops.join(','));
        }
        if (!tf.isEmpty()) out += "<TEXTFORMAT" + tf + ">";
        out += pf.bullet ? QString("<LI>") : QString("<P ALIGN=\"%1\">").arg(kAligns[std::clamp(pf.align, 0, 3)]);

        // Each stretch opens a FONT for what differs from the one around
        // it; going back to a format still open closes those inside it.
        struct Level {
            const TextFormatData* format;
            QString close;
        };
        std::vector<Level> stack;
        auto open = [&](const TextFormatData& f, const TextFormatData* outer) {
            QString o, c;
            QString font;
            if (!outer || f.font != outer->font) font += QString(" FACE=\"%1\"").arg(escape(f.font));
            if (!outer || f.size != outer->size) font += QString(" SIZE=\"%1\"").arg(number(f.size));
            if (!outer || f.color != outer->color) font += QString(" COLOR=\"%1\"").arg(colorText(f.color));
            if (!outer || f.letterSpacing != outer->letterSpacing)
                font += QString(" LETTERSPACING=\"%1\"").arg(number(f.letterSpacing));
            if (!outer || f.kerning != outer->kerning) font += QString(" KERNING=\"%1\"").arg(f.kerning ? 1 : 0);
            if (!font.isEmpty()) {
                o += "<FONT" + font + ">";
                c = "</FONT>" + c;
            }
            if (!f.url.isEmpty() && (!outer || f.url != outer->url || f.target != outer->target)) {
                o += QString("<A HREF=\"%1\" TARGET=\"%2\">").arg(escape(f.url), escape(f.target));
                c = "</A>" + c;
            }
            if (f.bold && !(outer && outer->bold)) {
                o += "<B>";
                c = "</B>" + c;
            }
            if (f.italic && !(outer && outer->italic)) {
                o += "<I>";
                c = "</I>" + c;
            }
            if (f.underline && !(outer && outer->underline)) {
                o += "<U>";
                c = "</U>" + c;
            }
            out += o;
            stack.push_back(Level{&f, c});
        };
        auto holds = [](const TextFormatData& outer, const TextFormatData& f) {
            return !(outer.bold && !f.bold) && !(outer.italic && !f.italic) && !(outer.underline && !f.underline) &&
                   !(!outer.url.isEmpty() && (f.url != outer.url || f.target != outer.target));
        };
        open(pf, nullptr);
        for (size_t i = 0; i < pieces.size(); ++i) {
            const TextFormatData& f = *pieces[i].second;
            if (i > 0 && !sameCharacters(f, *stack.back().format)) {
                size_t match = stack.size();
                for (size_t k = stack.size(); k-- > 0;)
                    if (sameCharacters(*stack[k].format, f)) {
                        match = k;
                        break;
                    }
                if (match < stack.size()) {
                    while (stack.size() > match + 1) {
                        out += stack.back().close;
                        stack.pop_back();
                    }
                } else {
                    while (stack.size() > 1 && !holds(*stack.back().format, f)) {
                        out += stack.back().close;
                        stack.pop_back();
                    }
                    open(f, stack.back().format);
                }
            }
            out += escape(pieces[i].first);
        }
        while (!stack.empty()) {
            out += stack.back().close;
            stack.pop_back();
        }
        out += pf.bullet ? "</LI>" : "</P>";
        if (!tf.isEmpty()) out += "</TEXTFORMAT>";
        if (last) break;
        at = end + 1;
    }
    return out;
}

void TextFieldContent::setHtml(const QString& markup, const TextFormatData& base, bool multiline, bool condenseWhite,
                               bool dropLeadingSpace) {
    m_text.clear();
    m_runs.clear();
    m_last = base;
    std::vector<TextFormatData> stack{base};
    std::vector<QString> tags{QString()};
    bool paragraphOpen = false;
    auto append = [&](const QString& s, const TextFormatData& f) {
        if (s.isEmpty() || m_text.size() >= kMaxFieldChars) return;
        m_text += s;
        if (!m_runs.empty() && m_runs.back().format == f) m_runs.back().length += static_cast<int>(s.size());
        else m_runs.push_back(Run{static_cast<int>(s.size()), f});
    };
    auto newline = [&] {
        if (!multiline) return;
        append("\r", stack.back());
    };
    auto addText = [&](QString s) {
        // Stretches of white space alone between tags are dropped; line
        // breaks inside text are paragraph ends, CR LF two of them.
        if (s.trimmed().isEmpty()) return;
        s.replace('\n', '\r');
        if (condenseWhite) {
            static const QRegularExpression spaces("\\s+");
            s.replace(spaces, " ");
            if (dropLeadingSpace && s.startsWith(' ') &&
                (m_text.isEmpty() || m_text.endsWith('\r') || m_text.endsWith(' ')))
                s.remove(0, 1);
        }
        append(html::decodeEntities(s), stack.back());
    };
    html::walk(markup, addText, [&](const html::Tag& t) {
        const QString& name = t.name;
        const QString& tag = t.text;
        const bool closing = t.closing;
        if (name == "br" || name == "sbr") {
            newline();
            return;
        }
        if (name == "tab") {
            if (!closing) append("\t", stack.back());
            return;
        }
        if (name == "p" || name == "li") {
            if (closing) {
                newline();
                paragraphOpen = false;
                for (size_t i = tags.size(); i-- > 1;)
                    if (tags[i] == name) {
                        stack.resize(i);
                        tags.resize(i);
                        break;
                    }
                return;
            }
            if (paragraphOpen) newline();
            paragraphOpen = true;
            TextFormatData f = stack.back();
            if (name == "p") {
                const QString a = html::attribute(tag, "align").toLower();
                if (a == "left") f.align = 0;
                else if (a == "right") f.align = 1;
                else if (a == "center") f.align = 2;
                else if (a == "justify") f.align = 3;
                f.bullet = false;
            } else {
                f.bullet = true;
            }
            stack.push_back(f);
            tags.push_back(name);
            return;
        }
        if (closing) {
            for (size_t i = tags.size(); i-- > 1;)
                if (tags[i] == name) {
                    stack.resize(i);
                    tags.resize(i);
                    break;
                }
            return;
        }
        TextFormatData f = stack.back();
        bool ok = false;
        if (name == "b") f.bold = true;
        else if (name == "i") f.italic = true;
        else if (name == "u") f.underline = true;
        else if (name == "a") {
            f.url = html::attribute(tag, "href");
            f.target = html::attribute(tag, "target");
        } else if (name == "font") {
            const QString face = html::attribute(tag, "face");
            if (!face.isNull()) f.font = face;
            const QString size = html::attribute(tag, "size");
            if (!size.isNull()) {
                const double v = size.trimmed().toDouble(&ok);
                if (ok) f.size = size.trimmed().startsWith('+') || size.trimmed().startsWith('-') ? f.size + v : v;
            }
            uint32_t c = 0;
            if (parseColor(html::attribute(tag, "color"), c)) f.color = c;
            const double ls = html::attribute(tag, "letterspacing").toDouble(&ok);
            if (ok) f.letterSpacing = ls;
            const QString k = html::attribute(tag, "kerning");
            if (!k.isNull()) f.kerning = k.toInt() != 0;
        } else if (name == "textformat") {
            auto num = [&](const char* a, double& into) {
                const double v = html::attribute(tag, a).toDouble(&ok);
                if (ok) into = v;
            };
            num("leftmargin", f.leftMargin);
            num("rightmargin", f.rightMargin);
            num("indent", f.indent);
            num("leading", f.leading);
            num("blockindent", f.blockIndent);
            const QString stops = html::attribute(tag, "tabstops");
            if (!stops.isNull()) {
                f.tabStops.clear();
                for (const QString& s : stops.split(',', Qt::SkipEmptyParts))
                    f.tabStops.push_back(s.trimmed().toDouble());
            }
        } else {
            return; // tags fields do not know show nothing
        }
        stack.push_back(f);
        tags.push_back(name);
    });
    // A paragraph's format covers it whole: the format of its first
    // character. Without multiline the paragraphs the tags name keep their
    // own formats though their text runs together.
    int at = multiline ? 0 : length();
    while (at < length()) {
        const auto [b, e] = paragraphBounds(at, at);
        const TextFormatData first = formatAt(b);
        TextFormatPatch para;
        para.align = first.align;
        para.leftMargin = first.leftMargin;
        para.rightMargin = first.rightMargin;
        para.indent = first.indent;
        para.leading = first.leading;
        para.blockIndent = first.blockIndent;
        para.bullet = first.bullet;
        para.tabStops = first.tabStops;
        const size_t from = splitAt(b), to = splitAt(e);
        for (size_t i = from; i < to; ++i)
            para.applyTo(m_runs[i].format);
        at = std::max(e, at + 1);
    }
    merge();
    if (m_runs.empty()) m_last = stack.front();
}

std::vector<TextParagraph> TextFieldContent::paragraphs() const {
    std::vector<TextParagraph> out(1);
    auto startParagraph = [&](const TextFormatData& f) {
        TextParagraph& p = out.back();
        p.align = std::clamp(f.align, 0, 3);
        p.leftMargin = std::max(0.0, f.leftMargin * 20);
        p.rightMargin = std::max(0.0, f.rightMargin * 20);
        p.indent = std::max(0.0, f.indent * 20);
        p.leading = std::max(0.0, f.leading * 20);
        p.bullet = f.bullet;
    };
    startParagraph(formatAt(0));
    int at = 0;
    for (const Run& r : m_runs) {
        const QString s = m_text.mid(at, r.length);
        qsizetype from = 0;
        while (from <= s.size()) {
            qsizetype cr = s.indexOf('\r', from);
            const QString piece = s.mid(from, (cr < 0 ? s.size() : cr) - from);
            if (!piece.isEmpty()) {
                TextSpan span;
                span.text = piece;
                span.face = r.format.font;
                span.size = r.format.size * 20;
                span.color = Rgba{uint8_t(r.format.color >> 16), uint8_t(r.format.color >> 8), uint8_t(r.format.color),
                                  255};
                span.hasColor = true;
                span.bold = r.format.bold;
                span.italic = r.format.italic;
                span.underline = r.format.underline;
                out.back().spans.push_back(std::move(span));
            }
            if (cr < 0) break;
            out.emplace_back();
            startParagraph(formatAt(at + static_cast<int>(cr) + 1));
            from = cr + 1;
        }
        at += r.length;
    }
    return out;
}

} // namespace swf::avm1
