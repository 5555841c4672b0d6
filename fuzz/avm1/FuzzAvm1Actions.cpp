// Any bytes as ActionScript: the first byte picks the movie's version, the
// rest are actions that the root and a sprite run on every frame, with
// go-tos back and forth, with keys and the pointer between frames and a
// sound seam that hears the Sound object. Nothing may crash, hang or read
// outside the input; endless loops end at the instruction budget.
#include "MovieWithActions.h"

#include "swf/avm1/Runner.h"
#include "swf/player/Movie.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int version = 4 + data[0] % 7;
    const auto bytes = avm1test::movieWithActions(version, std::span<const uint8_t>(data + 1, size - 1));
    swf::SoundSink sound; // outlives the movie, which tells it of every timeline it ends
    swf::Movie movie;
    swf::avm1::Runner runner;
    runner.attach(movie);
    movie.setSoundSink(&sound);
    runner.setBudget(20000);
    if (!movie.load(bytes)) return 0;
    for (int frame = 0; frame < 3; ++frame) {
        runner.mouse(swf::avm1::Runner::Mouse::Move, 10 * frame, 5);
        runner.mouse(swf::avm1::Runner::Mouse::Down, 10 * frame, 5);
        runner.key(true, 37 + frame, 0);
        movie.advance();
        runner.key(false, 37 + frame, 0);
        runner.mouse(swf::avm1::Runner::Mouse::Up, 10 * frame, 5);
    }
    movie.gotoFrame(0);
    return 0;
}
