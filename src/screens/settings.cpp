#include "screens/settings.h"

#include "core/app.h"

void open_settings(App&, size_t) {}
void draw_settings(App&, Canvas&, float, float) {}
void settings_input(App&, Action) {}
void settings_click(App&, float, float) {}
