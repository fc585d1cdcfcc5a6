#pragma once
// The game details screen.
#include <string>

#include "core/action.h"
#include "platform/clock.h"

struct App;
class Canvas;

struct DetailsState {
    std::string game_id;
    MonoTime opened{};
    int focus = 0;
    uint8_t return_to = 3;  // the screen to go back to (home)
};

void draw_details(App& app, Canvas& canvas, float w, float h);
void details_input(App& app, Action action);
void details_click(App& app, float x, float y);
