#include "system/gamepad.h"

#include "core/app.h"

void init_controllers(App& app) { app.pads.live_map = app.config.button_map; }
void read_controllers(App&, MonoTime) {}
void check_return_buttons(App&, MonoTime, MonoTime&) {}
