/*
 * Decides which running programs to close before a game starts, then closes them. Processes that
 * are not spared are grouped by lower-case name, and a group is planned when its name is on the
 * always-close list or its memory reaches the threshold. The run takes one process listing, plans
 * from it and holds the planned processes; it then asks their windows to close, waits, ends by
 * force what still runs and waits again. The map of holds is shared by these steps and decides
 * whether an id may still be acted on. Failures are logged and end in an empty result.
 */
#include "launch/cleaner.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <thread>

#include "app/events.h"
#include "core/log.h"
#include "core/pathutil.h"
#include "core/unicode.h"
#include "platform/desktop_windows.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace {

using std::chrono::milliseconds;

// Security, drivers, stores and anti-cheat: never closed, wherever they are installed.
constexpr std::array<std::string_view, 25> kSparedFragments = {
    "\\windows defender\\", "\\windowsapps\\microsoft.", "\\nvidia corporation\\", "\\nvidia\\",
    "\\amd\\",              "\\ati technologies\\",     "\\intel\\",              "\\realtek",
    "\\malwarebytes\\",     "\\kaspersky",              "\\avast",                "\\avg\\",
    "\\mcafee",             "\\norton",                 "\\eset\\",               "\\bitdefender",
    "\\sophos",             "\\microsoft shared\\",     "\\common files\\microsoft", "\\edgewebview\\",
    "\\steam\\",            "\\epic games\\launcher\\", "\\riot games\\",         "\\easyanticheat",
    "\\battleye",
};

using NameSet = std::unordered_set<std::string>;

// Names are compared in lower case on both sides; plan_cleanup_of lowers the process names in the
// same way.
NameSet lower_set(const std::vector<std::string>& names) {
    NameSet out;
    for (const std::string& n : names) out.insert(unicode_lower(n));
    return out;
}

// The lists name Windows programs ("chrome.exe"); programs here have no extension, so a bare
// name also answers to its ".exe" entry and the default lists keep their meaning.
bool listed(const NameSet& set, const std::string& name) {
    if (set.contains(name)) return true;
    // "chrome" matches an entry "chrome.exe", but not the other way round, and a name that
    // contains a dot has to match exactly.
    return name.find('.') == std::string::npos && set.contains(name + ".exe");
}

// The Windows folder and, on this host, the system's own program folders.
std::vector<std::string> system_folder_keys() {
    // An unset or empty variable falls back to the usual folder. The closing backslash makes the
    // prefix end at a folder boundary, so "c:\windows\" does not match "c:\windowsold\a.exe".
    std::optional<std::string> root = env_var("SystemRoot");
    std::vector<std::string> keys{path_key(root && !root->empty() ? *root : std::string("C:\\Windows")) + "\\"};
    // These are added as they come and compared with path keys, so they have to be in key form
    // already.
    for (std::string& folder : system_program_folders()) keys.push_back(std::move(folder));
    return keys;
}

bool starts_with_any(const std::string& key, const std::vector<std::string>& prefixes) {
    return std::ranges::any_of(prefixes, [&](const std::string& p) { return key.starts_with(p); });
}

// The launcher, every process above it and every process it started (at any depth).
std::unordered_set<int> launcher_relatives(const std::vector<ProcessEntry>& processes) {
    std::unordered_map<int, const ProcessEntry*> by_pid;
    std::unordered_map<int, std::vector<int>> children;
    for (const ProcessEntry& p : processes) {
        by_pid.emplace(p.pid, &p);
        if (p.parent != 0) children[p.parent].push_back(p.pid);
    }
    int own = own_process_id();
    std::unordered_set<int> skip{own};
    for (int current = own;;) {
        auto it = by_pid.find(current);
        if (it == by_pid.end()) break;
        int parent = it->second->parent;
        // A parent already in the set means the parent links form a loop, which would otherwise
        // keep this walk going for ever.
        if (parent == 0 || !skip.insert(parent).second) break;
        current = parent;
    }
    // The walk down starts from the launcher alone, so other children of its ancestors are not
    // spared here. An id enters the list only when it is new to the set, which also ends loops.
    std::vector<int> visit{own};
    while (!visit.empty()) {
        int pid = visit.back();
        visit.pop_back();
        auto it = children.find(pid);
        if (it == children.end()) continue;
        for (int child : it->second)
            if (skip.insert(child).second) visit.push_back(child);
    }
    return skip;
}

constexpr double kBytesToMb = 1.0 / (1024.0 * 1024.0);

// The figures come from the plan: two groups of 300 and 200 MB give a count of 2 and 500 MB.
CleanupReport report_of(const CleanupPlan& plan) {
    CleanupReport report;
    for (const CleanupGroup& g : plan) {
        report.names.push_back(g.name);
        report.freed_mb += g.memory_mb;
    }
    report.count = plan.size();
    return report;
}

std::string joined_names(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) {
        if (!out.empty()) out += ", ";
        out += n;
    }
    return out;
}

