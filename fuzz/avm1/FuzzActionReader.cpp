// Any bytes as a script for the action reader alone: every action it
// yields, every body decoded by each decoder whatever the action says, and
// every block and skip. Nothing may read outside the input; the reader must
// always move forward.
#include "swf/avm1/ActionReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace swf::avm1;
    const std::span<const uint8_t> code(data, size);
    const ActionReader reader(code);
    size_t at = 0;
    size_t sink = 0;
    while (const std::optional<Action> a = reader.read(at)) {
        if (a->next <= a->offset || a->next > size) std::abort();
        sink += actionName(a->code).size();
        PushReader push(a->body);
        PushItem item;
        while (push.next(item))
            sink += item.text.size() + item.index;
        const FunctionHeader f = readFunctionHeader(*a);
        sink += f.params.size() + reader.block(a->next, f.codeSize).size();
        const TryHeader t = readTryHeader(*a);
        sink += t.catchName.size() + reader.block(a->next, t.trySize + t.catchSize + t.finallySize).size();
        sink += readConstantPool(*a).size() + readGetUrl(*a).url.size();
        const ActionArgs args = readActionArgs(*a);
        sink += args.name.size();
        if (reader.skip(a->next, args.skip) > size) std::abort();
        at = a->next;
    }
    return sink == static_cast<size_t>(-1);
}
