/*
 * Gives the monotonic time, the system time and its local calendar form, from the C and C++
 * libraries unless a ClockSource is installed. Each function loads the shared pointer once and
 * uses that copy throughout, so a change of source midway cannot split one call between two
 * clocks.
 */
#include "platform/clock.h"

#include <atomic>
#include <ctime>
#include <limits>

namespace {

std::atomic<ClockSource*> g_source{nullptr};

}  // namespace

MonoTime mono_now() {
    if (ClockSource* s = g_source.load(std::memory_order_acquire)) return s->mono();
    return std::chrono::steady_clock::now();
}

SysTime system_now() {
    if (ClockSource* s = g_source.load(std::memory_order_acquire)) return s->system();
    return std::chrono::system_clock::now();
}

LocalTime local_time(SysTime t) {
    if (ClockSource* s = g_source.load(std::memory_order_acquire)) return s->local(t);
    using namespace std::chrono;
    auto ms_total = duration_cast<milliseconds>(t.time_since_epoch()).count();
    auto secs = ms_total / 1000;
    int ms = int(ms_total % 1000);
    // Division rounds toward zero, so times before 1970 need a borrow: -1500 ms gives -1 s and
    // -500 ms, which becomes -2 s and 500 ms.
    if (ms < 0) {
        ms += 1000;
        --secs;
    }
    std::time_t tt = std::time_t(secs);
    std::tm tm{};
    localtime_r(&tt, &tm);
    return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                     tm.tm_sec,        ms,            tm.tm_wday, int(tm.tm_gmtoff)};
}

std::optional<LocalTime> local_time_of_seconds(int64_t unix_seconds) {
    if (ClockSource* s = g_source.load(std::memory_order_acquire)) return s->local_seconds(unix_seconds);
    std::time_t tt = std::time_t(unix_seconds);
    std::tm tm{};
    // Fails when the year does not fit the calendar's int.
    if (!localtime_r(&tt, &tm) || tm.tm_year > std::numeric_limits<int>::max() - 1900) return std::nullopt;
    return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,       tm.tm_min,
                     tm.tm_sec,         0,              tm.tm_wday, int(tm.tm_gmtoff)};
}

// The source is not owned and must outlive its use here; null restores the real clocks.
void set_clock_source(ClockSource* source) { g_source.store(source, std::memory_order_release); }
