#pragma once
// ActionScript 1 and 2 values and objects. Objects live in the machine's
// heap (see Vm) and are referred to by plain pointers; the machine's
// collector frees those no script can reach any more (see Heap.h), cycles
// included.
#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace swf {
class SpriteInstance;
}

namespace swf::avm1 {

class Object;
class Vm;
class DisplayBinding;
class Marker;

struct Undefined {
    bool operator==(const Undefined&) const = default;
};
struct Null {
    bool operator==(const Null&) const = default;
};

class Value {
public:
    Value() = default;
    Value(Undefined) {}
    Value(Null) : m_v(Null{}) {}
    Value(bool b) : m_v(b) {}
    // Flash Player boxes numbers, and its equality takes one box as equal to
    // itself before it compares the numbers: a NaN equals its own copies
    // and no other NaN. Every NaN made here is a new one (a payload of its
    // own); copies keep the payload. sameNumber compares so.
    Value(double d) : m_v(d == d ? d : freshNaN()) {}
    // The NaN that _global.NaN and Number.NaN both hold.
    static Value sharedNaN() {
        Value v;
        v.m_v = std::bit_cast<double>(kQuietNaN);
        return v;
    }
    static bool sameNumber(double a, double b) {
        return a == b || (a != a && b != b && std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b));
    }
    Value(int i) : m_v(static_cast<double>(i)) {}
    Value(std::string s) : m_v(std::move(s)) {}
    Value(const char* s) : m_v(std::string(s)) {}
    Value(Object* o) {
        if (o)
            m_v = o;
        else
            m_v = Null{};
    }

    bool isUndefined() const { return std::holds_alternative<Undefined>(m_v); }
    bool isNull() const { return std::holds_alternative<Null>(m_v); }
    bool isBool() const { return std::holds_alternative<bool>(m_v); }
    bool isNumber() const { return std::holds_alternative<double>(m_v); }
    bool isString() const { return std::holds_alternative<std::string>(m_v); }
    bool isObject() const { return std::holds_alternative<Object*>(m_v); }
    bool boolean() const { return std::get<bool>(m_v); }
    double number() const { return std::get<double>(m_v); }
    const std::string& string() const { return std::get<std::string>(m_v); }
    Object* object() const { return isObject() ? std::get<Object*>(m_v) : nullptr; }

private:
    static constexpr uint64_t kQuietNaN = 0x7FF8000000000000ull;
    static double freshNaN() {
        static thread_local uint64_t serial = 0;
        serial = (serial + 1) & 0x0007FFFFFFFFFFFFull;
        return std::bit_cast<double>(kQuietNaN | (serial ? serial : ++serial));
    }
    std::variant<Undefined, Null, bool, double, std::string, Object*> m_v;
};

// A script: bytes that live at least as long as the machine runs them.
struct Code {
    std::shared_ptr<const std::vector<uint8_t>> owner; // null when the movie owns them
    std::span<const uint8_t> bytes;
};

struct Scope {
    Object* object = nullptr;
    std::shared_ptr<Scope> parent;
};

struct FunctionData {
    Code code;
    std::vector<std::pair<int, std::string>> params; // register (0: none), name
    int registerCount = 4;
    uint16_t flags = 0; // DefineFunction2's preload and suppress flags
    bool v2 = false;
    std::shared_ptr<Scope> scope;
    std::vector<std::string> constants;
    Object* target = nullptr; // the clip whose timeline defined it
    std::string name;
};

using NativeFunction = std::function<Value(Vm&, Object* self, std::vector<Value>& args)>;

// Attributes of a property, as ASSetPropFlags sets them: the first three
// guard it, the others hide it from movies of older versions.
enum PropertyFlag : uint16_t {
    kDontEnum = 1 << 0,
    kDontDelete = 1 << 1,
    kReadOnly = 1 << 2,
    kOnlySwf6Up = 1 << 7,
    kIgnoreSwf6 = 1 << 8,
    kOnlySwf7Up = 1 << 10,
    kOnlySwf8Up = 1 << 12,
    kOnlySwf9Up = 1 << 13,
    kOnlySwf10Up = 1 << 14, // hidden from every movie this player runs
};
constexpr uint16_t kVersionFlags = kOnlySwf6Up | kIgnoreSwf6 | kOnlySwf7Up | kOnlySwf8Up | kOnlySwf9Up | kOnlySwf10Up;
// Whether a property with these flags exists for a movie of `version`.
inline bool visibleIn(uint16_t flags, int version) {
    if (!(flags & kVersionFlags)) return true;
    if ((flags & kOnlySwf6Up) && version < 6) return false;
    if ((flags & kIgnoreSwf6) && version == 6) return false;
    if ((flags & kOnlySwf7Up) && version < 7) return false;
    if ((flags & kOnlySwf8Up) && version < 8) return false;
    if ((flags & kOnlySwf9Up) && version < 9) return false;
    if ((flags & kOnlySwf10Up) && version < 10) return false;
    return true;
}

struct Property {
    // What the collector reads comes first.
    Value value;
    Object* getter = nullptr; // addProperty
    Object* setter = nullptr;
    uint16_t flags = 0;
    std::string name; // as first written
};

