// Keys, controller actions and clicks on the home page: the tab row, the tiles, tab switches with
// their notices, starting a game, and the menus and questions Home opens.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/save_queue.h"
#include "shell/input.h"
#include "ui/modal_result.h"
#include "screens/home_rig.h"

namespace {

using namespace home_test;

// Goes into game() as the time last played. Tests depend only on the order it gives: kPlayed - 60
// is a minute older, so that game comes second on the "recent" tab.
constexpr double kPlayed = 1741300000;  // the day of the fake clock

// One menu line as plain strings, so that a whole menu, order included, is compared with a single
// EXPECT_EQ. A separator is a row with an empty label and the id "sep".
struct MenuRow {
    std::string label, id;
    // Comparing two vectors of rows needs this operator; it checks the label and then the id.
    bool operator==(const MenuRow&) const = default;
};

// Copies label and id in menu order and drops the other button fields, so a change in those goes
// unnoticed by tests that compare rows.
std::vector<MenuRow> rows(const std::vector<ModalButton>& buttons) {
    std::vector<MenuRow> out;
    for (const ModalButton& b : buttons) out.push_back({b.label, std::string(b.id)});
    return out;
}

// Gives the open button list, or an empty one when no modal is open or the modal is of another
// kind. Callers may read it without a check, since an expected menu that is absent shows up as an
// empty list. The reference points into app.modal and must not be used after app.modal.reset().
const ButtonListKind& menu_of(const App& app) {
    // Static, because the function returns a reference and a local list would be gone by the time
    // the caller reads it.
    static const ButtonListKind none;
    if (!app.modal) return none;
    // get_if gives null when the modal holds another kind, such as the ConfirmKind of the exit
    // question.
    const auto* list = std::get_if<ButtonListKind>(&app.modal->kind);
    return list ? *list : none;
}

// Ids alone, for tests about which items a menu offers and in what order, whatever their labels
// say.
std::vector<std::string> ids_of(const std::vector<ModalButton>& buttons) {
    std::vector<std::string> out;
    for (const ModalButton& b : buttons) out.emplace_back(b.id);
    return out;
}

// Takes any int64_t, so that tests can also store colours below zero or beyond the palette.
Profile profile_with_colour(int64_t colour) {
    Profile p;
    p.id = 1;
    p.gamertag = "Ana";
    p.colour = colour;
    return p;
}

// Walks the tab row through home_input alone. heard() hands over the sounds since its last call
// and forgets them: the steps without a sound expect an empty set although earlier ones were
// heard. A bare rig.heard() therefore throws away what came before.
TEST(HomeInput, TheTabRowMovesItsCursorAndGivesTheFocusBack) {
    HomeRig rig(home_config(numbered_games(2)));
    App& app = rig.app();
    home_input(app, Action::Up);
    EXPECT_TRUE(app.home.tab_row_focus);
    using P = TabRowPlace;
    EXPECT_EQ(app.home.tab_cursor, P::All);
    EXPECT_EQ(rig.heard(), std::set<std::string>{"move"});

    // The steps form one walk, each starting where the last one left the cursor, so their order
    // matters. Six moves to the right lead from All to Settings and the seventh stays there. A
    // null sound means that nothing may be heard.
    const struct {
        Action action;
        TabRowPlace cursor;
        const char* sound;
    } steps[] = {
        {Action::Left, P::All, "move"},  // cannot move, still heard
        {Action::Right, P::Recent, "move"},    {Action::Right, P::Favourites, "move"},
        {Action::Right, P::New, "move"},       {Action::Right, P::Consoles, "move"},
        {Action::Right, P::Library, "move"},   {Action::Right, P::Settings, "move"},
        {Action::Right, P::Settings, "move"},  // the end
        {Action::Remove, P::Settings, nullptr}, {Action::Options, P::Settings, nullptr},
    };
    for (const auto& s : steps) {
        home_input(app, s.action);
        EXPECT_EQ(app.home.tab_cursor, s.cursor) << action_name(s.action);
        // A std::string must not be built from a null pointer, so a null sound is turned into an
        // empty set first.
        EXPECT_EQ(rig.heard(), s.sound ? std::set<std::string>{s.sound} : std::set<std::string>{})
            << action_name(s.action);
        EXPECT_TRUE(app.home.tab_row_focus);
    }
    // Down gives the focus back to the tiles with the "back" sound. Back, pressed after the next
    // Up, has to leave the row as well.
    home_input(app, Action::Down);
    EXPECT_FALSE(app.home.tab_row_focus);
    EXPECT_EQ(rig.heard(), std::set<std::string>{"back"});
    home_input(app, Action::Up);
    home_input(app, Action::Back);
    EXPECT_FALSE(app.home.tab_row_focus);

    // Accept on a tab position switches to it; on the tab already shown it only gives the focus back.
    home_input(app, Action::Up);
    // Drops the sounds of Up and Back, so that the empty set expected below speaks for Accept
    // alone.
    rig.heard();
    // The walk above left the cursor on Settings. This step passes only because Up puts the cursor
    // back on the tab being shown; otherwise Accept would act on Settings.
    home_input(app, Action::Accept);
    EXPECT_FALSE(app.home.tab_row_focus);
    EXPECT_TRUE(rig.heard().empty());
    EXPECT_EQ(app.home.home_tab, "all");
    home_input(app, Action::Up);
    // Two steps from All, by way of Recent, reach Favourites; this too counts on Up having set the
    // cursor to the shown tab.
    home_input(app, Action::Right);
    home_input(app, Action::Right);
    rig.heard();
    home_input(app, Action::Accept);
    EXPECT_EQ(app.home.home_tab, "favourites");
    EXPECT_FALSE(app.home.tab_row_focus);
    // Asks only that "move" is among the sounds, so another one beside it would not fail the test.
    EXPECT_TRUE(rig.heard().contains("move"));
    // Library and Settings from the row.
    home_input(app, Action::Up);
    // Sets the cursor directly instead of walking there. Accept on Library is heard as "select",
    // where a tab switch is heard as "move".
    app.home.tab_cursor = P::Library;
    rig.heard();
    home_input(app, Action::Accept);
    EXPECT_EQ(rig.heard(), std::set<std::string>{"select"});
    EXPECT_FALSE(app.home.tab_row_focus);
}

// Starts on "all", so the first PrevView wraps backwards to "consoles" and the NextView after it
// wraps forwards again. The remaining steps go once round the five tabs; Library and Settings
// belong to the tab row but not to this cycle.
TEST(HomeInput, NextAndPreviousViewWrapOverTheFiveTabs) {
    HomeRig rig(home_config(numbered_games(2)));
    App& app = rig.app();
    const struct {
        Action action;
        const char* tab;
    } steps[] = {{Action::PrevView, "consoles"}, {Action::NextView, "all"}, {Action::NextView, "recent"},
                 {Action::NextView, "favourites"}, {Action::NextView, "new"}, {Action::NextView, "consoles"},
                 {Action::NextView, "all"}};
    for (const auto& s : steps) {
        home_input(app, s.action);
        EXPECT_EQ(app.home.home_tab, s.tab);
        // The configured view has to change together with the tab at every step, as it is the
        // value written to config.json.
        EXPECT_EQ(app.config.view, s.tab);
    }
    // On the tab row the cursor follows the tab.
    home_input(app, Action::Up);
    // The loop ended on "all", so this wraps once more. The cursor must jump from All to Consoles,
    // and the row must keep the focus.
    home_input(app, Action::PrevView);
    EXPECT_EQ(app.home.home_tab, "consoles");
    EXPECT_EQ(app.home.tab_cursor, TabRowPlace::Consoles);
    EXPECT_TRUE(app.home.tab_row_focus);
}

// Covers what a tab switch does to the focus, the sounds, the animation, the saved view and the
// notice. One rig is carried through the whole test, so each switch starts from the tab and the
// selection that the previous step left.
TEST(HomeInput, SwitchingTabsKeepsTheFirstGameAndExplainsEmptyTabs) {
    std::vector<GameEntry> games = {game("a", "Alpha"), game("b", "Beta", kPlayed), game("c", "Gamma", kPlayed - 60)};
    games[0].favourite = true;
    HomeRig rig(home_config(games));
    App& app = rig.app();
    // Beta was played last and leads the row; the others follow by name. Gamma comes third
    // although it was played only a minute before Beta.
    ASSERT_EQ(tile_ids(app), (std::vector<std::string>{"b", "a", "c", "+"}));
    // Focuses Gamma, which is on "recent" too. Ending up on Beta then shows that the first game of
    // the old row decides, not the focused one.
    select_home_tile(app, 2, false, false);
    // Zeroed so that the 0.8 expected below can only come from the switch.
    app.backdrop.pulse = 0;
    rig.heard();

    // The featured game leads the old row and is on "recent": it keeps the focus.
    switch_home_tab(app, "recent");
    EXPECT_EQ(tile_ids(app), (std::vector<std::string>{"b", "c", "+"}));
    EXPECT_EQ(app.home.selected_tile, 0u);
    EXPECT_EQ(rig.heard(), std::set<std::string>{"move"});
    EXPECT_FLOAT_EQ(app.backdrop.pulse, 0.8f);
    // An exact comparison works because mono_now() stands still until the test advances the rig's
    // clock.
    EXPECT_EQ(app.home.row_intro_at, mono_now());
    // A lower bound only: the page must keep animating for at least a second, and something else
    // may ask for longer.
    EXPECT_GE(app.home.animate_until, mono_now() + 1s);
    EXPECT_FALSE(app.toast);
    // Searches the saved text itself, including the single space after the colon, so a different
    // JSON layout would fail here as well.
    EXPECT_NE(read_saved(rig.data / "config.json").find("\"view\": \"recent\""), std::string::npos);

    // A tab without that game: the first tile, whatever was focused.
    select_home_tile(app, 1, false, false);
    // The old row was b, c, + with Gamma focused. Its first game, Beta, is no favourite, so the
    // selection falls to index 0, which is Alpha.
    switch_home_tab(app, "favourites");
    EXPECT_EQ(tile_ids(app), (std::vector<std::string>{"a", "+"}));
    EXPECT_EQ(app.home.selected_tile, 0u);

    // No console games: only the + tile and the notice, without a sound of its own.
    rig.heard();
    switch_home_tab(app, "consoles");
    EXPECT_EQ(tile_ids(app), std::vector<std::string>{"+"});
    ASSERT_TRUE(app.toast);
    EXPECT_EQ(app.toast->text, "No console games yet - select the + tile and add a PS3 or Xbox 360 disc image.");
    EXPECT_EQ(app.toast->deadline, mono_now() + 3500ms);
    EXPECT_EQ(rig.heard(), std::set<std::string>{"move"});

    // The same tab again, or a key that is no tab: nothing at all.
    app.toast.reset();
    // The toast was cleared just above, so a repeated notice would be seen. The unknown key must
    // also leave home_tab as it is.
    switch_home_tab(app, "consoles");
    switch_home_tab(app, "everything");
    EXPECT_TRUE(rig.heard().empty());
    EXPECT_FALSE(app.toast);
    EXPECT_EQ(app.home.home_tab, "consoles");

    // Each entry is reached from the one before it, so two neighbours must not name the same tab:
    // the second switch would do nothing and the check would read the old toast.
    const struct {
        const char* tab;
        const char* notice;
    } empty_tabs[] = {
        {"favourites", "No favourites yet - press F (or right stick) on a game to add one."},
        {"recent", "Nothing played yet - games you start show up here."},
        {"all", "Select the + tile to add games."},
        {"new", "Games you add show up here."},
    };
    // A rig without games. It starts on "consoles", set in both the configuration and the page
    // state, so that the first entry of the table is a real change of tab.
    HomeRig empty;
    empty->config.view = "consoles";
    empty->home.home_tab = "consoles";
    for (const auto& c : empty_tabs) {
        switch_home_tab(empty.app(), c.tab);
        ASSERT_TRUE(empty->toast) << c.tab;
        EXPECT_EQ(empty->toast->text, c.notice);
    }
}

// Indices run from 0 to 9, with the + tile last. A page is four tiles, cut off at the ends: 6 goes
// to 2 and 3 to 7, but 2 stops at 0 and 7 at 9. A key that cannot move the selection gives "bump"
// instead of "tick", and that includes Last on the last tile.
TEST(HomeInput, MovingAlongTheTiles) {
    HomeRig rig(home_config(numbered_games(9)));  // 10 tiles
    App& app = rig.app();
    const struct {
        size_t from;
        Action action;
        size_t to;
        bool bump;
    } cases[] = {
        {3, Action::Left, 2, false},      {0, Action::Left, 0, true},      {8, Action::Right, 9, false},
        {9, Action::Right, 9, true},      {2, Action::PageLeft, 0, false}, {6, Action::PageLeft, 2, false},
        {0, Action::PageLeft, 0, true},   {3, Action::PageRight, 7, false}, {7, Action::PageRight, 9, false},
        {5, Action::First, 0, false},     {5, Action::Last, 9, false},     {9, Action::Last, 9, true},
    };
    for (const auto& c : cases) {
        select_home_tile(app, c.from, false, false);
        // The clock does not move during the loop, so the mark of an earlier bump is cleared to
        // give every case the same start.
        app.home.bump_at.reset();
        rig.heard();
        home_input(app, c.action);
        EXPECT_EQ(app.home.selected_tile, c.to) << c.from << " " << action_name(c.action);
        EXPECT_EQ(rig.heard(), std::set<std::string>{c.bump ? "bump" : "tick"}) << c.from << action_name(c.action);
    }
}

// A negative wheel step moves right and a positive one left: 2 to 3, then back through 2 to 1.
TEST(HomeInput, TheWheelMovesAlongTheRow) {
    HomeRig rig(home_config(numbered_games(4)));
    App& app = rig.app();
    select_home_tile(app, 2, false, false);
    handle_wheel(app, -1);
    EXPECT_EQ(app.home.selected_tile, 3u);
    handle_wheel(app, 1);
    handle_wheel(app, 1);
    EXPECT_EQ(app.home.selected_tile, 1u);
}

TEST(HomeInput, AcceptStartsTheFocusedGameAndThePlusTileOpensTheAddGamesMenu) {
    HomeRig rig(home_config(numbered_games(2)));
    App& app = rig.app();
    // Two games take indices 0 and 1, which puts the + tile at 2.
    select_home_tile(app, 2, false, false);
    home_input(app, Action::Accept);
    ASSERT_TRUE(app.modal);
    EXPECT_EQ(app.modal->purpose.tag, ModalPurpose::AddGamesMenu);
    EXPECT_EQ(app.modal->title, "");
    // Refers into the open modal, so it is read only up to the reset further down; after that the
    // test calls menu_of again.
    const ButtonListKind& menu = menu_of(app);
    EXPECT_EQ(rows(menu.buttons), (std::vector<MenuRow>{
                                      {"Game files...   (.exe, shortcuts)", "files"},
                                      {"Games folder...   (scanned now and kept up to date)", "folder"},
                                      {"", "sep"},
                                      {"PS3 game...   (ISO disc image, plays in RPCS3)", "ps3_iso"},
                                      {"PS3 game folder...   (extracted disc, plays in RPCS3)", "ps3_folder"},
                                      {"Xbox 360 game...   (ISO or .xex, plays in Xenia)", "xbox_iso"},
                                      {"", "sep"},
                                      {"Find Steam and Epic games now", "scan"},
                                      {"Open the Library", "library"},
                                  }));
    EXPECT_EQ(menu.selection, 0u);
    // The anchor is the middle of the window moved 190 left and 30 up. With the middle at 640, 360
    // that gives 450, 330; the 1920 x 1080 window below gives 770, 510.
    EXPECT_FLOAT_EQ(menu.anchor_x, 640 - 190);
    EXPECT_FLOAT_EQ(menu.anchor_y, 360 - 30);
    EXPECT_EQ(rig.heard(), std::set<std::string>{"select"});

    // Options and details on the + tile do the same; the anchor follows the window.
    app.modal.reset();
    rig.t.window->width = 1920;
    rig.t.window->height = 1080;
    // The modal is reset after each action, so the menu found in the second round was opened by
    // Details and is not left over from Options.
    for (Action a : {Action::Options, Action::Details}) {
        home_input(app, a);
        ASSERT_TRUE(app.modal) << action_name(a);
        EXPECT_EQ(app.modal->purpose.tag, ModalPurpose::AddGamesMenu);
        EXPECT_FLOAT_EQ(menu_of(app).anchor_x, 960 - 190);
        EXPECT_FLOAT_EQ(menu_of(app).anchor_y, 540 - 30);
        app.modal.reset();
    }

    // On a game the same key opens no menu: the launch state must carry the id of the focused tile
    // straight away.
    select_home_tile(app, 0, false, false);
    home_input(app, Action::Accept);
    EXPECT_TRUE(app.launch.launching());
    EXPECT_EQ(app.launch.launching_id, app.home.home_tiles[0].id);
}

TEST(HomeInput, OptionsOpensTheGameMenuAndBackAsksToExit) {
    HomeRig rig(home_config({game("a", "Alpha"), game("b", "Beta")}));
    App& app = rig.app();
    home_input(app, Action::Options);
    ASSERT_TRUE(app.modal);
    EXPECT_EQ(app.modal->purpose.tag, ModalPurpose::GameMenu);
    EXPECT_EQ(app.modal->title, app.home.home_tiles[0].name);
    // Opened by key, the menu is centred and titled with the game's name; a right click opens it
    // at the pointer without a title.
    EXPECT_TRUE(menu_of(app).centred());
    EXPECT_EQ(ids_of(menu_of(app).buttons).front(), "play");
    EXPECT_EQ(rig.heard(), std::set<std::string>{"select"});

    // A tile whose game has left the library has no menu.
    app.modal.reset();
    // The tile stays in the row but its id matches no game. All four actions must then end without
    // a modal and without a sound.
    app.home.home_tiles[0].id = "gone";
    for (Action a : {Action::Options, Action::Remove, Action::Details, Action::Favourite}) home_input(app, a);
    EXPECT_FALSE(app.modal);
    EXPECT_TRUE(rig.heard().empty());

    // Set by hand to show that a single Back both closes the quick menu and asks the exit
    // question.
    app.quick.open = true;
    home_input(app, Action::Back);
    EXPECT_FALSE(app.quick.open);
    ASSERT_TRUE(app.modal);
    EXPECT_EQ(app.modal->purpose.tag, ModalPurpose::ExitLauncher);
    EXPECT_EQ(app.modal->title, "Exit URVO?");
    const auto* confirm = std::get_if<ConfirmKind>(&app.modal->kind);
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->lines, std::vector<std::string>{"URVO closes. Your games, settings and play time are kept."});
    EXPECT_EQ(confirm->confirm_label, "Exit");
    EXPECT_EQ(confirm->cancel_label, "Cancel");
    EXPECT_TRUE(confirm->danger);
    EXPECT_EQ(rig.heard(), std::set<std::string>{"back"});
    // Confirming only sets a flag that asks for the exit, which is why the test can go on and read
    // it.
    apply_modal_result(app, ModalResult::Confirmed);
    EXPECT_TRUE(app.exit_requested);
}

