// An empty movie (Flash 8 unless told) whose scripts a test drives from
// outside: the movie, its script runner and the root clip's script object.
// Extra tags go before the one frame's end.
#pragma once

#include "SwfWriter.h"

#include "swf/avm1/Runner.h"
#include "swf/avm1/Vm.h"
#include "swf/player/Movie.h"

#include <vector>

namespace swftest {

struct ScriptStage {
    swf::Movie movie;
    swf::avm1::Runner runner;
    swf::avm1::Vm* vm = nullptr;
    swf::avm1::Object* root = nullptr;

    explicit ScriptStage(int version = 8, std::vector<std::vector<uint8_t>> tags = {}) {
        runner.attach(movie);
        tags.push_back(showFrame());
        if (!movie.load(swftest::movie(tags, 1, 400, 300, 24 << 8, Packing::Plain, static_cast<uint8_t>(version))))
            return;
        vm = runner.vm();
        if (vm) root = vm->clipObject(movie.root());
    }
    swf::avm1::Value call(swf::avm1::Object* on, const char* name, std::vector<swf::avm1::Value> args = {}) {
        return vm->call(vm->getMember(on, name), on, std::move(args));
    }
};

} // namespace swftest
