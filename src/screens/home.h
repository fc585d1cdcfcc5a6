#pragma once
// The home screen: the tab row, the shelf of game tiles with their cached faces and motion, the
// game, add-games, profile and exit menus, and adding games and folders by hand.
//
// The shelf is rebuilt from the library whenever something it shows changes, never patched; each
// tile keeps its decoded pictures and its rendered face, so drawing a frame mostly copies pixels.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/action.h"
#include "gfx/canvas.h"
#include "ui/hints.h"
#include "ui/modal.h"
#include "core/game.h"
#include "library/missing.h"
#include "platform/clock.h"
#include "ui/backdrop.h"
#include "platform/window.h"
#include "screens/hit_rect.h"

struct App;
class Canvas;

// ---- Tweens ----

using Easing = float (*)(float);

// An animated value: from + (to - from) * easing(clamp((t - start) / duration, 0, 1)).
struct Tween {
    std::optional<MonoTime> start;  // none: not running
    Easing easing = nullptr;
    float from = 0, to = 0;
    float duration = 0;  // seconds
};

float tween_value(const Tween& tween, MonoTime t);
// Whether the tween has reached its end at t (a stopped tween has).
bool tween_done(const Tween& tween, MonoTime t);
void start_tween(Tween& tween, MonoTime now, Easing easing, float from, float to, float duration);

// ---- Tabs and tiles ----

// The five tab keys in tab-row order ("all", "recent", "favourites", "new", "consoles").
inline constexpr std::array<std::string_view, 5> kHomeTabs = {"all", "recent", "favourites", "new", "consoles"};
// The position of a tab key; 0 for any other text.
size_t home_tab_index(std::string_view key);
// The places of the tab row's cursor: the five tabs in kHomeTabs order, then the Library browser
// and Settings.
enum class TabRowPlace : uint8_t { All, Recent, Favourites, New, Consoles, Library, Settings };
// The place of a tab key; All for any other text.
inline TabRowPlace tab_row_place(std::string_view key) { return TabRowPlace(home_tab_index(key)); }
// At most this many tiles on "recent" and "new".
inline constexpr size_t kHomeTabLimit = 24;

// What a tile's face was rendered for: everything the face shows. A face is reused while its key
// stays equal.
struct TileRenderKey {
    int32_t scale_milli = 0;   // the focus scale x 1000
    uint32_t glow_stamp = 0;   // the backdrop's colour revision while focused, else 0
    bool focused = false;
    bool favourite = false;
    bool missing = false;
    int32_t size_key = 0;      // tile scale x 100 x UI scale, truncated
    uint64_t text_hash = 0;    // the texts: name, kind, source, badge and info line
    const Pixmap* cover = nullptr;  // the pictures drawn
    const Pixmap* inset = nullptr;
    Rgbf accent;  // the accent drawn whether focused or not (featured and "+" tiles); else zero
    bool operator==(const TileRenderKey&) const = default;
};

struct HomeTile {
    std::string badge;  // "CONTINUE PLAYING" or "FEATURED" on the featured tile
    std::string info;   // the featured tile's info line
    std::optional<std::string> id;  // none on the "+" tile
    std::string name, source, kind, path, icon_path, cover, background;
    // Premultiplied pictures at device resolution: the picture that fills the tile, and the one
    // drawn inside it (program icon, or the featured tile's cover when it has no background).
    std::shared_ptr<const Pixmap> cover_image;
    std::shared_ptr<const Pixmap> inset_image;
    bool art_requested = false;
    TileRenderKey render_key;
    std::optional<Pixmap> render_cache;
    // A number of its own for every drawing of render_cache: stands for its pixels.
    uint64_t render_stamp = 0;
    Tween focus_tween;
    float scale = 0.92f;
    bool featured = false;
    bool focused = false;
    bool favourite = false;
    bool missing = false;
};

// One focus sparkle: position in layout units, speed in units per second, ages in seconds.
struct Sparkle {
    float x = 0, y = 0, vx = 0, vy = 0;
    float age = 0, life = 0, size = 0;
    bool tinted = false;  // the secondary colour instead of the accent
};

