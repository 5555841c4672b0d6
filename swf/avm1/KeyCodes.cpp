/*
 * Turns a Qt key value into a Flash key code in three steps: letters and digits pass through,
 * function keys are shifted by a fixed offset, and the rest are looked up in a table. It keeps no
 * state, so calls are independent.
 */
#include "swf/avm1/KeyCodes.h"

#include <Qt>

namespace swf::avm1 {

int flashKeyCode(int qtKey) {
    // Letters and digits are their upper-case character codes in both.
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)) return qtKey;
    // Relies on Qt numbering F1 to F15 consecutively: F5 is four past F1, giving 112 + 4 = 116.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F15) return 112 + (qtKey - Qt::Key_F1);
    // Qt reports a shifted symbol as a key of its own, so both symbols need a row with the same
    // code: semicolon and colon both give 186. The mapping therefore can't be inverted.
    static constexpr struct {
        int qt, flash;
    } table[] = {{Qt::Key_Backspace, 8},    {Qt::Key_Tab, 9},         {Qt::Key_Backtab, 9},
                 {Qt::Key_Return, 13},      {Qt::Key_Enter, 13},      {Qt::Key_Shift, 16},
                 {Qt::Key_Control, 17},     {Qt::Key_Alt, 18},        {Qt::Key_Pause, 19},
                 {Qt::Key_CapsLock, 20},    {Qt::Key_Escape, 27},     {Qt::Key_Space, 32},
                 {Qt::Key_PageUp, 33},      {Qt::Key_PageDown, 34},   {Qt::Key_End, 35},
                 {Qt::Key_Home, 36},        {Qt::Key_Left, 37},       {Qt::Key_Up, 38},
                 {Qt::Key_Right, 39},       {Qt::Key_Down, 40},       {Qt::Key_Insert, 45},
                 {Qt::Key_Delete, 46},      {Qt::Key_NumLock, 144},   {Qt::Key_ScrollLock, 145},
                 {Qt::Key_Semicolon, 186},  {Qt::Key_Colon, 186},     {Qt::Key_Equal, 187},
                 {Qt::Key_Plus, 187},       {Qt::Key_Comma, 188},     {Qt::Key_Less, 188},
                 {Qt::Key_Minus, 189},      {Qt::Key_Underscore, 189}, {Qt::Key_Period, 190},
                 {Qt::Key_Greater, 190},    {Qt::Key_Slash, 191},     {Qt::Key_Question, 191},
                 {Qt::Key_QuoteLeft, 192},  {Qt::Key_AsciiTilde, 192}, {Qt::Key_BracketLeft, 219},
                 {Qt::Key_BraceLeft, 219},  {Qt::Key_Backslash, 220}, {Qt::Key_Bar, 220},
                 {Qt::Key_BracketRight, 221}, {Qt::Key_BraceRight, 221}, {Qt::Key_Apostrophe, 222},
                 {Qt::Key_QuoteDbl, 222}};
    // No Qt key has two rows, so row order doesn't affect the result.
    for (const auto& k : table)
        if (k.qt == qtKey) return k.flash;
    return 0;
}

} // namespace swf::avm1
