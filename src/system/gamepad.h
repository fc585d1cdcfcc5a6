#pragma once
// Controllers: reading the pads, the button map, key repeat and connect notices.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/config.h"
#include "platform/clock.h"

struct App;

enum class ControllerFamily : uint8_t { Xbox, PlayStation, Nintendo, Generic };

struct ConnectedController {
    std::string name;
    ControllerFamily family = ControllerFamily::Xbox;
};

struct ControllerInput {
    std::vector<ConnectedController> connected;
    ControllerFamily family = ControllerFamily::Xbox;  // the one used last
    ButtonMap live_map;
    bool used = false;  // the last input came from a controller
    // When each held button fires again.
    std::map<int, MonoTime> key_repeat;
    std::optional<MonoTime> return_hold_start;  // return-to-launcher buttons held since
};

// Sets up the controller layers at start-up (a missing layer is logged and skipped).
void init_controllers(App& app);
// Reads every controller once: connect notices, button presses as actions, key repeat.
void read_controllers(App& app, MonoTime now);
// While a game runs and the launcher is in the background: the buttons that bring it back.
void check_return_buttons(App& app, MonoTime now, MonoTime& next);
