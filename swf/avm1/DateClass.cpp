#include "swf/avm1/DateClass.h"
#include "swf/avm1/NativeHelpers.h"

#include <QDateTime>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace swf::avm1 {

namespace {

using native::Args;
using native::arg;
using native::method;

constexpr double kMsPerDay = 86400000.0;

// Flash Player keeps whole milliseconds of any time, far past the 100
// million days ECMAScript stops at, and infinities too.
double timeClip(double t) {
    return std::trunc(t) + 0.0;
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1 to 12).
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Fields of a time: 0 year, 1 month (0 to 11), 2 date, 3 hours, 4 minutes,
// 5 seconds, 6 milliseconds; 7 the weekday (0 is Sunday).
struct Fields {
    double f[8] = {};
};

Fields split(double t) {
    Fields out;
    // An infinite time reads as the epoch, on a Sunday.
    if (std::isinf(t)) {
        out = split(0);
        out.f[7] = 0;
        return out;
    }
    const int64_t days = static_cast<int64_t>(std::floor(t / kMsPerDay));
    // The time of day is the exact remainder of the stored number, which
    // for huge times differs from what the day count leaves.
    double rest = std::fmod(t, kMsPerDay);
    if (rest < 0) rest += kMsPerDay;
    int64_t inDay = static_cast<int64_t>(rest);
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    out.f[0] = static_cast<double>(yoe + era * 400 + (m <= 2));
    out.f[1] = static_cast<double>(m - 1);
    out.f[2] = static_cast<double>(doy - (153 * mp + 2) / 5 + 1);
    out.f[3] = static_cast<double>(inDay / 3600000);
    inDay %= 3600000;
    out.f[4] = static_cast<double>(inDay / 60000);
    inDay %= 60000;
    out.f[5] = static_cast<double>(inDay / 1000);
    out.f[6] = static_cast<double>(inDay % 1000);
    out.f[7] = static_cast<double>(((days % 7) + 11) % 7); // 1970-01-01 was a Thursday
    return out;
}

// ECMAScript's MakeDate(MakeDay(...), MakeTime(...)): months and days out of
// range carry over. As in Flash Player, a year or month that is no finite
// number makes the year 0 (and the month January), while a day or time
// field that is none makes the whole time so.
double join(const Fields& x) {
    const double month = std::trunc(x.f[1]);
    double year = std::trunc(x.f[0]) + std::floor(month / 12);
    if (!std::isfinite(year) || std::fabs(year) > 1e9) year = 0;
    double inYear = std::fmod(month, 12.0);
    if (!std::isfinite(inYear)) inYear = 0;
    const double days =
        static_cast<double>(daysFromCivil(static_cast<int64_t>(year),
                                          static_cast<int64_t>(inYear < 0 ? inYear + 12 : inYear) + 1, 1)) +
        std::trunc(x.f[2]) - 1;
    const double time = std::trunc(x.f[3]) * 3600000 + std::trunc(x.f[4]) * 60000 + std::trunc(x.f[5]) * 1000 +
                        std::trunc(x.f[6]);
    return days * kMsPerDay + time;
}

// The local zone's offset from UTC at a UTC time, in milliseconds.
double localOffset(double utc) {
    if (!std::isfinite(utc)) return 0;
    const std::time_t tt = static_cast<std::time_t>(std::floor(utc / 1000));
    std::tm tm{};
    if (!localtime_r(&tt, &tm)) return 0;
    return static_cast<double>(tm.tm_gmtoff) * 1000;
}

double toLocal(double utc) {
    return utc + localOffset(utc);
}

double fromLocal(double local) {
    const double guess = local - localOffset(local);
    return local - localOffset(guess);
}

bool isDate(const Object* self) {
    return self && self->kind == ObjectKind::Date;
}

double timeOf(const Object* self) {
    return isDate(self) && self->primitive.isNumber() ? self->primitive.number() : NAN;
}

double store(Object* self, double t) {
    if (isDate(self)) self->primitive = t;
    return t;
}

} // namespace

std::string formatDate(double ms) {
    if (std::isnan(ms)) return "Invalid Date";
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const double offset = localOffset(ms);
    const Fields l = split(ms + offset);
    const int zone = static_cast<int>(offset / 60000);
    const int absZone = zone < 0 ? -zone : zone;
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s %s %d %02d:%02d:%02d GMT%c%02d%02d %.0f", days[static_cast<int>(l.f[7])],
                  months[static_cast<int>(l.f[1])], static_cast<int>(l.f[2]), static_cast<int>(l.f[3]),
                  static_cast<int>(l.f[4]), static_cast<int>(l.f[5]), zone < 0 ? '-' : '+', absZone / 60, absZone % 60,
                  l.f[0]);
    return buf;
}

