// What keys, controller buttons and clicks do on the home page: the tab row, the tiles, starting a
// game, and the dialogs Home opens (game menu, add-games menu, profile menu, removal and exit).
#include <fmt/format.h>

#include <algorithm>

#include "app/app.h"
#include "app/toast.h"
#include "core/unicode.h"
#include "launch/runner.h"
#include "screens/home.h"
#include "system/quick.h"
#include "system/sounds.h"

namespace {

using std::chrono::milliseconds;

// Shared by the Options key path of the tile row. A right click goes its own way in home_click,
// which places the same items at the pointer.
void open_game_menu(App& app, const GameEntry& game) {
    play_sound("select");
    app.modal = open_menu(ModalPurpose::GameMenu, game.name, game_menu_items(app, game));
}

// Left and Right move tab_cursor alone, so the page below stays on home_tab until Accept or a
// NextView/PrevView step switches it. Down and Back leave the row through set_tab_row_focus, which
// drops a cursor move that was not accepted.
void tab_row_input(App& app, Action action) {
    HomeState& home = app.home;
    switch (action) {
        case Action::Down:
        case Action::Back:
            set_tab_row_focus(app, false);
            play_sound("back");
            break;
        case Action::Left:
            // The cursor stops at All and, going right, at Settings; it does not wrap as
            // cycle_home_tab does. Stepping by integer relies on the TabRowPlace values between
            // those two being consecutive.
            if (home.tab_cursor != TabRowPlace::All) home.tab_cursor = TabRowPlace(int(home.tab_cursor) - 1);
            play_sound("move");
            break;
        case Action::Right:
            if (home.tab_cursor != TabRowPlace::Settings) home.tab_cursor = TabRowPlace(int(home.tab_cursor) + 1);
            play_sound("move");
            break;
        case Action::Accept: activate_tab_cursor(app, home.tab_cursor); break;
        case Action::Settings: open_settings_first_page(app); break;
        case Action::NextView:
        case Action::PrevView:
            cycle_home_tab(app, action == Action::NextView ? 1 : -1);
            // switch_home_tab changes home_tab but leaves the cursor alone, so the cursor is read
            // back from the tab after the step. Done before the call, it would mark the old tab.
            home.tab_cursor = tab_row_place(home.home_tab);
            break;
        default: break;
    }
}

// A focused tile falls into one of three cases: no id, which is treated as the add tile; an id
// with a game in the config; or an id whose game is not found, where game is null and Favourite,
// Options and Details do nothing.
void tile_row_input(App& app, Action action) {
    HomeState& home = app.home;
    const size_t i = home.selected_tile;
    const size_t n = home.home_tiles.size();
    // The indexes are unsigned, so an empty row needs its own case: 0 - 1 would wrap to a huge
    // value.
    const size_t last = n == 0 ? 0 : n - 1;
    const std::optional<std::string> id = focused_game_id(app);
    const GameEntry* game = id ? find_game(app.config.games, *id) : nullptr;
    switch (action) {
        case Action::Up:
            set_tab_row_focus(app, true);
            play_sound("move");
            break;
        // The test comes before the subtraction for the same unsigned reason. At an end the move
        // is still passed on with its direction, as a request to go to the tile already selected.
        case Action::Left: move_home_selection(app, i == 0 ? 0 : i - 1, -1); break;
        case Action::Right: move_home_selection(app, std::min(i + 1, last), 1); break;
        // Page steps are four tiles, clamped to the row: from tile 6 to 2, from tile 3 to 0. Going
        // right in a row of 12, tile 9 leads to 11 and not 13.
        case Action::PageLeft: move_home_selection(app, i < 4 ? 0 : i - 4, -1); break;
        case Action::PageRight: move_home_selection(app, std::min(i + 4, last), 1); break;
        case Action::First: move_home_selection(app, 0, -1); break;
        case Action::Last: move_home_selection(app, last, 1); break;
        case Action::Accept: activate_home_tile(app); break;
        case Action::Back:
            play_sound("back");
            close_quick_menu(app);
            // This only puts up the question; nothing exits here.
            app.modal = open_confirm(ModalPurpose::ExitLauncher, "Exit URVO?",
                                     {"URVO closes. Your games, settings and play time are kept."}, "Exit", true);
            break;
        case Action::Remove:
            if (id) confirm_remove_game(app, *id);
            break;
        case Action::Favourite:
            if (game) toggle_favourite(app, game->id);
            break;
        case Action::Settings: open_settings_first_page(app); break;
        case Action::NextView: cycle_home_tab(app, 1); break;
        case Action::PrevView: cycle_home_tab(app, -1); break;
        case Action::Options:
            if (id) {
                if (game) open_game_menu(app, *game);
            } else {
                play_sound("select");
                open_add_games_menu(app);
            }
            break;
        case Action::Details:
            if (id) {
                if (game) open_details(app, game->id);
            } else {
                play_sound("select");
                open_add_games_menu(app);
            }
            break;
        case Action::Search: open_browse_search(app); break;
        default: break;
    }
}

}  // namespace

