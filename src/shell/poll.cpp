/*
 * One call of poll first runs what is due whether or not the window is active, then the controller
 * and page work that needs an active window. Each paced job keeps its own deadline in app.poll,
 * sets it anew when it runs and lowers next to it, so that the loop sleeps until the earliest one.
 * Nothing is drawn here: the steps change the App and request a redraw.
 */
#include "shell/poll.h"

#include <algorithm>

#include "app/app.h"
#include "app/timers.h"
#include "app/toast.h"
#include "launch/gpu.h"
#include "shell/timers.h"
#include "shell/input.h"

namespace {

using std::chrono::milliseconds;

// Active means a focused window that isn't minimized and has a width. The steps below run only on
// the change from inactive to active: they restart the clocks, so the time away isn't counted as
// one long step, and drop the key repeats and the held return button from before.
void track_activity(App& app, MonoTime now) {
    if (!app.window || !app.focused) {
        app.poll.active = false;
        return;
    }
    bool active = !app.window->is_minimized() && app.window->inner_size().first != 0;
    if (active == app.poll.active) return;
    app.poll.active = active;
    if (!active) return;
    app.backdrop.last_tick = mono_now();
    app.pads.key_repeat.clear();
    app.pads.return_hold_start.reset();
    app.boot_last_tick = now;
    request_redraw(app);
}

void expire_splash(App& app, MonoTime now) {
    auto& splash = app.launch.splash;
    // A start still ahead of now leaves the splash alone. One begun at 10.00 s goes at the first
    // poll after 10.76 s, or after 10.55 s when returning.
    if (!splash || now < splash->start) return;
    double limit = splash->returning ? 0.55 : 0.76;
    if (seconds_between(splash->start, now) > limit) {
        splash.reset();
        request_redraw(app);
    }
}

}  // namespace

// The overlay, the splash and a transition count on every screen. A page that is at rest breaks
// out of the switch, so the quick menu and the dialog are still asked.
bool screen_animating(const App& app, MonoTime now) {
    if (app.launch.overlay || app.launch.splash || app.transition_start) return true;
    switch (app.screen) {
        case Screen::Welcome: return true;
        case Screen::Profiles:
            if (auth_animating(app, now)) return true;
            break;
        case Screen::Home:
            if (home_animating(app, now)) return true;
            break;
        case Screen::Settings:
            if (seconds_between(app.settings.changed, now) < 0.25) return true;
            break;
        case Screen::Library:
            if (browse_animating(app, now)) return true;
            break;
        case Screen::Details:
            if (seconds_between(app.details.opened_at, now) < 0.45) return true;
            break;
        default: break;
    }
    if (app.quick.open && seconds_between(app.quick.opened, now) < 0.3) return true;
    return app.modal && modal_wants_redraw(*app.modal, now);
}

namespace {

void boot_tick(App& app, MonoTime now, MonoTime& next) {
    if (now >= app.poll.frame_deadline) {
        app.poll.frame_deadline = now + milliseconds(16);
        // A step is held between 0 and 0.1 s: after a stall of 2 s the boot clock moves on by 0.1,
        // so the animation slows down and doesn't jump.
        double step = std::min(seconds_between(app.boot_last_tick, now), 0.1);
        app.boot_clock += float(std::max(step, 0.0));
        app.boot_last_tick = now;
        tick_backdrop(app.backdrop);
        // boot_finished keeps leave_boot from being called again here. From 1.0 on the clock,
        // frames that don't call it warm the home face instead.
        if (!app.boot_finished && app.boot_clock >= 5.4f)
            leave_boot(app);
        else if (app.boot_clock >= 1.0f)
            (void)warm_home_face(app);
        request_redraw(app);
    }
    next = std::min(next, app.poll.frame_deadline);
}

// Two paces: the backdrop ticks every 40 ms, or 80 ms with the light animation, and asks for a
// redraw only when it is stale; the 16 ms frames run only while something on the page moves.
void page_ticks(App& app, MonoTime now, MonoTime& next) {
    auto interval = app.config.animation == "light" ? milliseconds(80) : milliseconds(40);
    if (now >= app.poll.backdrop_deadline) {
        app.poll.backdrop_deadline = now + interval;
        tick_backdrop(app.backdrop);
        if (app.backdrop.stale) request_redraw(app);
    }
    next = std::min(next, app.poll.backdrop_deadline);

    if (screen_animating(app, now)) {
        if (now >= app.poll.frame_deadline) {
            app.poll.frame_deadline = now + milliseconds(16);
            // Each frame adds a fixed 0.016, the length of the 16 ms pace, so a late frame delays
            // the overlay's phase and doesn't make it leap.
            if (app.launch.overlay) app.launch.overlay->phase += 0.016f;
            request_redraw(app);
        }
        next = std::min(next, app.poll.frame_deadline);
    }
}

// An open dialog hides the page's field: only the dialog's own text input counts then.
bool caret_blinks(const App& app) {
    if (app.modal) return text_input_of(*app.modal) != nullptr;
    return app.screen == Screen::Profiles && auth_text_field_focused(app);
}

}  // namespace

void poll(App& app, LoopControl& control) {
    MonoTime now = mono_now();
    // Timers run before the exit test, so an exit requested by one of them takes effect in this
    // call.
    run_timers(app);
    if (app.exit_requested) {
        control.exit();
        return;
    }
    if (app.toast && now >= app.toast->deadline) {
        app.toast.reset();
        request_redraw(app);
    }
    track_activity(app, now);
    expire_splash(app, now);

    // The longest sleep is half a second, even with nothing due. The timers are read after
    // run_timers, so those its handlers added count too.
    MonoTime next = now + milliseconds(500);
    for (const Timer& t : app.timers) next = std::min(next, t.deadline);
    if (app.toast) next = std::min(next, app.toast->deadline);
    if (app.poll.pictures_due && now >= *app.poll.pictures_due) {
        app.poll.pictures_due.reset();
        app.poll.pictures_drawn = now;
        request_redraw(app);
    }
    if (app.poll.pictures_due) next = std::min(next, *app.poll.pictures_due);

    if (app.poll.active) {
        if (now >= app.poll.controller_deadline) {
            app.poll.controller_deadline = now + milliseconds(20);
            // Actions are handled before the screen is looked at below, so a change of page gets
            // the right ticks at once.
            for (Action a : read_controllers(app, now)) dispatch_action(app, a);
        }
        next = std::min(next, app.poll.controller_deadline);
        if (app.screen == Screen::Splash)
            boot_tick(app, now, next);
        else
            page_ticks(app, now, next);
        if (caret_blinks(app)) {
            if (now >= app.poll.caret_deadline) {
                app.poll.caret_deadline = now + milliseconds(265);
                request_redraw(app);
            }
            next = std::min(next, app.poll.caret_deadline);
        }
    } else if (app.launch.running && app.config.home_combo) {
        // With the window inactive and a game running, only the return buttons are watched; next
        // is passed on so that this check can set its own pace.
        check_return_buttons(app, now, next);
    }
    control.wait_until(next);
}