TEST(HomeInput, GameMenuAndOptionItems) {
    // Makes a plain game with the id "x" and lets the caller change it, so each case below spells
    // out just the fields that matter to it.
    auto with = [](auto change) {
        GameEntry g = game("x", "X");
        change(g);
        return g;
    };
    const std::vector<std::string> common_tail = {"sep", "rename", "cover", "background"};
    // The expected ids show the rules. "args" appears only for a path ending in .exe, in any
    // letter case, and not for a PS3 game even with such a path. "relocate" needs a path, so games
    // started by a uri lack it. "install" replaces "play" only if the game is missing and comes
    // from a store. "reset_art" follows "background" once a cover is chosen. Later checks pick
    // cases 0, 4 and 6 by position, so add new ones at the end.
    const struct {
        const char* name;
        GameEntry game;
        bool missing;
        std::vector<std::string> ids;
    } cases[] = {
        {"a program in any letter case", with([](GameEntry& g) { g.path = "C:\\G\\Run.EXE"; }), false,
         {"play", "details", "fav", "sep", "rename", "cover", "background", "genres", "args", "relocate", "location",
          "sep", "remove"}},
        {"a shortcut", with([](GameEntry& g) { g.path = "C:\\G\\Run.lnk"; }), false,
         {"play", "details", "fav", "sep", "rename", "cover", "background", "genres", "relocate", "location", "sep",
          "remove"}},
        {"a PS3 disc image", with([](GameEntry& g) { g.kind = "ps3", g.path = "C:\\G\\game.exe"; }), false,
         {"play", "details", "fav", "sep", "rename", "cover", "background", "genres", "relocate", "location", "sep",
          "remove"}},
        {"a Steam game", with([](GameEntry& g) { g.uri = "steam://rungameid/10", g.source = "steam"; }), false,
         {"play", "details", "fav", "sep", "rename", "cover", "background", "genres", "location", "sep", "remove"}},
        {"a missing Steam game", with([](GameEntry& g) { g.uri = "steam://rungameid/10", g.source = "steam"; }), true,
         {"install", "details", "fav", "sep", "rename", "cover", "background", "genres", "location", "sep", "remove"}},
        {"a missing game without a store", with([](GameEntry& g) { g.path = "D:\\a.exe"; }), true,
         {"play", "details", "fav", "sep", "rename", "cover", "background", "genres", "args", "relocate", "location",
          "sep", "remove"}},
        {"a chosen cover", with([](GameEntry& g) { g.cover = "C:\\c.png", g.path = "C:\\x.bat"; }), false,
         {"play", "details", "fav", "sep", "rename", "cover", "background", "reset_art", "genres", "relocate",
          "location", "sep", "remove"}},
    };
    // No library is needed: the menu is built from the game passed in and the rig's map of missing
    // games.
    HomeRig rig;
    for (const auto& c : cases) {
        // All the cases share the id "x", so an entry left by a missing one would turn the next
        // store game's "play" into "install".
        rig->missing.clear();
        if (c.missing) rig->missing["x"] = "file";
        EXPECT_EQ(ids_of(game_menu_items(rig.app(), c.game)), c.ids) << c.name;
    }

    // The labels.
    GameEntry steam = cases[4].game;
    // The last case of the loop was not missing and left the map empty, so the entry is set again
    // for the Steam game.
    rig->missing["x"] = "file";
    std::vector<MenuRow> menu = rows(game_menu_items(rig.app(), steam));
    EXPECT_EQ(menu[0], (MenuRow{"Install with Steam", "install"}));
    EXPECT_EQ(menu[1], (MenuRow{"Game details", "details"}));
    EXPECT_EQ(menu[2], (MenuRow{"Add to favourites", "fav"}));
    EXPECT_EQ(menu[3], (MenuRow{"", "sep"}));
    EXPECT_EQ(menu.back(), (MenuRow{"Remove from library...", "remove"}));
    steam.favourite = true;
    EXPECT_EQ(rows(game_menu_items(rig.app(), steam))[2].label, "Remove from favourites");
    // The option list is the stretch of the game menu from "rename" to "location", without the
    // entries to play, favour or remove.
    EXPECT_EQ(rows(game_option_items(cases[0].game)),
              (std::vector<MenuRow>{{"Rename...", "rename"},
                                    {"Change cover image...", "cover"},
                                    {"Change background image...", "background"},
                                    {"Genres...", "genres"},
                                    {"Launch options...", "args"},
                                    {"Change game file...", "relocate"},
                                    {"Show file location", "location"}}));
    EXPECT_EQ(rows(game_option_items(cases[6].game))[3], (MenuRow{"Use the automatic artwork", "reset_art"}));
}

