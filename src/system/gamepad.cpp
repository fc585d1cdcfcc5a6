/*
 * Turns the pads of two layers, XInput and the generic one, into launcher actions. For the menus,
 * read_controllers lets held_controls merge all pads into one set of held actions, then
 * repeat_inputs picks those that fire now. During a game, check_return_buttons polls XInput alone
 * for the buttons that bring the launcher back. Both paths share app.pads: held_at_return and
 * return_fired carry a return's buttons over to the menu reads, which ignore them until they are
 * let go. init_controllers has to run first, as it sets the layers, the button map and the time
 * base.
 */
#include "system/gamepad.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

#include "app/app.h"
#include "app/front.h"
#include "core/log.h"
#include "app/toast.h"
#include "core/unicode.h"
#include "system/sounds.h"

namespace {

using std::chrono::milliseconds;

// Between full rescans only the slots that answered before are asked, so a newly connected XInput
// pad can take about this long to be noticed.
constexpr auto kRescanInterval = milliseconds(1500);
// With frequent polls, a direction held from 0 ms fires at about 0, 400, 510 and 620 ms.
constexpr auto kFirstRepeat = milliseconds(400);
constexpr auto kNextRepeat = milliseconds(110);
// This is 365 days, used as a deadline that a held button does not reach in practice.
constexpr auto kFarAhead = std::chrono::seconds(31'536'000);

// XInput's own thresholds: a stick counts past 15000 either way, a trigger past 150 of 255.
constexpr int kStickThreshold = 15000;
constexpr int kTriggerThreshold = 150;
// The generic layer reports sticks from -1 to 1.
constexpr float kGenericStickThreshold = 0.5f;

constexpr auto kReturnInterval = milliseconds(100);
constexpr auto kReturnHold = milliseconds(700);

// Stick and D-pad feed the same set, so using both gives one action, while a diagonal gives two.
// The comparisons are strict: a stick at exactly 15000 is still at rest. The family keeps its
// default, Xbox.
PadState xinput_pad_state(const XInputGamepad& g) {
    PadState pad;
    if (g.thumb_ly > kStickThreshold || (g.buttons & kXInputDpadUp)) pad.directions.insert(Action::Up);
    if (g.thumb_ly < -kStickThreshold || (g.buttons & kXInputDpadDown)) pad.directions.insert(Action::Down);
    if (g.thumb_lx < -kStickThreshold || (g.buttons & kXInputDpadLeft)) pad.directions.insert(Action::Left);
    if (g.thumb_lx > kStickThreshold || (g.buttons & kXInputDpadRight)) pad.directions.insert(Action::Right);
    static constexpr std::pair<uint16_t, PadButton> kBits[] = {
        {kXInputStart, PadButton::Start},       {kXInputBack, PadButton::Select},
        {kXInputLeftThumb, PadButton::Ls},      {kXInputRightThumb, PadButton::Rs},
        {kXInputLeftShoulder, PadButton::Lb},   {kXInputRightShoulder, PadButton::Rb},
        {kXInputA, PadButton::A},               {kXInputB, PadButton::B},
        {kXInputX, PadButton::X},               {kXInputY, PadButton::Y},
    };
    for (auto [bit, button] : kBits)
        if (g.buttons & bit) pad.buttons.insert(button);
    if (g.left_trigger > kTriggerThreshold) pad.buttons.insert(PadButton::Lt);
    if (g.right_trigger > kTriggerThreshold) pad.buttons.insert(PadButton::Rt);
    pad.guide = (g.buttons & kXInputGuide) != 0;
    return pad;
}

// Moving and paging may repeat while held; any other action fires once per press.
bool repeats(Action a) {
    switch (a) {
        case Action::Up:
        case Action::Down:
        case Action::Left:
        case Action::Right:
        case Action::PageLeft:
        case Action::PageRight: return true;
        default: return false;
    }
}

// How a generic pad is listed_as_xinput: its name, or its family's when it has none worth showing.
std::string display_name(const PadState& pad) {
    if (trim_white_space(pad.name).empty()) return fmt::format("{} controller", controller_family_label(pad.family));
    return pad.name;
}

// This filters only the connected list and the summary. held_controls still takes input from such
// a pad, and as actions are merged into a set, the same press seen through both layers counts
// once.
bool listed_as_xinput(const PadState& generic_pad, size_t xinput_count) {
    // An Xbox pad that XInput already reads would otherwise be counted twice.
    return !(generic_pad.family == ControllerFamily::Xbox && xinput_count > 0);
}

std::vector<ConnectedController> connected_list(size_t xinput_count, const std::vector<PadState>& generic) {
    std::vector<ConnectedController> out(xinput_count, ConnectedController{"Xbox controller", ControllerFamily::Xbox});
    for (const auto& pad : generic)
        if (listed_as_xinput(pad, xinput_count)) out.push_back({display_name(pad), pad.family});
    return out;
}

// Two XInput pads and a generic one named "DualSense" give "2 Xbox controllers + DualSense". No
// pads give an empty string, which announce takes as nothing connected.
std::string controller_summary(size_t xinput_count, const std::vector<PadState>& generic) {
    std::vector<std::string> parts;
    if (xinput_count == 1) parts.push_back("Xbox controller");
    if (xinput_count > 1) parts.push_back(fmt::format("{} Xbox controllers", xinput_count));
    for (const auto& pad : generic)
        if (listed_as_xinput(pad, xinput_count)) parts.push_back(display_name(pad));
    return fmt::format("{}", fmt::join(parts, " + "));
}

// With nobody pressing anything, the prompts follow a pad that is still there.
void keep_family_connected(ControllerInput& in, const std::vector<PadState>& generic) {
    std::vector<ControllerFamily> families;
    if (!in.xinput_slots.empty()) families.push_back(ControllerFamily::Xbox);
    for (const auto& pad : generic) families.push_back(pad.family);
    // With no pad left, the family used last stays as it is.
    if (families.empty()) return;
    if (std::find(families.begin(), families.end(), in.family) == families.end()) in.family = families.front();
}

// Expects app.pads.summary to hold the new text already, with the old one passed as before. Only a
// change between no pads and some pads gives a notice; a second pad joining just causes a redraw.
void announce(App& app, const std::string& before, MonoTime now) {
    const std::string& after = app.pads.summary;
    if (before.empty() && !after.empty()) {
        if (app.screen == Screen::Welcome)
            welcome_controller_arrived(app, now);
        else if (app.screen != Screen::Splash) {
            show_toast(app, "Controller connected: " + after, 2000, "notify");
        }
    }
    if (after.empty() && !before.empty()) show_toast(app, "Controller disconnected", 2500);
    request_redraw(app);
}

}  // namespace

