#pragma once
// Everything the launcher does later, or again and again, is a timer: a deadline and a kind, kept
// in one unsorted list in the App and run in the order added.
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/clock.h"

enum class TimerKind : uint8_t {
    StartupScan = 0,
    LaunchWatchdog = 1,
    LaunchSettled = 2,
    StartLaunch = 3,
    ShowPendingToast = 4,
    GameExitWatch = 5,
    PendingLaunch = 6,
    FirmwareInstallWatch = 7,
    FirmwareDownloadWait = 8,
    FirmwareDownloadProgress = 9,
    StoreWatch = 10,
    StatusPoll = 11,
    BluetoothRecheck = 12,
};

struct Timer {
    MonoTime deadline;
    TimerKind kind;
};

struct App;

// Appends a timer due `delay` from now.
void add_timer(App& app, std::chrono::milliseconds delay, TimerKind kind);
// Runs every due timer once, in list order; timers added meanwhile wait for a later call.
void run_timers(App& app);
// The watch of the running game: again in a second while it runs, else its end.
void game_exit_watch(App& app);
// The end of the running game, whose exit code is known or not: play time, the signed-in
// profile's session and credits, and the launcher's return to the front.
void finish_game(App& app, std::optional<int32_t> exit_code);

// How the store watch and the status probe start their worker threads: detached, reporting
// through the posting handle. Tests put their own in place; nullptr restores the real one.
using WorkerStarter = void (*)(std::function<void()> body);
void set_worker_starter(WorkerStarter starter);
