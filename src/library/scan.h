#pragma once
// The game scan's records: the token shared with the running worker and what one scan found.
#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "library/game.h"
#include "platform/window.h"

// One per running scan, shared by the App and the worker; closing the window sets cancel.
struct ScanToken {
    std::atomic<bool> cancel{false};
};

// A game one store reports as installed; empty texts mean "not known".
struct StoreGame {
    std::string name;
    std::string path;  // install folder
    std::string uri;   // launch link
    std::string source;  // "steam" or "epic"
    std::string cover;
    std::string background;
    std::string icon_path;
    double store_playtime = 0;
    double store_last_played = 0;
};

// Why a library game cannot start: "drive" (its drive is not connected) or "file".
using MissingReason = std::string;
using MissingMap = std::map<std::string, MissingReason>;  // game id -> reason

struct ScanResult {
    std::vector<StoreGame> store_games;
    std::vector<GameEntry> folder_games;
    std::vector<std::string> unreadable_folders;
    MissingMap missing;
};

struct App;

// Starts a scan of the stores and the watched folders unless one runs; announced scans tell the
// user what they found even when it is nothing.
void start_scan(App& app, bool announce);
// The UI thread's handling of a finished scan: merges it into the library.
void merge_scan_result(App& app, ScanResult result);
// The store-watch worker's body: posts a digest of the installed store games.
void fingerprint_stores(EventPoster poster);