// Opens the menu both by the P key and by a direct call. The key event is built once and sent
// twice, first without a profile and later with one, so the profile makes the difference.
TEST(HomeInput, TheProfileMenu) {
    HomeRig rig(home_config(numbered_games(1)));
    App& app = rig.app();
    // Nobody signed in: neither P nor the menu do anything.
    KeyEvent p;
    p.physical = KeyCode::P;
    p.character = "p";
    handle_key(app, p);
    EXPECT_FALSE(app.modal);
    EXPECT_TRUE(rig.heard().empty());

    // The label names the colour after the stored one, and the answers fit a step of one that
    // wraps round: 9 and -1 both lead to the first colour, and 13 becomes 14, which wraps to index
    // 4, Sunset. Values outside the palette must therefore still give a name.
    const struct {
        int64_t colour;
        const char* next;
    } colours[] = {{0, "Emerald"}, {2, "Rose"}, {9, "Varnel blue"}, {-1, "Varnel blue"}, {13, "Sunset"}};
    // The loop writes through app.profile, so a profile has to exist before it starts.
    app.profile = profile_with_colour(0);
    for (const auto& c : colours) {
        app.profile->colour = c.colour;
        // The menu of the previous colour is still open here, so the call has to replace it for
        // the new label to be seen.
        open_profile_menu(app);
        ASSERT_TRUE(app.modal);
        EXPECT_EQ(rows(menu_of(app).buttons)[1].label, fmt::format("Profile colour: {}  (next)", c.next)) << c.colour;
    }
    // Reads the menu left by the last round of the loop, with colour 13, hence Sunset. Another
    // entry at the end of the table would change this label.
    EXPECT_EQ(rows(menu_of(app).buttons), (std::vector<MenuRow>{{"Change profile picture...", "p_picture"},
                                                                {"Profile colour: Sunset  (next)", "p_colour"},
                                                                {"Account settings", "p_account"},
                                                                {"", "sep"},
                                                                {"Switch profile / Sign out", "p_switch"}}));
    EXPECT_EQ(app.modal->purpose.tag, ModalPurpose::ProfileMenu);
    EXPECT_EQ(app.modal->title, "");
    // Not drawn yet: under where the button would be; once drawn, 6 under the button.
    EXPECT_FLOAT_EQ(menu_of(app).anchor_x, 1280 - 360);
    EXPECT_FLOAT_EQ(menu_of(app).anchor_y, 90);
    // Stands in for a drawn frame. The menu takes the button's left edge, 900, and its top is 33 +
    // 48 + 6 = 87.
    app.home.profile_button_rect = Rect{900, 33, 220, 48};
    // Closed first, so that the menu checked below can only come from the key.
    app.modal.reset();
    handle_key(app, p);
    ASSERT_TRUE(app.modal);
    EXPECT_FLOAT_EQ(menu_of(app).anchor_x, 900);
    EXPECT_FLOAT_EQ(menu_of(app).anchor_y, 87);
    EXPECT_TRUE(rig.heard().contains("select"));
}

