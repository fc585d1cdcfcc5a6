#pragma once
// Controllers: reading the pads, the button map, key repeat and connect notices.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/action.h"
#include "core/config.h"
#include "platform/clock.h"
#include "platform/gamepad.h"

struct App;

enum class ControllerFamily : uint8_t { Xbox = 0, PlayStation = 1, Nintendo = 2 };

// "Xbox", "PlayStation", "Nintendo".
std::string_view controller_family_label(ControllerFamily family);

struct ConnectedController {
    std::string name;
    ControllerFamily family = ControllerFamily::Xbox;
    bool operator==(const ConnectedController&) const = default;
};

// One pad at one read.
struct PadState {
    std::set<PadButton> buttons;
    std::set<Action> directions;  // up, down, left, right only; never remapped
    bool guide = false;
    // Pads of the generic layer also carry these; XInput pads are always Xbox pads.
    ControllerFamily family = ControllerFamily::Xbox;
    std::string name;

    bool any_input() const { return guide || !buttons.empty() || !directions.empty(); }
};

struct ControllerInput {
    std::vector<ConnectedController> connected;
    ControllerFamily family = ControllerFamily::Xbox;  // the one used last
    ButtonMap live_map;
    bool used = false;  // the last input came from a controller
    // When each held action fires again.
    std::map<Action, MonoTime> key_repeat;
    // Far enough ahead that an action that does not repeat never fires again while held.
    MonoTime far{};
    std::optional<MonoTime> return_hold_start;  // return-to-launcher buttons held since
    bool return_fired = false;                  // the return fired and its buttons are still held
    // Actions held when the return fired or a file dialog closed: the controller read ignores each
    // until it is let go.
    std::set<Action> held_at_return;

    std::unique_ptr<XInputSource> xinput;        // none: XInput pads are not read
    std::set<uint32_t> xinput_slots;             // the slots that answered at the last read
    MonoTime rescan_deadline{};                  // next read of all four XInput slots
    std::unique_ptr<GenericControllers> generic;  // none: the generic layer did not start

    // The summary of the connected controllers at the last change (none before the first read),
    // and the copy the screens show.
    std::optional<std::string> summary_seen;
    std::string summary;

    // Sees every action the controllers send, before it is dispatched (tests watch here).
    std::function<void(Action)> observer;
};

// Sets up the controller layers at start-up (a missing layer is logged and skipped).
void init_controllers(App& app);
// The same with layers made elsewhere (tests give fake ones).
void init_controllers(App& app, ControllerLayers layers);
// Reads every controller once: connect notices, button presses as actions, key repeat. Returns
// the actions the controllers sent, in order, for the poll to dispatch.
std::vector<Action> read_controllers(App& app, MonoTime now);
// After a while in which the launcher's input was not its own (a file dialog over it): what the
// controllers hold now counts only once let go.
void ignore_held_controls(App& app);
// While a game runs and the launcher is in the background: the buttons that bring it back.
void check_return_buttons(App& app, MonoTime now, MonoTime& next);

// The pads in the XInput slots: all four on a full rescan, else those that answered last time.
std::vector<PadState> poll_xinput(ControllerInput& input, bool full_rescan);
// The actions a pad asks for: its directions, its buttons through the map, quick_menu for Guide.
std::set<Action> pad_actions(const PadState& pad, const ButtonMap& map);
// The family of a pad from its USB vendor id, else from its name.
ControllerFamily controller_family(std::optional<uint16_t> vendor_id, std::string_view name);
// The held actions that fire now, in ascending order; new presses fire at once, held directions
// and page keys repeat.
std::vector<Action> repeat_inputs(ControllerInput& input, const std::set<Action>& held, MonoTime now);
// A generic pad's state as the read uses it.
PadState generic_pad_state(const GenericPad& pad);
