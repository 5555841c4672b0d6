#include "swf/text/EditLayout.h"

#include "swf/text/DeviceFonts.h"
#include "swf/text/MovieFonts.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>
#include <map>

namespace swf {

uint32_t textColorKey(Rgba c) {
    return (uint32_t(c.a) << 24) | (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b;
}

ShapeGeometry solidFills(const std::map<uint32_t, QPainterPath>& byColor) {
    ShapeGeometry g;
    g.layers.emplace_back();
    for (const auto& [key, path] : byColor) {
        ShapeGeometry::Fill fill;
        fill.style.kind = FillKind::Solid;
        fill.style.color = Rgba{uint8_t(key >> 16), uint8_t(key >> 8), uint8_t(key), uint8_t(key >> 24)};
        fill.path = path;
        g.bounds |= path.boundingRect();
        g.layers.back().fills.push_back(std::move(fill));
    }
    return g;
}

namespace {

// One character as laid out: its advance, its drawing and its colour.
struct Piece {
    QChar ch;
    double advance = 0;
    QPainterPath path; // at pen (0, baseline 0)
    Rgba color;
    double ascent = 0, descent = 0;
};

} // namespace

namespace {

FieldLayout layoutOnce(const EditTextDef& field, MovieFonts& fonts) {
    FieldLayout out;
    const Font* fieldFont = field.hasFont ? fonts.font(field.fontId) : nullptr;
    std::vector<TextParagraph> paragraphs;
    const bool rich = field.rich && field.initialText == field.richText;
    // HTML and formatted text have the styles their spans give; plain text
    // the field font's.
    const bool spansStyled = field.html || rich;
    if (rich) {
        paragraphs = *field.rich;
        if (field.password)
            for (TextParagraph& p : paragraphs)
                for (TextSpan& s : p.spans)
                    s.text = QString(s.text.size(), '*');
    } else {
        QString text = field.initialText.left(kMaxFieldChars);
        if (field.password && !field.html) text = QString(text.size(), '*');
        paragraphs = parseTextContent(text, field.html);
    }

    std::map<uint32_t, QPainterPath> byColor;
    double y = field.bounds.yMin + kFieldGutter;
    const double width = field.bounds.width() - 2 * kFieldGutter;
    std::map<std::pair<QString, int>, DeviceFace> deviceFonts;
    const bool gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;

    for (const TextParagraph& para : paragraphs) {
        const double left = para.leftMargin >= 0 ? para.leftMargin : field.leftMargin;
        const double right = para.rightMargin >= 0 ? para.rightMargin : field.rightMargin;
        const double indent = para.indent >= 0 ? para.indent : field.indent;
        const double leading = para.leading >= 0 ? para.leading : field.leading;
        const int align = para.align >= 0 ? para.align : field.align;
        std::vector<Piece> pieces;
        auto addSpan = [&](const TextSpan& span, const QString& s) {
            const double size = span.size > 0 ? span.size : field.fontHeight;
            const Rgba color = span.hasColor ? Rgba{span.color.r, span.color.g, span.color.b, field.color.a}
                                             : field.color;
            const Font* embedded = nullptr;
            // HTML text has the styles its tags give; plain text the field
            // font's.
            const bool bold = span.bold || field.bold || (!spansStyled && fieldFont && fieldFont->bold);
            const bool italic = span.italic || field.italic || (!spansStyled && fieldFont && fieldFont->italic);
            const bool underline = span.underline || field.underline;
            const QString named = span.face.isEmpty() ? field.face : span.face;
            if (field.useOutlines) {
                // The face of that name in the style asked for: movies embed
                // bold and italic as fonts of their own.
                const QString name = named.isEmpty() && fieldFont ? fieldFont->name : named;
                embedded = name.isEmpty() ? fieldFont : fonts.fontByName(name, bold, italic);
                if (!embedded) embedded = fieldFont;
            }
            if (embedded && !embedded->glyphs.empty()) {
                const double scale = size / embedded->emSize;
                const double asc = embedded->hasLayout ? embedded->ascent * scale : size * 0.8;
                const double desc = embedded->hasLayout ? embedded->descent * scale : size * 0.2;
                for (QChar ch : s) {
                    Piece p;
                    p.ch = ch;
                    p.color = color;
                    p.ascent = asc;
                    p.descent = desc;
                    const int g = embedded->glyphFor(ch.unicode());
                    if (g >= 0) {
                        p.path = QTransform::fromScale(scale, scale).map(embedded->glyphs[size_t(g)]);
                        // Flash Player keeps advances in whole twips,
                        // the fraction dropped: a long line ends a few
                        // pixels short of the exact sum.
                        p.advance = size_t(g) < embedded->advances.size()
                                        ? std::floor(embedded->advances[size_t(g)] * scale)
                                        : p.path.boundingRect().right();
                    }
                    pieces.push_back(std::move(p));
                }
                return;
            }
            // Device font: the system's font of that name, or fontconfig's
            // choice for the characters (a CJK font for Chinese).
            if (!gui) return;
            QString face = named;
            if (face.isEmpty() && fieldFont) face = fieldFont->name;
            if (face.isEmpty() && !field.fontClass.isEmpty()) face = field.fontClass;
            if (face.isEmpty()) face = "_serif";
            const int px = std::max(1, static_cast<int>(size));
            auto key = std::make_pair(face + (bold ? "/b" : "") + (italic ? "/i" : "") + (underline ? "/u" : ""), px);
            auto fit = deviceFonts.find(key);
            if (fit == deviceFonts.end())
                fit = deviceFonts.emplace(key, DeviceFonts::face(face, px, bold, italic, underline)).first;
            const DeviceFace& df = fit->second;
            // Device text steps by whole pixels (20 twips) and its baseline
            // sits whole pixels down the line, the ascent rounded up.
            for (QChar ch : s) {
                Piece p;
                p.ch = ch;
                p.color = color;
                p.ascent = std::ceil(df.ascent() / 20) * 20;
                p.descent = df.descent();
                p.advance = std::round(df.advance(ch) / 20) * 20;
                if (!ch.isSpace()) p.path = df.path(ch);
                pieces.push_back(std::move(p));
            }
        };
        if (para.bullet) addSpan(para.spans.empty() ? TextSpan{} : para.spans.front(), QString::fromUtf8("\u2022 "));
        for (const TextSpan& span : para.spans)
            addSpan(span, span.text);
        bool blank = false;
        if (pieces.empty()) {
            // An empty line still takes the field font's height.
            addSpan(TextSpan{}, " ");
            blank = true;
        }

        // Greedy word wrap: a line breaks after the last space that fits.
        size_t start = 0;
        bool first = true;
        while (start < pieces.size()) {
            const double lineLeft = left + (first ? indent : 0);
            const double avail = width - lineLeft - right;
            size_t end = start;
            double w = 0;
            size_t lastBreak = 0;
            while (end < pieces.size()) {
                if (field.wordWrap && end > start && w + pieces[end].advance > avail && !pieces[end].ch.isSpace()) {
                    if (lastBreak > start) end = lastBreak;
                    break;
                }
                w += pieces[end].advance;
                ++end;
                if (pieces[end - 1].ch.isSpace()) lastBreak = end;
                // CJK text breaks between any two characters.
                if (pieces[end - 1].ch.unicode() >= 0x2E80) lastBreak = end;
            }
            double lineWidth = 0, ascent = 0, descent = 0;
            size_t visibleEnd = end;
            while (visibleEnd > start && pieces[visibleEnd - 1].ch.isSpace())
                --visibleEnd;
            for (size_t i = start; i < end; ++i) {
                if (i < visibleEnd) lineWidth += pieces[i].advance;
                ascent = std::max(ascent, pieces[i].ascent);
                descent = std::max(descent, pieces[i].descent);
            }
            double x = field.bounds.xMin + kFieldGutter + lineLeft;
            if (align == 1) x += avail - lineWidth;
            else if (align == 2) x += (avail - lineWidth) / 2;
            const double baseline = y + ascent;
            // Lines below the field's bottom edge are not shown (the first
            // always is).
            const bool shown = out.lines == 0 || baseline + descent <= field.bounds.yMax - kFieldGutter + 1;
            for (size_t i = start; shown && i < end; ++i) {
                if (!pieces[i].path.isEmpty()) {
                    QPainterPath& path = byColor[textColorKey(pieces[i].color)];
                    path.setFillRule(Qt::OddEvenFill);
                    path.addPath(pieces[i].path.translated(x, baseline));
                }
                x += pieces[i].advance;
            }
            if (!blank) out.textWidth = std::max(out.textWidth, lineLeft + lineWidth + right);
            y += ascent + descent + leading;
            // The leading of the last line is no part of the text's height.
            out.textHeight = y - leading - (field.bounds.yMin + kFieldGutter);
            ++out.lines;
            start = end;
            first = false;
        }
    }

    out.text = solidFills(byColor);
    return out;
}

} // namespace

FieldLayout layoutField(const EditTextDef& field, MovieFonts& fonts) {
    FieldLayout out = layoutOnce(field, fonts);
    if (field.autoSizeMode == 0 || field.wordWrap) return out;
    // The box fits the text: lay it out again in the box it gets, where
    // every alignment puts it at the same place.
    EditTextDef fitted = field;
    fitted.bounds = autoSizedBounds(field, out);
    fitted.autoSizeMode = 0;
    if (fitted.bounds.xMin == field.bounds.xMin && fitted.bounds.xMax == field.bounds.xMax) return out;
    FieldLayout again = layoutOnce(fitted, fonts);
    again.textWidth = out.textWidth;
    again.textHeight = out.textHeight;
    return again;
}

Rect autoSizedBounds(const EditTextDef& field, const FieldLayout& layout) {
    Rect b = field.bounds;
    if (field.autoSizeMode == 0) return b;
    b.yMax = b.yMin + static_cast<int32_t>(std::ceil(layout.textHeight + 2 * kFieldGutter));
    if (field.wordWrap) return b;
    const int32_t w = static_cast<int32_t>(std::ceil(layout.textWidth + 2 * kFieldGutter));
    if (field.autoSizeMode == 1) {
        b.xMax = b.xMin + w;
    } else if (field.autoSizeMode == 3) {
        b.xMin = b.xMax - w;
    } else {
        const int32_t centre = (field.bounds.xMin + field.bounds.xMax) / 2;
        b.xMin = centre - w / 2;
        b.xMax = b.xMin + w;
    }
    return b;
}

} // namespace swf
