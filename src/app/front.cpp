/*
 * Settles the window's mode before raising it; --console overrides a windowed setting.
 */
#include "app/front.h"

#include "app/app.h"

void bring_launcher_back(App& app) {
    if (!app.window) return;
    app.window->set_fullscreen(app.config.fullscreen || app.console_flag);
    app.window->bring_to_front();
}
