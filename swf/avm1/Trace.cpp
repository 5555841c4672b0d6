#include "swf/avm1/Trace.h"

#include "swf/avm1/Runner.h"
#include "swf/player/Movie.h"

namespace swf::avm1 {

bool traceMovie(const std::string& path, int frames, std::vector<std::string>& lines, std::string* error,
                const std::function<void(const std::string&)>& log) {
    Movie movie;
    Runner runner;
    runner.attach(movie);
    runner.onTrace = [&](const std::string& s) { lines.push_back(s); };
    if (log) runner.onLog = log;
    if (!movie.loadFile(path, error)) return false;
    for (int i = 1; i < frames; ++i)
        movie.advance();
    return true;
}

} // namespace swf::avm1
