#pragma once
// The processors this process may run on, and the threads that run there.
#include <string_view>

// How many cores the process may use (its affinity mask; at least 1).
unsigned usable_cores();
// Names the calling thread as the system's tools show it (ps, top, /proc): its first 15 bytes.
void name_this_thread(std::string_view name);
