#include "system/welcome.h"

#include "app/app.h"

// Without the welcome pages the flow goes straight on to sign-in.
void open_welcome(App& app, bool) { sign_in_at_start(app); }
size_t welcome_options(const App&, int, uint8_t) { return 0; }
void welcome_input(App&, Action) {}
void welcome_click(App&, float, float) {}
void draw_welcome(App&, Canvas&, float, float) {}
