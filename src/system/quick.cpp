#include "system/quick.h"

#include "core/app.h"

void open_quick_menu(App&) {}
void close_quick_menu(App& app) { app.quick.open = false; }
void quick_menu_input(App&, Action) {}
void quick_menu_click(App&, float, float) {}
void draw_quick_menu(App&, Canvas&, float, float) {}
