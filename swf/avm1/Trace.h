#pragma once
// Plays a movie headless with its scripts, for `swfrender --trace` and the
// tests: what trace() says while N frames run, optionally with scripted
// keyboard and pointer input.
#include <functional>
#include <string>
#include <vector>

namespace swf::avm1 {

// Loads the movie and plays `frames` frames (the first frame shown counts as
// one, so N frames are N-1 ticks after loading). `log` hears refusals and
// stopped scripts. `input` names a file of input events (see readInput), or
// is empty. Returns false with a message when the file is no movie or the
// input cannot be read.
bool traceMovie(const std::string& path, int frames, std::vector<std::string>& lines, std::string* error = nullptr,
                const std::function<void(const std::string&)>& log = {}, const std::string& input = {});

// Scripted input: a JSON list of events, {"type": "MouseMove", "pos": [x, y]},
// "MouseDown" and "MouseUp" (with "pos" and "btn"), "KeyDown" and "KeyUp"
// (with "key_code" or a "key" name such as "Tab"), and "Wait". The events
// up to each Wait are handed to the movie after a frame, one group per
// frame shown; positions are stage pixels.
struct InputEvent {
    enum class Type { MouseMove, MouseDown, MouseUp, KeyDown, KeyUp, Wait } type = Type::Wait;
    double x = 0, y = 0;
    int keyCode = 0;
    int ascii = 0;
};
bool readInput(const std::string& path, std::vector<InputEvent>& events, std::string* error = nullptr);

} // namespace swf::avm1
