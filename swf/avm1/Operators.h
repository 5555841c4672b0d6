#pragma once
// The operators of ActionScript by the movie's version: Flash 4's numeric
// and string actions and the typed ones of Flash 5 and later.
#include "swf/avm1/ActionCodes.h"
#include "swf/avm1/Value.h"

namespace swf::avm1 {

class Vm;

namespace ops {

// Flash 4's results of comparisons and logic are the numbers 1 and 0;
// later versions give booleans.
Value truth(const Vm& vm, bool b);

// Add, Subtract, Multiply, Divide, Modulo: numbers (Flash 4 divides by
// zero to "#ERROR#").
Value arithmetic(Vm& vm, ActionCode op, const Value& x, const Value& y);
// Equals, Less (numbers), And, Or (booleans), StringEquals, StringLess,
// StringGreater (strings).
Value compareOld(Vm& vm, ActionCode op, const Value& x, const Value& y);
// Add2: strings join when either side's primitive is a string.
Value add2(Vm& vm, const Value& x, const Value& y);
// Less2 and Greater on primitives (the caller converts them, the top of
// the stack first): x < y, undefined when a side is NaN.
Value lessPrimitive(Vm& vm, const Value& x, const Value& y);
// BitAnd ... BitURShift on 32-bit integers.
Value bitwise(Vm& vm, ActionCode op, const Value& x, const Value& y);

// Flash 4's string actions: StringLength, StringExtract (index from 1, a
// count below 0 takes the rest; the count is converted first, then the
// index, then the text), CharToAscii and AsciiToChar. The MB actions count
// UTF-16 units, and from Flash 6 so do the others; before, those count bytes.
Value stringLength(Vm& vm, const Value& text, bool multibyte);
Value stringExtract(Vm& vm, const Value& text, const Value& index, const Value& count, bool multibyte);
Value charToCode(Vm& vm, const Value& text, bool multibyte);
Value codeToChar(Vm& vm, const Value& code, bool multibyte);

} // namespace ops
} // namespace swf::avm1