struct HomeState {
    std::vector<HomeTile> home_tiles;  // the "+" tile is always last after a rebuild
    std::vector<float> tile_offsets;   // each tile's left edge from the row start
    // What a frame and a focus change visit instead of every tile of a long row: the tile drawn
    // focused, the tiles whose focus tween may still run, and the range [art_from, art_to) outside
    // which no tile holds pictures or a drawn face (whatever gives a tile those widens it). A
    // rebuild starts them afresh.
    std::optional<size_t> focused_index;
    std::vector<size_t> tweening_tiles;
    size_t art_from = 0, art_to = 0;
    // Each game tile's place in the library as the row was made (the "+" tile has none), so that
    // a new order of the same games moves the tiles rather than making them again; and whether
    // the row waits for that, a sort changed while Home was not on show.
    std::vector<uint32_t> tile_places;
    bool order_changed = false;
    std::string home_tab = "all";
    size_t selected_tile = 0;
    TabRowPlace tab_cursor = TabRowPlace::All;
    bool tab_row_focus = false;

    float home_scroll = 50;  // x of the row start as drawn
    Tween scroll_tween;
    std::optional<MonoTime> bump_at;
    float bump_direction = 0;  // -1 at the start of the row, +1 at its end
    std::optional<MonoTime> focus_changed_at;
    std::optional<MonoTime> sparkle_until;
    std::optional<MonoTime> row_intro_at;
    // Until when the 16 ms frame tick keeps coming for the shelf (only ever moved later).
    MonoTime animate_until{};

    std::optional<MonoTime> home_drawn_at;
    float home_clock = 0;
    float frame_dt = 0;  // seconds since the previous home frame, at most 0.1
    std::vector<Sparkle> home_particles;  // at most 120
    uint64_t sparkle_rng = 6837;

    // Written by each home frame for the mouse and the launch splash.
    std::vector<PageHit> tile_hit_rects;
    std::vector<PageHit> tab_chip_rects;
    std::optional<Rect> profile_button_rect;
    std::optional<Rect> focused_tile_rect;
    // Set before the page is drawn: the launch splash shows the focused tile's game.
    bool focused_tile_launching = false;
};

// Rebuilds the row for the current tab from the library, keeping the focus on the game with
// keep_id (else on the focused game, else at its index), and focuses it quietly.
void rebuild_home_tiles(App& app, const std::optional<std::string>& keep_id);
// The same, made in `room` when the row grows past its own room and `room` has more.
void rebuild_home_tiles(App& app, const std::optional<std::string>& keep_id, std::vector<HomeTile> room);
// The sort changed while Home is not on show: the row takes the new order when Home is shown
// again (`home_row_up_to_date`), which with a large library is a moment the change need not wait.
void home_row_order_changed(App& app);
void home_row_up_to_date(App& app);
// The featured game of the "all" tab: the most recently played of the games that are not
// missing (of all games when every one is missing); none for an empty library.
std::optional<std::string> featured_game_id(const std::vector<GameEntry>& games, const MissingMap& missing);
// The "+" tile at the end of every row.
HomeTile make_add_tile();
// The featured tile's badge and info line for its game as it stands now (the last-played text
// follows the day).
void set_featured_texts(HomeTile& tile, const GameEntry& game);
// Replaces the App's missing-game map and refreshes the tiles' missing marks.
void set_missing_games(App& app, MissingMap missing);
void home_tile_offsets(App& app);
// Width of a tile in layout units (the featured tile spans two tiles and a gap).
float home_tile_width(const HomeTile& tile);
// Where the row starts so the focused tile stays in view; animated on the home page only.
void scroll_home_row(App& app, bool animate);
void select_home_tile(App& app, size_t index, bool animate, bool tick);
// A keyboard or controller move to index; a move that goes nowhere bumps against the end.
void move_home_selection(App& app, size_t index, float direction);
void clear_tile_caches(std::vector<HomeTile>& tiles);
void free_tile_images(App& app);
// The page's size in layout units: the window's pixels over the UI scale (1280 x 720 without a
// window).
struct PageSize {
    float w = 1280, h = 720;
};
PageSize page_size(const App& app);
// The page's width in layout units (1280 without a window).
float home_view_width(const App& app);
// True while anything on the home page moves.
bool home_animating(const App& app, MonoTime now);
// The focused tile's loaded cover picture (device resolution), or null.
std::shared_ptr<const Pixmap> focused_tile_picture(const App& app);

