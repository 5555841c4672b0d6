#include "swf/text/TextDrawer.h"

#include "swf/format/TagParser.h"

#include <QFont>
#include <QGuiApplication>
#include <QFontMetricsF>

#include <algorithm>
#include <variant>

namespace swf {

namespace {

// Flash Player keeps 2 pixels between a field's edge and its text.
constexpr double kGutter = 40;
// Fields longer than this are cut: the layout of a damaged file's text must
// not take unbounded time.
constexpr qsizetype kMaxFieldChars = 20000;

uint32_t colorKey(Rgba c) {
    return (uint32_t(c.a) << 24) | (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b;
}

ShapeGeometry toGeometry(const std::map<uint32_t, QPainterPath>& byColor) {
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

// The system font family Flash Player would use for a device font name.
QString deviceFamily(const QString& face) {
    if (face == "_sans") return "sans-serif";
    if (face == "_serif") return "serif";
    if (face == "_typewriter") return "monospace";
    return face;
}

} // namespace

bool TextDrawer::isTextTag(uint16_t code) {
    return code == tags::DefineText || code == tags::DefineText2 || code == tags::DefineEditText;
}

void TextDrawer::setMovie(const Movie* movie) {
    m_movie = movie;
    m_fonts.clear();
    m_geometry.clear();
    m_editTexts.clear();
    m_fields.clear();
    m_serial = movie ? movie->loadSerial() : 0;
}

void TextDrawer::sync() {
    if (m_movie && m_movie->loadSerial() != m_serial) {
        m_fonts.clear();
        m_geometry.clear();
        m_editTexts.clear();
        m_fields.clear();
        m_serial = m_movie->loadSerial();
    }
}

const Font* TextDrawer::font(uint16_t id) {
    if (!m_movie) return nullptr;
    sync();
    auto it = m_fonts.find(id);
    if (it != m_fonts.end()) return it->second.get();
    std::unique_ptr<Font> f;
    if (const Character* c = m_movie->dictionary().find(id)) {
        if (auto* raw = std::get_if<std::shared_ptr<const RawCharacter>>(c)) {
            const uint16_t code = (*raw)->tagCode;
            if (code == tags::DefineFont || code == tags::DefineFont2 || code == tags::DefineFont3)
                f = std::make_unique<Font>(parseFont(code, id, (*raw)->body, m_movie->header().version <= 5));
            if (f && f->version == 1) {
                // DefineFont's name, style and character codes come in a
                // DefineFontInfo or DefineFontInfo2 after it.
                const Dictionary& dict = m_movie->dictionary();
                if (const auto* info = dict.extra(tags::DefineFontInfo2, id))
                    addFontInfo(*f, *info, true, m_movie->header().version);
                else if (const auto* info1 = dict.extra(tags::DefineFontInfo, id))
                    addFontInfo(*f, *info1, false, m_movie->header().version);
            }
        }
    }
    return m_fonts.emplace(id, std::move(f)).first->second.get();
}

const Font* TextDrawer::fontByName(const QString& name, bool bold, bool italic) {
    if (!m_movie) return nullptr;
    const Font* any = nullptr;
    // Fonts are few; look through the dictionary's font characters.
    for (uint32_t id = 0; id <= 0xFFFF; ++id) {
        const Character* c = m_movie->dictionary().find(static_cast<uint16_t>(id));
        if (!c) continue;
        auto* raw = std::get_if<std::shared_ptr<const RawCharacter>>(c);
        if (!raw || ((*raw)->tagCode != tags::DefineFont2 && (*raw)->tagCode != tags::DefineFont3)) continue;
        const Font* f = font(static_cast<uint16_t>(id));
        if (!f || f->name.compare(name, Qt::CaseInsensitive) != 0 || f->glyphs.empty()) continue;
        if (f->bold == bold && f->italic == italic) return f;
        if (!any) any = f;
    }
    return any;
}

const EditTextDef* TextDrawer::editText(const RawCharacter& character) {
    if (!m_movie || character.tagCode != tags::DefineEditText) return nullptr;
    sync();
    auto it = m_editTexts.find(&character);
    if (it == m_editTexts.end())
        it = m_editTexts.emplace(&character, parseEditText(character.id, character.body, m_movie->header().version))
                 .first;
    return &it->second;
}

const ShapeGeometry* TextDrawer::geometry(const RawCharacter& character) {
    if (!m_movie || !isTextTag(character.tagCode)) return nullptr;
    sync();
    auto it = m_geometry.find(&character);
    if (it != m_geometry.end()) return &it->second;
    ShapeGeometry g;
    if (const EditTextDef* field = editText(character))
        g = layoutEdit(*field);
    else
        g = layoutStatic(parseStaticText(character.tagCode, character.id, character.body));
    return &m_geometry.emplace(&character, std::move(g)).first->second;
}

bool TextDrawer::draw(const RawCharacter& character, const DisplayObject& object, const QTransform& toDevice,
                      const ColorTransform& colors, Renderer& renderer) {
    if (m_source) {
        if (const EditTextDef* field = editText(character)) {
            if (std::optional<QString> text = m_source->fieldText(object, *field)) {
                auto it = m_fields.find(&object);
                if (it == m_fields.end() || it->second.text != *text) {
                    // Objects that went away leave entries behind; a bound
                    // keeps them from piling up.
                    if (it == m_fields.end() && m_fields.size() >= 4096) m_fields.clear();
                    EditTextDef now = *field;
                    now.initialText = *text;
                    m_fields[&object] = FieldLayout{*text, layoutEdit(now)};
                    it = m_fields.find(&object);
                }
                renderer.drawShape(it->second.geometry, toDevice, colors);
                return true;
            }
        }
    }
    const ShapeGeometry* g = geometry(character);
    if (!g) return false;
    renderer.drawShape(*g, toDevice, colors);
    return true;
}

ShapeGeometry TextDrawer::layoutStatic(const StaticText& text) {
    std::map<uint32_t, QPainterPath> byColor;
    const QTransform matrix = toQTransform(text.matrix);
    for (const TextRun& run : text.runs) {
        const Font* f = font(run.fontId);
        if (!f) continue;
        const double scale = run.height / f->emSize;
        double x = run.x;
        QPainterPath& path = byColor[colorKey(run.color)];
        path.setFillRule(Qt::OddEvenFill);
        for (const auto& glyph : run.glyphs) {
            if (glyph.index < f->glyphs.size()) {
                const QTransform place(scale, 0, 0, scale, x, run.y);
                path.addPath((place * matrix).map(f->glyphs[glyph.index]));
            }
            x += glyph.advance;
        }
    }
    return toGeometry(byColor);
}

ShapeGeometry TextDrawer::layoutEdit(const EditTextDef& field) {
    const Font* fieldFont = field.hasFont ? font(field.fontId) : nullptr;
    QString text = field.initialText.left(kMaxFieldChars);
    if (field.password && !field.html) text = QString(text.size(), '*');
    const std::vector<TextParagraph> paragraphs = parseTextContent(text, field.html);

    // One character as laid out: its advance, its drawing and its colour.
    struct Piece {
        QChar ch;
        double advance = 0;
        QPainterPath path; // at pen (0, baseline 0)
        Rgba color;
        double ascent = 0, descent = 0;
    };
    std::map<uint32_t, QPainterPath> byColor;
    double y = field.bounds.yMin + kGutter;
    const double width = field.bounds.width() - 2 * kGutter;
    std::map<std::pair<QString, int>, QFont> deviceFonts;

    for (const TextParagraph& para : paragraphs) {
        const double left = para.leftMargin >= 0 ? para.leftMargin : field.leftMargin;
        const double right = para.rightMargin >= 0 ? para.rightMargin : field.rightMargin;
        const double indent = para.indent >= 0 ? para.indent : field.indent;
        const double leading = para.leading >= 0 ? para.leading : field.leading;
        const int align = para.align >= 0 ? para.align : field.align;
        std::vector<Piece> pieces;
        double paraAscent = 0, paraDescent = 0;
        auto addSpan = [&](const TextSpan& span, const QString& s) {
            const double size = span.size > 0 ? span.size : field.fontHeight;
            const Rgba color = span.hasColor ? Rgba{span.color.r, span.color.g, span.color.b, field.color.a}
                                             : field.color;
            const Font* embedded = nullptr;
            if (field.useOutlines) {
                embedded = span.face.isEmpty() ? fieldFont : fontByName(span.face, span.bold, span.italic);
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
                        p.advance = size_t(g) < embedded->advances.size() ? embedded->advances[size_t(g)] * scale
                                                                          : p.path.boundingRect().right();
                    }
                    pieces.push_back(std::move(p));
                }
                return;
            }
            // Device font: the system's font of that name, or fontconfig's
            // choice for the characters (a CJK font for Chinese). Qt's font
            // database needs a GUI application; without one there is none.
            if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
            QString face = span.face;
            if (face.isEmpty() && fieldFont) face = fieldFont->name;
            if (face.isEmpty()) face = "serif";
            const int px = std::max(1, static_cast<int>(size));
            auto key = std::make_pair(face + (span.bold ? "/b" : "") + (span.italic ? "/i" : ""), px);
            auto fit = deviceFonts.find(key);
            if (fit == deviceFonts.end()) {
                QFont qf(deviceFamily(face));
                qf.setPixelSize(px);
                qf.setBold(span.bold || (fieldFont && fieldFont->bold));
                qf.setItalic(span.italic || (fieldFont && fieldFont->italic));
                qf.setUnderline(span.underline);
                qf.setHintingPreference(QFont::PreferNoHinting);
                fit = deviceFonts.emplace(key, qf).first;
            }
            const QFontMetricsF fm(fit->second);
            for (QChar ch : s) {
                Piece p;
                p.ch = ch;
                p.color = color;
                p.ascent = fm.ascent();
                p.descent = fm.descent();
                p.advance = fm.horizontalAdvance(ch);
                if (!ch.isSpace()) p.path.addText(0, 0, fit->second, QString(ch));
                pieces.push_back(std::move(p));
            }
        };
        if (para.bullet) addSpan(para.spans.empty() ? TextSpan{} : para.spans.front(), QString::fromUtf8("\u2022 "));
        for (const TextSpan& span : para.spans)
            addSpan(span, span.text);
        if (pieces.empty()) {
            // An empty line still takes the field font's height.
            TextSpan blank;
            addSpan(blank, " ");
        }
        for (const Piece& p : pieces) {
            paraAscent = std::max(paraAscent, p.ascent);
            paraDescent = std::max(paraDescent, p.descent);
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
            double lineWidth = 0;
            size_t visibleEnd = end;
            while (visibleEnd > start && pieces[visibleEnd - 1].ch.isSpace())
                --visibleEnd;
            for (size_t i = start; i < visibleEnd; ++i)
                lineWidth += pieces[i].advance;
            double x = field.bounds.xMin + kGutter + lineLeft;
            if (align == 1) x += avail - lineWidth;
            else if (align == 2) x += (avail - lineWidth) / 2;
            const double baseline = y + paraAscent;
            for (size_t i = start; i < end; ++i) {
                if (!pieces[i].path.isEmpty()) {
                    QPainterPath& path = byColor[colorKey(pieces[i].color)];
                    path.setFillRule(Qt::OddEvenFill);
                    path.addPath(pieces[i].path.translated(x, baseline));
                }
                x += pieces[i].advance;
            }
            y += paraAscent + paraDescent + leading;
            start = end;
            first = false;
        }
    }

    ShapeGeometry g = toGeometry(byColor);
    if (field.border) {
        // Flash Player's border: a white box with a one-pixel black frame,
        // under the text.
        QPainterPath box;
        box.addRect(QRectF(field.bounds.xMin, field.bounds.yMin, field.bounds.width(), field.bounds.height()));
        ShapeGeometry::Layer under;
        ShapeGeometry::Fill fill;
        fill.style.color = Rgba{255, 255, 255, 255};
        fill.path = box;
        under.fills.push_back(fill);
        ShapeGeometry::Line line;
        line.style.width = 20;
        line.style.color = Rgba{0, 0, 0, 255};
        line.style.join = JoinStyle::Miter;
        line.path = box;
        under.lines.push_back(line);
        g.layers.insert(g.layers.begin(), under);
        g.bounds |= box.boundingRect();
    }
    return g;
}

} // namespace swf
