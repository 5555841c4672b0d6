/*
 * Reads a font through FreeType, measures text with it and draws text as filled outlines into a
 * Shape. A font comes from open, which hands out only faces with scalable outlines, and the other
 * methods rely on that. Glyphs are loaded unscaled, so coordinates stay in font units until
 * advance turns them into pixels or addText into twips, 20 to a pixel. For drawing, FreeType walks
 * each outline and calls Outliner's static functions, which pass the edges on to the Shape.
 */
#include "GlyphFont.h"

#include <QFile>
#include <QStringList>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>

namespace swfwrite {

struct GlyphFont::Private {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~Private() {
        // The face goes first, since closing the library frees its faces as well. The null checks
        // cover an open that failed halfway.
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

// Defined here because destroying d needs the complete Private type.
GlyphFont::~GlyphFont() = default;

std::unique_ptr<GlyphFont> GlyphFont::open(const QString& path, QString* error) {
    std::unique_ptr<GlyphFont> font(new GlyphFont);
    font->d = std::make_unique<Private>();
    if (FT_Init_FreeType(&font->d->library) != 0) {
        if (error) *error = QStringLiteral("FreeType could not start");
        return nullptr;
    }
    // Index 0 picks the first face, which matters for .ttc collections holding several.
    if (FT_New_Face(font->d->library, QFile::encodeName(path).constData(), 0, &font->d->face) != 0) {
        if (error) *error = QStringLiteral("%1: not a font FreeType can read").arg(path);
        return nullptr;
    }
    // Bitmap-only fonts are turned away: they have nothing to draw, and units_per_EM, a divisor
    // later on, has meaning only for scalable faces.
    if (!FT_IS_SCALABLE(font->d->face)) {
        if (error) *error = QStringLiteral("%1: has no outlines").arg(path);
        return nullptr;
    }
    // The later lookups pass Unicode code points, and FT_Get_Char_Index searches the selected
    // charmap.
    FT_Select_Charmap(font->d->face, FT_ENCODING_UNICODE);
    return font;
}

QString GlyphFont::findDefaultFont() {
    // Debian's CJK fonts, the first that is installed; all of them hold the
    // Latin letters too.
    static const char* const candidates[] = {
        "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc",
        "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
        "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
        "/usr/share/fonts/truetype/arphic/uming.ttc",
        "/usr/share/fonts/truetype/arphic/ukai.ttc",
    };
    for (const char* path : candidates)
        if (QFile::exists(QString::fromLatin1(path))) return QString::fromLatin1(path);
    return QString();
}

QString GlyphFont::familyName() const {
    // FreeType may leave family_name null; fromUtf8 then gives an empty string.
    return QString::fromUtf8(d->face->family_name);
}

bool GlyphFont::hasGlyph(char32_t c) const {
    // Index 0 is the font's missing-glyph entry, so it counts as not having the character.
    return FT_Get_Char_Index(d->face, FT_ULong(c)) != 0;
}

double GlyphFont::advance(const QString& text, double pixelSize) const {
    const double scale = pixelSize / d->face->units_per_EM;
    double width = 0;
    // Going through UCS-4 makes a surrogate pair one character with one glyph.
    for (char32_t c : text.toUcs4()) {
        const FT_UInt index = FT_Get_Char_Index(d->face, FT_ULong(c));
        // With 1000 units per EM and 14 pixels, an advance of 500 units adds 7 pixels. A character
        // the font lacks adds the width of glyph 0, as in addText.
        if (FT_Load_Glyph(d->face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0)
            width += d->face->glyph->advance.x * scale;
    }
    return width;
}

namespace {

struct Outliner {
    Shape* shape;
    double scale;
    QPointF origin;  // twips
    QPointF current; // font units
    int fill0, fill1;

    QPoint map(const FT_Vector* v) const {
        // Font y grows upwards and Shape y downwards, hence the minus. At 0.2 twips per unit and
        // origin (0, 400), the point (500, 700) lands on (100, 260).
        return QPoint(int(std::lround(origin.x() + v->x * scale)),
                      int(std::lround(origin.y() - v->y * scale)));
    }
    QPoint mapF(QPointF v) const {
        return QPoint(int(std::lround(origin.x() + v.x() * scale)),
                      int(std::lround(origin.y() - v.y() * scale)));
    }

    static int moveTo(const FT_Vector* to, void* user) {
        auto* o = static_cast<Outliner*>(user);
        o->shape->setStyles(o->fill0, o->fill1, 0);
        o->shape->moveTo(o->map(to));
        // Kept for cubicTo, which needs the start of its curve while FreeType passes only the
        // control points and the end.
        o->current = QPointF(to->x, to->y);
        return 0;
    }
    static int lineTo(const FT_Vector* to, void* user) {
        auto* o = static_cast<Outliner*>(user);
        o->shape->lineTo(o->map(to));
        o->current = QPointF(to->x, to->y);
        return 0;
    }
    static int conicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
        auto* o = static_cast<Outliner*>(user);
        o->shape->curveTo(o->map(control), o->map(to));
        o->current = QPointF(to->x, to->y);
        return 0;
    }
    static int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
        // CFF outlines: two quadratic halves, split at the middle.
        auto* o = static_cast<Outliner*>(user);
        const QPointF p0 = o->current, a(c1->x, c1->y), b(c2->x, c2->y), p3(to->x, to->y);
        const QPointF ab = (p0 + a) / 2, bc = (a + b) / 2, cd = (b + p3) / 2;
        const QPointF abc = (ab + bc) / 2, bcd = (bc + cd) / 2, mid = (abc + bcd) / 2;
        // Each half becomes one quadratic with control point (3 * (c1 + c2) - start - end) / 4.
        // For evenly spaced points 0, 1, 2, 3 on a line, mid is 1.5, q1 is 0.75 and q2 is 2.25, so
        // the line stays straight. Rounding waits until mapF.
        const QPointF q1 = (3 * (ab + abc) - p0 - mid) / 4, q2 = (3 * (bcd + cd) - mid - p3) / 4;
        o->shape->curveTo(o->mapF(q1), o->mapF(mid));
        o->shape->curveTo(o->mapF(q2), o->mapF(p3));
        o->current = p3;
        return 0;
    }
};

} // namespace

int GlyphFont::addText(Shape& shape, const QString& text, QPoint origin, double pixelSize, int fill) const {
    const double scale = pixelSize * 20.0 / d->face->units_per_EM;
    // Zeroing also clears shift and delta, so FreeType hands over the coordinates unchanged.
    FT_Outline_Funcs funcs{};
    funcs.move_to = &Outliner::moveTo;
    funcs.line_to = &Outliner::lineTo;
    funcs.conic_to = &Outliner::conicTo;
    funcs.cubic_to = &Outliner::cubicTo;
    // Kept as a double so that rounding to whole twips does not add up along the text.
    double x = origin.x();
    int drawn = 0;
    for (char32_t c : text.toUcs4()) {
        const FT_UInt index = FT_Get_Char_Index(d->face, FT_ULong(c));
        if (FT_Load_Glyph(d->face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) continue;
        FT_GlyphSlot slot = d->face->glyph;
        // Spaces and characters the font lacks draw nothing but still move x on, so the gap
        // remains.
        if (index != 0 && slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_contours > 0) {
            // TrueType runs outer contours clockwise with the ink on the
            // right; PostScript outlines run the other way.
            const bool trueType = FT_Outline_Get_Orientation(&slot->outline) == FT_ORIENTATION_TRUETYPE;
            // Direction is checked per glyph, and just one of the two sides gets the fill.
            Outliner o{&shape, scale, QPointF(x, origin.y()), {}, trueType ? fill : 0, trueType ? 0 : fill};
            if (FT_Outline_Decompose(&slot->outline, &funcs, &o) == 0) ++drawn;
        }
        x += slot->advance.x * scale;
    }
    // Counts drawn glyphs, not characters: "a b" gives 2 when the font has both letters.
    return drawn;
}

} // namespace swfwrite
