#pragma once
// The PS3 system software (firmware) that RPCS3 needs once: the gate before a PS3 game, the search
// for a firmware file the user already has, RPCS3's installer and its watch, the wait for a file
// downloaded with the browser, the timers that follow all of these, and the firmware panel's
// buttons. The download itself is in firmware_download.h.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/timers.h"
#include "app/workers.h"
#include "launch/firmware_download.h"
#include "launch/runner.h"
#include "platform/clock.h"

// The wait for a firmware file the user downloads with the browser.
struct FirmwareBrowserWatch {
    std::string rpcs3;
    std::vector<std::string> folders;  // extra folders to search (the game's own)
    std::optional<std::string> game_id;
    std::optional<std::pair<std::string, uint64_t>> last_seen;  // path and size at the last look
    MonoTime started{};
};

// RPCS3's firmware installer while it runs.
struct FirmwareInstall {
    std::string rpcs3;
    std::string pup;
    std::optional<std::string> game_id;  // started once the install succeeded
    RunningGame installer;
    MonoTime started{};
    bool headless = true;  // the first, windowless try; the retry shows RPCS3's window
};

struct FirmwareState {
    std::optional<FirmwareDownload> download;
    std::optional<FirmwareBrowserWatch> browser_watch;
    std::optional<FirmwareInstall> install;
    // The game the firmware panel starts after a download or install begun from it.
    std::optional<std::string> pending_game_id;
    // A file the launcher downloaded itself; deleted after the install that uses it.
    std::optional<std::string> downloaded_file;
};

struct App;

// The three firmware timers: install watch, browser-download wait and download progress.
void run_firmware_timer(App& app, TimerKind kind);
// Whether the RPCS3 program has the PS3 firmware installed.
bool is_firmware_installed(const std::string& rpcs3_program);
// What the user is told when a PS3 game cannot start for want of the firmware.
std::string firmware_missing_message(const std::string& rpcs3_program);
// The firmware gate: installs or offers the firmware, then starts the game (when one is given).
// With offer_only (Settings) a file lying about is not installed: the panel opens anyway.
void ensure_ps3_firmware(App& app, const std::optional<std::string>& game_id, bool offer_only);
// Starts RPCS3's installer for the file without its window and watches it; failures are told.
void start_firmware_install(App& app, const std::string& rpcs3, const std::string& pup,
                            const std::optional<std::string>& game_id);
// Starts RPCS3's installer for the file.
StartedProgram run_firmware_installer(const std::string& rpcs3, const std::string& pup, bool headless);
// The first PS3 firmware file (ps3updat*.pup of at least 50 MiB starting with "SCEUF") in the
// data folder's firmware folder, beside the launcher, in the extra folders, then in the user's
// Downloads, Desktop and Documents.
std::optional<std::string> find_firmware_file(const std::vector<std::string>& extra_folders);
// Carries out a button of the firmware panel (or Back on it, as its Back id).
void apply_firmware_button(App& app, std::string_view id);
// Ends a download that still runs, for a launcher that closes.
void stop_firmware_download(App& app);

// The worker the panel hands a download.
WorkerSeam<FirmwareDownloadRequest>& firmware_download_worker();