void installDate(Vm& vm, Object* g) {
    Object* proto = vm.newObject();
    Object* ctor = vm.newFunction([](Vm& vm, Object* self, Args& a) -> Value {
        const double now = vm.wallClockMs();
        // Called without new: the present time as text.
        if (!self || self == vm.global() || self->kind != ObjectKind::Plain) return formatDate(now);
        double t = now;
        if (a.size() == 1) {
            // A time given whole keeps its fraction of a millisecond.
            const double given = vm.toNumber(a[0]);
            t = given;
        } else if (a.size() > 1) {
            // The fields are read up to the first undefined one.
            Fields x;
            x.f[2] = 1;
            for (size_t i = 0; i < 7 && i < a.size() && !a[i].isUndefined(); ++i)
                x.f[i] = vm.toNumber(a[i]);
            if (x.f[0] < 100) x.f[0] += 1900;
            t = timeClip(fromLocal(join(x)));
        }
        self->kind = ObjectKind::Date;
        self->primitive = t;
        return {};
    }, proto);
    g->setOwn("Date", ctor).flags |= kDontEnum;

    method(vm, ctor, "UTC", [](Vm& vm, Object*, Args& a) -> Value {
        // The fields are read up to the first undefined one, which ends
        // them: the rest keep their defaults. Without a year and a month
        // there is no time.
        Fields x;
        x.f[2] = 1;
        size_t given = 0;
        for (; given < 7 && given < a.size() && !a[given].isUndefined(); ++given)
            x.f[given] = vm.toNumber(a[given]);
        if (given < 2) return {};
        if (x.f[0] < 100) x.f[0] += 1900;
        return timeClip(join(x));
    });

    auto plain = [](Object* self) -> Value { return timeOf(self); };
    method(vm, proto, "getTime", [plain](Vm&, Object* self, Args&) -> Value { return plain(self); });
    method(vm, proto, "valueOf", [plain](Vm&, Object* self, Args&) -> Value { return plain(self); });
    method(vm, proto, "toString", [](Vm&, Object* self, Args&) -> Value { return formatDate(timeOf(self)); });
    method(vm, proto, "getTimezoneOffset", [](Vm&, Object* self, Args&) -> Value {
        const double t = timeOf(self);
        return std::isfinite(t) ? -localOffset(t) / 60000 : NAN;
    });
    method(vm, proto, "setTime", [](Vm& vm, Object* self, Args& a) -> Value {
        if (!isDate(self)) return NAN;
        // Nothing or undefined is no time, whatever the version reads it as.
        const double t = arg(a, 0).isUndefined() ? NAN : vm.toNumber(a[0]);
        return store(self, std::isfinite(t) ? timeClip(t) : NAN);
    });

    // Getters and setters of each field, in local time and in UTC.
    static constexpr struct {
        const char* name;
        int field;
        int maxArgs; // setter arguments: this field and the ones after it
    } kFields[] = {{"FullYear", 0, 3}, {"Month", 1, 2},   {"Date", 2, 1},         {"Hours", 3, 4},
                   {"Minutes", 4, 3},  {"Seconds", 5, 2}, {"Milliseconds", 6, 1}, {"Day", 7, 0}};
    for (const auto& k : kFields) {
        for (const bool utc : {false, true}) {
            const std::string part = std::string(utc ? "UTC" : "") + k.name;
            const int field = k.field;
            method(vm, proto, ("get" + part).c_str(), [field, utc](Vm&, Object* self, Args&) -> Value {
                const double t = timeOf(self);
                if (std::isnan(t)) return NAN;
                return split(utc ? t : toLocal(t)).f[field];
            });
            if (k.maxArgs == 0) continue;
            const int maxArgs = k.maxArgs;
            method(vm, proto, ("set" + part).c_str(), [field, maxArgs, utc](Vm& vm, Object* self, Args& a) -> Value {
                if (!isDate(self)) return NAN;
                const double t = timeOf(self);
                // A year may be set on an invalid date; other fields keep it invalid.
                if (!std::isfinite(t) && field != 0) return t;
                const double base = std::isfinite(t) ? (utc ? t : toLocal(t)) : 0.0;
                Fields x = split(base);
                if (a.empty()) return store(self, NAN);
                for (int i = 0; i < maxArgs && static_cast<size_t>(i) < a.size(); ++i)
                    x.f[field + i] = vm.toNumber(a[static_cast<size_t>(i)]);
                const double joined = join(x);
                return store(self, timeClip(utc ? joined : fromLocal(joined)));
            });
        }
    }
    // getYear and setYear count years from 1900 for 0 to 99.
    method(vm, proto, "getYear", [](Vm&, Object* self, Args&) -> Value {
        const double t = timeOf(self);
        return std::isfinite(t) ? split(toLocal(t)).f[0] - 1900 : NAN;
    });
    method(vm, proto, "getUTCYear", [](Vm&, Object* self, Args&) -> Value {
        const double t = timeOf(self);
        return std::isfinite(t) ? split(t).f[0] - 1900 : NAN;
    });
    method(vm, proto, "setYear", [](Vm& vm, Object* self, Args& a) -> Value {
        if (!isDate(self)) return NAN;
        const double t = timeOf(self);
        double y = vm.toNumber(arg(a, 0));
        if (y >= 0 && y <= 99) y = 1900 + std::trunc(y);
        Fields x = split(std::isfinite(t) ? toLocal(t) : 0.0);
        x.f[0] = y;
        // Like setFullYear, a month and a date may follow.
        for (size_t i = 1; i < 3 && i < a.size(); ++i)
            x.f[i] = vm.toNumber(a[i]);
        return store(self, timeClip(fromLocal(join(x))));
    });
}

} // namespace swf::avm1
