#pragma once
// The game scan: one worker thread at a time finds the installed store games, the games in the
// watched folders and the library games that are missing, over copies of what it needs, and
// hands one result to the UI thread, which merges it into the library.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/game.h"
#include "library/missing.h"
#include "library/stop.h"
#include "platform/window.h"

// One per running scan, shared by the App and the worker; closing the window sets cancel.
struct ScanToken {
    std::atomic<bool> cancel{false};
};

// A game one store reports as installed; empty texts mean "not known".
struct StoreGame {
    std::string name;
    std::string path;  // install folder, normalised
    std::string uri;   // launch link
    std::string source;  // "steam" or "epic"
    std::string cover;
    std::string background;
    std::string icon_path;
    double store_playtime = 0;     // seconds
    double store_last_played = 0;  // Unix seconds

    bool operator==(const StoreGame&) const = default;
};

// What a merge does to a library, worked out before the library is changed: which library game
// each store game refreshes, the new games, and which folder games the library lacks.
struct MergePlan {
    struct Refresh {
        size_t store = 0;  // the store game
        size_t game = 0;   // the library game it matches
        // Its install moved away from the game's path, as its launch link tells: the store's path
        // is taken when the game's own path is gone (`moves`, as it was when the plan was made).
        bool may_move = false;
        bool moves = false;
    };
    std::vector<Refresh> refreshes;          // in the order of the store games
    std::vector<GameEntry> new_store_games;  // made for the store games the library lacks, in order
    std::vector<size_t> new_folder_games;    // places of the folder games the library lacks, in order
    // New folder games whose id the library has (by their index in new_folder_games): a new id.
    std::vector<std::pair<size_t, std::string>> fresh_ids;
};

// A merge worked out on the scan's worker against the library as it was when the scan began: the
// UI thread only checks that the library is still that and carries the plan out.
struct PreparedMerge {
    MergePlan plan;
    // What the plan was worked out against.
    std::vector<std::pair<std::string, std::string>> games;  // (id, path) of each library game
    std::vector<std::pair<size_t, std::string>> uris;        // (place, link) of each game with a link
    std::vector<std::string> ignored_paths;
    // One record per game the merge adds, in order, for the save that follows it.
    std::vector<std::shared_ptr<const GameEntry>> records;
    // When the library had no room for the new games: as many empty games as it had, which its own
    // take the places of, with room for the new ones, in memory the worker has already written to.
    std::vector<GameEntry> room;
};

struct ScanResult {
    std::vector<StoreGame> store_games;   // Steam, then Epic manifests, then Epic's install list
    std::vector<GameEntry> folder_games;  // new records for programs in the watched folders
    std::vector<std::string> unreadable_folders;  // as written in scan_dirs
    MissingMap missing;
    // The merge worked out on the worker (prepare_merge); without it the UI thread works it out.
    std::optional<PreparedMerge> prepared;
};

// Path keys of the install folders whose main program the library already knows: those are not
// walked again.
using IconFolders = std::unordered_set<std::string>;

// Everything the worker gets, moved to its thread.
struct ScanJob {
    EventPoster sender;
    std::vector<std::string> ignored_paths;
    std::vector<std::string> scan_dirs;
    std::vector<std::pair<std::string, std::string>> games;  // (id, path) of each library game
    std::shared_ptr<ScanToken> token;
    IconFolders icon_folders;
    // For the merge worked out on the worker: (place, link) of each library game with a launch
    // link, and how many games the library had room for.
    std::vector<std::pair<size_t, std::string>> uris;
    size_t library_room = 0;
};

// The stop check of every walk of a scan.
bool scan_cancelled(const ScanToken& token);
StopCheck scan_stop_check(const std::shared_ptr<ScanToken>& token);
