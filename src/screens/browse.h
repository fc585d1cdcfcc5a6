#pragma once
// The library browser: the whole library as a grid (or one row) of tiles under five filter chips
// (Search, Platform, Genre, Installation, Sort by). The filters live for the run; only the sort
// order is a setting, shared with Home.
//
// The results are rebuilt from the library whenever a filter, the sort or the library changes,
// never patched; the focus follows the same game across rebuilds. A large library's are made on a
// worker: until they come the page shows the results before, and keys act on what it shows.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/action.h"
#include "core/game.h"
#include "platform/clock.h"
#include "screens/browse_results.h"
#include "screens/hit_rect.h"
#include "ui/widgets.h"

struct App;
class Canvas;
struct FontSet;

// The chips by index; any index above Installation counts as Sort by.
enum BrowseChip : uint64_t { ChipSearch = 0, ChipPlatform = 1, ChipGenre = 2, ChipInstallation = 3, ChipSort = 4 };

struct BrowseState {
    std::string query;              // trimmed
    std::string platform = "all";   // "all", "steam", "epic", "pc", "ps3" or "xbox360"
    std::string genre;              // as the Genre chip shows it; empty: every genre
    std::string install = "all";    // "all", "installed" or "missing"
    std::vector<std::string> results;  // game ids in display order
    // Where each result's game was in the library at the rebuild (the first game with its id, as a
    // lookup by id finds it): frames look there first rather than search the whole library.
    std::vector<size_t> result_places;
    // The filters and the sort the results shown were made by.
    BrowseFilters results_made_by;
    // What the last frame drew, for the mouse: index = result index / chip index.
    std::vector<PageHit> tile_rects;
    std::vector<PageHit> chip_rects;
    MonoTime scroll_started{};  // when the scroll target was last set
    // The pictures made for result tiles, kept between frames; only ids of the results.
    std::unordered_map<std::string, TileArt> cover_cache;
    uint64_t selected = 0;  // index into results
    uint64_t chip = 0;      // focused chip
    float scroll = 0;         // rows (grid) or tiles (row layout) as drawn
    float scroll_target = 0;  // where the scroll is heading
    bool chips_focused = false;
    // The page has been shown in this run: the first visit starts on the chips, whatever the
    // results were made from before it.
    bool visited = false;
    // The library changed while the page could not be seen: the results are made when it opens.
    bool stale = false;

    // Libraries of this many games or more get their results made on a worker.
    size_t worker_from = 4096;
    // The newest request for results, and whether its answer is still on its way.
    uint64_t requested = 0;
    bool awaited = false;
    // The search dialog's answer moves the focus and counts what it found once the results come.
    bool search_answered = false;
    std::shared_ptr<ResultsMailbox> mailbox = std::make_shared<ResultsMailbox>();
};

// ---- Results and filters ----

// The whole library in the sort the results were made by, as the places of its games (the first
// with each id), when the results shown are that: nothing filters or searches them and no newer
// ones are on their way. Else none.
const std::vector<size_t>* browse_results_as_library_order(const App& app);
// The library game of a result: where the rebuild found it while it is still there, else the first
// with the result's id; none for an index past the results or a game that is gone.
const GameEntry* browse_result_game(const App& app, size_t index);
// Recomputes the results from the library and the filters, keeps the focus on the same game,
// settles the scroll and asks for a redraw: at once for a small library, else when a worker has
// made them (take_browse_results), a newer rebuild superseding an older one.
void rebuild_browse(App& app);
// Shows the results a worker made, when they answer the newest rebuild; called when a worker says
// they are there.
void take_browse_results(App& app);
// For tests: waits for the newest rebuild's answer and acts on it (false when the time ran out).
bool settle_browse_results(App& app, std::chrono::milliseconds timeout = std::chrono::seconds(30));
// The same after a change of the library, now if the page is shown, else when it is shown again
// (opened, or come back to from a game's details): a large library's results cost a moment.
void library_changed_for_browse(App& app);
// The platform filter one step along "all", "steam", "epic", "pc", "ps3", "xbox360" (wrapping).
void cycle_platform_filter(App& app, int direction);
// The search dialog's answer.
void set_search_text(App& app, const std::string& text);
// The focused result's id; none while the chips have the focus.
std::optional<std::string> selected_browse_id(const App& app);
std::optional<GameEntry> find_game_copy(const std::vector<GameEntry>& games, std::string_view id);
// Opens the dialog of the focused chip.
void open_browse_chip(App& app);
// A chip dialog's answer: the chip the dialog belongs to and the chosen button's id and label.
void apply_browse_choice(App& app, uint64_t chip, std::string_view id, const std::string& label);
// Whether a orders before b once both are lower-cased (full Unicode case mapping), byte by byte.
bool compare_ignore_case(std::string_view a, std::string_view b);
// The distinct genres of the library (first spelling met), in case-insensitive order.
std::vector<std::string> library_genres(const std::vector<GameEntry>& games);

