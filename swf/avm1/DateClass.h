#pragma once
// The Date object of scripts: a time in milliseconds since 1970 UTC, read
// and set in local time or in UTC, with ECMAScript 3's day arithmetic, as
// Flash Player's Date behaves.
#include <string>

namespace swf::avm1 {

class Vm;
class Object;

// Installs Date (constructor, Date.UTC and the prototype's methods) on the
// global object.
void installDate(Vm& vm, Object* global);

// A time as Flash Player writes it: "Tue Dec 15 22:02:56 GMT+0000 2026" in
// local time, "Invalid Date" for NaN.
std::string formatDate(double ms);

} // namespace swf::avm1
