#pragma once
// The settings screen.
#include <cstddef>

#include "core/action.h"
#include "platform/clock.h"

struct App;
class Canvas;

struct SettingsState {
    size_t page = 0;
    size_t item = 0;
    bool in_items = false;
    MonoTime changed{};  // last page or selection move, for the page's short animation
    bool autostart_exists = false;
};

void open_settings(App& app, size_t page);
void draw_settings(App& app, Canvas& canvas, float w, float h);
void settings_input(App& app, Action action);
void settings_click(App& app, float x, float y);
