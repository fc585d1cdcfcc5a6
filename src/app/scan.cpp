#include "app/scan.h"

#include <exception>

#include "app/app.h"
#include "app/events.h"
#include "app/toast.h"
#include "app/workers.h"
#include "core/log.h"
#include "core/pathutil.h"
#include "sources/store_scan.h"
#include "sources/store_watch.h"

namespace {

// An error that escaped the scan: logged with its stack, then the scan's own line.
void log_scan_failure() noexcept {
    try {
        throw;
    } catch (const std::exception& e) {
        log_panic(e.what());
    } catch (...) {
        log_panic("unknown exception in the game scan");
    }
    log_error("Game scan failed");
}

}  // namespace

void scan_thread(ScanJob job, ScanBody body) {
    try {
        ScanResult result;
        try {
            body(job, result);
        } catch (...) {
            log_scan_failure();
        }
        std::vector<HomeTile> tile_room;
        if (!result.folder_games.empty() || !result.store_games.empty()) {
            tile_room.resize(job.games.size() + result.folder_games.size() + result.store_games.size() + 1);
            tile_room.clear();
        }
        // After the event loop has ended the result has nowhere to go and is dropped.
        (void)post_user_event(job.sender, ScanFinished{std::move(result), std::move(tile_room)});
    } catch (...) {
        log_scan_failure();
    }
}

void start_scan(App& app, bool announce) {
    if (app.scan_token) {
        if (announce) show_toast(app, "Still looking for games...", 2000);
        return;
    }
    app.scan_announce = announce;
    app.scan_token = std::make_shared<ScanToken>();

    ScanJob job;
    job.sender = app.poster;
    job.ignored_paths = app.config.ignored_paths;
    job.scan_dirs = app.config.scan_dirs;
    job.games.reserve(app.config.games.size());
    for (const GameEntry& g : app.config.games) {
        job.games.emplace_back(g.id, g.path);
        if (!g.icon_path.empty()) job.icon_folders.insert(path_key(g.path));
    }
    job.token = app.scan_token;
    try {
        start_worker([job = std::move(job)]() mutable { scan_thread(std::move(job), scan_stores); });
    } catch (...) {
        app.scan_token.reset();
        throw;
    }
    if (announce) show_toast(app, "Looking for Steam, Epic and folder games...", 2500);
}

void fingerprint_stores(EventPoster poster) {
    // When the event loop has ended the launcher is closing and the value is not needed.
    (void)post_user_event(poster, StoreFingerprint{store_fingerprint()});
}