// State a built-in class keeps with its objects (an XML node's place in
// its tree, ...), out of the scripts' reach.
struct HostData {
    virtual ~HostData() = default;
    // Marks the objects it refers to, for the collector.
    virtual void trace(Marker&) const {}
};

enum class ObjectKind : uint8_t { Plain, Function, Array, Clip, String, Number, Boolean, Date, Error };

// Object.watch: a function that sees each new value of a property first.
struct Watch {
    std::string name;
    Object* callback = nullptr;
    Value data;
    bool running = false; // its own writes to the property pass unseen
};

// A list most objects never use: one pointer until it holds something.
template <typename T>
class SparseList {
public:
    bool empty() const { return !m_items || m_items->empty(); }
    size_t size() const { return m_items ? m_items->size() : 0; }
    T* begin() { return m_items ? m_items->data() : nullptr; }
    T* end() { return begin() + size(); }
    const T* begin() const { return m_items ? m_items->data() : nullptr; }
    const T* end() const { return begin() + size(); }
    T& operator[](size_t i) { return (*m_items)[i]; }
    const T& operator[](size_t i) const { return (*m_items)[i]; }
    void push_back(T item) {
        if (!m_items) m_items = std::make_unique<std::vector<T>>();
        m_items->push_back(std::move(item));
    }
    void erase(const T* at) { m_items->erase(m_items->begin() + (at - m_items->data())); }

private:
    std::unique_ptr<std::vector<T>> m_items;
};

// Aligned to a cache line: what the collector reads of every object (up to
// `born`) then takes two lines.
class alignas(64) Object {
public:
    explicit Object(Vm& vm) : m_vm(&vm) {}

    // What the collector reads of every object comes first, together: the
    // last collection that found it reachable, the order objects were made
    // in, and the fields that may refer to other objects.
    uint32_t markedIn = 0;
    ObjectKind kind = ObjectKind::Plain;
    // For scripts __proto__ is an own property like any other (flags,
    // delete, enumeration); it is kept here rather than among the others so
    // that lookups follow it fast. The property exists while proto is set.
    uint16_t protoFlags = kDontEnum | kDontDelete;
    Object* proto = nullptr; // __proto__

private:
    // Own properties, in the order they were made (for-in reads them so).
    std::vector<Property> m_props;

public:
    // Arrays
    std::vector<Value> elements;
    // Functions
    std::shared_ptr<FunctionData> function;
    // `super` in a method: names are looked up from the prototype above
    // `superBase` (the level the running method was found on), methods run
    // on `superThis`, and super() calls superBase's __constructor__.
    Object* superThis = nullptr;
    Object* superBase = nullptr;
    std::unique_ptr<HostData> host;
    SparseList<Object*> interfaces;
    SparseList<Watch> watches;
    uint64_t born = 0;
    // Wrappers (String, Number, Boolean, Date)
    Value primitive;

    NativeFunction native;
    NativeFunction nativeConstruct; // constructors that build their own object
    // Display objects: how their display properties are reached.
    const DisplayBinding* display = nullptr;
    // Clips
    SpriteInstance* clip = nullptr;
    bool clipGone = false;
    // A clip that left: the path it had (_level0.a.b). Scripts that still
    // hold it reach the clip now at that path, if any; while its unload
    // handlers run it still names itself by it.
    std::string clipPath;
    bool unloading = false;
    // _xscale, _yscale (percent) and _rotation (degrees) as scripts last
    // set them, kept while the clip's matrix stays the one they made: a
    // mirrored clip reads back a negative scale and no turn.
    struct ScaleState {
        double matrix[4] = {}; // a, b, c, d
        double xscale = 100, yscale = 100, rotation = 0;
        bool valid = false;
    };
    ScaleState scale;
    bool showsPicture = false; // a loaded picture replaced what it showed
    bool classApplied = false;  // a registered class has been given to the clip

    // Marks everything this object refers to.
    void trace(Marker& marker) const;
    // Asks for the memory trace() is about to read.
    void prefetchMembers() const;

    // An own property the movie's version sees; findOwnAny also finds
    // those hidden from it. The pointers stay good until the object's
    // properties are next added to or deleted.
    Property* findOwn(const std::string& name);
    Property* findOwnAny(const std::string& name);
    // The own properties' keys in the order they were made (lower case in
    // movies before Flash 7, whose names are case-blind). A copy: scripts
    // that run while a caller goes through them may change the object.
    std::vector<std::string> keys() const { return m_keys; }
    Property& setOwn(const std::string& name, Value v);
    // Deletes an own property unless it is DontDelete (hidden ones too).
    bool removeOwn(const std::string& name);
    bool isFunction() const { return kind == ObjectKind::Function; }

private:
    // Where the property with this key is in m_props, or -1. Small objects
    // are searched in order; larger ones keep a hash index of their keys.
    int slotOf(std::string_view key) const;
    int find(const std::string& name) const;
    void addToIndex(size_t slot);
    void placeInIndex(size_t slot);
    void rebuildIndex();

    Vm* m_vm;
    std::vector<std::string> m_keys; // beside m_props, slot for slot
    // Open addressing: slot + 1, or 0 for a free place; its size is a
    // power of two at least twice the number of keys.
    std::unique_ptr<std::vector<uint32_t>> m_index;
};

} // namespace swf::avm1
