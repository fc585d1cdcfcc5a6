/*
 * Each timer runs once: run_timers takes it off app.timers and hands its kind to a handler, and a
 * job that repeats adds itself again. The App may have changed since a timer was set, so the
 * handlers here test its state before they act. Slow periodic work goes to a worker that gets a
 * copy of the poster, not the App.
 */
#include "shell/timers.h"

#include <utility>

#include "app/app.h"
#include "shell/entry.h"
#include "core/log.h"
#include "app/toast.h"
#include "app/scan.h"
#include "app/workers.h"


namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Does nothing once the launch has left the Starting phase or its overlay is gone, so a late timer
// can't fail a launch that went well.
void launch_watchdog(App& app) {
    if (app.launch.phase == LaunchPhase::Starting && app.launch.overlay)
        launch_failed(app, "Starting the game took too long. See launcher.log for details.");
}

void launch_settled(App& app) {
    if (app.launch.launching()) end_launch(app, LaunchEnd::Settled);
}

void show_pending_toast(App& app) {
    // exchange empties the pending toast as it is taken, so a second timer finds nothing to show.
    if (auto pending = std::exchange(app.pending_toast, std::nullopt))
        show_toast(app, pending->text, pending->lifetime_ms, "notify");
}

void pending_launch(App& app) {
    // The id is taken before the tests: if a dialog is open or Home isn't on show, the launch is
    // dropped, not kept for later.
    auto id = std::exchange(app.launch.pending_launch_id, std::nullopt);
    if (id && !app.launch.launching() && !app.modal && app.screen == Screen::Home) launch_game(app, *id);
}

void store_watch(App& app) {
    // Returning before the timer is added ends the watch when live detection is off.
    if (!app.config.live_detect) return;
    // Added before the tests below, so a round skipped for a running worker or game is followed by
    // another in 15 seconds.
    add_timer(app, seconds(15), TimerKind::StoreWatch);
    if (app.store_watch_running || app.launch.game_mode || app.launch.running) return;
    start_single_worker(app.store_watch_running, [poster = app.poster] { fingerprint_stores(poster); });
}

void status_poll(App& app) {
    add_timer(app, seconds(15), TimerKind::StatusPoll);
    // Unlike the store watch, a running game alone doesn't stop this probe; game mode does.
    if (app.status_running || app.launch.game_mode) return;
    start_single_worker(app.status_running, [poster = app.poster] { status_probe(poster); });
}

void run_timer(App& app, TimerKind kind) {
    switch (kind) {
        case TimerKind::StartupScan: start_scan(app, false); break;
        case TimerKind::LaunchWatchdog: launch_watchdog(app); break;
        case TimerKind::LaunchSettled: launch_settled(app); break;
        case TimerKind::StartLaunch: start_game_process(app, std::nullopt); break;
        case TimerKind::ShowPendingToast: show_pending_toast(app); break;
        case TimerKind::GameExitWatch: game_exit_watch(app); break;
        case TimerKind::PendingLaunch: pending_launch(app); break;
        case TimerKind::FirmwareInstallWatch:
        case TimerKind::FirmwareDownloadWait:
        case TimerKind::FirmwareDownloadProgress: run_firmware_timer(app, kind); break;
        case TimerKind::StoreWatch: store_watch(app); break;
        case TimerKind::StatusPoll: status_poll(app); break;
        case TimerKind::BluetoothRecheck: welcome_bluetooth_recheck(app); break;
    }
}

}  // namespace

void run_timers(App& app) {
    MonoTime now = mono_now();
    std::vector<Timer> due;
    std::vector<Timer> later;
    for (const Timer& t : app.timers) (t.deadline <= now ? due : later).push_back(t);
    if (due.empty()) return;
    // The list is replaced before any handler runs, so timers that handlers add land in it and
    // aren't touched by the loop below.
    app.timers = std::move(later);
    for (size_t i = 0; i < due.size(); ++i) {
        try {
            run_timer(app, due[i].kind);
        } catch (...) {
            // The handler reports the failure. The due timers that have not run yet stay in the
            // list, first in line for the next call, so no other watch is lost with this one.
            app.timers.insert(app.timers.begin(), due.begin() + ptrdiff_t(i) + 1, due.end());
            // If the second of three due timers throws, only the third is put back. The exception
            // then leaves through poll and is caught in guarded.
            throw;
        }
    }
}
