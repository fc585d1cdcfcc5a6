#pragma once
// Merging a finished scan into the library's games: no window, no toast, no file written; the
// caller saves the library and tells the user what the merge did.
//
// A merge is worked out first (a MergePlan: what each store game refreshes, which games are new)
// and then carried out. A scan works the plan out on its worker, against the library as it was
// when the scan began (prepare_merge), and the UI thread only checks that the library is still
// that and carries the plan out: a merge of one game or of 100,000 then costs the UI thread the
// games it adds and a look at each library game, not a lookup of every key.
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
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
    // What is left of the scan's result: the folder games the library had, the copy of the library
    // the merge was worked out against, the library's former memory. Freeing that many records
    // takes a while; the caller lets go of it where that holds nothing up.
    ScanResult rest;
};

// Store games refresh the library game they match (by launch link or install folder) or are added
// unless ignored; folder games new to the library are added. `was_missing` is the missing list
// before the scan. A merge prepared on the worker is carried out as prepared when it still holds,
// else worked out again here.
ScanMerge merge_scan(std::vector<GameEntry>& games, const std::vector<std::string>& ignored_paths,
                     const MissingMap& was_missing, ScanResult result);

// Carries out a merge prepared on the worker that still holds (prepared_merge_holds).
ScanMerge carry_out_prepared_merge(std::vector<GameEntry>& games, const MissingMap& was_missing, ScanResult result);

// Works the merge of the result out on the scan's worker, against the library as the scan's job
// copied it: (id, path) of each game, (place, link) of each game with a launch link, its ignored
// paths, and how many games it had room for.
void prepare_merge(ScanResult& result, std::vector<std::pair<std::string, std::string>> games,
                   std::vector<std::pair<size_t, std::string>> uris, std::vector<std::string> ignored_paths,
                   size_t library_room);

// Whether a merge prepared on the worker still holds: the library's ids, paths and links and its
// ignored paths are what they were, and the installs it found moved are still away.
bool prepared_merge_holds(const std::vector<GameEntry>& games, const std::vector<std::string>& ignored_paths,
                          const ScanResult& result);
