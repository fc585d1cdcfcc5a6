/*
 * Runs the controller set-up pages as a small state machine kept in the app's welcome state. Input
 * and clicks pick from the option list of the current page and radio state; activating an option
 * changes the page, starts a worker or ends the flow. While the radio check or pairing page shows,
 * a Bluetooth answer sets a timer whose handler starts the next check. A controller that arrives
 * jumps straight to the confirmation page.
 */
#include "system/welcome.h"

#include <algorithm>
#include <utility>

#include "app/app.h"
#include "app/timers.h"
#include "app/toast.h"
#include "app/workers.h"
#include "core/config.h"
#include "launch/runner.h"
#include "system/sounds.h"

namespace {

using std::chrono::milliseconds;

constexpr auto kRecheck = milliseconds(2500);
constexpr const char* kBluetoothSettingsUri = "ms-settings:bluetooth";

// The selection goes back to 0 because an index into the old page's list may lie past the end of
// the new one. Both clocks restart so that the page's entrance and the growth of the selected
// option play from their beginning.
void enter_page(WelcomeState& w, WelcomePage page) {
    const MonoTime now = mono_now();
    w.page = page;
    w.selection = 0;
    w.page_since = now;
    w.selection_since = now;
    w.message.clear();
}

// The pages on which the radio is polled. On any other page neither the answer nor the timer goes
// on, so the chain of checks ends by itself.
bool checks_radio(WelcomePage page) { return page == WelcomePage::RadioCheck || page == WelcomePage::Pairing; }

void finish_flow(App& app) {
    if (app.welcome.from_settings) {
        // The settings screen shows the page and item it had when the flow was opened.
        app.screen = Screen::Settings;
        start_page_transition(app);
    } else {
        sign_in_at_start(app);
    }
}

void start_switch_on(App& app) {
    app.welcome.message = "Turning Bluetooth on...";
    // Back to "checking", which takes the turn-on option out of the list until the worker has
    // answered.
    app.welcome.radio = 0;
    start_single_worker(app.welcome.check_running, [poster = app.poster] { bluetooth_switch_on(poster); });
}

void open_bluetooth_settings(App& app) {
    app.welcome.message = shell_open(kBluetoothSettingsUri)
                              ? "Windows Settings opened: switch Bluetooth on / choose Add device, then come back here."
                              : "Open Windows Settings > Bluetooth & devices yourself, then come back here.";
}

}  // namespace

std::vector<WelcomeOption> welcome_options(WelcomePage page, uint8_t radio) {
    using O = WelcomeOption;
    switch (page) {
        case WelcomePage::Choose: return {O::ChooseXbox, O::ChoosePlaystation, O::NoController, O::DontAskAgain};
        case WelcomePage::RadioCheck:
            // A page opens with entry 0 selected, so an immediate Accept takes the first of these:
            // searching with the radio on, switching it on when off, the cable when there is none.
            switch (radio) {
                case 1: return {O::FindController, O::OpenBluetoothSettings, O::UsbCable, O::GoBack};
                case 2: return {O::TurnBluetoothOn, O::OpenBluetoothSettings, O::UsbCable, O::GoBack};
                case 3: return {O::UsbCable, O::OpenBluetoothSettings, O::GoBack};
                default: return {O::OpenBluetoothSettings, O::UsbCable, O::GoBack};
            }
        case WelcomePage::Pairing: return {O::AddDevice, O::Skip, O::GoBack};
        case WelcomePage::Connected: return {O::Continue};
    }
    // Reached only by a value outside the enum. One entry keeps the upper bound n - 1 in
    // welcome_input from falling below 0.
    return {O::Continue};
}

std::string_view welcome_option_label(WelcomeOption option) {
    switch (option) {
        case WelcomeOption::ChooseXbox: return "Xbox controller";
        case WelcomeOption::ChoosePlaystation: return "PlayStation controller";
        case WelcomeOption::NoController: return "No controller";
        case WelcomeOption::DontAskAgain: return "Don't ask me again when URVO starts";
        case WelcomeOption::FindController: return "Yes, find my controller";
        case WelcomeOption::TurnBluetoothOn: return "Turn Bluetooth on";
        case WelcomeOption::OpenBluetoothSettings: return "Open Bluetooth settings";
        case WelcomeOption::UsbCable: return "I'm using a USB cable";
        case WelcomeOption::AddDevice: return "Open Bluetooth settings  (Add device)";
        case WelcomeOption::Skip: return "Skip for now";
        case WelcomeOption::Continue: return "Continue";
        case WelcomeOption::GoBack: return "Back";
    }
    return "";
}

void open_welcome(App& app, bool from_settings) {
    const MonoTime now = mono_now();
    // Replaces the state of an earlier run, so the origin and the clocks have to be set after it.
    app.welcome = WelcomeState{};
    app.welcome.from_settings = from_settings;
    app.welcome.opened_at = app.welcome.page_since = app.welcome.selection_since = now;
    app.screen = Screen::Welcome;
    start_page_transition(app);
    refresh_backdrop(app, std::nullopt);
    start_bluetooth_check(app);
    request_redraw(app);
}

void start_bluetooth_check(App& app) {
    if (app.welcome.check_running) return;
    start_single_worker(app.welcome.check_running, [poster = app.poster] { bluetooth_check(poster); });
}

