#include "launch/runner.h"

#include "core/app.h"
#include "core/log.h"

void launch_game(App&, const std::string& game_id) { log_info("Launch requested for " + game_id); }
void start_game_process(App&, std::optional<CleanupReport>) {}
void launch_failed(App& app, const std::string&) {
    app.launch.launching = false;
    app.launch.overlay.reset();
}
void enter_game_mode(App&) {}
void leave_game_mode(App& app) { app.launch.game_mode = false; }
bool poll_running_game(App&) { return false; }
std::optional<int32_t> running_game_exit_code(const RunningGame&) { return std::nullopt; }
