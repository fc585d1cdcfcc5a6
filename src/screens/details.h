#pragma once
// The game details screen.
#include <optional>
#include <string>
#include <string_view>

#include "core/action.h"
#include "platform/clock.h"

struct App;
struct GameEntry;
class Canvas;

struct DetailsState {
    std::string game_id;
    MonoTime opened{};
    int focus = 0;
    uint8_t return_to = 3;  // the screen to go back to (home)
};

// Shows the details page of a game.
void open_details(App& app, const std::string& game_id);
void draw_details(App& app, Canvas& canvas, float w, float h);
void details_input(App& app, Action action);
void details_click(App& app, float x, float y);
// The game menu's choices and the answers of its text dialogs.
void run_game_menu_choice(App& app, std::string_view id);
// Adds the game to the favourites or takes it out.
void toggle_favourite(App& app, const std::string& game_id);
void set_genres(App& app, const std::string& game_id, const std::string& text);
void set_launch_options(App& app, const std::string& game_id, const std::string& text);
// The store's install link of a game, when it has one.
std::optional<std::string> store_install_link(const GameEntry& game);
