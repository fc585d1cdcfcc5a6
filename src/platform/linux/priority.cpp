#include "platform/priority.h"

#include <dirent.h>
#include <malloc.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

// A raised nice value: the UI thread at the default value gets about nine times the processor
// time of a thread at 10 when they share one.
void lower_thread_priority() { (void)::setpriority(PRIO_PROCESS, ::gettid(), 10); }

namespace {

// Takes the pages of the program's and its libraries' files out of the launcher's resident set, as
// emptying a working set does: they are read back when next used. Writable mappings are left be,
// and anonymous memory has nowhere to go without swap.
void page_out_file_mappings() {
    FILE* maps = std::fopen("/proc/self/maps", "re");
    if (!maps) return;
    char line[4096];
    while (std::fgets(line, sizeof line, maps)) {
        unsigned long begin = 0, end = 0;
        char perms[5] = {};
        int path_at = 0;
        if (std::sscanf(line, "%lx-%lx %4s %*s %*s %*s %n", &begin, &end, perms, &path_at) < 3 || path_at <= 0) continue;
        if (line[path_at] != '/' || perms[1] == 'w' || end <= begin) continue;
        (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_PAGEOUT);
    }
    std::fclose(maps);
}

}  // namespace

void trim_working_set() {
    release_free_memory();
    page_out_file_mappings();
}

void release_free_memory() { ::malloc_trim(0); }
