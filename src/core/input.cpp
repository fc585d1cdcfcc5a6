#include "core/input.h"

#include <algorithm>

#include "core/app.h"
#include "core/toast.h"

float ui_scale(const App& app) {
    double factor = app.window ? app.window->scale_factor() : 1.0;
    return std::max(0.25f, float(app.config.ui_scale) * float(factor));
}

void handle_key(App& app, const KeyEvent& key) {
    if (!key.pressed) return;
    if (app.screen == Screen::Splash) dispatch_action(app, Action::Accept);
}

void handle_pointer_moved(App& app, double x, double y) {
    float s = ui_scale(app);
    app.pointer_x = float(x) / s;
    app.pointer_y = float(y) / s;
}

void handle_mouse_button(App& app, MouseButton, bool pressed) {
    if (pressed && app.screen == Screen::Splash && !app.launch.launching) leave_boot(app);
}

void handle_wheel(App&, float) {}

void dispatch_action(App& app, Action action) {
    if (app.launch.launching) return;
    if (app.screen == Screen::Splash) leave_boot(app);
    (void)action;
    request_redraw(app);
}
