// The end of a game: play time, the signed-in profile's session row and credits, and the way
// back to the launcher.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <expected>
#include <utility>

#include "app/app.h"
#include "app/front.h"
#include "core/config.h"
#include "core/log.h"
#include "platform/fs.h"
#include "app/timers.h"
#include "app/toast.h"
#include "core/game.h"
#include "profiles/store.h"
#include "system/sounds.h"
#include "system/synth.h"
#include "shell/timers.h"

namespace {

using std::chrono::milliseconds;

// The cover zooms back into its tile and the home page plays its entrance again.
void start_return_animation(App& app, MonoTime now) {
    if (app.backdrop.anim_level == 2) return;
    auto splash = std::exchange(app.launch.return_splash, std::nullopt);
    if (!splash) return;
    splash->returning = true;
    splash->start = now + milliseconds(250);
    app.launch.splash = std::move(splash);
    app.home.row_intro_at = now + milliseconds(350);
    app.home.animate_until = std::max(app.home.animate_until, now + milliseconds(1350));
    app.backdrop.pulse = std::max(app.backdrop.pulse, 1.0f);
    app.backdrop.stale = true;
}

}  // namespace

void game_exit_watch(App& app) {
    if (!app.launch.running) return;
    if (poll_running_game(app)) {
        add_timer(app, std::chrono::seconds(1), TimerKind::GameExitWatch);
        return;
    }
    if (auto failure = running_game_start_failure(*app.launch.running)) {
        launch_failed_after_start(app, *failure);
        return;
    }
    // The store's client took the link but no program of the game ever ran (an update it shows, a
    // game that failed before its window): the wait was no play, so the start counts as failed.
    if (running_game_never_seen(*app.launch.running)) {
        const GameEntry* game = find_game(app.config.games, app.launch.launching_id);
        const std::string name = game ? game->name : "The game";
        log_warn(fmt::format("{} was never seen running: no program in {} ran within 2 minutes of its start; "
                             "no play time is recorded",
                             name, game ? shown_path(game->path) : std::string("its folder")));
        launch_failed_after_start(app, fmt::format("{} did not start: nothing in its folder ran within 2 minutes. "
                                                   "Its store app may be waiting for you (an update or a sign-in).",
                                                   name));
        return;
    }
    finish_game(app, running_game_exit_code(*app.launch.running));
}

void finish_game(App& app, std::optional<int32_t> exit_code) {
    const MonoTime now = mono_now();
    const double s = seconds_between(app.launch.game_start, now);

    end_launch(app, LaunchEnd::GameEnded);

    const std::string& game_id = app.launch.launching_id;
    const GameEntry* game = game_id.empty() ? nullptr : find_game(app.config.games, game_id);
    const std::string name = game ? game->name : "The game";

    std::optional<std::string> session_toast;
    if (!game_id.empty() && s > 20) {
        GameEntry* played = find_game(app.config.games, game_id);
        if (played) played->playtime += s;
        save_config(app.config, played);
        // A length that is not a number of seconds has no session to record.
        if (app.profile && app.db && std::isfinite(s)) {
            auto recorded = record_session(*app.db, app.profile->id, game_id, name, s);
            if (recorded)
                session_toast = std::move(*recorded);
            else
                log_error("Could not save the session: " + describe_db_error(recorded.error()));
            reload_profiles(app);
        }
    }

    // A short run that ended well was most likely a launcher of its own handing over; the
    // launcher stays out of the way then. With no window manager, though, nobody else would give
    // it the keyboard again: it comes back after every game.
    const bool failed = exit_code && *exit_code != 0;
    if (s < 15 && !failed && app.window && !app.window->managed()) bring_launcher_back(app);
    if (s >= 15 || failed) {
        bring_launcher_back(app);
        if (s >= 15) {
            const WavBytes& clip = sound_bank().game_close;
            play_wav("game_close", std::span<const uint8_t>(clip.data(), clip.size()), 0.0f, true);
            start_return_animation(app, now);
            if (session_toast) {
                app.pending_toast = PendingToast{std::move(*session_toast), 5000};
                add_timer(app, milliseconds(900), TimerKind::ShowPendingToast);
            }
        } else {
            play_sound("error");
            show_toast(app,
                       fmt::format("{} closed right away (exit code {}). Check the file path and settings.", name,
                                   *exit_code),
                       8000);
        }
    }
    request_redraw(app);
}
