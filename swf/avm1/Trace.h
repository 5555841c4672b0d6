#pragma once
// Plays a movie headless with its scripts, for `swfrender --trace` and the
// tests: what trace() says while N frames run, optionally with scripted
// keyboard and pointer input.
#include <cstddef>
#include <functional>
#include <optional>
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

// How a test harness plays a movie.
struct TraceOptions {
    // How long it plays: `frames` frames, the first shown counting as one;
    // or, when `windowMs` is given, frame 1 at t = 0 and then every frame
    // tick due within windowMs(frame rate) milliseconds after it (a tick due
    // at the very end still runs).
    int frames = 1;
    std::function<double(double framesPerSecond)> windowMs;
    // A file of input events (see readInput), or empty.
    std::string input;
    // Where the scripts' wall clock starts (milliseconds since 1970); the
    // system clock when not given.
    std::optional<double> clockStartMs;
    // fscommand("quit"), or getURL("FSCommand:quit") in any letter case,
    // ends the run at once: nothing traced after it counts.
    bool quitEnds = false;
    // Lines kept at most (0: all); a movie that traces without end is cut.
    size_t maxLines = 0;
    // Refusals and stopped scripts.
    std::function<void(const std::string&)> log;
};

struct TraceRun {
    std::vector<std::string> lines;
    int frames = 0;     // frames shown
    bool quit = false;  // the movie asked to quit
    bool cut = false;   // lines past maxLines were dropped
};

// False with a message when the file is no movie or the input cannot be read.
bool traceMovie(const std::string& path, const TraceOptions& options, TraceRun& run, std::string* error = nullptr);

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