std::string_view controller_family_label(ControllerFamily family) {
    switch (family) {
        case ControllerFamily::Xbox: return "Xbox";
        case ControllerFamily::PlayStation: return "PlayStation";
        case ControllerFamily::Nintendo: return "Nintendo";
    }
    return "Xbox";
}

ControllerFamily controller_family(std::optional<uint16_t> vendor_id, std::string_view name) {
    // A known vendor id outranks the name. An id other than these three is treated like a missing
    // one and the name decides.
    if (vendor_id) {
        if (*vendor_id == 0x045E) return ControllerFamily::Xbox;
        if (*vendor_id == 0x054C) return ControllerFamily::PlayStation;
        if (*vendor_id == 0x057E) return ControllerFamily::Nintendo;
    }
    const std::string lower = unicode_lower(name);
    auto has = [&](std::string_view word) { return lower.find(word) != std::string::npos; };
    // "wireless controller" has to be the whole name, because "Xbox Wireless Controller" contains
    // it too and would otherwise be taken for a PlayStation pad.
    if (has("dualsense") || has("dualshock") || has("playstation") || has("ps4") || has("ps5") ||
        lower == "wireless controller")
        return ControllerFamily::PlayStation;
    if (has("switch") || has("joy-con") || has("nintendo")) return ControllerFamily::Nintendo;
    return ControllerFamily::Xbox;
}

PadState generic_pad_state(const GenericPad& g) {
    PadState pad;
    pad.name = g.name;
    pad.family = controller_family(g.vendor_id, g.name);
    if (g.left_y > kGenericStickThreshold || g.is_pressed(GenericControl::DpadUp)) pad.directions.insert(Action::Up);
    if (g.left_y < -kGenericStickThreshold || g.is_pressed(GenericControl::DpadDown))
        pad.directions.insert(Action::Down);
    if (g.left_x < -kGenericStickThreshold || g.is_pressed(GenericControl::DpadLeft))
        pad.directions.insert(Action::Left);
    if (g.left_x > kGenericStickThreshold || g.is_pressed(GenericControl::DpadRight))
        pad.directions.insert(Action::Right);
    static constexpr std::pair<GenericControl, PadButton> kButtons[] = {
        {GenericControl::South, PadButton::A},           {GenericControl::East, PadButton::B},
        {GenericControl::West, PadButton::X},            {GenericControl::North, PadButton::Y},
        {GenericControl::LeftBumper, PadButton::Lb},     {GenericControl::RightBumper, PadButton::Rb},
        {GenericControl::LeftTrigger, PadButton::Lt},    {GenericControl::RightTrigger, PadButton::Rt},
        {GenericControl::Start, PadButton::Start},       {GenericControl::Select, PadButton::Select},
        {GenericControl::LeftStick, PadButton::Ls},      {GenericControl::RightStick, PadButton::Rs},
    };
    for (auto [control, button] : kButtons)
        if (g.is_pressed(control)) pad.buttons.insert(button);
    pad.guide = g.is_pressed(GenericControl::Mode);
    return pad;
}

