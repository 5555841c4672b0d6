#pragma once
// Text files of the movie's own folder loaded into XML and LoadVars
// objects on the frame clock: a load started in one frame hands the text to
// the object's onData on the next, or undefined when the file cannot be
// read (web addresses, paths that leave the folder, missing files).
#include "swf/avm1/Vm.h"

#include <memory>
#include <string>

namespace swf::avm1 {

// What a loading object knows of its last load (getBytesLoaded/Total);
// XML nodes and LoadVars objects carry it as their host data.
struct LoadProgress : HostData {
    double bytesLoaded = -1; // -1: no load started
    double bytesTotal = -1;
};

class TextLoads;

// Installs the clock that completes text loads; XML and LoadVars share it.
std::shared_ptr<TextLoads> installTextLoading(Vm& vm);
// Starts loading `url` for `receiver` (whose onData gets the text); `what`
// names the call for the log. False when no load could be queued.
bool startTextLoad(TextLoads& loads, Vm& vm, Object* receiver, const std::string& url, const char* what);
// getBytesLoaded and getBytesTotal of a loading object: undefined before
// any load.
Value bytesOf(Object* self, bool total);

void installXml(Vm& vm, Object* global, const std::shared_ptr<TextLoads>& loads);
void installLoadVars(Vm& vm, Object* global, const std::shared_ptr<TextLoads>& loads);

} // namespace swf::avm1