// ---- Input and scrolling ----

void open_browse(App& app);
// Opens the browser on the Search chip with the search dialog open.
void open_browse_search(App& app);
void browse_input(App& app, Action action);
// A left click at (x, y) in layout units.
void browse_click(App& app, float x, float y);
// A right click: the tile under the pointer takes the focus (it is never started), then the game
// menu opens for the focused game.
void browse_right_click(App& app, float x, float y);
void browse_wheel(App& app, bool up);
void select_browse_item(App& app, uint64_t index);
void update_browse_backdrop(App& app);
void scroll_browse(App& app, bool animate);
// True while the scroll still moves or a focus change is fresh (the focused tile grows).
bool browse_animating(const App& app, MonoTime now);

// The page's sizes in layout units, from the window and the tile scale.
struct BrowseLayout {
    float W = 1280, H = 720;
    float tw = 0, th = 0;  // tile size
    bool row = false;      // the single-row layout
    uint64_t cols = 1;     // grid columns
    uint64_t rows_in_view = 1;   // grid rows kept in view when scrolling
    uint64_t tiles_in_view = 1;  // row layout: tiles kept in view when scrolling
};
BrowseLayout browse_layout(const App& app);
BrowseLayout browse_layout_for(float W, float H, float tile_scale, bool row);

// ---- Drawing ----

// Draws the page, eases the scroll one step, records the chips' and tiles' rectangles and makes
// the pictures of tiles drawn for the first time.
void draw_browse(App& app, Canvas& canvas, float W, float H);
// "3 games", "1 game", "3 of 12 games".
std::string browse_count_text(size_t results, size_t library);
// The name under a tile: whole up to 26 characters, else its first 24 and "...".
std::string browse_caption(std::string_view name);
// That caption's lines under a tile tile_width wide, in the two lines the rows have room for:
// wrapped at the tile's width as a text box wraps it, measured in the wider of the caption's two
// weights so that focus never moves a break. A word wider than the tile stays whole as far as
// reach (over the gaps beside the tile, within the page) and is broken inside past it; a second
// line that more text follows ends in "...". A cut caption's "..." stays with the characters
// before it: never split, never alone on a line. With max_lines 1 (where the view has room for one
// line only) the same lines end after the first, which carries the rest cut to fit with "...".
std::vector<std::string> browse_caption_lines(FontSet& fonts, std::string_view name, float tile_width, float reach,
                                              size_t max_lines = 2);
// How far below a tile th high the focused tile's ring reaches, grown to its full size.
float browse_focus_reach(float tile_height);
// What the chip shows for the current filters.
std::string browse_chip_label(const App& app, uint64_t chip);
// Where a chip of the chip row at x puts a label measured label_width wide: the chip's width, the
// label's left edge and the room the label is cut to. A label up to 260 wide gets its own width of
// room exactly, so it always shows whole.
struct BrowseChipPlace {
    float w = 0, text_x = 0, room = 0;
};
BrowseChipPlace browse_chip_place(float x, float label_width, bool search);
