#pragma once
// The ActionScript TextFormat: a partial format whose members are
// accessors on the prototype. Each member is null until set; setting one
// converts the value as Flash Player does (whole numbers cut to 32 bits
// before Flash 8 and rounded half to even from it, margins never below
// zero, colours as unsigned 32-bit numbers, an alignment it does not know
// left as it was).
#include "swf/avm1/TextFieldContent.h"
#include "swf/avm1/Value.h"

#include <unordered_map>

namespace swf::avm1 {

class TextFormats {
public:
    explicit TextFormats(Vm& vm);
    TextFormats(const TextFormats&) = delete;
    TextFormats& operator=(const TextFormats&) = delete;

    // A new TextFormat with these members set.
    Object* make(const TextFormatPatch& patch);
    // The members of a TextFormat; an object of another class gives its
    // properties of those names.
    TextFormatPatch read(Object* format);
    Object* prototype() const { return m_proto; }
    // Whole numbers as TextFormat keeps them.
    static int32_t roundInt(double x);
    // Forgets the formats of objects the collector freed.
    template <typename Alive>
    void forgetDead(const Alive& alive) {
        std::erase_if(m_formats, [&](const auto& entry) { return !alive(entry.first); });
    }

private:
    struct Stored {
        TextFormatPatch patch;
        QString display = "block";
    };
    Stored* stored(Object* self);
    void set(Stored& s, const std::string& name, const Value& v, bool fromConstructor = false);
    Value get(const Stored& s, const std::string& name);

    Vm& m_vm;
    Object* m_proto = nullptr;
    std::unordered_map<const Object*, Stored> m_formats;
};

} // namespace swf::avm1
