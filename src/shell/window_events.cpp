/*
 * handle_app_event sorts the loop's events: window creation, closing, the poll before the loop
 * waits, the program's own events, and the rest through window_event. The last three groups run
 * inside guarded, so an exception there ends the launch and shows a toast while the loop goes on.
 * Input events go to the input handlers, and most changes only request a redraw; the drawing is
 * done when RedrawRequested arrives.
 */
#include "shell/window_events.h"

#include <fmt/format.h>

#include <memory>
#include <optional>

#include "app/app.h"
#include "shell/entry.h"
#include "app/events.h"
#include "app/picture_jobs.h"
#include "shell/input.h"
#include "core/log.h"
#include "app/toast.h"
#include "gfx/embedded_icon.h"
#include "shell/frame.h"
#include "gfx/imgutil.h"
#include "platform/audio.h"
#include "shell/poll.h"
#include "system/sounds.h"
#include "shell/events.h"

namespace {

// The embedded icon is decoded on a worker, as every picture is; the window shows it from then on.
void give_window_its_icon(App& app) {
    // Shared by both steps of the job, so it outlives this function: the first fills it, the
    // second reads it. The second tests both the picture and the window, as either may be absent
    // by then.
    auto icon = std::make_shared<std::optional<RgbaImage>>();
    PictureJob job{"window icon", [icon] { *icon = decode_image(embedded_icon(), "urvo.ico"); },
                   [icon](App& app) {
                       if (*icon && app.window)
                           app.window->set_icon((*icon)->pixels, int((*icon)->width), int((*icon)->height));
                   },
                   {}};
    // Caught here because create_window doesn't run inside guarded: a job that can't start costs
    // only the icon, not the window.
    try {
        start_picture_job(app, std::move(job));
    } catch (const std::exception& e) {
        log_warn(fmt::format("The window has no icon: {}", e.what()));
    }
}

// Can be called again on a later Resumed: with a window in place, or without a loop, it only
// writes the log line.
void create_window(App& app, EventLoop* loop, LoopControl& control) {
    log_info(fmt::format("resumed (window exists: {})", app.window ? "true" : "false"));
    if (app.window || !loop) return;

    WindowAttributes attrs;
    attrs.title = "URVO Varnel";
    attrs.width = 1280;
    attrs.height = 720;
    attrs.min_width = 960;
    attrs.min_height = 540;
    attrs.fullscreen = app.config.fullscreen;
    auto window = loop->create_window(attrs);
    // Without a window the program ends. Without a surface, below, it goes on and only logs the
    // error.
    if (!window) {
        log_error("Could not create the window: " + window.error());
        control.exit();
        return;
    }
    if (auto surface = (*window)->create_surface())
        app.has_surface = true;
    else
        log_error("Could not create the drawing surface: " + surface.error());
    auto [w, h] = (*window)->inner_size();
    log_info(fmt::format("Window created ({}x{}, scale {})", w, h, (*window)->scale_factor()));
    (*window)->bring_to_front();
    // The boot clock counts from here, so the time spent creating the window isn't part of the
    // first step.
    app.boot_last_tick = mono_now();
    play_sound("boot");
    // Set before the icon job starts, since the job's second step needs app.window.
    app.window = *window;
    give_window_its_icon(app);
    request_redraw(app);
}

// The scan is only told to cancel; nothing here waits for it. exit_requested is set as well, so a
// poll that still comes asks the loop to exit and does no more after its timers.
void close_requested(App& app, LoopControl& control) {
    if (app.scan_token) app.scan_token->cancel = true;
    stop_firmware_download(app);
    audio_purge();
    app.exit_requested = true;
    control.exit();
}

void window_event(App& app, WindowEvent& event) {
    switch (event.kind) {
        case WindowEvent::Resized:
            scroll_home_row(app, false);
            // The library page is laid out again only while it is on show; the home row is
            // adjusted on every screen.
            if (app.screen == Screen::Library) rebuild_browse(app);
            request_redraw(app);
            break;
        case WindowEvent::Focused:
            // Losing focus only stores the flag; track_activity turns it into the inactive state
            // at the next poll.
            app.focused = event.focused;
            if (event.focused) request_redraw(app);
            break;
        case WindowEvent::Key: handle_key(app, event.key); break;
        // Kept for later keys: handle_key reads the modifiers from the App, not from the key
        // event.
        case WindowEvent::ModifiersChanged: app.modifiers = event.modifiers; break;
        case WindowEvent::PointerMoved: handle_pointer_moved(app, event.x, event.y); break;
        case WindowEvent::Wheel: handle_wheel(app, event.wheel_y); break;
        case WindowEvent::Mouse: handle_mouse_button(app, event.button, event.pressed); break;
        case WindowEvent::ScaleFactorChanged:
            if (app.window) log_info(fmt::format("Scale factor changed (scale {})", app.window->scale_factor()));
            free_tile_images(app);
            // The page's logical size changed with the scale, as after a resize.
            scroll_home_row(app, false);
            if (app.screen == Screen::Library) rebuild_browse(app);
            request_redraw(app);
            break;
        case WindowEvent::RedrawRequested: render_frame(app); break;
        case WindowEvent::DialogOpened:
            // The title is moved out of the event, which is why the event is passed as non-const.
            app.dialog_title = std::move(event.dialog_title);
            request_redraw(app);
            break;
        case WindowEvent::DialogClosed:
            app.dialog_title.clear();
            ignore_held_controls(app);
            request_redraw(app);
            break;
        default: break;
    }
}

// Runs body and turns whatever it throws into a call of recover_from_error. The text from what()
// belongs to the exception, so it is used inside the catch block.
template <typename F>
void guarded(App& app, F&& body) {
    try {
        body();
    } catch (const std::exception& e) {
        recover_from_error(app, e.what());
    } catch (...) {
        recover_from_error(app, "unknown exception");
    }
}

}  // namespace

// The log is written first, so the cause is on record before the launch is ended and the toast
// shown.
void recover_from_error(App& app, const char* what) {
    log_panic(what);
    end_launch(app, LaunchEnd::Error);
    show_toast(app, "Something went wrong - details are in launcher.log", 3500, "error");
}

// loop is used only for Resumed and may be null, in which case no window is created.
void handle_app_event(App& app, WindowEvent& event, LoopControl& control, EventLoop* loop) {
    switch (event.kind) {
        case WindowEvent::Resumed: create_window(app, loop, control); break;
        case WindowEvent::CloseRequested: close_requested(app, control); break;
        case WindowEvent::AboutToWait: guarded(app, [&] { poll(app, control); }); break;
        case WindowEvent::User:
            // An event without a payload, or with one that is no UserEvent, gives a null pointer
            // and is ignored.
            if (auto* user = dynamic_cast<UserEvent*>(event.user.get())) guarded(app, [&] { handle_user_event(app, *user); });
            break;
        default: guarded(app, [&] { window_event(app, event); }); break;
    }
}