std::vector<PadState> poll_xinput(ControllerInput& in, bool full_rescan) {
    if (!in.xinput) return {};
    // The slots are copied first because the loop inserts into and erases from xinput_slots;
    // walking the set itself would invalidate the iterator on an erase.
    std::vector<uint32_t> slots;
    if (full_rescan)
        slots = {0, 1, 2, 3};
    else
        slots.assign(in.xinput_slots.begin(), in.xinput_slots.end());
    std::vector<PadState> out;
    for (uint32_t slot : slots) {
        std::optional<XInputGamepad> state = in.xinput->get_state(slot);
        if (!state) {
            // A slot dropped here is not asked again until the next full rescan.
            in.xinput_slots.erase(slot);
            continue;
        }
        in.xinput_slots.insert(slot);
        out.push_back(xinput_pad_state(*state));
    }
    return out;
}

std::set<Action> pad_actions(const PadState& pad, const ButtonMap& map) {
    std::set<Action> out(pad.directions.begin(), pad.directions.end());
    // Buttons mapped to None are left out, and two buttons mapped to one action give it once.
    // Directions and Guide do not go through the map, so no mapping can disable them.
    for (PadButton b : pad.buttons)
        if (map[b] != Action::None) out.insert(map[b]);
    if (pad.guide) out.insert(Action::QuickMenu);
    return out;
}

std::vector<Action> repeat_inputs(ControllerInput& in, const std::set<Action>& held, MonoTime now) {
    // Released actions are forgotten first, so that pressing one again counts as a new press and
    // fires at once.
    std::erase_if(in.key_repeat, [&](const auto& entry) { return !held.contains(entry.first); });
    std::vector<Action> out;
    for (Action a : held) {
        auto it = in.key_repeat.find(a);
        if (it == in.key_repeat.end()) {
            out.push_back(a);
            in.key_repeat[a] = repeats(a) ? now + kFirstRepeat : in.far;
        } else if (now >= it->second) {
            out.push_back(a);
            // Counted from now and not from the missed deadline, so a late poll gives one repeat
            // instead of a burst: due at 400 ms but polled at 450, the next is due at 560.
            it->second = now + kNextRepeat;
        }
    }
    return out;
}

void init_controllers(App& app) { init_controllers(app, open_controller_layers()); }

void init_controllers(App& app, ControllerLayers layers) {
    ControllerInput& in = app.pads;
    const MonoTime created = mono_now();
    in.far = created + kFarAhead;
    // Already due, so the first read asks all four slots; with xinput_slots empty, a partial read
    // would find no pad.
    in.rescan_deadline = created;
    // This is a copy: a later change to the configured map has no effect on input until live_map
    // is set as well.
    in.live_map = app.config.button_map;
    in.xinput = std::move(layers.xinput);
    in.xinput_slots.clear();
    in.generic = std::move(layers.generic);
    if (!in.generic)
        log_info(fmt::format("Generic controller support not available ({}) - only Xbox/XInput pads will be detected",
                             layers.generic_error));
}

