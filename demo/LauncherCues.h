#pragma once
// The launcher's hover cues: one per icon, each saying the icon's caption.
#include <QString>

#include <vector>

namespace demo {

struct Cue {
    const char* name;    // resource name in "Main.dll"
    const char* caption; // what it says (UTF-8)
};

// In the launcher's screen order, column by column.
const std::vector<Cue>& launcherCues();

} // namespace demo