// Goes from the question to the answer: an id that is not in the library asks nothing, Remove on a
// game asks with a warning sound, and the game leaves the row only after Confirmed.
TEST(HomeInput, RemovingAGameAsksFirst) {
    HomeRig rig(home_config({game("a", "Alpha"), game("b", "Beta")}));
    App& app = rig.app();
    confirm_remove_game(app, "nobody");
    EXPECT_FALSE(app.modal);
    EXPECT_TRUE(rig.heard().empty());

    select_home_tile(app, 1, false, false);
    // Taken as a copy, because the tiles change when the game is removed. Dereferencing is fine
    // for a game's tile; the + tile has no id.
    const std::string id = *app.home.home_tiles[1].id;
    home_input(app, Action::Remove);
    ASSERT_TRUE(app.modal);
    EXPECT_EQ(app.modal->purpose.tag, ModalPurpose::RemoveGame);
    // The question carries the id of the game it is about, beside the purpose tag.
    EXPECT_EQ(app.modal->purpose.game_id, id);
    EXPECT_EQ(app.modal->title, "Remove " + app.home.home_tiles[1].name + "?");
    const auto* confirm = std::get_if<ConfirmKind>(&app.modal->kind);
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->lines, (std::vector<std::string>{
                                  "The game leaves your URVO library. Nothing is uninstalled or deleted: its files "
                                  "stay where they are.",
                                  "Automatic scans will not add it back. Add it again with the + tile whenever you like."}));
    EXPECT_EQ(confirm->confirm_label, "Remove");
    EXPECT_TRUE(confirm->danger);
    EXPECT_EQ(rig.heard(), std::set<std::string>{"warn"});

    // Confirmed: the focus stays at the index, which now holds the + tile.
    apply_modal_result(app, ModalResult::Confirmed);
    // Alpha and the + tile remain, so index 1, where Beta stood, is the + tile now.
    EXPECT_EQ(tile_ids(app).size(), 2u);
    EXPECT_EQ(app.home.selected_tile, 1u);
    EXPECT_EQ(tile_ids(app)[1], "+");

    // Remove on the + tile asks nothing.
    home_input(app, Action::Remove);
    // Also shows that the confirmed question was closed, since nothing in the test resets it.
    EXPECT_FALSE(app.modal);
}