// The redraw is asked for here whatever the action was, because a plain cursor move in
// tab_row_input does not ask for one itself.
void home_input(App& app, Action action) {
    if (app.home.tab_row_focus)
        tab_row_input(app, action);
    else
        tile_row_input(app, action);
    request_redraw(app);
}

// Hit areas come from earlier drawing; draw_home_row refills the tile ones on each frame. The left
// button tries the profile button, then the tab chips, then the tiles, and the first match ends
// the click. The right button goes straight to the tiles.
void home_click(App& app, float x, float y, MouseButton button) {
    HomeState& home = app.home;
    if (button != MouseButton::Left && button != MouseButton::Right) return;
    if (button == MouseButton::Left) {
        if (home.profile_button_rect && home.profile_button_rect->contains(x, y)) {
            open_profile_menu(app);
            return;
        }
        if (auto chip = first_hit(home.tab_chip_rects, x, y)) {
            // Clamping before the cast keeps the value from passing Settings, the last place
            // activate_tab_cursor handles.
            activate_tab_cursor(app, TabRowPlace(std::min(*chip, uint64_t(TabRowPlace::Settings))));
            return;
        }
    }
    auto hit = first_hit(home.tile_hit_rects, x, y);
    if (!hit) return;
    const size_t t = size_t(*hit);
    if (button == MouseButton::Left) {
        // Selection must come first, since activate_home_tile takes no index and acts on
        // selected_tile.
        select_home_tile(app, t, false, true);
        activate_home_tile(app);
        return;
    }
    // The hit list holds indexes from the last drawn row, which may have been rebuilt since, so
    // the index is checked before use. A tile without an id has no game menu.
    if (t >= home.home_tiles.size() || !home.home_tiles[t].id) return;
    select_home_tile(app, t, true, true);
    std::optional<std::string> id = focused_game_id(app);
    if (!id) return;
    if (const GameEntry* game = find_game(app.config.games, *id))
        app.modal = open_menu_at(ModalPurpose::GameMenu, game_menu_items(app, *game), x, y);
}

// The cursor is put back on the shown tab both on entering and on leaving the row.
void set_tab_row_focus(App& app, bool on) {
    app.home.tab_row_focus = on;
    app.home.tab_cursor = tab_row_place(app.home.home_tab);
    request_redraw(app);
}

void cycle_home_tab(App& app, int step) {
    const int k = int(home_tab_index(app.home.home_tab));
    const int count = int(kHomeTabs.size());
    // C++ keeps the sign of the left operand in a remainder, so count is added and the remainder
    // taken again. With five tabs, stepping back from tab 0 gives -1, then 4, then 4: the last
    // tab.
    switch_home_tab(app, kHomeTabs[size_t(((k + step) % count + count) % count)]);
}

