#include "screens/browse.h"

#include "app/app.h"

void open_browse(App&) {}
void rebuild_browse(App&) {}
void update_browse_backdrop(App&) {}
bool browse_animating(const App&, MonoTime) { return false; }
void draw_browse(App&, Canvas&, float, float) {}
void browse_input(App&, Action) {}
void browse_click(App&, float, float) {}
void browse_wheel(App&, float) {}
void apply_browse_choice(App&, uint64_t, std::string_view, const std::string&) {}
void set_search_text(App&, const std::string&) {}
// Until the library browser is built, its chips open no dialog.
void open_browse_chip(App&, uint64_t) {}