// Uses config.json as the sign of a save: the file is deleted, the rename is made, and after
// waiting for the save queue its presence tells whether anything was written.
TEST(HomeInput, RenamingTrimsTheNameAndKeepsTheFocus) {
    HomeRig rig(home_config({game("a", "Alpha"), game("b", "Beta"), game("c", "Gamma")}));
    App& app = rig.app();
    const std::string config = rig.data / "config.json";
    // Lets saves already under way finish first; one that landed after the removal would bring the
    // file back and look like a save by the rename.
    wait_for_saves();
    std::filesystem::remove(config);

    rename_game(app, "b", " \t  ");
    EXPECT_EQ(find_game(app.config.games, "b")->name, "Beta");
    // Without this wait a save still in the queue would be missed, and the check for an absent
    // file would pass too early.
    wait_for_saves();
    EXPECT_FALSE(std::filesystem::exists(config)) << "a blank name changes nothing and saves nothing";

    select_home_tile(app, 2, false, false);
    // A copy and not a reference, since renaming rebuilds the tiles it would point into.
    const std::string focused = *app.home.home_tiles[2].id;
    // Blanks and the line break at both ends go, while the space between the words stays.
    rename_game(app, focused, "  Zulu Station \n");
    EXPECT_EQ(find_game(app.config.games, focused)->name, "Zulu Station");
    wait_for_saves();
    EXPECT_TRUE(std::filesystem::exists(config));
    EXPECT_EQ(app.home.home_tiles[app.home.selected_tile].id, focused);
    // The + tile stays last and has no id, so the last game by name is the tile before it.
    EXPECT_EQ(app.home.home_tiles.back().id, std::nullopt);
    EXPECT_EQ(app.home.home_tiles[app.home.home_tiles.size() - 2].name, "Zulu Station") << "sorted by its new name";

    // An id no longer in the library: still saved and rebuilt.
    std::filesystem::remove(config);
    // Unlike a blank name, an unknown id does not stop the save.
    rename_game(app, "gone", "Anything");
    wait_for_saves();
    EXPECT_TRUE(std::filesystem::exists(config));
}

