#include "screens/home.h"

#include "core/app.h"

// The shelf until the home screen is built: one tile per library game and the "+" tile.
void rebuild_home_tiles(App& app, const std::optional<std::string>& focus_game) {
    app.home.tiles.clear();
    for (const GameEntry& g : app.config.games) app.home.tiles.push_back(HomeTile{g.id, false, false});
    app.home.tiles.push_back(HomeTile{"", true, false});
    if (focus_game)
        for (size_t i = 0; i < app.home.tiles.size(); ++i)
            if (app.home.tiles[i].game_id == *focus_game) app.home.selected = i;
    if (app.home.selected >= app.home.tiles.size()) app.home.selected = app.home.tiles.size() - 1;
}

// Until the tiles carry missing marks, the map is all there is to replace.
void set_missing_games(App& app, MissingMap missing) { app.missing = std::move(missing); }

void scroll_home_row(App&, bool) {}
bool home_animating(const App&, MonoTime) { return false; }
void draw_home(App&, Canvas&, float, float, MonoTime) {}
void home_input(App&, Action) {}
void home_click(App&, float, float, MouseButton) {}
void open_profile_menu(App&) {}
void free_tile_images(App&) {}

void add_pc_games(App&) {}
void add_games_folder(App&) {}
