#include "app/scan.h"

#include <thread>

#include "app/app.h"
#include "app/events.h"
#include "app/toast.h"
#include "core/log.h"
#include "core/pathutil.h"
#include "sources/store_scan.h"
#include "sources/store_watch.h"

void scan_thread(ScanJob job) {
    try {
        ScanResult result;
        try {
            scan_stores(job, result);
        } catch (...) {
            log_error("Game scan failed");
        }
        // After the event loop has ended the result has nowhere to go and is dropped.
        (void)post_user_event(job.sender, ScanFinished{std::move(result)});
    } catch (...) {
        log_error("Game scan failed");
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
        std::thread(scan_thread, std::move(job)).detach();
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