namespace {

// Reads every controller once (connect notices too): the actions held now that count, with the
// time of the read.
std::set<Action> held_controls(App& app, MonoTime now, MonoTime& now2) {
    ControllerInput& in = app.pads;
    // The clock is read again here and handed back, so rescans and key repeat are timed from the
    // read itself; now is only passed on to announce.
    now2 = mono_now();
    const bool full_rescan = now2 >= in.rescan_deadline;
    if (full_rescan) in.rescan_deadline = now2 + kRescanInterval;

    std::set<Action> held;
    bool had_input = false;
    for (const PadState& pad : poll_xinput(in, full_rescan)) {
        if (!pad.any_input()) continue;
        in.family = ControllerFamily::Xbox;
        had_input = true;
        held.merge(pad_actions(pad, in.live_map));
    }

    std::vector<PadState> generic;
    if (in.generic) {
        in.generic->drain_events();
        for (const GenericPad& g : in.generic->pads()) generic.push_back(generic_pad_state(g));
    }
    for (const PadState& pad : generic) {
        if (!pad.any_input()) continue;
        // Generic pads come after the XInput ones, so when several pads are pressed in one read,
        // the last one here decides the family.
        in.family = pad.family;
        had_input = true;
        held.merge(pad_actions(pad, in.live_map));
    }
    if (!had_input) keep_family_connected(in, generic);
    // What was held when a return from a game fired belongs to that return, not to the menu it
    // opened, and what was held through a file dialog to the dialog; it counts again once let go.
    std::erase_if(in.held_at_return, [&](Action a) { return !held.contains(a); });
    // Has to follow the erase above. If held were stripped first, the erase would find none of
    // these actions held and empty the set, and they would fire at the next read.
    for (Action a : in.held_at_return) held.erase(a);
    if (in.held_at_return.empty()) in.return_fired = false;

    // Counted after poll_xinput, which has just added and removed slots.
    const size_t xinput_count = in.xinput_slots.size();
    in.connected = connected_list(xinput_count, generic);
    std::string summary = controller_summary(xinput_count, generic);
    // summary_seen starts unset and so differs from any text: the first read reaches announce even
    // without pads, where two empty summaries cause only a redraw.
    if (summary != in.summary_seen) {
        in.summary_seen = summary;
        std::string before = std::exchange(in.summary, std::move(summary));
        announce(app, before, now);
    }
    return held;
}

}  // namespace

std::vector<Action> read_controllers(App& app, MonoTime now) {
    ControllerInput& in = app.pads;
    MonoTime now2;
    const std::set<Action> held = held_controls(app, now, now2);
    const std::vector<Action> fired = repeat_inputs(in, held, now2);
    // The redraw is requested only when input passes to the controller, not for each action that
    // fires.
    if (!fired.empty() && !in.used) {
        in.used = true;
        request_redraw(app);
    }
    if (in.observer)
        for (Action a : fired) in.observer(a);
    return fired;
}

void ignore_held_controls(App& app) {
    ControllerInput& in = app.pads;
    MonoTime now2;
    // The result already lacks the actions being ignored, so merging adds the newly held ones and
    // keeps the earlier ones. Connect notices can be shown from this read too.
    in.held_at_return.merge(held_controls(app, mono_now(), now2));
    in.key_repeat.clear();
}

namespace {

void return_to_launcher(App& app, const std::vector<PadState>& pads) {
    ControllerInput& in = app.pads;
    log_info("Back to URVO from the game (controller)");
    leave_game_mode(app);
    bring_launcher_back(app);
    in.key_repeat.clear();
    in.return_hold_start.reset();
    in.return_fired = true;
    // Without this, the buttons that caused the return would act in the menu opened below; Guide,
    // for one, always yields QuickMenu.
    for (const PadState& pad : pads) in.held_at_return.merge(pad_actions(pad, in.live_map));
    open_quick_menu(app);
    request_redraw(app);
}

}  // namespace

void check_return_buttons(App& app, MonoTime now, MonoTime& next) {
    ControllerInput& in = app.pads;
    if (now >= app.poll.return_deadline) {
        app.poll.return_deadline = now + kReturnInterval;
        const MonoTime now3 = mono_now();
        // A full scan each time, so a pad connected during the game can bring the launcher back
        // without waiting for the rescan interval.
        const std::vector<PadState> pads = poll_xinput(in, true);
        bool guide = false, combo = false;
        for (const PadState& pad : pads) {
            guide = guide || pad.guide;
            // Both buttons must be down on the same pad; Start on one and Select on another do not
            // count.
            combo = combo || (pad.buttons.contains(PadButton::Start) && pad.buttons.contains(PadButton::Select));
        }
        if (!guide && !combo) {
            in.return_hold_start.reset();
            in.return_fired = false;
        } else if (!in.return_fired) {
            // One return per press: a hold that has fired waits for the buttons to be let go.
            if (!in.return_hold_start) in.return_hold_start = now3;
            // Guide returns at the first check that sees it. Start with Select must last 700 ms
            // from the first check that saw them, so a short press of both stays with the game.
            if (guide || now3 - *in.return_hold_start >= kReturnHold) return_to_launcher(app, pads);
        }
    }
    // Done even when no check was due, so that the caller's next wake-up is no later than the next
    // check.
    next = std::min(next, app.poll.return_deadline);
}
