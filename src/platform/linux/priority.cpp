#include "platform/priority.h"

#include <dirent.h>
#include <malloc.h>
#include <sched.h>

#include <cerrno>
#include <cstdlib>

// SCHED_BATCH keeps the threads' nice value but tells the scheduler they are not interactive, so
// the game's threads win the processor; unlike SCHED_IDLE or a raised nice value, an unprivileged
// process may return to SCHED_OTHER afterwards.
bool set_own_priority(PriorityClass priority) {
    sched_param param{};
    param.sched_priority = 0;
    int policy = priority == PriorityClass::BelowNormal ? SCHED_BATCH : SCHED_OTHER;
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) return ::sched_setscheduler(0, policy, &param) == 0;
    bool ok = true;
    while (dirent* d = ::readdir(tasks)) {
        if (d->d_name[0] < '0' || d->d_name[0] > '9') continue;
        // A thread that ended since the listing is no failure.
        if (::sched_setscheduler(std::atoi(d->d_name), policy, &param) != 0 && errno != ESRCH) ok = false;
    }
    ::closedir(tasks);
    return ok;
}

PriorityClass current_priority() {
    return ::sched_getscheduler(0) == SCHED_BATCH ? PriorityClass::BelowNormal : PriorityClass::Normal;
}

void trim_working_set() { ::malloc_trim(0); }
