#include "support/race_reports.h"

#if defined(__SANITIZE_THREAD__)
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>

// What the sanitizer's runtime offers a program to judge its reports by, before they are printed.
namespace __tsan {
struct ReportDesc;
bool OnReport(const ReportDesc* report, bool suppressed);
}  // namespace __tsan
extern "C" {
int __tsan_get_report_data(void* report, const char** description, int* count, int* stack_count, int* mop_count,
                           int* loc_count, int* mutex_count, int* thread_count, int* unique_tid_count,
                           void** sleep_trace, uintptr_t trace_size);
int __tsan_get_report_mop(void* report, uintptr_t idx, int* tid, void** addr, int* size, int* write, int* atomic,
                          void** trace, uintptr_t trace_size);
int __tsan_get_report_loc(void* report, uintptr_t idx, const char** type, void** addr, uintptr_t* start,
                          uintptr_t* size, int* tid, int* fd, int* suppressable, void** trace, uintptr_t trace_size);
int __sanitizer_get_module_and_offset_for_pc(void* pc, char* module_path, size_t module_path_len, void** pc_offset);
}

namespace {

// The sanitizer sees threads hand memory to each other only through the locks and atomics of code
// it instrumented. Two libraries the launcher uses hand memory between threads in code of their
// own, out of its sight:
// - Cairo keeps the objects it frees (contexts, clips, clip paths, patterns) in process-wide pools
//   and hands them to whichever thread makes one next, through compare-and-swap. Bands drawn on
//   several threads, each with a context and surface of its own, then meet the same objects; two
//   bare threads that share nothing but the library report it too.
// - GLib's locks are futexes of its own: what its worker thread ("gmain") takes over from the
//   thread that starts a desktop entry through GIO looks unguarded.
// Only such a report is set aside: every access in it was made by the library's own code, to a
// block the library allocated or is freeing. A race of ours through either library, on our memory
// or with one side in our code, still fails. What this leaves unseen is two of our threads using
// one Cairo object at once without a race on memory of ours; the drawing code gives each band a
// context of its own. The libraries ship without their symbol tables, so their frames are told by module.
enum class CodeOwner { Other, Sanitizer, Cairo, GLib };

__attribute__((no_sanitize_thread)) CodeOwner owner_of_code(void* pc) {
    char path[512];
    void* offset = nullptr;
    if (!__sanitizer_get_module_and_offset_for_pc(pc, path, sizeof path, &offset)) return CodeOwner::Other;
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    if (std::strncmp(name, "libtsan.so", 10) == 0) return CodeOwner::Sanitizer;
    if (std::strcmp(name, "libcairo.so.2") == 0) return CodeOwner::Cairo;
    if (std::strcmp(name, "libglib-2.0.so.0") == 0) return CodeOwner::GLib;
    return CodeOwner::Other;
}

using ReportTrace = std::array<void*, 16>;

// Whose code made an access: the first frame outside the sanitizer's interceptors.
__attribute__((no_sanitize_thread)) CodeOwner made_by(const ReportTrace& trace) {
    for (void* pc : trace) {
        if (!pc) break;
        if (const CodeOwner library = owner_of_code(pc); library != CodeOwner::Sanitizer) return library;
    }
    return CodeOwner::Other;
}

__attribute__((no_sanitize_thread)) bool a_librarys_own_hand_over(void* report) {
    const char* description = nullptr;
    int count, stacks, mops, locations, mutexes, threads, unique_threads;
    void* sleep_trace[1];
    if (!__tsan_get_report_data(report, &description, &count, &stacks, &mops, &locations, &mutexes, &threads,
                                &unique_threads, sleep_trace, 1) ||
        std::strcmp(description, "data-race") != 0 || mops == 0 || locations > 1)
        return false;
    CodeOwner library = CodeOwner::Other;
    for (int i = 0; i < mops; ++i) {
        ReportTrace trace{};
        int tid, size, write, atomic;
        void* address;
        if (!__tsan_get_report_mop(report, i, &tid, &address, &size, &write, &atomic, trace.data(), trace.size()))
            return false;
        if (i == 0) {
            library = made_by(trace);
            if (library != CodeOwner::Cairo && library != CodeOwner::GLib) return false;
        } else if (trace[0] && made_by(trace) != library) {
            // (An earlier access's stack can be gone from the sanitizer's history.)
            return false;
        }
    }
    // The sanitizer lets go of a block's record before it checks the free of it: a block the
    // library is freeing has no place to name.
    if (locations == 0) return true;
    ReportTrace trace{};
    const char* type = nullptr;
    void* address;
    uintptr_t start = 0, size = 0;
    int tid, fd, suppressable;
    if (!__tsan_get_report_loc(report, 0, &type, &address, &start, &size, &tid, &fd, &suppressable, trace.data(),
                               trace.size()) ||
        std::strcmp(type, "heap") != 0)
        return false;
    return made_by(trace) == library;
}

std::atomic<int> races_counted{0};

class RacesFailTheTest : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { before_ = races_counted.load(); }
    void OnTestEnd(const testing::TestInfo&) override {
        if (const int races = races_counted.load() - before_)
            ADD_FAILURE() << "ThreadSanitizer reported " << races << " race(s) while this test ran (above)";
    }
    int before_ = 0;
};

}  // namespace

__attribute__((no_sanitize_thread)) bool __tsan::OnReport(const ReportDesc* report, bool suppressed) {
    if (suppressed || a_librarys_own_hand_over(const_cast<ReportDesc*>(report))) return true;
    races_counted.fetch_add(1);
    return false;
}

void fail_tests_that_race(testing::TestEventListeners& listeners) { listeners.Append(new RacesFailTheTest); }

int races_reported() { return races_counted.load(); }
#endif
