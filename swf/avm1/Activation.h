#pragma once
// One running script or function call: its scope chain, `this`, target,
// operand stack, registers and constant pool.
#include "swf/avm1/Vm.h"

namespace swf::avm1 {

struct Vm::Activation {
    std::shared_ptr<Scope> scope;
    Object* self = nullptr;
    Object* target = nullptr;         // tellTarget / setTarget
    Object* originalTarget = nullptr; // the clip the script belongs to
    Object* locals = nullptr;         // where `var` puts names
    std::vector<Value> stack;
    std::vector<Value> registers;
    std::vector<std::string> constants;
    Value returned;
    Object* callee = nullptr;
    // The prototype level the running function was found on, for `super`;
    // the super object is made when first asked for.
    Object* base = nullptr;
    bool method = false; // called on an object: `super` exists
    Object* superObject = nullptr;
};

} // namespace swf::avm1
