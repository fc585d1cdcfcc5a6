#include "screens/details.h"

#include "core/app.h"

void draw_details(App&, Canvas&, float, float) {}
void details_input(App&, Action) {}
void details_click(App&, float, float) {}

void run_game_menu_choice(App&, std::string_view) {}
void rename_game(App&, const std::string&, const std::string&) {}
void set_genres(App&, const std::string&, const std::string&) {}
void set_launch_options(App&, const std::string&, const std::string&) {}
std::optional<std::string> store_install_link(const GameEntry&) { return std::nullopt; }