// place is taken by value for a reason: set_tab_row_focus overwrites home.tab_cursor, which
// tab_row_input passes in, and a reference would lose the choice.
void activate_tab_cursor(App& app, TabRowPlace place) {
    set_tab_row_focus(app, false);
    // Places up to Consoles double as indexes into kHomeTabs, so the two orders must stay in step.
    if (place <= TabRowPlace::Consoles) {
        switch_home_tab(app, kHomeTabs[size_t(place)]);
    } else if (place == TabRowPlace::Library) {
        play_sound("select");
        open_browse(app);
    } else {
        play_sound("select");
        open_settings_first_page(app);
    }
}

void switch_home_tab(App& app, std::string_view key) {
    HomeState& home = app.home;
    // An unknown key or the tab already shown ends here, before the save, the rebuild and the
    // sound. Accepting the current tab therefore just leaves the tab row.
    if (std::find(kHomeTabs.begin(), kHomeTabs.end(), key) == kHomeTabs.end() || key == home.home_tab) return;
    home.home_tab = std::string(key);
    app.config.view = std::string(key);
    save_config(app.config, SaveChange::Settings);
    home.selected_tile = 0;
    rebuild_home_tiles(app, std::nullopt);
    play_sound("move");
    // Taking the larger value lets a stronger pulse already running carry on.
    app.backdrop.pulse = std::max(app.backdrop.pulse, 0.8f);
    app.backdrop.stale = true;
    // Level 2 skips the entrance. Otherwise draw_home_row plays it from row_intro_at and clears
    // that after 0.95 s, which the 1000 ms of animation outlasts; the larger end time wins so a
    // longer animation is not cut short.
    if (app.backdrop.anim_level != 2) {
        const MonoTime now = mono_now();
        home.row_intro_at = now;
        home.animate_until = std::max(home.animate_until, now + milliseconds(1000));
    }
    // A row of one tile is taken as a tab without games, holding just the add tile, so a hint
    // explains how to fill it.
    if (home.home_tiles.size() == 1) {
        const char* text = key == "new"          ? "Games you add show up here."
                           : key == "recent"     ? "Nothing played yet - games you start show up here."
                           : key == "consoles"   ? "No console games yet - select the + tile and add a PS3 or Xbox 360 disc image."
                           : key == "favourites" ? "No favourites yet - press F (or right stick) on a game to add one."
                                                 : "Select the + tile to add games.";
        show_toast(app, text, 3500);
    }
    request_redraw(app);
}

void activate_home_tile(App& app) {
    const HomeState& home = app.home;
    // This also covers an empty row, where index 0 is already out of range.
    if (home.selected_tile >= home.home_tiles.size()) return;
    const HomeTile& tile = home.home_tiles[home.selected_tile];
    if (!tile.id) {
        play_sound("select");
        open_add_games_menu(app);
        return;
    }
    launch_game(app, *tile.id);
}

std::vector<ModalButton> game_option_items(const GameEntry& game) {
    std::vector<ModalButton> items;
    items.push_back({"Rename...", "rename"});
    items.push_back({"Change cover image...", "cover"});
    items.push_back({"Change background image...", "background"});
    if (!game.cover.empty() || !game.background.empty()) items.push_back({"Use the automatic artwork", "reset_art"});
    items.push_back({"Genres...", "genres"});
    // Launch arguments are offered for a program started directly: a game with a uri or a console
    // kind is left out. Changing the game file below asks just for an empty uri, so a PS3 disc
    // image gets that item but not this one.
    if (game.uri.empty() && game.kind != "ps3" && game.kind != "xbox360" && is_direct_program(game.path))
        items.push_back({"Launch options...", "args"});
    if (game.uri.empty()) items.push_back({"Change game file...", "relocate"});
    items.push_back({"Show file location", "location"});
    return items;
}

