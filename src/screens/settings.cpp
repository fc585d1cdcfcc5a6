#include "screens/settings.h"

#include "app/app.h"

void open_settings(App&, size_t) {}
void draw_settings(App&, Canvas&, float, float) {}
void settings_input(App&, Action) {}
void settings_click(App&, float, float) {}
// Until the settings screen lands, only the live button map follows the configuration.
void apply_setting(App& app, std::string_view key) {
    if (key == "button_map") app.pads.live_map = app.config.button_map;
}
void save_app_list(App&, std::string_view, const std::string&) {}
void save_games_folders(App&, const std::string&) {}
