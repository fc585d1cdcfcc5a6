#pragma once
// The program's clocks. Tests install their own source to control time.
#include <chrono>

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
};

MonoTime mono_now();
SysTime system_now();
LocalTime local_time(SysTime t);
inline LocalTime local_now() { return local_time(system_now()); }
// Negative when `to` comes first.
inline double seconds_between(MonoTime from, MonoTime to) { return std::chrono::duration<double>(to - from).count(); }

// Replaces the clock for the whole process; nullptr restores the real one.
void set_clock_source(ClockSource* source);