std::vector<ModalButton> game_menu_items(const App& app, const GameEntry& game) {
    std::vector<ModalButton> items;
    // Install takes the place of Play when the game is missing and its uri yields a store id. A
    // missing game without one keeps Play.
    if (app.missing.contains(game.id) && !store_id_from_uri(game.uri).empty())
        items.push_back({"Install with " + std::string(platform_label(game)), "install"});
    else
        items.push_back({"Play", "play"});
    items.push_back({"Game details", "details"});
    items.push_back({game.favourite ? "Remove from favourites" : "Add to favourites", "fav"});
    items.push_back({"", "sep"});
    // The list is a temporary that lives until the loop ends, so its buttons can be moved out
    // instead of copied.
    for (ModalButton& b : game_option_items(game)) items.push_back(std::move(b));
    items.push_back({"", "sep"});
    items.push_back({"Remove from library...", "remove"});
    return items;
}

void open_add_games_menu(App& app) {
    std::vector<ModalButton> buttons = {
        {"Game files...   (.exe, shortcuts)", "files"},
        {"Games folder...   (scanned now and kept up to date)", "folder"},
        {"", "sep"},
        {"PS3 game...   (ISO disc image, plays in RPCS3)", "ps3_iso"},
        {"PS3 game folder...   (extracted disc, plays in RPCS3)", "ps3_folder"},
        {"Xbox 360 game...   (ISO or .xex, plays in Xenia)", "xbox_iso"},
        {"", "sep"},
        {"Find Steam and Epic games now", "scan"},
        {"Open the Library", "library"},
    };
    const PageSize page = page_size(app);
    // The position is an offset from the page centre: a page of 1920 by 1080 gives 770, 510.
    app.modal = open_menu_at(ModalPurpose::AddGamesMenu, std::move(buttons), page.w / 2 - 190, page.h / 2 - 30);
    request_redraw(app);
}

void open_profile_menu(App& app) {
    if (!app.profile) return;
    play_sound("select");
    // The label names the colour after the current one, not the one in use.
    const ProfileColour& next = profile_colour(app.profile->colour + 1);
    std::vector<ModalButton> buttons = {
        {"Change profile picture...", "p_picture"},
        {fmt::format("Profile colour: {}  (next)", next.name), "p_colour"},
        {"Account settings", "p_account"},
        {"", "sep"},
        {"Switch profile / Sign out", "p_switch"},
    };
    // A fallback for when the button has no known rectangle; a view 1920 wide gives x 1560. With a
    // rectangle, the menu lines up with the button's left edge, 6 below it.
    float x = home_view_width(app) - 360, y = 90;
    if (const auto& r = app.home.profile_button_rect) {
        x = r->x;
        y = r->y + r->h + 6;
    }
    app.modal = open_menu_at(ModalPurpose::ProfileMenu, std::move(buttons), x, y);
    request_redraw(app);
}

void confirm_remove_game(App& app, const std::string& game_id) {
    const GameEntry* game = find_game(app.config.games, game_id);
    if (!game) return;
    play_sound("warn");
    // The id travels in the dialog's purpose, so the answer stays tied to this game and not to
    // whichever tile is selected by then.
    app.modal = open_confirm(ModalPurpose::for_game(ModalPurpose::RemoveGame, game_id), "Remove " + game->name + "?",
                             {"The game leaves your URVO library. Nothing is uninstalled or deleted: its files stay "
                              "where they are.",
                              "Automatic scans will not add it back. Add it again with the + tile whenever you like."},
                             "Remove", true);
    request_redraw(app);
}

// Text that is blank after trimming leaves the old name, with no save. The trimmed view is copied
// into the game before the save and both rebuilds, so that the config, the home row and the
// library page all take up the new name.
void rename_game(App& app, const std::string& game_id, const std::string& text) {
    std::string_view name = trim_white_space(text);
    if (name.empty()) return;
    GameEntry* game = find_game(app.config.games, game_id);
    if (game) game->name = std::string(name);
    save_config(app.config, game);
    rebuild_home_tiles(app, game_id);
    rebuild_browse(app);
}
