#pragma once
// The PS3 system software: the running download, the browser-download watch and the install.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/timers.h"

// How far a firmware download is.
struct PhaseLocating {};
struct PhaseTransferring {};
struct PhaseSaved {
    std::string path;
};
struct PhaseFailed {
    std::string message;
};
using DownloadPhase = std::variant<PhaseLocating, PhaseTransferring, PhaseSaved, PhaseFailed>;

// A snapshot of a running download, as the firmware panel shows it.
struct DownloadProgress {
    DownloadPhase phase;
    uint64_t bytes_done = 0;
    uint64_t total = 0;  // 0 while unknown
    double speed = 0;    // bytes per second
};

struct FirmwareDownload {
    std::string game_id;
};
struct FirmwareBrowserWatch {
    std::string game_id;
};
struct FirmwareInstall {
    std::string game_id;
};

struct FirmwareState {
    std::optional<FirmwareDownload> download;
    std::optional<FirmwareBrowserWatch> browser_watch;
    std::optional<FirmwareInstall> install;
    std::optional<std::string> pending_game_id;
};

struct App;
// The three firmware timers: install watch, browser-download wait and download progress.
void run_firmware_timer(App& app, TimerKind kind);
// Whether the RPCS3 program has the PS3 firmware installed.
bool is_firmware_installed(const std::string& rpcs3_program);
// What the user is told when a PS3 game cannot start for want of the firmware.
std::string firmware_missing_message(const std::string& rpcs3_program);
// The firmware gate: installs or offers the firmware, then starts the game (when one is given).
void ensure_ps3_firmware(App& app, const std::optional<std::string>& game_id, bool offer_only);
// Carries out a button of the firmware panel (or Back on it, as its Back id).
void apply_firmware_button(App& app, std::string_view id);
