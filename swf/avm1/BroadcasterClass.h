#pragma once
// AsBroadcaster: objects that keep listeners in `_listeners` and call a
// method of each (Key, Mouse and objects scripts initialize).
#include "swf/avm1/Vm.h"

namespace swf::avm1 {

// Gives `o` a listener list and the broadcaster's methods.
void makeBroadcaster(Vm& vm, Object* o);
// The AsBroadcaster function on the global object.
void installBroadcaster(Vm& vm, Object* global);

} // namespace swf::avm1
