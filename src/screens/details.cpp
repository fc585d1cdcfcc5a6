#include "screens/details.h"

#include "app/app.h"

// Until the details page is built, asking for it does nothing.
void open_details(App&, const std::string&) {}
void draw_details(App&, Canvas&, float, float) {}
void details_input(App&, Action) {}
void details_click(App&, float, float) {}

void run_game_menu_choice(App&, std::string_view) {}
// Until the game menu's actions are built, the favourite mark stays as it is.
void toggle_favourite(App&, const std::string&) {}
void set_genres(App&, const std::string&, const std::string&) {}
void set_launch_options(App&, const std::string&, const std::string&) {}
std::optional<std::string> store_install_link(const GameEntry&) { return std::nullopt; }
