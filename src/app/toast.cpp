/*
 * Changes what the user sees by writing state into the App and then asking for a frame. Going home
 * builds on the other calls: transition, row, backdrop, then the redraw. Leaving the boot splash
 * opens one of two first pages.
 */
#include "app/toast.h"

#include "app/app.h"
#include "system/sounds.h"

void show_toast(App& app, std::string text, uint64_t lifetime_ms, std::optional<std::string_view> sound) {
    app.toast = Toast{std::move(text), mono_now() + std::chrono::milliseconds(lifetime_ms)};
    if (sound) play_sound(*sound);
    request_redraw(app);
}

void request_redraw(App& app) {
    if (app.window) app.window->request_redraw();
}

void start_page_transition(App& app) {
    if (app.backdrop.anim_level == 2)
        app.transition_start.reset();
    else
        app.transition_start = mono_now();
    request_redraw(app);
}

void go_home(App& app) {
    // Tested before the screen changes, because it needs the page being left.
    if (app.screen != Screen::Home && app.screen != Screen::Splash) start_page_transition(app);
    app.screen = Screen::Home;
    home_row_up_to_date(app);
    scroll_home_row(app, false);
    std::optional<std::string> game;
    // With no tile at the selected index the backdrop is refreshed without a game.
    if (app.home.selected_tile < app.home.home_tiles.size()) game = app.home.home_tiles[app.home.selected_tile].id;
    refresh_backdrop(app, game);
    if (app.pending_toast) add_timer(app, std::chrono::milliseconds(500), TimerKind::ShowPendingToast);
    request_redraw(app);
}

void leave_boot(App& app) {
    if (app.boot_finished) return;
    // Set first, so a repeated call from the steps below returns at once.
    app.boot_finished = true;
    if (app.config.controller_welcome && app.pads.connected.empty())
        open_welcome(app, false);
    else
        sign_in_at_start(app);
    gpu_advice(app);
}
