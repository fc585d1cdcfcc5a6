#pragma once
// The home screen: tabs, the shelf of game tiles, the game and add-games menus.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/action.h"
#include "library/missing.h"
#include "platform/clock.h"
#include "platform/window.h"

struct App;
class Canvas;

// One tile of the home shelf, built from a library game (or the "+" tile).
struct HomeTile {
    std::string game_id;  // empty for the "+" tile
    bool add_tile = false;
    bool art_requested = false;
};

struct HomeState {
    std::vector<HomeTile> tiles;
    std::string tab = "all";  // the tab the row shows
    size_t selected = 0;
    // The focused tile's last drawn rectangle, in logical units.
    float focus_x = 0, focus_y = 0, focus_w = 0, focus_h = 0;
    bool focus_known = false;
    std::optional<MonoTime> scroll_start;
    float scroll_duration = 0;
    MonoTime animate_until{};
    std::optional<MonoTime> entrance_start;
    std::optional<MonoTime> bump_start;
    uint32_t rng = 6837;
};

void rebuild_home_tiles(App& app, const std::optional<std::string>& focus_game);
// Replaces the App's missing-game map and refreshes the tiles' missing marks.
void set_missing_games(App& app, MissingMap missing);
void scroll_home_row(App& app, bool animate);
// True while anything on the home page moves.
bool home_animating(const App& app, MonoTime now);
void draw_home(App& app, Canvas& canvas, float w, float h, MonoTime t0);
void home_input(App& app, Action action);
// A click at (x, y) in logical units with the button that made it.
void home_click(App& app, float x, float y, MouseButton button);
void open_profile_menu(App& app);
void free_tile_images(App& app);
// The add-games menu's file and folder entries.
void add_pc_games(App& app);
void add_games_folder(App& app);