// Clicks hit what the last frame recorded.
TEST(HomeInput, ClicksOnTilesChipsAndTheProfileButton) {
    HomeRig rig(home_config({game("a", "Alpha"), game("b", "Beta")}));
    App& app = rig.app();
    // No frame is drawn in this test; the rectangles that drawing would record are written by
    // hand.
    auto& hits = app.home.tile_hit_rects;
    // Neighbouring slots overlap by 14: the first spans 50 to 616, the second 602 to 892 and the
    // third 878 to 1168. The clicks at x = 100, 700 and 900 each fall inside a single slot, so the
    // result does not depend on which one is tried first.
    hits = {PageHit{{50, 200, 566, 390}, 0}, PageHit{{602, 200, 290, 390}, 1}, PageHit{{878, 200, 290, 390}, 2}};
    app.home.tab_chip_rects = {PageHit{{300, 37, 80, 40}, 0}, PageHit{{400, 37, 90, 40}, 1}};

    // Other buttons and empty places do nothing.
    home_click(app, 700, 300, MouseButton::Middle);
    home_click(app, 20, 20, MouseButton::Left);
    home_click(app, 20, 20, MouseButton::Right);
    EXPECT_FALSE(app.modal);
    EXPECT_EQ(app.home.selected_tile, 0u);
    EXPECT_FALSE(app.launch.launching());

    // Right click on the + tile: nothing; on a game: its menu at the pointer, without title.
    home_click(app, 900, 300, MouseButton::Right);
    EXPECT_FALSE(app.modal);
    home_click(app, 700, 300, MouseButton::Right);
    ASSERT_TRUE(app.modal);
    // A right click moves the focus to the tile as well as opening its menu, which is where the
    // "tick" comes from.
    EXPECT_EQ(app.home.selected_tile, 1u);
    EXPECT_EQ(app.modal->purpose.tag, ModalPurpose::GameMenu);
    EXPECT_EQ(app.modal->title, "");
    EXPECT_FLOAT_EQ(menu_of(app).anchor_x, 700);
    EXPECT_FLOAT_EQ(menu_of(app).anchor_y, 300);
    EXPECT_TRUE(rig.heard().contains("tick"));
    app.modal.reset();

    // Left click on the + tile: the add-games menu; on a game: it starts at once.
    home_click(app, 900, 300, MouseButton::Left);
    ASSERT_TRUE(app.modal);
    EXPECT_EQ(app.modal->purpose.tag, ModalPurpose::AddGamesMenu);
    app.modal.reset();
    home_click(app, 100, 300, MouseButton::Left);
    // One click does both steps: it moves the focus to the tile and starts its game, with no
    // second click needed.
    EXPECT_EQ(app.home.selected_tile, 0u);
    EXPECT_TRUE(app.launch.launching());
    EXPECT_EQ(app.launch.launching_id, *app.home.home_tiles[0].id);

    // Chips: left button only.
    home_click(app, 410, 50, MouseButton::Right);
    EXPECT_EQ(app.home.home_tab, "all");
    // The chip spans 400 to 490 and carries index 1, "recent". The launch begun above has not been
    // reset, and the page still takes the click.
    home_click(app, 410, 50, MouseButton::Left);
    EXPECT_EQ(app.home.home_tab, "recent");

    // The profile button comes first; absent without a profile.
    app.profile = profile_with_colour(0);
    app.home.profile_button_rect = Rect{380, 30, 60, 50};  // overlapping a chip on purpose
    // The point lies in both the button (380 to 440) and the chip. Had the chip won, no menu would
    // open, because "recent" is already the shown tab.
    home_click(app, 410, 50, MouseButton::Left);
    ASSERT_TRUE(app.modal);
    EXPECT_EQ(app.modal->purpose.tag, ModalPurpose::ProfileMenu);
}

}  // namespace
