#pragma once
// Everything the launcher does later, or again and again, is a timer: a deadline and a kind, kept
// in one unsorted list in the App and run in the order added.
#include <cstdint>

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
