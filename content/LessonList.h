#pragma once
// The lesson list of a package (resource "list"): ANSI (GBK) text, one entry
// per line. A line ends at CR, LF or CR+LF; a NUL ends the text; empty lines
// are entries; a break at the very end adds no entry. The resource name of an
// entry is every byte before the first ASCII comma; nothing is trimmed.
#include <QByteArray>
#include <QString>

#include <vector>

namespace content {

struct LessonLine {
    QByteArray raw; // the line's bytes, as stored
    QString text;   // the whole line for display

    // Bytes before the first comma (empty for a line without a comma).
    QByteArray resourceName() const;
    // Everything after the first comma, decoded (empty without a comma).
    QString caption() const;
};

std::vector<LessonLine> parseLessonList(QByteArrayView bytes);

// The resource name taken anew from a displayed line, as the lesson window
// does on every pick: the text up to the first comma, in ANSI bytes.
QByteArray resourceNameOfLine(const QString& displayedLine);

} // namespace content
