// Array.
#include "swf/avm1/NativeHelpers.h"
#include "swf/avm1/Vm.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace swf::avm1 {

namespace {
using native::Args;
using native::arg;
using native::method;

std::string join(Vm& vm, Object* a, const std::string& sep) {
    std::string out;
    if (!a) return out;
    for (size_t i = 0; i < a->elements.size(); ++i) {
        if (i) out += sep;
        const Value& v = a->elements[i];
        if (!v.isUndefined() && !v.isNull()) out += vm.toString(v);
        else if (vm.version() >= 7 && v.isUndefined()) out += "undefined";
        else if (v.isNull()) out += "null";
    }
    return out;
}

enum SortOption {
    kCaseInsensitive = 1,
    kDescending = 2,
    kUniqueSort = 4,
    kReturnIndexedArray = 8,
    kNumeric = 16,
};

// Two elements by sort's options (not DESCENDING, which sortArray handles):
// numbers as numbers when NUMERIC, anything else as strings.
int compareValues(Vm& vm, const Value& x, const Value& y, int options) {
    if ((options & kNumeric) && x.isNumber() && y.isNumber()) {
        const double a = x.number(), b = y.number();
        if (a < b) return -1;
        if (a > b) return 1;
        return 0;
    }
    std::string a = vm.toString(x), b = vm.toString(y);
    if (options & kCaseInsensitive) {
        a = QString::fromStdString(a).toLower().toStdString();
        b = QString::fromStdString(b).toLower().toStdString();
    }
    return a < b ? -1 : a > b ? 1 : 0;
}

// Sorts the array's elements as Flash Player does, so that a movie's
// comparison function sees the same calls in the same order: a quicksort
// whose pivot is the first element of each range, always the comparison's
// first argument. From the left it skips what the pivot is greater than,
// from the right (down to just above the pivot) what it is not greater
// than, swaps the two it stopped at and goes on from there; at the end the
// pivot takes the right scan's place. DESCENDING sorts the same way and
// reverses the result. The array itself, or with
// RETURNINDEXEDARRAY a new array of the indices in sorted order, the array
// untouched. UNIQUESORT looks at the sorted elements, not at what the
// comparison said: two neighbours equal by the plain comparison of the
// options leave the array untouched and give 0.
template <typename Compare>
Value sortArray(Vm& vm, Object* self, int options, Compare compare) {
    const std::vector<Value> elements = self->elements;
    std::vector<size_t> order(elements.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    auto cmp = [&](size_t x, size_t y) { return compare(elements[x], elements[y]); };
    // A comparison that keeps changing its mind could swap the same two
    // elements for ever: each range gets a bounded number of rounds.
    std::vector<std::pair<size_t, size_t>> ranges;
    if (order.size() > 1) ranges.emplace_back(0, order.size() - 1);
    while (!ranges.empty()) {
        const auto [lo, hi] = ranges.back();
        ranges.pop_back();
        if (lo >= hi) continue;
        const size_t pivot = order[lo];
        size_t i = lo + 1, j = hi;
        size_t rounds = (hi - lo + 1) * (hi - lo + 1) + 8;
        for (;;) {
            while (i < j && cmp(pivot, order[i]) > 0)
                ++i;
            while (j > lo && cmp(pivot, order[j]) <= 0)
                --j;
            if (i >= j || --rounds == 0) break;
            std::swap(order[i], order[j]);
        }
        std::swap(order[lo], order[j]);
        if (j + 1 < hi) ranges.emplace_back(j + 1, hi);
        if (j > lo + 1) ranges.emplace_back(lo, j - 1);
    }
    if (options & kDescending) std::reverse(order.begin(), order.end());
    if (options & kUniqueSort) {
        for (size_t i = 1; i < order.size(); ++i)
            if (compareValues(vm, elements[order[i - 1]], elements[order[i]], options) == 0) return 0;
    }
    if (options & kReturnIndexedArray) {
        Object* out = vm.newArray();
        for (size_t i : order)
            out->elements.push_back(static_cast<double>(i));
        return out;
    }
    // Only the places whose element moved are written back: what the
    // comparison did to the array stays at the others.
    if (self->elements.size() < order.size()) self->elements.resize(order.size());
    for (size_t i = 0; i < order.size(); ++i)
        if (order[i] != i) self->elements[i] = elements[order[i]];
    return self;
}

} // namespace

void Vm::installArrayClass() {
    Vm& vm = *this;
    Object* g = m_global;
    // Array
    Object* arrayCtor = newFunction([](Vm& vm, Object*, Args& a) -> Value {
        if (a.size() == 1 && a[0].isNumber()) {
            Object* o = vm.newArray();
            double n = a[0].number();
            if (n >= 0 && n < 1e6) o->elements.resize(static_cast<size_t>(n));
            return o;
        }
        return vm.newArray(a);
    }, m_arrayProto);
    arrayCtor->nativeConstruct = arrayCtor->native;
    m_arrayCtor = arrayCtor;
    g->setOwn("Array", arrayCtor).flags |= kDontEnum;
    method(vm, m_arrayProto, "push", [](Vm&, Object* self, Args& a) -> Value {
        if (!self) return {};
        for (auto& v : a)
            self->elements.push_back(v);
        return static_cast<double>(self->elements.size());
    });
    method(vm, m_arrayProto, "pop", [](Vm&, Object* self, Args&) -> Value {
        if (!self || self->elements.empty()) return {};
        Value v = self->elements.back();
        self->elements.pop_back();
        return v;
    });
    method(vm, m_arrayProto, "shift", [](Vm&, Object* self, Args&) -> Value {
        if (!self || self->elements.empty()) return {};
        Value v = self->elements.front();
        self->elements.erase(self->elements.begin());
        return v;
    });
    method(vm, m_arrayProto, "unshift", [](Vm&, Object* self, Args& a) -> Value {
        if (!self) return {};
        self->elements.insert(self->elements.begin(), a.begin(), a.end());
        return static_cast<double>(self->elements.size());
    });
    method(vm, m_arrayProto, "join", [](Vm& vm, Object* self, Args& a) -> Value {
        return join(vm, self, a.empty() || a[0].isUndefined() ? std::string(",") : vm.toString(a[0]));
    });
    method(vm, m_arrayProto, "toString", [](Vm& vm, Object* self, Args&) -> Value { return join(vm, self, ","); });
    method(vm, m_arrayProto, "reverse", [](Vm&, Object* self, Args&) -> Value {
        if (self) std::reverse(self->elements.begin(), self->elements.end());
        return self;
    });
    method(vm, m_arrayProto, "concat", [](Vm& vm, Object* self, Args& a) -> Value {
        Object* out = vm.newArray(self ? self->elements : Args{});
        for (auto& v : a) {
            if (v.object() && v.object()->kind == ObjectKind::Array)
                out->elements.insert(out->elements.end(), v.object()->elements.begin(), v.object()->elements.end());
            else
                out->elements.push_back(v);
        }
        return out;
    });
    method(vm, m_arrayProto, "slice", [](Vm& vm, Object* self, Args& a) -> Value {
        if (!self) return {};
        const double n = static_cast<double>(self->elements.size());
        auto clampIndex = [&](const Value& v, double def) {
            double i = v.isUndefined() ? def : vm.toNumber(v);
            if (std::isnan(i)) i = 0;
            if (i < 0) i += n;
            return static_cast<size_t>(std::clamp(i, 0.0, n));
        };
        size_t from = clampIndex(arg(a, 0), 0), to = clampIndex(arg(a, 1), n);
        Object* out = vm.newArray();
        for (size_t i = from; i < to; ++i)
            out->elements.push_back(self->elements[i]);
        return out;
    });
    method(vm, m_arrayProto, "splice", [](Vm& vm, Object* self, Args& a) -> Value {
        if (!self) return {};
        const double n = static_cast<double>(self->elements.size());
        double s = vm.toNumber(arg(a, 0));
        if (std::isnan(s)) s = 0;
        if (s < 0) s += n;
        size_t start = static_cast<size_t>(std::clamp(s, 0.0, n));
        size_t count = self->elements.size() - start;
        if (a.size() > 1) count = static_cast<size_t>(std::clamp(vm.toNumber(a[1]), 0.0, static_cast<double>(count)));
        Object* removed = vm.newArray(Args(self->elements.begin() + static_cast<long>(start),
                                           self->elements.begin() + static_cast<long>(start + count)));
        self->elements.erase(self->elements.begin() + static_cast<long>(start),
                             self->elements.begin() + static_cast<long>(start + count));
        if (a.size() > 2) self->elements.insert(self->elements.begin() + static_cast<long>(start), a.begin() + 2, a.end());
        return removed;
    });
    // sort([compare], [options]) and sortOn(names, [options]).
    method(vm, m_arrayProto, "sort", [](Vm& vm, Object* self, Args& a) -> Value {
        if (!self) return {};
        Value cmp;
        int options = 0;
        if (a.size() >= 1 && a[0].object() && a[0].object()->isFunction()) {
            cmp = a[0];
            if (a.size() >= 2) options = Vm::toInt32(vm.toNumber(a[1]));
        } else if (!a.empty()) {
            options = Vm::toInt32(vm.toNumber(a[0]));
        }
        return sortArray(vm, self, options, [&](const Value& x, const Value& y) {
            if (!cmp.isUndefined()) {
                const double r = vm.toNumber(vm.call(cmp, nullptr, {x, y}));
                return r < 0 ? -1 : r > 0 ? 1 : 0;
            }
            return compareValues(vm, x, y, options);
        });
    });
    method(vm, m_arrayProto, "sortOn", [](Vm& vm, Object* self, Args& a) -> Value {
        if (!self) return {};
        std::vector<std::string> names;
        const Value field = arg(a, 0);
        if (field.object() && field.object()->kind == ObjectKind::Array) {
            for (const Value& v : field.object()->elements)
                names.push_back(vm.toString(v));
        } else if (!field.isUndefined()) {
            names.push_back(vm.toString(field));
        }
        const int options = a.size() > 1 ? Vm::toInt32(vm.toNumber(a[1])) : 0;
        return sortArray(vm, self, options, [&](const Value& x, const Value& y) {
            for (const std::string& n : names) {
                const Value fx = x.object() ? vm.getMember(x.object(), n) : Value{};
                const Value fy = y.object() ? vm.getMember(y.object(), n) : Value{};
                if (int c = compareValues(vm, fx, fy, options)) return c;
            }
            return 0;
        });
    });
    Object* arrayCtorObj = arrayCtor;
    const std::pair<const char*, int> sortOptions[] = {
        {"CASEINSENSITIVE", kCaseInsensitive}, {"DESCENDING", kDescending}, {"UNIQUESORT", kUniqueSort},
        {"RETURNINDEXEDARRAY", kReturnIndexedArray}, {"NUMERIC", kNumeric}};
    for (const auto& [name, value] : sortOptions)
        arrayCtorObj->setOwn(name, value);
}

} // namespace swf::avm1
