// System: the player's capabilities as a desktop player of Windows reports
// them, security answers that allow what the player does anyway (nothing
// leaves the movie's folder), useCodepage for loaded text, and the calls
// that would open the player's settings or the clipboard, which do nothing;
// Accessibility, for a player no screen reader listens to.
#include "swf/avm1/SystemClasses.h"
#include "swf/avm1/NativeHelpers.h"
#include "swf/avm1/Vm.h"

namespace swf::avm1 {

namespace {

using native::Args;
using native::arg;
using native::Member;

using native::nothing;

// allowDomain and its kin: the player reaches no other domain, so there is
// nothing to allow; the call answers as Flash Player's does.
constexpr auto allowed = native::answer<true>;

constexpr Member kSystemMembers[] = {
    {"showSettings", nothing},
    {"setClipboard", nothing, kDontEnum | kOnlySwf6Up},
};

constexpr Member kSecurityMembers[] = {
    {"allowDomain", allowed},
    {"allowInsecureDomain", allowed, kDontEnum | kOnlySwf7Up},
    {"loadPolicyFile", nothing, kDontEnum | kOnlySwf7Up},
};

// Accessibility: no screen reader ever listens (hasAccessibility is false),
// so isActive answers false and the rest do nothing. Flash 5 has the
// object without its methods.
Value inactive(Vm&, Object*, Args&) {
    return false;
}

constexpr Member kAccessibilityMembers[] = {
    {"isActive", inactive, kDontEnum | kOnlySwf6Up},
    {"updateProperties", nothing, kDontEnum | kOnlySwf6Up},
    {"sendEvent", nothing, kDontEnum | kOnlySwf6Up},
};

struct Capability {
    const char* name;
    Value value;
};

} // namespace

void installSystem(Vm& vm, Object* global) {
    Object* system = vm.newObject();
    global->setOwn("System", system).flags |= kDontEnum;
    native::defineMembers(vm, system, kSystemMembers);
    system->setOwn("useCodepage", false).flags = 0;
    // Flash 7 movies and later get exact text and picture settings.
    system->setOwn("exactSettings", vm.version() >= 7).flags = 0;

    Object* accessibility = vm.newObject();
    global->setOwn("Accessibility", accessibility).flags |= kDontEnum;
    native::defineMembers(vm, accessibility, kAccessibilityMembers);

    Object* security = vm.newObject();
    system->setOwn("security", security).flags = 0;
    native::defineMembers(vm, security, kSecurityMembers);
    if (vm.version() >= 8) security->setOwn("sandboxType", "localTrusted").flags = kDontEnum;

    // What the movie learns of the machine: a desktop player with sound and
    // video, no printing, no microphone or camera encoders.
    const Capability caps[] = {
        {"avHardwareDisable", true},
        {"hasAccessibility", false},
        {"hasAudio", true},
        {"hasAudioEncoder", false},
        {"hasEmbeddedVideo", true},
        {"hasIME", false},
        {"hasMP3", true},
        {"hasPrinting", false},
        {"hasScreenBroadcast", false},
        {"hasScreenPlayback", false},
        {"hasStreamingAudio", true},
        {"hasStreamingVideo", false},
        {"hasTLS", false},
        {"hasVideoEncoder", false},
        {"isDebugger", false},
        {"language", "en"},
        {"localFileReadDisable", false},
        {"manufacturer", "Macromedia Windows"},
        {"os", "Windows XP"},
        {"pixelAspectRatio", 1},
        {"playerType", "StandAlone"},
        {"screenColor", "color"},
        {"screenDPI", 96},
        {"screenResolutionX", 1024},
        {"screenResolutionY", 768},
        {"version", "WIN 8,0,22,0"},
        {"windowlessDisable", true},
    };
    Object* capabilities = vm.newObject();
    system->setOwn("capabilities", capabilities).flags = 0;
    std::string server;
    for (const Capability& c : caps)
        capabilities->setOwn(c.name, c.value).flags = kDontDelete | kReadOnly;
    // The same facts in the short form a server would be sent.
    const std::pair<const char*, const char*> serverKeys[] = {
        {"A", "hasAudio"},          {"SA", "hasStreamingAudio"}, {"SV", "hasStreamingVideo"},
        {"EV", "hasEmbeddedVideo"}, {"MP3", "hasMP3"},           {"AE", "hasAudioEncoder"},
        {"VE", "hasVideoEncoder"},  {"ACC", "hasAccessibility"}, {"PR", "hasPrinting"},
        {"SP", "hasScreenPlayback"}, {"SB", "hasScreenBroadcast"}, {"DEB", "isDebugger"},
    };
    for (const auto& [key, name] : serverKeys)
        server += std::string(server.empty() ? "" : "&") + key + "=" +
                  (vm.toBoolean(capabilities->findOwn(name)->value) ? "t" : "f");
    server += "&V=WIN%208%2C0%2C22%2C0&M=Macromedia%20Windows&R=1024x768&DP=96&COL=color&AR=1.0&OS=Windows%20XP"
              "&L=en&IME=f&PT=StandAlone&AVD=t&LFD=f&WD=t&TLS=f";
    capabilities->setOwn("serverString", server).flags = kDontDelete | kReadOnly;
}

} // namespace swf::avm1
