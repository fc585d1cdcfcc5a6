#pragma once
// Launching games and watching the one that runs.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gfx/overlays.h"
#include "launch/cleaner.h"
#include "platform/clock.h"

struct App;

// How the running game is watched.
struct RunningGame {
    std::string game_id;
};

struct LaunchState {
    bool launching = false;
    std::string launching_id;
    std::optional<std::string> pending_launch_id;
    std::optional<LaunchOverlay> overlay;
    std::optional<LaunchSplash> splash;
    std::optional<LaunchSplash> return_splash;  // kept for the way back when the game ends
    bool splash_match = false;
    std::optional<RunningGame> running;
    MonoTime game_start{};
    bool game_mode = false;
    bool brought_front = false;
};

void launch_game(App& app, const std::string& game_id);
void start_game_process(App& app, std::optional<CleanupReport> report);
void launch_failed(App& app, const std::string& message);
void enter_game_mode(App& app);
void leave_game_mode(App& app);
// Whether the running game still runs.
bool poll_running_game(App& app);
// The exit code of the game that has just ended, when it can be known.
std::optional<int32_t> running_game_exit_code(const RunningGame& game);
// Asks the desktop to open a link, page or folder; true when it opened.
bool shell_open(std::string_view target);
