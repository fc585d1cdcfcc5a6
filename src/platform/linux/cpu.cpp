#include "platform/cpu.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <string>

unsigned usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return unsigned(n);
    }
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? unsigned(n) : 1u;
}

void name_this_thread(std::string_view name) {
    // The system keeps 15 bytes and a NUL, and refuses a longer name outright.
    (void)pthread_setname_np(pthread_self(), std::string(name.substr(0, 15)).c_str());
}
