#pragma once
// Keys, pointer and wheel become actions and clicks for the open dialog, the quick menu or the
// page on show.
#include "core/action.h"
#include "platform/window.h"

struct App;

void handle_key(App& app, const KeyEvent& key);
void handle_pointer_moved(App& app, double x, double y);
void handle_mouse_button(App& app, MouseButton button, bool pressed);
void handle_wheel(App& app, float lines);
void dispatch_action(App& app, Action action);
// Window pixels per logical unit: ui_scale times the window's scale factor, at least 0.25.
float ui_scale(const App& app);
