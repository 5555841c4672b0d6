#pragma once
// Plays a movie headless with its scripts, for `swfrender --trace` and the
// tests: what trace() says while N frames run.
#include <functional>
#include <string>
#include <vector>

namespace swf::avm1 {

// Loads the movie and plays `frames` frames (the first frame shown counts as
// one, so N frames are N-1 ticks after loading). `log` hears refusals and
// stopped scripts. Returns false with a message when the file is no movie.
bool traceMovie(const std::string& path, int frames, std::vector<std::string>& lines, std::string* error = nullptr,
                const std::function<void(const std::string&)>& log = {});

} // namespace swf::avm1
