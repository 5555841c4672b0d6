// Prints what trace() says while N frames of a movie run.
#include "swf/avm1/Trace.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    std::vector<std::string> lines;
    std::string error;
    if (!swf::avm1::traceMovie(argv[1], std::atoi(argv[2]), lines, &error,
                               [](const std::string& s) { std::fprintf(stderr, "%s\n", s.c_str()); })) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    for (auto& l : lines)
        std::printf("%s\n", l.c_str());
    return 0;
}