// ---- Tile faces ----

TileRenderKey tile_render_key(const App& app, const HomeTile& tile, float ui_scale);
// The tile's face at device resolution: its artwork loaded on first use, rendered again only when
// its key changed.
const Pixmap& tile_face(App& app, HomeTile& tile, float ui_scale);
// Drops a game tile's pictures and face so they are loaded again when it comes back into view.
void release_tile_art(HomeTile& tile);
// While the boot screen shows: draws the face of one tile that Home's first frame will show and
// that has no face yet, so that Home appears without drawing them all at once. False when there is
// none left to draw.
bool warm_home_face(App& app);
// Renders into the storage's pixels when they have the face's size (they are cleared first).
Pixmap render_tile_face(App& app, const HomeTile& tile, float ui_scale, Pixmap storage = {});
// A name as a tile shows it: whole below 35 characters, else its first 32 and "...".
std::string tile_name_text(std::string_view name);
// The big letters of a tile without artwork: "PS3", "360", or the name's first character in capitals.
std::string tile_monogram(const HomeTile& tile);

// ---- The row as drawn ----

void advance_home_tweens(App& app, MonoTime now);
// Frame time, bump and the visit of the tiles: faces placed, hit rectangles recorded, artwork far
// outside the view released.
void draw_home_row(App& app, Canvas& canvas, MonoTime now, float row_y, float view_w);
// The row scrolls, bumps, enters or a tile grows or shrinks: it is drawn afresh every frame.
bool home_row_moving(const HomeState& home);
void draw_focus_effects(App& app, Canvas& canvas, MonoTime now);
// Ages, moves and draws the sparkles (empties them unless every effect runs).
void draw_sparkles(App& app, Canvas& canvas);
// The sparkle generator: a number in [0, 1).
float sparkle_random(uint64_t& state);

// ---- The page ----

void draw_home(App& app, Canvas& canvas, float w, float h, MonoTime now);
// The top bar's clock: "9:05 PM" (local time, no leading zero, English AM/PM).
std::string clock_text();
std::string clock_text_of(const LocalTime& t);
// The heading line over the row: "MY GAMES   |   3 games   |   2 installed".
std::string home_heading_text(const App& app);
// The title and info line under the row for the focused tile.
struct HomeDetail {
    std::string title, info;
};
HomeDetail home_detail_text(const App& app);
// The prompts under the row for what has the focus.
std::vector<HintItem> home_hint_items(const App& app);
// "PC", "Steam", "Epic Games", "PlayStation 3" or "Xbox 360".
std::string_view platform_label(const GameEntry& game);
// The badge on a game's tile: "XBOX 360", "PS3", "EPIC", "STEAM" or "PC" (the kind first).
std::string_view platform_badge(std::string_view kind, std::string_view source);

// ---- Input ----

void home_input(App& app, Action action);
// A click at (x, y) in layout units with the button that made it.
void home_click(App& app, float x, float y, MouseButton button);
void cycle_home_tab(App& app, int step);
void set_tab_row_focus(App& app, bool on);
void activate_tab_cursor(App& app, TabRowPlace place);
void switch_home_tab(App& app, std::string_view key);
void activate_home_tile(App& app);
std::vector<ModalButton> game_menu_items(const App& app, const GameEntry& game);
std::vector<ModalButton> game_option_items(const GameEntry& game);
void open_add_games_menu(App& app);
void open_profile_menu(App& app);
void confirm_remove_game(App& app, const std::string& game_id);
// The rename dialog's answer.
void rename_game(App& app, const std::string& game_id, const std::string& text);

// ---- Adding games ----

void add_pc_games(App& app);
void add_games_folder(App& app);
