// What a changed setting does to the running launcher, at once (see settings_apply.h).
#include <fmt/format.h>

#include <algorithm>

#include "app/app.h"
#include "app/timers.h"
#include "app/toast.h"
#include "launch/consoles.h"
#include "launch/gpu.h"
#include "screens/browse.h"
#include "screens/details.h"
#include "screens/home.h"
#include "screens/settings.h"
#include "screens/settings_apply.h"
#include "system/sounds.h"
#include "ui/backdrop.h"

namespace {

// The store watch runs one chain of timers: a new start replaces the pending one.
void restart_store_watch(App& app) {
    std::erase_if(app.timers, [](const Timer& t) { return t.kind == TimerKind::StoreWatch; });
    add_timer(app, std::chrono::seconds(2), TimerKind::StoreWatch);
}

}  // namespace

void apply_sound(App& app) {
    set_sound_enabled(app.config.sound);
    // Played after the switch above, so this sound is judged by the new setting and not by the old
    // one.
    play_sound("select");
}

void apply_backdrop_colours(App& app) {
    // Settings shows no game's colours, whatever Home had in focus.
    std::optional<std::string> game;
    if (app.screen != Screen::Settings) game = focused_game_id(app);
    refresh_backdrop(app, game);
}

void apply_page_layout(App& app) {
    // Both caches are emptied before the row and the library are brought up to date, so nothing
    // drawn at the old size is picked up again.
    clear_tile_caches(app.home.home_tiles);
    app.browse.cover_cache.clear();
    scroll_home_row(app, false);
    rebuild_browse(app);
}

void apply_animation(App& app) {
    app.backdrop.anim_level = animation_level(app.config.animation);
    app.backdrop.stale = true;
}

void apply_tile_size(App& app) {
    // The scale is set before the tiles are rebuilt; a rebuild done first would still work from
    // the old one.
    set_tile_scale(app.config.tile_size);
    clear_tile_caches(app.home.home_tiles);
    free_tile_images(app);
    rebuild_home_tiles(app, std::nullopt);
}

void apply_fullscreen(App& app) {
    // The console flag wins: with it set, the window stays fullscreen even when the setting is
    // off.
    if (app.window) app.window->set_fullscreen(app.config.fullscreen || app.console_flag);
}

void apply_button_map(App& app) { app.pads.live_map = app.config.button_map; }

void apply_live_detect(App& app) {
    if (app.config.live_detect) restart_store_watch(app);
}

void apply_gpu_preference(App& app) {
    const bool on = app.config.gpu_high_performance;
    const GpuList names = on ? gpu_names() : GpuList{};
    for (std::string_view kind : {"ps3", "xbox360"}) {
        std::optional<std::string> program = emulator_program(app.config, kind);
        // An emulator that is not found is passed over, and the other one is still handled.
        if (!program) continue;
        if (on)
            set_rpcs3_adapter(kind, *program, names);
        else
            set_gpu_preference(*program, false);
    }
    if (!on) {
        show_toast(app, "Windows chooses the graphics card for games again.", 3500);
        return;
    }
    // This reads the list the app holds, not the names fetched above. While there is no list, or
    // it has no NVIDIA card, the general message is shown.
    std::optional<std::string> nvidia = app.gpus ? pick_nvidia_adapter(*app.gpus) : std::nullopt;
    if (nvidia)
        show_toast(app, fmt::format("PS3 and Xbox 360 games now run on the NVIDIA {}", strip_nvidia_prefix(*nvidia)),
                   3500);
    else
        show_toast(app, "Games start on your high-performance GPU (NVIDIA on hybrid laptops).", 3500);
}

void apply_startup_console(App& app) {
    // The guard keeps a change of the console start from creating a start-up entry where there is
    // none.
    if (app.settings.run_value_present) (void)set_start_with_windows(true, app.config.startup_console);
}

void apply_setting(App& app, const SettingsItem& row) {
    if (row.after_change) row.after_change(app);
}
