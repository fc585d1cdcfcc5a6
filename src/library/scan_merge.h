#pragma once
// Merging a finished scan into the library's games: no window, no toast, no file written; the
// caller saves the library and tells the user what the merge did.
#include <cstddef>
#include <string>
#include <vector>

#include "core/game.h"
#include "library/missing.h"
#include "library/scan.h"

// What a merge did.
struct ScanMerge {
    std::vector<size_t> added;  // positions of the new games in the library, in the order added
    MissingMap missing;         // the games the scan found missing whose path is still gone
    size_t returned = 0;        // games missing before the scan that are not missing now
    std::vector<std::string> unreadable_folders;  // the scan's, as written in scan_dirs
};

// Store games refresh the library game they match (by launch link or install folder) or are added
// unless ignored; folder games new to the library are added. `was_missing` is the missing list
// before the scan.
ScanMerge merge_scan(std::vector<GameEntry>& games, const std::vector<std::string>& ignored_paths,
                     const MissingMap& was_missing, ScanResult result);
