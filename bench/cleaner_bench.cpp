// The cleaner's plan over a busy machine of 2,000 processes (a fake table), and one listing of this
// machine's real processes.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/config.h"
#include "launch/cleaner.h"
#include "platform/process.h"

namespace {

// Browsers with many processes, a few large programs, system programs and many small ones.
std::vector<ProcessEntry> busy_machine() {
    std::vector<ProcessEntry> out;
    const char* programs[] = {
        "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe",
        "C:\\Windows\\System32\\svchost.exe",
        "\\usr\\lib\\firefox-esr\\firefox-esr",
        "\\opt\\google\\chrome\\chrome",
        "C:\\Program Files (x86)\\Steam\\bin\\cef\\steamwebhelper.exe",
        "D:\\Tools\\Editor\\editor.exe",
    };
    for (int i = 0; i < 2000; ++i) {
        ProcessEntry e;
        e.pid = 1000 + i;
        // Each parent comes earlier in the table, so the tree has no cycles: entry 7 has parent
        // 1003, whose parent is 1001, then 1000, then 1. Every fiftieth entry hangs directly from
        // pid 1.
        e.parent = i % 50 == 0 ? 1 : 1000 + i / 2;
        // 1,200 entries share the six paths above; the other 800 share 120 app names, as i % 300
        // repeats.
        e.program = i % 10 < 6 ? std::string(programs[i % 6]) : "D:\\Apps\\app" + std::to_string(i % 300) + ".exe";
        // Works for the Unix programs too, since their paths are also written with backslashes.
        e.name = e.program->substr(e.program->find_last_of('\\') + 1);
        // From 5 to 101 MiB.
        e.resident_bytes = uint64_t(5 + i % 97) << 20;
        e.start_time = 100000 + uint64_t(i);
        out.push_back(std::move(e));
    }
    return out;
}

void BM_PlanCleanup(benchmark::State& state) {
    std::vector<ProcessEntry> processes = busy_machine();
    Config config = default_config();
    // No entry of the table has this path.
    std::vector<std::string> spared{"D:\\Games\\Moon\\moon.exe"};
    for (auto _ : state) benchmark::DoNotOptimize(plan_cleanup_of(processes, config, spared));
}
BENCHMARK(BM_PlanCleanup)->Unit(benchmark::kMicrosecond);

void BM_ListProcesses(benchmark::State& state) {
    size_t count = 0;
    for (auto _ : state) {
        auto listed = list_system_processes();
        // The number of processes can change between iterations, so the counter reports the last
        // listing's.
        count = listed.size();
        benchmark::DoNotOptimize(listed);
    }
    state.counters["processes"] = double(count);
}
BENCHMARK(BM_ListProcesses)->Unit(benchmark::kMicrosecond);

}  // namespace
