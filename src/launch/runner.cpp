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
// Until launching lands nothing can be opened; the failure is logged as a real one would be.
bool shell_open(std::string_view target) {
    log_warn("Could not open " + std::string(target) + ": opening links is not available yet");
    return false;
}
