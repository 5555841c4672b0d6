// Interval and timeout timers on the movie's clock.
#include "swf/avm1/Vm.h"

#include <algorithm>

namespace swf::avm1 {

void Vm::advanceTimers(double ms) {
    m_nowMs += ms;
    for (int guard = 0; guard < 1000; ++guard) {
        int due = -1;
        double when = 0;
        for (auto& [id, iv] : m_intervals)
            if (iv.due <= m_nowMs && (due < 0 || iv.due < when)) {
                due = id;
                when = iv.due;
            }
        if (due < 0) break;
        Interval iv = m_intervals[due];
        if (iv.once)
            m_intervals.erase(due);
        else
            m_intervals[due].due += std::max(iv.period, 10.0);
        try {
            if (iv.self && !iv.method.empty())
                callMethod(iv.self, iv.method, iv.args);
            else
                call(iv.fn, nullptr, iv.args);
        } catch (const ScriptThrow&) {
        } catch (const ScriptAbort& a) {
            if (onLog) onLog("script stopped: " + a.reason);
        }
    }
    advanceSounds();
    for (auto& listener : clockListeners)
        listener(ms);
}


} // namespace swf::avm1
