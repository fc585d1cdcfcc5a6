// Adding PS3 and Xbox 360 games from Home's add-games menu.
#include "launch/consoles.h"

// Adding console games is not there yet: the menu's entries do nothing.
void add_console_game(App&, std::string_view, bool) {}
bool make_disc_cover(std::span<const uint8_t>, std::string_view) { return false; }
