#pragma once
// Text files of the movie's own folder loaded into XML and LoadVars
// objects on the frame clock: a load started in one frame hands the text to
// the object's onData on the next, or undefined when the file cannot be
// read (web addresses, paths that leave the folder, missing files).
#include "swf/avm1/Vm.h"

#include <memory>
#include <string>

namespace swf::avm1 {

class TextLoads;

// Installs the clock that completes text loads; XML and LoadVars share it.
std::shared_ptr<TextLoads> installTextLoading(Vm& vm);
// Starts loading `url` for `receiver` (whose onData gets the text); `what`
// names the call for the log. False when no load could be queued.
bool startTextLoad(TextLoads& loads, Vm& vm, Object* receiver, const std::string& url, const char* what);
// getBytesLoaded and getBytesTotal of a loading object: its _bytesLoaded
// and _bytesTotal, which a load sets; undefined before any load.
Value getBytesLoaded(Vm& vm, Object* self, std::vector<Value>& args);
Value getBytesTotal(Vm& vm, Object* self, std::vector<Value>& args);
// The default onData of a loading object: the text goes to its `parser`
// method (decode, parseXML), then onLoad hears whether it came. A failed
// load leaves `loaded` as it was.
Value receiveText(Vm& vm, Object* self, std::vector<Value>& args, const char* parser);
// The default onLoad, which does nothing.
Value ignoreLoad(Vm& vm, Object* self, std::vector<Value>& args);

// addRequestHeader(name, value) or addRequestHeader([name, value, ...]):
// the pairs of strings join the object's _customHeaders (which no request
// sends, as nothing leaves the player).
Value addRequestHeader(Vm& vm, Object* self, std::vector<Value>& args);
// Sets `loaded`, which scripts read but for..in does not list.
void setLoaded(Vm& vm, Object* self, bool loaded);

void installXml(Vm& vm, Object* global, const std::shared_ptr<TextLoads>& loads);
void installLoadVars(Vm& vm, Object* global, const std::shared_ptr<TextLoads>& loads);

} // namespace swf::avm1