// The pointer leads into the given vector, so it is valid only while that listing lives unchanged.
const ProcessEntry* find_entry(const std::vector<ProcessEntry>& processes, uint32_t pid) {
    for (const ProcessEntry& p : processes)
        if (uint32_t(p.pid) == pid) return &p;
    return nullptr;
}

}  // namespace

std::string_view cleanup_reason_text(CleanupReason reason) {
    return reason == CleanupReason::Always ? "always" : "memory";
}

std::optional<std::string> next_folder_key(const std::vector<std::string>& spared_paths, size_t& cursor) {
    while (cursor < spared_paths.size()) {
        // The cursor moves on before the checks, so a skipped path is not looked at again and the
        // caller's next call continues behind the one returned.
        const std::string& path = spared_paths[cursor++];
        if (path.empty()) continue;
        // A bare file name has no folder to spare; its key "\" would spare every rooted path here.
        std::string parent = parent_dir(path);
        if (parent.empty()) continue;
        return path_key(parent) + "\\";
    }
    return std::nullopt;
}

std::optional<CleanupGroup> next_cleanup_group(CleanupCandidates& candidates) {
    while (candidates.cursor < candidates.groups.size()) {
        // The group is moved out when it qualifies, which leaves its slot spent; the cursor has
        // already passed it, so it is not read again.
        CleanupGroup& group = candidates.groups[candidates.cursor++];
        // The list is asked before the threshold, so a listed program is closed however little
        // memory it uses and is reported as "always" even when it is also large.
        if (listed(candidates.always_close, group.name)) {
            group.reason = CleanupReason::Always;
            return std::move(group);
        }
        // The limit applies to the group's sum: five processes of 100 MB pass a threshold of 400.
        // A threshold of 0 lets every group through.
        if (group.memory_mb >= double(candidates.threshold_mb)) {
            group.reason = CleanupReason::Memory;
            return std::move(group);
        }
    }
    return std::nullopt;
}

CleanupPlan plan_cleanup(const Config& config, const std::vector<std::string>& spared_paths) {
    return plan_cleanup_of(list_processes(), config, spared_paths);
}

CleanupPlan plan_cleanup_of(const std::vector<ProcessEntry>& processes, const Config& config,
                            const std::vector<std::string>& given_spared_paths) {
    // Running programs are listed by their paths with every link resolved: a game reached through a
    // link is spared where it really is as well.
    std::vector<std::string> spared_paths = given_spared_paths;
    // The loop reads the caller's list while adding to the copy, because adding to the list being
    // walked could invalidate its iterators.
    for (const std::string& path : given_spared_paths)
        if (std::string real = path.empty() ? path : resolved_path(path); real != path) spared_paths.push_back(std::move(real));
    std::vector<std::string> system_keys = system_folder_keys();
    NameSet never = lower_set(config.protected_names);
    std::unordered_set<std::string> spared_keys;
    // The program files themselves are matched by whole key, which also covers a bare file name
    // that yields no folder below.
    for (const std::string& path : spared_paths)
        if (!path.empty()) spared_keys.insert(path_key(path));
    std::vector<std::string> spared_folders;
    size_t cursor = 0;
    while (auto key = next_folder_key(spared_paths, cursor)) spared_folders.push_back(std::move(*key));
    std::unordered_set<int> relatives = launcher_relatives(processes);

    CleanupCandidates candidates{{}, lower_set(config.always_close), config.threshold_mb, 0};
    std::unordered_map<std::string, size_t> group_of;
    // A browser runs dozens of processes of one program: each program's path is judged once.
    // Whether a path is spared depends on the path alone (system folders, the game's path and
    // folder, the fragments), so the order of the checks does not change who is spared.
    std::unordered_map<std::string, bool> path_spared;
    auto spared_path = [&](const std::string& program) {
        // The new entry starts as false and is filled in at once; later processes of the same
        // program reuse the answer.
        auto [known, new_program] = path_spared.try_emplace(program);
        if (new_program) {
            std::string key = path_key(program);
            known->second =
                starts_with_any(key, system_keys) || spared_keys.contains(key) || starts_with_any(key, spared_folders) ||
                std::ranges::any_of(kSparedFragments, [&](std::string_view f) { return key.find(f) != std::string::npos; });
        }
        return known->second;
    };
    for (const ProcessEntry& p : processes) {
        // Ids below 5 are left alone. This also rules out negative ids, which the cast to uint32_t
        // below would turn into large ones.
        if (relatives.contains(p.pid) || p.pid < 5) continue;
        // Without a path the process cannot be checked against the spared folders, so it is not a
        // candidate.
        if (!p.program || p.program->empty()) continue;
        std::string name = unicode_lower(p.name);
        // Wine's own programs stand for its Windows folder's, wherever its prefix keeps them.
        if (name.empty() || p.wine_system || listed(never, name) || spared_path(*p.program)) continue;
        // The map stores an index and not a pointer, since growing the vector moves the groups.
        // Processes of the same name from different folders share a group, and spared ones have
        // already been left out of its ids and memory.
        auto [it, added] = group_of.emplace(name, candidates.groups.size());
        if (added) candidates.groups.push_back(CleanupGroup{name, {}, CleanupReason::Memory, 0});
        CleanupGroup& group = candidates.groups[it->second];
        group.pids.push_back(uint32_t(p.pid));
        group.memory_mb += double(p.resident_bytes) * kBytesToMb;
    }

    CleanupPlan plan;
    while (auto group = next_cleanup_group(candidates)) plan.push_back(std::move(*group));
    // The sort is stable, so groups with equal memory stay in the order their names first
    // appeared.
    std::ranges::stable_sort(plan, [](const CleanupGroup& a, const CleanupGroup& b) { return a.memory_mb > b.memory_mb; });
    return plan;
}

