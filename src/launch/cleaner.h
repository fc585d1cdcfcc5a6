#pragma once
// Closing background programs before a launch: what would be closed right now (the plan), and the
// worker that asks those programs to close, ends the rest by force and reports what it freed.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/config.h"
#include "platform/desktop_windows.h"
#include "platform/process.h"
#include "platform/window.h"

enum class CleanupReason { Always, Memory };
// "always" or "memory"
std::string_view cleanup_reason_text(CleanupReason reason);

// One program to close: all its processes that may be closed.
struct CleanupGroup {
    std::string name;           // the program's file name, lower case
    std::vector<uint32_t> pids;  // in process-list order
    CleanupReason reason = CleanupReason::Memory;
    double memory_mb = 0;        // the processes' resident memory together
};
// Largest memory first.
using CleanupPlan = std::vector<CleanupGroup>;

// What would be closed now. The spared paths are the game about to start (its folder is spared
// too, also where its links lead); the settings' preview spares none. Never fails: an empty plan
// is an ordinary answer.
CleanupPlan plan_cleanup(const Config& config, const std::vector<std::string>& spared_paths);
// The same over a process listing already taken.
CleanupPlan plan_cleanup_of(const std::vector<ProcessEntry>& processes, const Config& config,
                            const std::vector<std::string>& spared_paths);

// Steps through the spared paths from the cursor: the folder key ("c:\games\x\") of the next
// non-empty path's folder, or none at the end.
std::optional<std::string> next_folder_key(const std::vector<std::string>& spared_paths, size_t& cursor);

// The grouped processes before the always-close list and the threshold have chosen among them.
struct CleanupCandidates {
    std::vector<CleanupGroup> groups;  // in the order the names first appeared
    std::unordered_set<std::string> always_close;  // lower case
    int64_t threshold_mb = 0;
    size_t cursor = 0;
};
// The next group that qualifies, with its reason; groups that do not are stepped over.
std::optional<CleanupGroup> next_cleanup_group(CleanupCandidates& candidates);

struct CleanupReport {
    std::vector<std::string> names;  // the planned programs' names, in plan order
    uint64_t count = 0;              // how many (the number of names)
    double freed_mb = 0;             // the memory they held, in MB (the plan's estimate)
};

// What the worker owns: a copy of the settings, the paths whose folders it spares (the game about
// to start) and the handle it reports through.
struct CleanupWork {
    Config config;
    std::vector<std::string> spared_paths;
    EventPoster poster;
};

// The worker's body: closes what the settings allow and posts exactly one CleanupFinished.
void close_background_apps(CleanupWork work);
// The run itself: the report, or none (logged) when it failed.
std::optional<CleanupReport> run_cleanup(const Config& config, const std::vector<std::string>& spared_paths);

// The planned processes, each held since the plan; an id whose process ended or was replaced
// before it could be held has no entry.
using HeldProcesses = std::unordered_map<uint32_t, std::unique_ptr<HeldProcess>>;

// Asks a shown window's program to close it when the program is one of the held processes and
// still runs: a window names its program by id alone, and a held process that has ended no longer
// owns its id. Always true: the walk over the windows goes on.
bool close_windows_of(DesktopWindows& desktop, const DesktopWindow& window, HeldProcesses& held);
// Waits (polling every 150 ms) until the processes have ended or the limit has passed; the ids
// still running then.
std::vector<uint32_t> wait_for_exit(const std::vector<uint32_t>& ids, HeldProcesses& held,
                                    std::chrono::milliseconds limit);
// The ids whose processes still run, in the given order.
std::vector<uint32_t> alive_pids(const std::vector<uint32_t>& ids, HeldProcesses& held);
