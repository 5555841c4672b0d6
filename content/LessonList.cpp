#include "LessonList.h"

#include "AnsiCodePage.h"

namespace content {

QByteArray LessonLine::resourceName() const {
    const qsizetype comma = raw.indexOf(',');
    return comma < 0 ? QByteArray() : raw.left(comma);
}

QString LessonLine::caption() const {
    const qsizetype comma = raw.indexOf(',');
    return comma < 0 ? QString() : AnsiCodePage::toUnicode(QByteArrayView(raw).sliced(comma + 1));
}

std::vector<LessonLine> parseLessonList(QByteArrayView bytes) {
    // A NUL ends the text.
    if (const qsizetype nul = bytes.indexOf('\0'); nul >= 0) bytes = bytes.first(nul);

    std::vector<LessonLine> lines;
    auto add = [&](QByteArrayView line) {
        lines.push_back(LessonLine{line.toByteArray(), AnsiCodePage::toUnicode(line)});
    };
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < bytes.size()) {
        const char c = bytes[i];
        if (c != '\r' && c != '\n') {
            ++i;
            continue;
        }
        add(bytes.sliced(start, i - start));
        // CR + LF is one break; LF + CR is two.
        i += (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ? 2 : 1;
        start = i;
    }
    // The last line needs no break; a break at the very end adds no line.
    if (start < bytes.size()) add(bytes.sliced(start));
    return lines;
}

QByteArray resourceNameOfLine(const QString& displayedLine) {
    const QByteArray raw = AnsiCodePage::fromUnicode(displayedLine);
    const qsizetype comma = raw.indexOf(',');
    return comma < 0 ? QByteArray() : raw.left(comma);
}

} // namespace content
