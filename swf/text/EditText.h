#pragma once
// DefineEditText: a text field with its initial text, drawn as Flash Player
// draws it before any script changes it. Plain text or Flash's HTML subset
// (p, br, font, b, i, u, a, li, textformat); alignment, margins, indent,
// leading, word wrap and multiline. The variable name is kept for the
// action runner.
#include "swf/format/Types.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace swf {

struct TextParagraph;

struct EditTextDef {
    uint16_t id = 0;
    Rect bounds;
    bool wordWrap = false, multiline = false, password = false, readOnly = false;
    bool autoSize = false, noSelect = false, border = false, html = false, useOutlines = false;
    bool hasFont = false;
    uint16_t fontId = 0;
    QString fontClass;
    uint16_t fontHeight = 240; // twips
    Rgba color{0, 0, 0, 255};
    uint16_t maxLength = 0;
    uint8_t align = 0; // 0 left, 1 right, 2 centre, 3 justify
    uint16_t leftMargin = 0, rightMargin = 0;
    int16_t indent = 0, leading = 0;
    QString variableName;
    QString initialText;
    // What scripts can change beyond the tag: a background and its colour
    // (the tag's border flag gives a white one), the border's colour,
    // autoSize (0 none, 1 left, 2 centre, 3 right) and a count of changes.
    bool background = false;
    Rgba backgroundColor{255, 255, 255, 255};
    Rgba borderColor{0, 0, 0, 255};
    uint8_t autoSizeMode = 0;
    uint64_t revision = 0;
    // A whole field's format as a script set it: a font by name (embedded
    // when the field uses outlines, else the system's) and its style.
    QString face;
    bool bold = false, italic = false, underline = false;
    // Text a script formatted by ranges: its paragraphs of styled spans,
    // drawn while the field shows `richText`.
    std::shared_ptr<const std::vector<TextParagraph>> rich;
    QString richText;
};

// The tag body after the id; strings decode by the movie's version.
EditTextDef parseEditText(uint16_t id, std::span<const uint8_t> body, int movieVersion);

// One styled stretch of text after reading the HTML subset.
struct TextSpan {
    QString text;
    QString face; // empty: the field's font
    double size = 0; // twips; 0: the field's
    Rgba color;
    bool hasColor = false;
    bool bold = false, italic = false, underline = false;
};
struct TextParagraph {
    std::vector<TextSpan> spans;
    int align = -1; // -1: the field's
    double leftMargin = -1, rightMargin = -1, indent = -1, leading = -1; // twips; -1: the field's
    bool bullet = false;
};

// Splits plain text (CR, LF or CRLF end paragraphs) or Flash's HTML subset
// into paragraphs of spans.
std::vector<TextParagraph> parseTextContent(const QString& text, bool html);

} // namespace swf
