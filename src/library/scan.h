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

// What the worker readies for the merge of its folder games: hashes of their path keys and of their
// ids, each with the game's position, sorted; and for each game its record for the save that follows
// the merge, or none (a game the library had when the scan began).
struct PreparedFolderGames {
    std::vector<std::pair<size_t, size_t>> keys, ids;
    std::vector<std::shared_ptr<const GameEntry>> records;
};

struct ScanResult {
    std::vector<StoreGame> store_games;   // Steam, then Epic manifests, then Epic's install list
    std::vector<GameEntry> folder_games;  // new records for programs in the watched folders
    // Worked out on the worker for folder_games (prepare_folder_games), so that the merge on the UI
    // thread only looks up the library's games; without it the merge checks each folder game.
    std::optional<PreparedFolderGames> folder_prepared;
    std::vector<std::string> unreadable_folders;  // as written in scan_dirs
    MissingMap missing;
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
};

// The stop check of every walk of a scan.
bool scan_cancelled(const ScanToken& token);
StopCheck scan_stop_check(const std::shared_ptr<ScanToken>& token);