bool close_windows_of(DesktopWindows& desktop, const DesktopWindow& window, HeldProcesses& held) {
    if (!window.visible) return true;
    auto it = held.find(window.pid);
    // The answer to the request is ignored: whether it worked shows later, when wait_for_exit
    // looks at the processes themselves.
    if (it != held.end() && it->second && it->second->alive()) (void)desktop.request_close(window.id);
    return true;
}

std::vector<uint32_t> alive_pids(const std::vector<uint32_t>& ids, HeldProcesses& held) {
    std::vector<uint32_t> out;
    for (uint32_t id : ids) {
        auto it = held.find(id);
        // An id without a hold counts as not running, so the steps that wait or end by force never
        // reach it.
        if (it != held.end() && it->second && it->second->alive()) out.push_back(id);
    }
    return out;
}

std::vector<uint32_t> wait_for_exit(const std::vector<uint32_t>& ids, HeldProcesses& held, milliseconds limit) {
    auto start = std::chrono::steady_clock::now();
    std::vector<uint32_t> remaining = alive_pids(ids, held);
    while (!remaining.empty()) {
        // The time is checked before each sleep, so the wait can pass the limit by about one poll.
        // A limit of 0 returns the first reading without sleeping.
        if (std::chrono::steady_clock::now() - start >= limit) break;
        std::this_thread::sleep_for(milliseconds(150));
        remaining = alive_pids(remaining, held);
    }
    return remaining;
}

std::optional<CleanupReport> run_cleanup(const Config& config, const std::vector<std::string>& spared_paths) {
    try {
        // The listing is kept, instead of calling plan_cleanup, because the entries the plan was
        // made from are needed again for the holds.
        std::vector<ProcessEntry> processes = list_processes();
        CleanupPlan plan = plan_cleanup_of(processes, config, spared_paths);

        // Each planned process is held from here on, and asked, waited for and ended only while
        // its hold says it runs, so an id that a new program takes over is never touched.
        std::vector<uint32_t> ids;
        HeldProcesses held;
        for (const CleanupGroup& g : plan)
            for (uint32_t pid : g.pids) {
                ids.push_back(pid);
                const ProcessEntry* entry = find_entry(processes, pid);
                // The whole entry is passed and not just the id, which alone cannot tell the
                // listed process from a later one with the same number. A failed hold leaves the
                // id in ids but not in held.
                auto hold = entry ? hold_process(*entry) : nullptr;
                if (hold) held.emplace(pid, std::move(hold));
            }

        if (!held.empty()) {
            // Without access to the desktop nobody is asked to close; the run still waits and then
            // ends the processes by force.
            if (auto desktop = open_desktop_windows())
                for (const DesktopWindow& w : desktop->list())
                    if (!close_windows_of(*desktop, w, held)) break;
        }
        // Programs get 2.5 seconds to close by themselves, and the wait stops early once none is
        // left. Processes without a window get the same time, although nothing asked them to
        // close.
        std::vector<uint32_t> remaining = ids.empty() ? ids : wait_for_exit(ids, held, milliseconds(2500));
        if (!remaining.empty()) {
            // Checked again, as a process may have ended since the last poll. The ids returned
            // have an entry in held, so at() does not throw.
            for (uint32_t id : alive_pids(remaining, held))
                if (held.at(id)->end_by_force() == ForceEnd::Refused) log_error(fmt::format("Could not end process {}", id));
            (void)wait_for_exit(remaining, held, milliseconds(2000));
        }

        CleanupReport report = report_of(plan);
        log_info(fmt::format("Cleanup closed {} apps (~{} MB): {}", report.count, uint64_t(report.freed_mb),
                             joined_names(report.names)));
        return report;
    } catch (const std::exception& e) {
        // Exceptions stop here, so close_background_apps still gets a value to post and the
        // receiver is told of a failed run too.
        log_panic(e.what());
    } catch (...) {
        log_panic("unknown exception in the cleaner");
    }
    log_error("Cleanup failed");
    return std::nullopt;
}

void close_background_apps(CleanupWork work) {
    (void)post_user_event(work.poster, CleanupFinished{run_cleanup(work.config, work.spared_paths)});
}
