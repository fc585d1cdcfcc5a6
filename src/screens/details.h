#pragma once
// The game details page (cover, facts, genres, description and four buttons) and the game menu's
// actions, which work on whichever game has the focus on the current screen.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/screen.h"
#include "core/action.h"
#include "platform/clock.h"
#include "screens/hit_rect.h"
#include "ui/widgets.h"

struct App;
struct FontSet;
struct GameEntry;
class Canvas;

// The cover made for the details page, and the game it was made for.
struct DetailsCover {
    std::string game_id;
    TileArt art;
};

struct DetailsState {
    std::string game_id;  // empty before the page was first opened
    // The four buttons as the last frame drew them: index = button index.
    std::vector<PageHit> button_rects;
    std::optional<DetailsCover> details_cover;
    MonoTime opened_at{};  // drives the entrance
    uint8_t focused_button = 0;  // 0 Play (or install), 1 favourite, 2 game settings, 3 remove
    Screen from_screen = Screen::Home;
};

// ---- The page ----

void open_details(App& app, const std::string& game_id);
void details_input(App& app, Action action);
// Back to the screen the page was opened from (the library browser, else Home), with its sound.
void leave_details(App& app);
// A left click at (x, y) in layout units.
void details_click(App& app, float x, float y);
void run_details_button(App& app, uint8_t index);
// The game with the focus on the current screen: the browser's focused result, the details page's
// game, or the focused home tile's game.
std::optional<std::string> focused_game_id(const App& app);
// A missing game whose store can install it: its button offers the install instead of a start.
bool store_install_ready(const App& app, std::string_view game_id);
// The state line beside the badge: ready to play, or why the game is missing in the words that
// match what the first button offers.
std::string details_state_text(const App& app, const GameEntry& game);
void draw_details(App& app, Canvas& canvas, float W, float H);

// The four play facts as the page shows them: total play time, last played, platform, added.
std::array<std::string, 4> details_facts(const GameEntry& game);
// The texts of the page laid out for a column of width col_w between the top of the text block
// (the cover's top, cy) and the cover's bottom: what is drawn of the title, the genre chips and the
// description, and the buttons' labels and widths.
struct DetailsText {
    std::vector<std::string> title_lines;        // at most 2
    float title_line_height = 0;
    std::vector<std::string> genres;             // the chips that fit, at most 6
    std::vector<float> genre_widths;
    std::vector<std::string> description_lines;  // at most 7; the last ends in "..." when cut
    float description_line_height = 0;
    float description_top = 0, buttons_top = 0;
    std::array<std::string, 4> button_labels;
    std::array<float, 4> button_widths{};
};
DetailsText details_text(FontSet& fonts, const App& app, const GameEntry& game, float col_w, float cy, float cover_h);
// The description the page shows: the game's own, else where it was found, else its path.
std::string details_description(const GameEntry& game);

// ---- The game menu's actions ----

// A button chosen in the game menu or the game settings menu.
void run_game_menu_choice(App& app, std::string_view id);
// The store link that installs the game: Steam by a numeric app id, Epic by a plain app name.
std::optional<std::string> store_install_link(const GameEntry& game);
// Offers to open the store to install the game; without an install link explains why not.
void offer_store_install(App& app, const std::string& game_id);
void toggle_favourite(App& app, const std::string& game_id);
void set_genres(App& app, const std::string& game_id, const std::string& text);
void set_launch_options(App& app, const std::string& game_id, const std::string& text);
// Everything that shows the game's artwork looks it up again.
void artwork_changed(App& app, const GameEntry& game);
// Opens the file browser at the game: its file selected, its folder, or the folder it was in.
void show_file_location(const std::vector<GameEntry>& games, std::string_view game_id);
// "Change game file...": asks for the game's new program and moves the missing games that were
// beside it along when they are found beside the new one.
void relocate_game(App& app, const std::string& game_id);
