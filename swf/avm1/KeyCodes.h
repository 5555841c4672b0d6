#pragma once
// Flash's key codes (what Key.getCode returns, Key.LEFT and the like) for
// the keys Qt reports.
namespace swf::avm1 {

// The key code of a Qt::Key value; 0 for keys Flash Player did not report.
int flashKeyCode(int qtKey);

} // namespace swf::avm1
