#pragma once
// The controller welcome flow shown on a first start without a controller.
#include <cstddef>
#include <optional>
#include <string>

#include "core/action.h"
#include "platform/clock.h"
#include "system/gamepad.h"

struct App;
class Canvas;

struct WelcomeState {
    int page = 0;
    size_t selection = 0;
    std::string message;
    bool from_settings = false;
    // The controller whose arrival opened the connected page.
    std::optional<ConnectedController> connected;
    MonoTime page_since{};
    MonoTime selection_since{};
};

void open_welcome(App& app, bool from_settings);
// How many options the welcome page shows for a radio state.
size_t welcome_options(const App& app, int page, uint8_t radio);
void welcome_input(App& app, Action action);
void welcome_click(App& app, float x, float y);
void draw_welcome(App& app, Canvas& canvas, float w, float h);
