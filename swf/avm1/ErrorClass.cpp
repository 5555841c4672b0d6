// Error.
#include "swf/avm1/NativeHelpers.h"
#include "swf/avm1/Vm.h"

namespace swf::avm1 {

namespace {
using native::Args;
using native::method;
} // namespace

void Vm::installErrorClass() {
    Vm& vm = *this;
    Object* g = m_global;
    // Error
    Object* errorCtor = newFunction([](Vm& vm, Object* self, Args& a) -> Value {
        if (self && !a.empty() && !a[0].isUndefined()) vm.setMember(self, "message", a[0]);
        return {};
    }, m_errorProto);
    g->setOwn("Error", errorCtor).flags |= kDontEnum;
    m_errorProto->setOwn("message", "Error").flags |= kDontEnum;
    m_errorProto->setOwn("name", "Error").flags |= kDontEnum;
    method(vm, m_errorProto, "toString", [](Vm& vm, Object* self, Args&) -> Value {
        return vm.toString(vm.getMember(self, "message"));
    });

}

} // namespace swf::avm1
