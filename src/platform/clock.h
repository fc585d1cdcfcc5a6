#pragma once
// The program's clocks. Tests install their own source to control time.
#include <chrono>
#include <cstdint>
#include <optional>

using MonoTime = std::chrono::steady_clock::time_point;
using SysTime = std::chrono::system_clock::time_point;

struct LocalTime {
    int year = 1970;
    int month = 1;  // 1-12
    int day = 1;    // 1-31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    int weekday = 4;  // 0 = Sunday
    int utc_offset_seconds = 0;
};

class ClockSource {
public:
    virtual ~ClockSource() = default;
    virtual MonoTime mono() = 0;
    virtual SysTime system() = 0;
    virtual LocalTime local(SysTime t) = 0;
    // Whole Unix seconds beyond SysTime's range; by default only what SysTime holds.
    virtual std::optional<LocalTime> local_seconds(int64_t unix_seconds) {
        using Secs = std::chrono::duration<int64_t>;
        constexpr int64_t limit = std::chrono::duration_cast<Secs>(SysTime::duration::max()).count();
        if (unix_seconds >= limit || unix_seconds <= -limit) return std::nullopt;
        return local(SysTime(std::chrono::duration_cast<SysTime::duration>(Secs(unix_seconds))));
    }
};

MonoTime mono_now();
SysTime system_now();
LocalTime local_time(SysTime t);
inline LocalTime local_now() { return local_time(system_now()); }
// The local time of a Unix time in whole seconds, over the whole range of the system's calendar
// (far wider than SysTime's, which ends in 2262); none outside it.
std::optional<LocalTime> local_time_of_seconds(int64_t unix_seconds);
// Negative when `to` comes first.
inline double seconds_between(MonoTime from, MonoTime to) { return std::chrono::duration<double>(to - from).count(); }

// Replaces the clock for the whole process; nullptr restores the real one.
void set_clock_source(ClockSource* source);
