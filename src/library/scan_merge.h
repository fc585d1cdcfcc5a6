#pragma once
// Merging a finished scan into the library's games: no window, no toast, no file written; the
// caller saves the library and tells the user what the merge did.
#include <cstddef>
#include <memory>
#include <string>
#include <unordered_set>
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
    // Records readied on the worker for the games from position records_from on, for the save
    // (offer_snapshot_records).
    size_t records_from = 0;
    std::vector<std::shared_ptr<const GameEntry>> records;
};

// Store games refresh the library game they match (by launch link or install folder) or are added
// unless ignored; folder games new to the library are added. `was_missing` is the missing list
// before the scan.
ScanMerge merge_scan(std::vector<GameEntry>& games, const std::vector<std::string>& ignored_paths,
                     const MissingMap& was_missing, ScanResult result);

// Readies a scan's folder games for merge_scan off the UI thread, for a library whose games had
// the path keys library_keys when the scan began. Done only when they have distinct path keys and distinct ids and no launch
// links, as a scan's have; else merge_scan checks them one by one.
void prepare_folder_games(ScanResult& result, const std::unordered_set<std::string>& library_keys);
