#pragma once
// FindWindowA(nullptr, title) for continuous play: is there a top-level window
// whose title is exactly this text? Windows answers for every program on the
// desktop; here the program's own windows always count, and on X11 so do the
// windows of other programs (read-only queries of the window manager's client
// list and the window titles).
#include <QString>

namespace lesson {

bool topLevelWindowTitled(const QString& title);

// The two halves, for tests.
bool ownTopLevelWindowTitled(const QString& title);
// False when the platform is not X11 or the display cannot be asked.
bool otherX11WindowTitled(const QString& title);

} // namespace lesson
