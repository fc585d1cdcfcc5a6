#pragma once
// The watched games folders: each program or shortcut directly in a folder, and each sub-folder's
// main program, proposed as a game. The same main-program pick serves store games whose records
// do not name their program.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "library/stop.h"
#include "platform/fs.h"

struct FolderCandidate {
    std::string path;   // the program or shortcut, as listed (folder and name joined, not normalised)
    std::string title;  // display title from the sub-folder's name or the file's stem

    bool operator==(const FolderCandidate&) const = default;
};

struct FolderScan {
    std::vector<FolderCandidate> candidates;
    std::vector<std::string> unreadable;  // watched folders that could not be listed, as written
};

struct MainExePick {
    std::optional<std::string> best;
    std::vector<std::string> shortcuts;
};

// A program met while walking a game folder.
struct ExeCandidate {
    std::string path;
    uint64_t size = 0;   // bytes
    uint64_t depth = 0;  // folders below the walked game folder: 0 to 3
};

// One walk of a game folder.
struct ExeWalk {
    std::vector<ExeCandidate> candidates;  // in walk order
    std::vector<std::string> shortcuts;    // .lnk and .url at depth 0 or 1, in walk order
    StopCheck stop;
    int64_t budget = 60000;  // folder entries the walk may still list
};

// Every watched folder in order; a stop ends the step with what was found so far.
FolderScan scan_games_folders(const std::vector<std::string>& scan_dirs, const StopCheck& stop);
// The best-scoring program of a game folder, and the shortcuts met on the way.
MainExePick pick_main_exe(const std::string& folder, const StopCheck& stop);
// Lists one folder into the walk, entering sub-folders depth first down to depth 3.
void collect_exe_candidates(ExeWalk& walk, std::string_view folder, uint64_t depth);

// Whether a lower-cased folder name is one that never holds a game's program (runtimes, engine
// files, redistributables, hidden and system folders).
bool is_skipped_folder(std::string_view lower_name);
// Whether a program's stem names an installer, uninstaller, runtime set-up, crash reporter,
// updater, anti-cheat service or other helper; letter case does not count.
bool is_helper_exe_name(std::string_view stem);
// Appends the candidate unless its path key is already in seen.
void add_folder_candidate(std::unordered_set<std::string>& seen, std::vector<FolderCandidate>& list,
                          FolderCandidate candidate);

// The Unicode lower case of the entry's name, by which a watched folder's entries are ordered.
std::string entry_name_key(const DirEntry& entry);
bool compare_entry_names(const DirEntry& a, const DirEntry& b);
