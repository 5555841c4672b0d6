#pragma once
// Letters as outlines: a font file read through FreeType, each character's
// glyph turned into shape edges, so that the movie needs no font when it
// plays.
#include "Shape.h"

#include <QString>

#include <memory>

namespace swfwrite {

class GlyphFont {
public:
    ~GlyphFont();
    // Opens a font file (TrueType, OpenType or a collection: face 0).
    static std::unique_ptr<GlyphFont> open(const QString& path, QString* error = nullptr);
    // The first CJK font of the usual Debian packages that is installed, or
    // an empty string.
    static QString findDefaultFont();

    // Width of the text in pixels at the given pixel size.
    double advance(const QString& text, double pixelSize) const;
    // Adds the text's outlines to the shape, its baseline starting at
    // `origin` (twips), filled with `fill`. Characters the font lacks are
    // left as gaps. Returns the number of glyphs drawn.
    int addText(Shape& shape, const QString& text, QPoint origin, double pixelSize, int fill) const;
    bool hasGlyph(char32_t c) const;
    QString familyName() const;

private:
    GlyphFont() = default;
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace swfwrite
