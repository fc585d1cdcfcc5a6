#include "shell/frame.h"

#include <fmt/format.h>

#include <cmath>

#include "app/app.h"
#include "shell/input.h"
#include "shell/poll.h"
#include "core/log.h"
#include "ui/boot.h"
#include "gfx/canvas.h"
#include "gfx/page_layer.h"
#include "gfx/picture_cache.h"
#include "screens/browse.h"
#include "screens/home.h"
#include "ui/overlays.h"

namespace {

// Pixels above which every frame uses the drawing threads: 2560 x 1440 still draws in well under
// a backdrop tick on one thread, 3840 x 2160 does not.
constexpr uint64_t kLargeFrame = 2560ull * 1440;

double ms_between(MonoTime a, MonoTime b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// A closing splash is drawn only over the tile it returns to.
bool splash_matches(const App& app) {
    const auto& splash = app.launch.splash;
    if (!splash) return false;
    if (!splash->returning) return true;
    const auto& tiles = app.home.home_tiles;
    return app.home.selected_tile < tiles.size() && tiles[app.home.selected_tile].id == splash->game_id;
}

// The launch splash shows the game of the focused home tile.
bool focused_tile_launching(const App& app) {
    const auto& splash = app.launch.splash;
    const auto& tiles = app.home.home_tiles;
    return splash && app.home.selected_tile < tiles.size() && tiles[app.home.selected_tile].id == splash->game_id;
}

void draw_page(App& app, Canvas& canvas, float w, float h, MonoTime t0) {
    switch (app.screen) {
        case Screen::Splash: draw_boot_splash(app, canvas, w, h); break;
        case Screen::Welcome: draw_welcome(app, canvas, w, h); break;
        case Screen::Profiles: draw_auth_screen(app, canvas, w, h); break;
        case Screen::Home: draw_home(app, canvas, w, h, t0); break;
        case Screen::Settings: draw_settings(app, canvas, w, h); break;
        case Screen::Library: draw_browse(app, canvas, w, h); break;
        case Screen::Details: draw_details(app, canvas, w, h); break;
    }
}

void draw_transition_cover(App& app, Canvas& canvas, float w, float h, MonoTime t0) {
    if (!app.transition_start) return;
    float p = float(seconds_between(*app.transition_start, t0) / 0.18);
    if (p >= 1) {
        app.transition_start.reset();
        return;
    }
    float q = std::pow(1 - p, 3.0f);
    const Pixmap* cover = backdrop_full_image(app.backdrop, {canvas.pixmap.width, canvas.pixmap.height});
    if (q > 0.003f && cover) {
        CanvasSave keep(canvas);
        canvas.set_opacity(std::min(q, 1.0f));
        // The cached image stays as it is until the next frame: the frame refers to it, no copy.
        draw_image(canvas, std::shared_ptr<const Pixmap>(std::shared_ptr<void>(), cover), 0, 0, w, h,
                   ImageSampling::Nearest);
    }
}

void present(App& app, const Canvas& canvas, uint32_t w, uint32_t h) {
    if (!app.has_surface) return;
    const Pixmap& px = canvas.pixmap;
    uint32_t rows = std::min(h, px.height);
    uint32_t cols = std::min(w, px.width);
    // The pixmap's words are 0xAARRGGBB with opaque alpha: the presenter's format as it stands.
    app.window->present(reinterpret_cast<const uint32_t*>(px.data.data()), cols, rows, px.width);
}

// A frame handed to the window in parts: closed without showing it when the frame fails.
struct OpenPresent {
    Window* window;
    explicit OpenPresent(Window* w) : window(w) {}
    OpenPresent(const OpenPresent&) = delete;
    OpenPresent& operator=(const OpenPresent&) = delete;
    ~OpenPresent() {
        if (window) window->end_present(false);
    }
    void show() {
        window->end_present(true);
        window = nullptr;
    }
};

}  // namespace

void render_frame(App& app) {
    if (!app.window) return;
    auto [w, h] = app.window->inner_size();
    if (w == 0 || h == 0) return;
    float scale = ui_scale(app);
    float lw = float(w) / scale, lh = float(h) / scale;

    std::unique_ptr<Canvas> canvas = std::move(app.kept_canvas);
    // A page never drops below 1280 x 720 units, so a resize alone can change the scale: the
    // tiles' pictures, made for the old one, are made again.
    if (canvas && std::abs(canvas->scale - scale) >= 0.001f) {
        clear_tile_caches(app.home.home_tiles);
        app.browse.cover_cache.clear();
    }
    if (canvas && canvas->pixmap.width == w && canvas->pixmap.height == h && std::abs(canvas->scale - scale) < 0.001f)
        reset_canvas(*canvas, scale);
    else
        canvas = std::make_unique<Canvas>(w, h, app.fonts, scale);

    MonoTime t0 = mono_now();
    // Only a page in motion needs its frame fast; the backdrop's own slow ticks are drawn on this
    // thread alone, which costs the least CPU time, unless the frame is so large that one thread
    // would spend a good part of the time between ticks on it.
    const bool large = uint64_t(w) * h > kLargeFrame;
    start_recording(*canvas, app.screen == Screen::Splash || large || screen_animating(app, t0));
    MonoTime t1 = mono_now();
    // The frame marks the pictures it asks for: queued work for pictures it no longer shows goes.
    begin_picture_frame();
    settle_backdrop(app);
    draw_backdrop(app, *canvas, lw, lh);
    MonoTime page_start = mono_now();

    // Everything over the backdrop is the page: what stays the same from frame to frame is kept.
    begin_page(*canvas);
    app.launch.splash_match = splash_matches(app);
    app.home.focused_tile_launching = focused_tile_launching(app);
    draw_page(app, *canvas, lw, lh, t0);
    {
        // Pictures of the moment, never kept.
        LivePart live(*canvas);
        draw_transition_cover(app, *canvas, lw, lh, t0);
        if (app.launch.splash && app.launch.splash_match) draw_launch_splash(app, *canvas, lw, lh, t0);
        if (app.launch.overlay) draw_launch_overlay(app, *canvas, lw, lh, t0);
    }
    if (app.quick.open) draw_quick_menu(app, *canvas, lw, lh);
    if (app.toast) draw_toast(app, *canvas, lw, lh);
    if (app.modal) draw_modal(app, *canvas, lw, lh);
    if (!app.dialog_title.empty()) draw_dialog_title(app, *canvas, lw, lh);
    // While a game runs the launcher draws seldom and keeps no layers (game mode let them go).
    end_page(*canvas, app.keep_page_layers && !app.launch.game_mode ? &app.page_layers : nullptr);
    end_picture_frame();
    // A window that takes the frame in parts gets each band of rows as soon as it is drawn, while
    // it is still in the cache; it is shown where a whole frame is presented.
    OpenPresent parts(app.has_surface && app.window->begin_present(w, h) ? app.window.get() : nullptr);
    if (parts.window) {
        const auto* pixels = reinterpret_cast<const uint32_t*>(canvas->pixmap.data.data());
        stop_recording(*canvas, [&](uint32_t y0, uint32_t y1) { app.window->present_rows(pixels, y0, y1, w); });
    } else {
        stop_recording(*canvas);
    }

    MonoTime present_start = mono_now();
    double page_ms = ms_between(page_start, present_start);
    double backdrop_ms = ms_between(t1, page_start);
    if (app.frame.paint_count < 3)
        log_info(fmt::format("paint #{} page {} size {}x{}", app.frame.paint_count, screen_name(app.screen), w, h));
    // The first frames say their size above; a later change of the window's scale factor (another
    // screen, another desktop setting) is told once a frame is drawn at it.
    const double factor = app.window->scale_factor();
    if (app.frame.drawn_factor > 0 && factor != app.frame.drawn_factor)
        log_info(fmt::format("The page is drawn at scale {} ({}x{})", factor, w, h));
    app.frame.drawn_factor = factor;
    ++app.frame.paint_count;
    if (parts.window)
        parts.show();
    else
        present(app, *canvas, w, h);
    double present_ms = ms_between(present_start, mono_now());
    app.kept_canvas = std::move(canvas);

    if (app.frame.profiling) {
        auto& f = app.frame;
        f.backdrop_ms += backdrop_ms;
        f.page_ms += page_ms;
        f.present_ms += present_ms;
        f.frames += 1;
        if (f.frames >= 60) {
            log_info(fmt::format("PROFILE avg over {} frames: backdrop {:.1f} ms, page {:.1f} ms, present {:.1f} ms",
                                 int(f.frames), f.backdrop_ms / f.frames, f.page_ms / f.frames, f.present_ms / f.frames));
            f.backdrop_ms = f.page_ms = f.present_ms = f.frames = 0;
        }
    }
}
