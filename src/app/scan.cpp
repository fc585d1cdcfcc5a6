#include "app/scan.h"

#include <exception>

#include "app/app.h"
#include "app/events.h"
#include "app/toast.h"
#include "app/workers.h"
#include "core/log.h"
#include "core/pathutil.h"
#include "library/scan_merge.h"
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

// Room for the Home row when the merge makes it longer than the row_room tiles it has room for:
// as many tiles as games then, and the "+".
std::vector<HomeTile> row_room_for(const ScanResult& result, size_t row_room) {
    std::vector<HomeTile> room;
    if (!result.prepared) return room;
    const MergePlan& plan = result.prepared->plan;
    const size_t tiles = result.prepared->games.size() + plan.new_store_games.size() + plan.new_folder_games.size() + 1;
    if (tiles > row_room) {
        room.resize(tiles + tiles / 8);
        room.clear();
    }
    return room;
}

// What the merge of a scan needs of the library, as it is now.
void copy_library(const Config& config, ScanJob& job) {
    job.ignored_paths = config.ignored_paths;
    job.games.reserve(config.games.size());
    for (size_t i = 0; i < config.games.size(); ++i) {
        const GameEntry& g = config.games[i];
        job.games.emplace_back(g.id, g.path);
        if (!g.uri.empty()) job.uris.emplace_back(i, g.uri);
    }
    job.library_room = config.games.capacity();
}

}  // namespace

void scan_thread(ScanJob job, ScanBody body, size_t row_room) {
    try {
        ScanResult result;
        try {
            body(job, result);
        } catch (...) {
            log_scan_failure();
        }
        std::vector<HomeTile> tile_room = row_room_for(result, row_room);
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
    job.scan_dirs = app.config.scan_dirs;
    copy_library(app.config, job);
    for (const GameEntry& g : app.config.games)
        if (!g.icon_path.empty()) job.icon_folders.insert(path_key(g.path));
    job.token = app.scan_token;
    try {
        start_worker([job = std::move(job), row_room = app.home.home_tiles.capacity()]() mutable {
            scan_thread(std::move(job), scan_stores, row_room);
        });
    } catch (...) {
        app.scan_token.reset();
        throw;
    }
    if (announce) show_toast(app, "Looking for Steam, Epic and folder games...", 2500);
}

bool prepare_merge_again(App& app, ScanResult& result) {
    ScanJob job;
    job.sender = app.poster;
    copy_library(app.config, job);
    // Shared until the worker has started, so that the result stays here when it cannot start.
    auto held = std::make_shared<ScanResult>(std::move(result));
    auto body = [held](ScanJob& again, ScanResult& out) {
        out = std::move(*held);
        prepare_merge(out, std::move(again.games), std::move(again.uris), std::move(again.ignored_paths),
                      again.library_room);
    };
    try {
        start_worker([job = std::move(job), body, row_room = app.home.home_tiles.capacity()]() mutable {
            scan_thread(std::move(job), body, row_room);
        });
    } catch (...) {
        result = std::move(*held);
        return false;
    }
    return true;
}

void fingerprint_stores(EventPoster poster) {
    // When the event loop has ended the launcher is closing and the value is not needed.
    (void)post_user_event(poster, StoreFingerprint{store_fingerprint()});
}
