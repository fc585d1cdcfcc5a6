// What a changed setting does to the running launcher, at once.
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
#include "system/sounds.h"
#include "ui/backdrop.h"

namespace {

void refresh_for_focus(App& app) {
    // Settings shows no game's colours, whatever Home had in focus.
    std::optional<std::string> game;
    if (app.screen != Screen::Settings) game = focused_game_id(app);
    refresh_backdrop(app, game);
}

// The store watch runs one chain of timers: a new start replaces the pending one.
void restart_store_watch(App& app) {
    std::erase_if(app.timers, [](const Timer& t) { return t.kind == TimerKind::StoreWatch; });
    add_timer(app, std::chrono::seconds(2), TimerKind::StoreWatch);
}

// The emulators ask for the high-performance card, or leave the choice to the system again.
void apply_gpu_preference(App& app) {
    const bool on = app.config.gpu_high_performance;
    const GpuList names = on ? gpu_names() : GpuList{};
    for (std::string_view kind : {"ps3", "xbox360"}) {
        std::optional<std::string> program = emulator_program(app.config, kind);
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
    std::optional<std::string> nvidia = app.gpus ? pick_nvidia_adapter(*app.gpus) : std::nullopt;
    if (nvidia)
        show_toast(app, fmt::format("PS3 and Xbox 360 games now run on the NVIDIA {}", strip_nvidia_prefix(*nvidia)),
                   3500);
    else
        show_toast(app, "Games start on your high-performance GPU (NVIDIA on hybrid laptops).", 3500);
}

}  // namespace

void apply_setting(App& app, std::string_view key) {
    Config& c = app.config;
    if (key == "sound") {
        set_sound_enabled(c.sound);
        play_sound("select");
    } else if (key == "theme" || key == "accent" || key == "wallpaper" || key == "game_theme") {
        refresh_for_focus(app);
    } else if (key == "layout" || key == "ui_scale") {
        clear_tile_caches(app.home.home_tiles);
        app.browse.cover_cache.clear();
        scroll_home_row(app, false);
        rebuild_browse(app);
    } else if (key == "animation") {
        app.backdrop.anim_level = animation_level(c.animation);
        app.backdrop.stale = true;
    } else if (key == "tile_size") {
        set_tile_scale(c.tile_size);
        clear_tile_caches(app.home.home_tiles);
        free_tile_images(app);
        rebuild_home_tiles(app, std::nullopt);
    } else if (key == "fullscreen") {
        if (app.window) app.window->set_fullscreen(c.fullscreen || app.console_flag);
    } else if (key == "button_map") {
        app.pads.live_map = c.button_map;
    } else if (key == "live_detect") {
        if (c.live_detect) restart_store_watch(app);
    } else if (key == "gpu_high_performance") {
        apply_gpu_preference(app);
    }
}