void welcome_input(App& app, Action action) {
    WelcomeState& w = app.welcome;
    const std::vector<WelcomeOption> options = welcome_options(w.page, w.radio);
    const int32_t n = int32_t(options.size());
    int32_t step = 0;
    switch (action) {
        case Action::Up:
        case Action::Left: step = -1; break;
        case Action::Down:
        case Action::Right: step = 1; break;
        // Farther than any list is long, so the clamp below lands on an end: with 4 options, 1 +
        // 100 becomes 3.
        case Action::First: step = -100; break;
        case Action::Last: step = 100; break;
        case Action::Accept:
            if (w.selection < options.size()) activate_welcome_option(app, options[w.selection]);
            break;
        case Action::Back: welcome_back(app); break;
        default: break;
    }
    if (step != 0) {
        // The list does not wrap. Up on entry 0 stays at 0, and then there is no tick and the
        // selection clock runs on.
        const int32_t moved = std::clamp(int32_t(std::min<size_t>(w.selection, INT32_MAX)) + step, 0, n - 1);
        if (size_t(moved) != w.selection) {
            w.selection = size_t(moved);
            w.selection_since = mono_now();
            play_tick(uint64_t(moved));
        }
    }
    request_redraw(app);
}

// Tests the rectangles left by the last drawn frame. Their right and bottom edges are outside, so
// two that touch cannot both match. The option list is built afresh, as the radio state may have
// changed since that frame; an index past its end moves the selection but activates nothing.
void welcome_click(App& app, float x, float y) {
    WelcomeState& w = app.welcome;
    for (const WelcomeHit& hit : w.hits) {
        if (x < hit.x || x >= hit.x + hit.w || y < hit.y || y >= hit.y + hit.h) continue;
        w.selection = hit.index;
        w.selection_since = mono_now();
        const std::vector<WelcomeOption> options = welcome_options(w.page, w.radio);
        if (hit.index < options.size()) activate_welcome_option(app, options[hit.index]);
        return;
    }
}

void activate_welcome_option(App& app, WelcomeOption option) {
    WelcomeState& w = app.welcome;
    play_sound("select");
    switch (option) {
        case WelcomeOption::ChooseXbox:
        case WelcomeOption::ChoosePlaystation:
            w.family = option == WelcomeOption::ChooseXbox ? ControllerFamily::Xbox : ControllerFamily::PlayStation;
            enter_page(w, WelcomePage::RadioCheck);
            start_bluetooth_check(app);
            break;
        case WelcomeOption::DontAskAgain:
            // A toggle that stays on the page; the drawn tick shows the inverse of this setting.
            app.config.controller_welcome = !app.config.controller_welcome;
            save_config(app.config, SaveChange::Settings);
            break;
        case WelcomeOption::FindController:
        case WelcomeOption::UsbCable:
            enter_page(w, WelcomePage::Pairing);
            // Entering the pairing page starts no check at once; the timer's handler does so after
            // the delay.
            add_timer(app, kRecheck, TimerKind::BluetoothRecheck);
            break;
        case WelcomeOption::TurnBluetoothOn: start_switch_on(app); break;
        case WelcomeOption::OpenBluetoothSettings:
        case WelcomeOption::AddDevice: open_bluetooth_settings(app); break;
        case WelcomeOption::GoBack: welcome_back(app); break;
        case WelcomeOption::NoController:
        case WelcomeOption::Skip:
        case WelcomeOption::Continue: finish_flow(app); break;
    }
    request_redraw(app);
}

// Only the two middle pages step back. From the first page and from the confirmation, Back ends
// the flow just as Continue does.
void welcome_back(App& app) {
    WelcomeState& w = app.welcome;
    switch (w.page) {
        case WelcomePage::RadioCheck: enter_page(w, WelcomePage::Choose); break;
        case WelcomePage::Pairing:
            enter_page(w, WelcomePage::RadioCheck);
            start_bluetooth_check(app);
            break;
        case WelcomePage::Choose:
        case WelcomePage::Connected: finish_flow(app); break;
    }
    play_sound("back");
}

void take_bluetooth_update(App& app, BluetoothState state) {
    WelcomeState& w = app.welcome;
    // Must be cleared for the next check, since start_bluetooth_check returns at once while it is
    // set.
    w.check_running = false;
    const uint8_t old = std::exchange(w.radio, state.radio);
    w.paired = std::move(state.paired);
    if (old != w.radio) {
        const size_t n = welcome_options(w.page, w.radio).size();
        // The new list may be shorter: entry 3 of the four shown with the radio off becomes 2 when
        // the answer is that there is none.
        w.selection = std::min(w.selection, n == 0 ? 0 : n - 1);
        if (old == 2 && w.radio == 1) {
            w.message = "Bluetooth is on now.";
            play_sound("notify");
        }
    }
    // The delay counts from the answer, not from the start of the check, so a slow worker spreads
    // the checks out.
    if (app.screen == Screen::Welcome && checks_radio(w.page)) add_timer(app, kRecheck, TimerKind::BluetoothRecheck);
    request_redraw(app);
}

void welcome_bluetooth_recheck(App& app) {
    if (app.screen == Screen::Welcome && checks_radio(app.welcome.page)) start_bluetooth_check(app);
}

void welcome_controller_arrived(App& app, MonoTime now) {
    WelcomeState& w = app.welcome;
    // A second controller does not restart the confirmation, and back() below needs a list that is
    // not empty.
    if (w.page == WelcomePage::Connected || app.pads.connected.empty()) return;
    w.connected = app.pads.connected.back();
    w.page = WelcomePage::Connected;
    w.selection = 0;
    // Takes the caller's time, where enter_page would read the clock itself.
    w.page_since = now;
    w.selection_since = now;
    w.message.clear();
    play_sound("notify");
}
