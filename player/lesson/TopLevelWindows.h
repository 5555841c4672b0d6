#pragma once
// FindWindowA(nullptr, title) for continuous play: is there a top-level window
// whose title is exactly this text? Windows answers for every program on the
// desktop; here the program's own windows always count, and on X11 so do the
// windows of other programs (read-only queries of the window manager's client
// list and the window titles).
#include <QByteArrayView>
#include <QString>

namespace lesson {

bool topLevelWindowTitled(const QString& title);

// The two halves, for tests.
bool ownTopLevelWindowTitled(const QString& title);
// False when the platform is not X11 or the display cannot be asked.
bool otherX11WindowTitled(const QString& title);

// The text of a title in X11's COMPOUND_TEXT, which programs that know no
// UTF-8 titles write: ASCII and Latin-1, the Chinese, Japanese and Korean
// 94 x 94 sets (GB2312, JIS X 0208, KS C 5601: Chinese characters come in
// any of them, by the writer's locale) and UTF-8 segments; characters of
// other sets read as U+FFFD.
QString decodeCompoundText(QByteArrayView bytes);

} // namespace lesson
