#include "app/app.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <optional>

#include "app/events.h"
#include "app/workers.h"
#include "core/locked.h"
#include "core/log.h"
#include "gfx/canvas.h"
#include "gfx/fonts.h"
#include "gfx/picture_cache.h"
#include "launch/consoles.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "system/sounds.h"
#include "system/synth.h"

namespace {

std::atomic<float> g_tile_scale{1.0f};

// The font set read ahead on a worker while start-up goes on. Whoever comes first, the worker or
// create_app, takes the task out and runs it, so create_app never waits on a worker that has not
// begun (or never will, under a test's starter); an error in it reaches create_app either way.
using FontTask = std::packaged_task<FontSet()>;
std::shared_ptr<Locked<std::optional<FontTask>>> g_fonts_task;
std::future<FontSet> g_fonts_ahead;

void run_font_task(Locked<std::optional<FontTask>>& pending) {
    if (std::optional<FontTask> task = pending.take()) (*task)();
}

FontSet take_fonts() {
    if (!g_fonts_ahead.valid()) return build_font_set();
    run_font_task(*std::exchange(g_fonts_task, nullptr));
    return g_fonts_ahead.get();
}

}  // namespace

const char* screen_name(Screen screen) {
    switch (screen) {
        case Screen::Splash: return "Splash";
        case Screen::Welcome: return "Welcome";
        case Screen::Profiles: return "Profiles";
        case Screen::Home: return "Home";
        case Screen::Settings: return "Settings";
        case Screen::Library: return "Library";
        case Screen::Details: return "Details";
    }
    return "Splash";
}

uint8_t animation_level(std::string_view animation) {
    if (animation == "off") return 2;
    if (animation == "light") return 1;
    return 0;
}

float current_tile_scale() { return g_tile_scale.load(std::memory_order_relaxed); }

float tile_scale(std::string_view tile_size) {
    if (tile_size == "small") return 0.8f;
    if (tile_size == "large") return 1.15f;
    return 1.0f;
}

void set_tile_scale(const std::string& tile_size) {
    g_tile_scale.store(std::clamp(tile_scale(tile_size), 0.5f, 2.0f), std::memory_order_relaxed);
}

void start_reading_fonts() {
    if (g_fonts_ahead.valid()) return;
    auto pending = std::make_shared<Locked<std::optional<FontTask>>>();
    FontTask task([] { return build_font_set(); });
    std::future<FontSet> fonts = task.get_future();
    *pending->lock() = std::move(task);
    start_worker([pending] { run_font_task(*pending); });
    g_fonts_task = std::move(pending);
    g_fonts_ahead = std::move(fonts);
}

App::App() = default;
// A download must not go on writing into the partial file that the next start continues.
App::~App() { stop_firmware_download(*this); }

std::unique_ptr<App> create_app(Config config, bool first_run, EventPoster poster, const std::vector<std::string>& args) {
    // The sound bank is built in the background so the first sound does not wait for it; a
    // failure there is logged like any worker's, and the launcher goes on without the clips.
    set_sound_enabled(config.sound);
    start_worker(warm_sounds);

    auto app = std::make_unique<App>();
    app->backdrop = make_backdrop(animation_level(config.animation));
    set_tile_scale(config.tile_size);
    app->console_flag = std::find(args.begin(), args.end(), "--console") != args.end();

    MonoTime t0 = mono_now();
    app->home.home_tab = config.view;
    app->fonts = std::make_shared<FontSet>(take_fonts());
    app->config = std::move(config);
    // The controllers come before the profiles, so their log lines come in that order too.
    init_controllers(*app);
    app->db = open_profile_db();
    app->frame.profiling = env_var("URVO_PROFILE").has_value();

    app->first_run = first_run;
    app->poster = std::move(poster);
    // A finished picture wakes the loop; the frame it asks for draws it.
    set_picture_wake([poster = app->poster] { post_user_event(poster, PicturesReady{}); });
    app->boot_last_tick = t0;
    app->settings.changed = t0;
    app->details.opened_at = t0;
    app->browse.scroll_started = t0;
    app->launch.game_start = t0;
    app->poll = PollState{false, t0, t0, t0, t0, t0, t0, MonoTime{}, std::nullopt};

    if (std::optional<std::string> rpcs3 = emulator_program(app->config, "ps3"))
        if (auto r = setup_firmware_folder(*rpcs3); !r)
            log_warn("Could not set up the PS3 firmware folder: " + r.error());

    if (app->config.auto_scan || app->first_run) add_timer(*app, std::chrono::milliseconds(600), TimerKind::StartupScan);
    start_gpu_check(*app);
    app->pads.live_map = app->config.button_map;
    refresh_backdrop(*app, std::nullopt);
    rebuild_home_tiles(*app, std::nullopt);
    add_timer(*app, std::chrono::milliseconds(1500), TimerKind::StatusPoll);
    if (app->config.live_detect) add_timer(*app, std::chrono::seconds(20), TimerKind::StoreWatch);
    return app;
}

float page_scale(float wanted, uint32_t w, uint32_t h) {
    // A minimised window (0 x 0) has no page to fit; NaN from a broken factor falls to the floor.
    if (w > 0 && h > 0) wanted = std::min(wanted, std::min(float(w) / 1280.f, float(h) / 720.f));
    return wanted >= 0.25f ? wanted : 0.25f;
}

float ui_scale(const App& app) {
    double factor = app.window ? app.window->scale_factor() : 1.0;
    const float wanted = float(app.config.ui_scale) * float(factor);
    if (!app.window) return page_scale(wanted, 0, 0);
    auto [w, h] = app.window->inner_size();
    return page_scale(wanted, w, h);
}

FileDialog file_dialog(const App& app) {
    FileDialog dialog;
    if (app.window && app.window->on_own_thread()) {
        dialog.owner = app.window->native_id();
        dialog.host = app.window->dialog_host();
        if (auto screen = app.window->screen_area())
            dialog.screen = DialogScreen{screen->x, screen->y, screen->width, screen->height, app.window->scale_factor()};
    }
    if (!app.config.last_dir.empty()) dialog.start_folder = app.config.last_dir;
    return dialog;
}

FileDialog dialog_for(DialogPurpose purpose, const App& app, std::string_view emulator_name) {
    FileDialog dialog = file_dialog(app);
    apply_preset(dialog, purpose, emulator_name);
    return dialog;
}
