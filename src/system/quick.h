#pragma once
// The quick menu: volume, display and power over any page.
#include <cstddef>
#include <optional>

#include "core/action.h"
#include "platform/clock.h"

struct App;
class Canvas;

struct QuickMenu {
    bool open = false;
    size_t selection = 0;
    MonoTime opened{};
};

void open_quick_menu(App& app);
void close_quick_menu(App& app);
void quick_menu_input(App& app, Action action);
void quick_menu_click(App& app, float x, float y);
void draw_quick_menu(App& app, Canvas& canvas, float w, float h);
