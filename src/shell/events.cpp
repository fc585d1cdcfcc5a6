#include "shell/events.h"

#include "app/app.h"
#include "shell/merge.h"
#include "core/log.h"
#include "gfx/picture_cache.h"
#include "launch/runner.h"
#include "app/toast.h"
#include "system/sounds.h"
#include "app/scan.h"
#include "app/picture_jobs.h"
#include "screens/details.h"
#include "screens/home.h"
#include "ui/backdrop.h"

namespace {

void on_gpus(App& app, GpuListReady& e) {
    app.gpus = std::move(e.gpus);
    app.gpu_probe_running = false;
    gpu_advice(app);
    request_redraw(app);
}

void on_status(App& app, StatusUpdate& e) {
    app.status_running = false;
    app.status = e.status;
    request_redraw(app);
}

// A file changed since pictures were made of it: everything that keeps pictures asks for them
// again (a tile keeps showing the old one until the new one is there).
void picture_files_changed(App& app) {
    forget_all_game_art();
    clear_tile_caches(app.home.home_tiles);
    app.browse.cover_cache.clear();
    app.details.details_cover.reset();
    refresh_backdrop(app, focused_game_id(app));
}

// The next frame draws them: the pages ask the picture cache again, and the backdrop finishes a
// change that waited for its pictures. A burst of arrivals (a page of large pictures) is drawn in
// frames at most kPictureFrameGap apart, so that the UI thread is not drawing back to back.
void on_pictures(App& app) {
    if (take_picture_changes()) picture_files_changed(app);
    if (!take_picture_arrivals() || app.poll.pictures_due) return;
    const MonoTime now = mono_now();
    if (now - app.poll.pictures_drawn >= kPictureFrameGap) {
        app.poll.pictures_drawn = now;
        request_redraw(app);
    } else {
        app.poll.pictures_due = app.poll.pictures_drawn + kPictureFrameGap;
    }
}

void on_fingerprint(App& app, StoreFingerprint& e) {
    app.store_watch_running = false;
    if (e.digest == 0 || !app.store_fingerprint || *app.store_fingerprint == e.digest) {
        app.store_fingerprint = e.digest;
        return;
    }
    log_info("Steam / Epic changed: looking for games");
    app.store_fingerprint = e.digest;
    start_scan(app, false);
}

}  // namespace

void handle_user_event(App& app, UserEvent& event) {
    std::visit(
        [&](auto& e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, ScanFinished>)
                merge_scan_result(app, std::move(e.result), std::move(e.tile_room));
            else if constexpr (std::is_same_v<T, CleanupFinished>)
                start_game_process(app, std::move(e.report));
            else if constexpr (std::is_same_v<T, GpuListReady>)
                on_gpus(app, e);
            else if constexpr (std::is_same_v<T, BluetoothUpdate>)
                take_bluetooth_update(app, std::move(e.state));
            else if constexpr (std::is_same_v<T, StatusUpdate>)
                on_status(app, e);
            else if constexpr (std::is_same_v<T, PicturesReady>)
                on_pictures(app);
            else if constexpr (std::is_same_v<T, PictureJobDone>)
                take_picture_answers(app);
            else if constexpr (std::is_same_v<T, LibraryResultsReady>)
                take_browse_results(app);
            else if constexpr (std::is_same_v<T, GameFolderListed>)
                take_game_listing(app);
            else
                on_fingerprint(app, e);
        },
        event.payload);
}
