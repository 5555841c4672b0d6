#pragma once
// A text field's text as scripts see it: characters, each with a full
// format (font, size, colour, style, link, spacing) and the format of its
// paragraph (alignment, margins, indent, leading, tab stops); setting a
// paragraph member on some characters sets it on their whole paragraphs,
// except bullet, which stays with the characters given.
// TextFormat objects read and write it through partial formats, where a
// member that is not set stays as it is; htmlText is written in Flash
// Player's own form (upper-case tags, a FONT with every attribute opening
// each paragraph) and read from the HTML subset fields accept.
#include "swf/text/EditText.h"

#include <QString>

#include <optional>
#include <vector>

namespace swf::avm1 {

struct TextFormatData {
    // Characters
    QString font = "Times New Roman";
    double size = 12;
    uint32_t color = 0;
    bool bold = false, italic = false, underline = false;
    QString url, target;
    double letterSpacing = 0;
    bool kerning = false;
    // Paragraphs
    int align = 0; // 0 left, 1 right, 2 centre, 3 justify
    double leftMargin = 0, rightMargin = 0, indent = 0, leading = 0, blockIndent = 0;
    bool bullet = false;
    std::vector<double> tabStops;

    bool operator==(const TextFormatData&) const = default;
    bool sameParagraph(const TextFormatData& o) const;
};

// A TextFormat object's members: each is either set or left out (null).
struct TextFormatPatch {
    std::optional<QString> font, url, target;
    std::optional<double> size, letterSpacing, leftMargin, rightMargin, indent, leading, blockIndent;
    std::optional<uint32_t> color;
    std::optional<bool> bold, italic, underline, kerning, bullet;
    std::optional<int> align;
    std::optional<std::vector<double>> tabStops;

    void applyTo(TextFormatData& f) const;
    bool touchesParagraph() const;
    static TextFormatPatch of(const TextFormatData& f);
    // What `a` and `b` share: members that differ are left out.
    static TextFormatPatch common(const TextFormatPatch& a, const TextFormatData& b);
};

class TextFieldContent {
public:
    const QString& text() const { return m_text; }
    int length() const { return static_cast<int>(m_text.size()); }

    // Replaces [begin, end) by `text` in `format`.
    void replace(int begin, int end, const QString& text, const TextFormatData& format);
    void setText(const QString& text, const TextFormatData& format) { replace(0, length(), text, format); }
    // The format in force at `index` (the last character's past the end).
    TextFormatData formatAt(int index) const;
    // What [begin, end) has in common; nullopt when the range is empty.
    std::optional<TextFormatPatch> common(int begin, int end) const;
    // Changes [begin, end): character members there, paragraph members in
    // every paragraph the range touches.
    void apply(int begin, int end, const TextFormatPatch& patch);

    // Flash Player's htmlText.
    QString html() const;
    // Reads the HTML subset: tags set formats over `base`; with `multiline`
    // off, paragraphs run together; `condenseWhite` folds runs of white space.
    // With condenseWhite each stretch of white space in the text between
    // tags becomes one space; from Flash 8 on (`dropLeadingSpace`) a space
    // that would start a line or follow another space goes too.
    void setHtml(const QString& html, const TextFormatData& base, bool multiline, bool condenseWhite,
                 bool dropLeadingSpace = true);

    // For the drawer: paragraphs of styled spans.
    std::vector<TextParagraph> paragraphs() const;
    bool uniform() const { return m_runs.size() <= 1; }

private:
    struct Run {
        int length;
        TextFormatData format;
    };
    // Splits runs so that one starts at `index`; returns the run's position.
    size_t splitAt(int index);
    void merge();
    std::pair<int, int> paragraphBounds(int begin, int end) const;

    QString m_text;
    std::vector<Run> m_runs;
    TextFormatData m_last; // kept for an empty text
};

} // namespace swf::avm1
