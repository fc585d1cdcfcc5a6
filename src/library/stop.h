#pragma once
// The stop test that every walk of a scan asks before each step: true when the work must end now
// (the window is closing). Callers outside a scan pass one that always answers false.
#include <functional>

using StopCheck = std::function<bool()>;

inline StopCheck never_stop() {
    return [] { return false; };
}
