#pragma once
// Small helpers for the built-ins written in C++: an argument that a script
// may have left out, and a method that scripts do not enumerate.
#include "swf/avm1/Vm.h"

#include <utility>
#include <vector>

namespace swf::avm1::native {

using Args = std::vector<Value>;

inline Value arg(const Args& a, size_t i) {
    return i < a.size() ? a[i] : Value{};
}

inline void method(Vm& vm, Object* on, const char* name, NativeFunction fn) {
    on->setOwn(name, vm.newFunction(std::move(fn))).dontEnum = true;
}

} // namespace swf::avm1::native
