#pragma once
// The watched games folders: each program or shortcut directly in a folder, and each sub-folder's
// main program, proposed as a game.
#include <optional>
#include <string>
#include <vector>

#include "library/stop.h"

struct FolderCandidate {
    std::string path;   // the program or shortcut, as listed
    std::string title;  // display title from the sub-folder's name or the file's stem
};

struct FolderScan {
    std::vector<FolderCandidate> candidates;
    std::vector<std::string> unreadable;  // watched folders that could not be listed, as written
};

struct MainExePick {
    std::optional<std::string> best;
    std::vector<std::string> shortcuts;
};

FolderScan scan_games_folders(const std::vector<std::string>& scan_dirs, const StopCheck& stop);
// The best-scoring program of a game folder, and the shortcuts met on the way.
MainExePick pick_main_exe(const std::string& folder, const StopCheck& stop);
