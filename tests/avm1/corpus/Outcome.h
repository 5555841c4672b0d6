#pragma once
// What came of playing one test's movie in a process of its own.
#include <string>
#include <vector>

namespace corpus {

struct Outcome {
    enum class End {
        Played,    // ran its frames (or quit)
        NotLoaded, // the file is no movie, or its input could not be read
        Crashed,   // killed by a signal
        Exited,    // left without a result (a sanitizer's report, an exit call)
        TimedOut,  // stopped after the per-movie time limit
    };
    End end = End::Played;
    int code = 0;                   // the signal or exit status
    std::string error;              // why the movie did not load
    std::vector<std::string> lines; // what it traced
    std::vector<std::string> log;   // refusals and stopped scripts
    std::string errorOutput;        // the end of what the process printed on stderr
    int frames = 0;                 // frames shown
    bool quit = false;              // the movie asked to quit
    bool cut = false;               // it traced past the line limit
    double seconds = 0;             // wall time of the process
};

} // namespace corpus
