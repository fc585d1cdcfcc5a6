// The library browser's results, filters and chip dialogs, and its keys, clicks and wheel: with
// the dialogs answered the way a user answers them, through the modal dispatcher.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>

#include "app/toast.h"
#include "core/config.h"
#include "gfx/canvas.h"
#include "screens/browse.h"
#include "screens/home_rig.h"
#include "shell/merge.h"
#include "ui/modal_result.h"

namespace {

using namespace home_test;

using Ids = std::vector<std::string>;

// Works on its own copy of the game and returns it, so calls can be nested inside a config list.
// The given genres replace what the game had rather than adding to it.
GameEntry with(GameEntry g, std::string kind, std::vector<std::string> genres, std::string source = "manual") {
    g.kind = std::move(kind);
    g.categories = std::move(genres);
    g.source = std::move(source);
    return g;
}

// The labels of the open button list.
std::vector<std::string> menu_labels(const App& app) {
    // Comes back empty both when no dialog is open and when the open one is not a button list, so
    // a caller that needs to tell these apart must look at app.modal itself.
    std::vector<std::string> out;
    if (!app.modal) return out;
    if (auto* list = std::get_if<ButtonListKind>(&app.modal->kind))
        for (const ModalButton& b : list->buttons) out.push_back(b.label);
    return out;
}

// Chooses the button with this label in the open chip dialog.
void choose(App& app, const std::string& label) {
    // The label must match whole, including its four-character lead: four spaces, or a check mark
    // and two spaces for the current choice. The position found doubles as the button number,
    // because menu_labels adds one label per button in order.
    auto labels = menu_labels(app);
    auto it = std::find(labels.begin(), labels.end(), label);
    // A failed ASSERT here returns from this helper only. The calling test runs on with the dialog
    // unanswered, so its later expectations may fail as well; the first failure is the one to
    // read.
    ASSERT_NE(it, labels.end()) << label;
    apply_modal_result(app, ModalResult::button_chosen(size_t(it - labels.begin())));
}

// The chip is set first because open_browse_chip takes no chip of its own and works on
// app.browse.chip. Whether the chip row has the focus is left as it was.
void open_chip(App& app, uint64_t chip) {
    app.browse.chip = chip;
    open_browse_chip(app);
}

// Drawing is what fills app.browse.tile_rects and chip_rects, which the click tests read to know
// where to click. The size is fixed at 1280 x 720, so a test that clicks has to give its window
// the same size.
void browse_draw(App& app) {
    Canvas canvas(1280, 720, app.fonts, 1);
    draw_browse(app, canvas, 1280, 720);
}

TEST(BrowseFilter, PlatformGenreAndInstallationTogetherInSortOrder) {
    // The last number given to "a" is the time it was added, which the "added" sort uses further
    // down. The names are out of order here so that a result in library order would not pass.
    HomeRig rig(home_config({
        with(game("a", "Zeta Force", 0, 0, 1600000005), "ps3", {"Action"}),
        with(game("b", "Alpha Strike"), "ps3", {"ACTION", "Racing"}),
        with(game("c", "Mid Point"), "ps3", {"action"}),    // installed
        with(game("d", "Beta Run"), "pc", {"Action"}),      // another platform
        with(game("e", "Gamma Ray"), "ps3", {"Puzzle"}),    // another genre
    }));
    App& app = rig.app();
    // The keys are game ids, and a game without an entry counts as installed, here only "c". Both
    // "file" and "drive" count as missing to the installation filter.
    app.missing = {{"a", "file"}, {"b", "drive"}, {"d", "file"}, {"e", "file"}};
    open_browse(app);
    // Sorted by name with no filter: Alpha, Beta, Gamma, Mid, Zeta.
    EXPECT_EQ(app.browse.results, (Ids{"b", "d", "e", "c", "a"}));

    open_chip(app, ChipPlatform);
    choose(app, "    PlayStation 3");
    open_chip(app, ChipGenre);
    choose(app, "    Action");  // the first spelling met is the one listed
    open_chip(app, ChipInstallation);
    choose(app, "    Not installed / not found");
    EXPECT_EQ(app.browse.platform, "ps3");
    EXPECT_EQ(app.browse.genre, "Action");
    EXPECT_EQ(app.browse.install, "missing");
    // The filters add up: the platform drops "d", the genre drops "e" and the installation drops
    // "c". Of the two left, "b" is listed as "ACTION" and still matches the choice "Action", and
    // Alpha Strike comes before Zeta Force.
    EXPECT_EQ(app.browse.results, (Ids{"b", "a"}));

    // Writing to the config does not touch the results by itself, so the rebuild has to follow.
    app.config.sort = "added";  // a later game first
    rebuild_browse(app);
    EXPECT_EQ(app.browse.results, (Ids{"a", "b"}));

    // The chip dialogs mark what is chosen.
    open_chip(app, ChipInstallation);
    EXPECT_EQ(menu_labels(app), (std::vector<std::string>{"    Installed or not", "    Installed",
                                                          "\u2713  Not installed / not found"}));
    EXPECT_EQ(app.modal->title, "Installation");
}

// A result's game is where the rebuild found it, the first with its id; when the library changed
// since, it is looked up by id.
TEST(BrowseFilter, EachResultIsTheFirstGameWithItsId) {
    // Two entries share the id "b". The results hold ids, not games, so both places show the same
    // id and both lead to Beta; Beta Again cannot be reached through them.
    HomeRig rig(home_config({game("a", "Alpha"), game("b", "Beta"), game("b", "Beta Again"), game("c", "Gamma")}));
    App& app = rig.app();
    open_browse(app);
    ASSERT_EQ(app.browse.results, (Ids{"a", "b", "b", "c"}));  // Alpha, Beta, Beta Again, Gamma
    std::vector<std::string> names;
    for (size_t i = 0; i < app.browse.results.size(); ++i) names.push_back(browse_result_game(app, i)->name);
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Beta", "Beta", "Gamma"}));
    // One past the last result gives null rather than an out-of-range read.
    EXPECT_EQ(browse_result_game(app, 4), nullptr);

    // The results still list a, b, b, c, but every game has moved down one place. Result 3 was at
    // position 3, which no longer exists, so Gamma is found by its id. Position 0 now holds Beta,
    // whose id is not "a", and no other game has that id, so result 0 gives null.
    app.config.games.erase(app.config.games.begin());  // not rebuilt yet
    EXPECT_EQ(browse_result_game(app, 3)->name, "Gamma");
    EXPECT_EQ(browse_result_game(app, 0), nullptr) << "gone";
}

TEST(BrowseFilter, InstalledAndMissingWithNothingMissing) {
    HomeRig rig(home_config(numbered_games(3)));
    App& app = rig.app();
    open_browse(app);
    // Set directly, without the dialog, so the rebuild must be called by hand for the filter to
    // take effect.
    app.browse.install = "installed";
    rebuild_browse(app);
    EXPECT_EQ(app.browse.results.size(), 3u);
    app.browse.install = "missing";
    rebuild_browse(app);
    EXPECT_TRUE(app.browse.results.empty());
    EXPECT_TRUE(app.browse.chips_focused) << "no results: the chips have the focus";
}

TEST(BrowseFilter, PlatformCycleWrapsBothWays) {
    HomeRig rig(home_config(numbered_games(2)));
    App& app = rig.app();
    open_browse(app);
    // The cycle is a ring with "all" between its last and first platform: forward from "xbox360"
    // and back from "steam" both reach it. A platform that is not in the ring, such as "gone", is
    // treated like "all", so one step forward gives "steam".
    const struct {
        const char* from;
        int direction;
        const char* to;
    } cases[] = {
        {"xbox360", 1, "all"}, {"all", -1, "xbox360"}, {"all", 1, "steam"}, {"steam", -1, "all"}, {"gone", 1, "steam"},
    };
    for (const auto& c : cases) {
        app.browse.platform = c.from;
        // Starts on the second result, so that a return to the first one can be seen.
        app.browse.selected = 1;
        app.browse.chips_focused = false;
        // Called for its effect: it takes away the sounds heard so far, so the check below cannot
        // pass on a sound from an earlier round.
        rig.heard();
        cycle_platform_filter(app, c.direction);
        EXPECT_EQ(app.browse.platform, c.to) << c.from << " " << c.direction;
        EXPECT_TRUE(rig.heard().contains("move"));
        // Selection and focus are checked for "all" alone, which is sure to list both games. A
        // platform may leave no results, and an empty list moves the focus to the chips.
        if (std::string(c.to) == "all") {
            EXPECT_EQ(app.browse.selected, 0u);
            EXPECT_FALSE(app.browse.chips_focused) << "the cycle leaves the focus where it was";
        }
    }
}

TEST(BrowseFilter, GenreDialogListsEachGenreOnceInCaseInsensitiveOrder) {
    // "rpg" and "RPG" are one genre, listed under the spelling met first, the one of game "a".
    std::vector<GameEntry> games = {with(game("a", "A"), "pc", {"rpg", "Action"}), with(game("b", "B"), "pc", {"RPG", "indie"})};
    HomeRig rig(home_config(games));
    App& app = rig.app();
    open_browse(app);
    open_chip(app, ChipGenre);
    EXPECT_EQ(app.modal->title, "Genre");
    EXPECT_EQ(menu_labels(app), (std::vector<std::string>{"\u2713  All genres", "    Action", "    indie", "    rpg"}));
    choose(app, "    rpg");
    EXPECT_EQ(app.browse.genre, "rpg");
    open_chip(app, ChipGenre);
    // Button 3 is "rpg", after "All genres", "Action" and "indie"; the check mark has moved to it
    // from "All genres".
    EXPECT_EQ(menu_labels(app)[3], "\u2713  rpg");

    // Thirty genres: the first 24 in order after "All genres".
    std::vector<std::string> many;
    // The names are made in falling order, from "genre 29" to "Genre 00", with a capital on the
    // even numbers. A list cut to 24 before sorting would lose the lowest numbers, and a
    // case-sensitive sort would put "Genre 02" right after "Genre 00".
    for (int i = 0; i < 30; ++i) many.push_back(fmt::format("{}enre {:02}", i % 2 ? 'G' : 'g', 29 - i));
    // No rebuild is needed here: the dialog gathers its genres from the library when it opens.
    app.config.games = {with(game("c", "C"), "pc", many)};
    open_chip(app, ChipGenre);
    auto labels = menu_labels(app);
    // 24 genres and the "All genres" button. The last one is then number 23, and 24 to 29 are left
    // out.
    ASSERT_EQ(labels.size(), 25u);
    EXPECT_EQ(labels[1], "    Genre 00");
    EXPECT_EQ(labels[2], "    genre 01");
    EXPECT_EQ(labels[24], "    genre 23");

    // A strict "comes before" test, as a sort needs: with the case ignored, the shorter text comes
    // before a longer one that starts with it, and swapping the two gives false.
    EXPECT_TRUE(compare_ignore_case("abc", "ABCD"));
    EXPECT_FALSE(compare_ignore_case("ABCD", "abc"));
    EXPECT_TRUE(compare_ignore_case("\u00c9clair", "\u00e9te"));
}

TEST(BrowseFilter, NoGenresShowsAToastInsteadOfADialog) {
    HomeRig rig(home_config(numbered_games(2)));
    App& app = rig.app();
    open_browse(app);
    open_chip(app, ChipGenre);
    EXPECT_FALSE(app.modal);
    ASSERT_TRUE(app.toast);
    EXPECT_EQ(app.toast->text, "No genres yet - add them to a game with Game settings > Genres.");
    // An exact match of times works only if mono_now() gives the same value here as when the toast
    // was made, so the test depends on a clock that stands still in between.
    EXPECT_EQ(app.toast->deadline, mono_now() + 4000ms);
}

TEST(BrowseFilter, SearchTextIsTrimmedAndCounted) {
    std::vector<GameEntry> games = numbered_games(3);
    // Leaves two names with "Game" in them, which is the count the "game" search below expects.
    games[1].name = "Moon Walker";
    HomeRig rig(home_config(games));
    App& app = rig.app();
    open_browse(app);
    app.browse.chip = ChipSearch;
    open_browse_chip(app);
    ASSERT_TRUE(app.modal);
    EXPECT_EQ(app.modal->title, "Search your games");
    ASSERT_TRUE(text_input_of(*app.modal));
    EXPECT_EQ(text_input_of(*app.modal)->max_chars, 80u);
    EXPECT_FALSE(text_input_of(*app.modal)->keyboard) << "no controller in use";

    // The cases run in order on one app. Text of spaces alone becomes an empty query, which lists
    // all three games again and shows no toast. The first case also shows that a search with
    // results takes the focus off the chips, where the first visit had put it; a search without
    // results puts it back there.
    const struct {
        const char* typed;
        const char* query;
        size_t results;
        const char* toast;
        bool chips;
    } cases[] = {
        {"  moon  ", "moon", 1, "1 game found", false},
        {"game", "game", 2, "2 games found", false},
        {"zzz", "zzz", 0, "0 games found", true},
        {"   ", "", 3, nullptr, false},
    };
    for (const auto& c : cases) {
        // Cleared each time so that a toast left by the case before is not taken for a new one.
        app.toast.reset();
        set_search_text(app, c.typed);
        EXPECT_EQ(app.browse.query, c.query);
        EXPECT_EQ(app.browse.results.size(), c.results) << c.typed;
        EXPECT_EQ(app.browse.chips_focused, c.chips) << c.typed;
        if (!c.toast) {
            EXPECT_FALSE(app.toast) << c.typed;
            continue;
        }
        ASSERT_TRUE(app.toast) << c.typed;
        EXPECT_EQ(app.toast->text, c.toast);
        EXPECT_EQ(app.toast->deadline, mono_now() + 1800ms);
    }
}

TEST(BrowseFilter, OnlyTheSortIsSavedAndItReordersHome) {
    // The fourth value is the play time: 100, 900 and 500, so "Most played" gives b, c, a, which
    // differs from the order by name.
    HomeRig rig(home_config({game("a", "Alpha", 0, 100), game("b", "Bravo", 0, 900), game("c", "Charlie", 0, 500)}));
    App& app = rig.app();
    open_browse(app);
    // Saved once up front so that there is a file to compare with, written by the same code as any
    // later save.
    save_config(app.config);
    const std::string before = read_saved(rig.data / "config.json");

    for (uint64_t chip : {ChipPlatform, ChipInstallation}) {
        open_chip(app, chip);
        // Button 0 stands for no filter, so button 1 is the first choice that really filters.
        apply_modal_result(app, ModalResult::button_chosen(1));
    }
    EXPECT_EQ(read_saved(rig.data / "config.json"), before) << "the filters live in memory only";

    // Clears the filters without a rebuild; choosing the sort below rebuilds the results, so all
    // three games are back in them.
    app.browse.platform = app.browse.install = "all";
    const Ids home_before = tile_ids(app);
    open_chip(app, ChipSort);
    EXPECT_EQ(app.modal->title, "Sort by");
    choose(app, "    Most played");
    EXPECT_EQ(app.config.sort, "playtime");
    EXPECT_NE(read_saved(rig.data / "config.json").find("\"sort\": \"playtime\""), std::string::npos);
    EXPECT_EQ(app.browse.results, (Ids{"b", "c", "a"}));
    EXPECT_EQ(tile_ids(app), home_before) << "Home takes the order when it is shown";
    EXPECT_TRUE(app.browse.chips_focused) << "the chip row keeps the focus";
    // Going Home is what builds its tiles again in the new order. The "+" tile is not a game and
    // stays last.
    go_home(app);
    EXPECT_EQ(tile_ids(app), (Ids{"b", "c", "a", "+"}));
}

TEST(BrowseFilter, FocusFollowsTheSameGame) {
    HomeRig rig(home_config({game("b", "Bravo"), game("d", "Delta"), game("f", "Foxtrot")}));
    App& app = rig.app();
    open_browse(app);
    app.browse.chips_focused = false;
    select_browse_item(app, 1);  // Delta
    app.config.games.push_back(game("a", "Alpha"));
    // Alpha sorts first and pushes Delta from place 1 to place 2. The rebuild follows the focused
    // id; keeping the number would have left the focus on Bravo.
    rebuild_browse(app);
    EXPECT_EQ(selected_browse_id(app), "d");
    EXPECT_EQ(app.browse.selected, 2u);

    // A filter choice focuses the former first result when it is still listed.
    app.config.games[0].kind = "ps3";  // Bravo
    app.config.games[3].kind = "ps3";  // Alpha
    open_chip(app, ChipPlatform);
    choose(app, "    PlayStation 3");
    // selected_browse_id gives no id while the chips have the focus, so the focus is put on the
    // results before asking.
    app.browse.chips_focused = false;
    EXPECT_EQ(selected_browse_id(app), "a");
    // The focused game gone from the library: the first result.
    app.browse.selected = 1;
    app.config.games.erase(app.config.games.begin());
    rebuild_browse(app);
    EXPECT_EQ(app.browse.results, (Ids{"a"}));
    EXPECT_EQ(app.browse.selected, 0u);
}

// ---- Input ----

struct GridRig : HomeRig {
    // A window that holds 4 columns and 2 rows of tiles.
    explicit GridRig(std::vector<GameEntry> games, uint32_t w = 900, uint32_t h = 900) : HomeRig(home_config(std::move(games))) {
        // The size must be in place before the page opens, so that it is laid out for this window.
        // The first visit lands on the chips, so the focus is then moved to the games, and the
        // sounds of opening are dropped to let each test start with none.
        t.window->width = w;
        t.window->height = h;
        open_browse(app());
        app().browse.chips_focused = false;
        heard();
    }
};

TEST(BrowseInput, ColumnsFromTheWidthAndTheTileScale) {
    EXPECT_EQ(browse_layout_for(1280, 720, 1, false).cols, 6u);
    // Smaller tiles leave room for a seventh column in the same width.
    EXPECT_EQ(browse_layout_for(1280, 720, 0.8f, false).cols, 7u);
    EXPECT_EQ(browse_layout_for(100, 100, 1, false).cols, 1u) << "at least one column";
    EXPECT_EQ(browse_layout_for(100, 100, 1, false).rows_in_view, 1u);
    // The last argument asks for the single-row layout, which has its own tile width and counts
    // the tiles in view.
    const BrowseLayout row = browse_layout_for(1280, 720, 1, true);
    EXPECT_FLOAT_EQ(row.tw, 215);
    EXPECT_EQ(row.tiles_in_view, 4u);
}

TEST(BrowseInput, MovingThroughSeventeenResultsInSixColumns) {
    // A 1280 x 900 page holds 6 columns and 2 rows of tiles; the 17 results take 3 rows.
    GridRig rig(numbered_games(17), 1280, 900);
    App& app = rig.app();
    ASSERT_EQ(browse_layout(app).cols, 6u);
    ASSERT_EQ(browse_layout(app).rows_in_view, 2u);

    browse_input(app, Action::Last);
    EXPECT_EQ(app.browse.selected, 16u);
    // The scroll is counted in rows. Result 16 is in row 16 / 6 = 2, and with two rows in view the
    // top one must be row 1.
    EXPECT_FLOAT_EQ(app.browse.scroll_target, 1) << "row 2 becomes the bottom row of two";
    EXPECT_FLOAT_EQ(app.browse.scroll, 0) << "and the scroll eases there";
    EXPECT_TRUE(browse_animating(app, mono_now()));

    // Rows hold 0 to 5, 6 to 11 and 12 to 16. Down from 11 would be 17, which does not exist, but
    // there is a shorter row below, so the focus goes to the last game, 16. Down from 14 is
    // already in the last row and bumps. Left and right bump only at the two ends of the list.
    const struct {
        uint64_t from;
        Action action;
        uint64_t to;
        const char* sound;
    } cases[] = {
        {0, Action::Left, 0, "bump"},   {16, Action::Right, 16, "bump"}, {14, Action::Down, 14, "bump"},
        {5, Action::Down, 11, "tick"},  {11, Action::Down, 16, "tick"},  {15, Action::Up, 9, "tick"},
        {3, Action::Right, 4, "tick"},  {6, Action::First, 0, "tick"},
    };
    for (const auto& c : cases) {
        // Each case sets its own start, so none depends on where the one before ended.
        app.browse.selected = c.from;
        rig.heard();
        browse_input(app, c.action);
        EXPECT_EQ(app.browse.selected, c.to) << c.from << " " << action_name(c.action);
        EXPECT_TRUE(rig.heard().contains(c.sound)) << c.from << " " << action_name(c.action);
        EXPECT_FALSE(app.browse.chips_focused);
    }

    // Result 3 is in the top row, so up leaves the grid instead of bumping. The selection is kept
    // meanwhile, which is how down returns to result 3 at the end.
    app.browse.selected = 3;
    browse_input(app, Action::Up);
    EXPECT_TRUE(app.browse.chips_focused);
    EXPECT_TRUE(rig.heard().contains("move"));
    // The chips: left and right stop at the ends but still sound; down goes back to the games.
    app.browse.chip = 4;
    browse_input(app, Action::Right);
    EXPECT_EQ(app.browse.chip, 4u);
    EXPECT_TRUE(rig.heard().contains("move"));
    app.browse.chip = 0;
    browse_input(app, Action::Left);
    EXPECT_EQ(app.browse.chip, 0u);
    EXPECT_TRUE(rig.heard().contains("move"));
    browse_input(app, Action::Down);
    EXPECT_FALSE(app.browse.chips_focused);
    EXPECT_EQ(app.browse.selected, 3u);
}

TEST(BrowseInput, RowLayoutGoesUpToTheChipsAndBumpsDown) {
    Config config = home_config(numbered_games(9));
    config.layout = "row";
    HomeRig rig(config);
    App& app = rig.app();
    open_browse(app);
    app.browse.chips_focused = false;
    app.browse.selected = 6;
    rig.heard();
    // A row has nothing below it, so down bumps and keeps the selection, even with games left to
    // the right.
    browse_input(app, Action::Down);
    EXPECT_EQ(app.browse.selected, 6u);
    EXPECT_TRUE(rig.heard().contains("bump"));
    browse_input(app, Action::Up);
    EXPECT_TRUE(app.browse.chips_focused);

    // The focused tile stays centred (4 tiles in view) except near the ends.
    app.browse.chips_focused = false;
    app.browse.selected = 0;
    // Centring one tile among 4 puts the left edge 1.5 tiles before it. With 9 games the scroll
    // stops at 9 - 4 = 5. So tile 1 gives -0.5, held at 0; tile 4 gives 2.5; and tile 8 gives 6.5,
    // held at 5.
    for (uint64_t i : {1, 4, 8}) {
        select_browse_item(app, i);
        EXPECT_FLOAT_EQ(app.browse.scroll_target, std::min(5.f, std::max(0.f, float(i) - 1.5f))) << i;
    }
    // The loop ended on tile 8, so this turn of the wheel goes one tile back.
    browse_wheel(app, true);
    EXPECT_EQ(app.browse.selected, 7u) << "the wheel steps along the row";
}

TEST(BrowseInput, ClicksOnTilesAndChips) {
    std::vector<GameEntry> games = numbered_games(8);
    // A store game that is also marked missing below, so that accepting it offers an install
    // instead of a start.
    games[0].uri = "steam://rungameid/440";
    games[0].source = "steam";
    GridRig rig(games, 1280, 720);
    App& app = rig.app();
    app.missing = {{"g01", "file"}};
    // Clicks are matched against the places stored by the last drawing, so the page must be drawn
    // before the first click.
    browse_draw(app);
    ASSERT_EQ(app.browse.tile_rects.size(), 8u);

    // Another tile: focused with a tick, the scroll stays.
    const PageHit second = app.browse.tile_rects[1];
    // Kept from before the click and compared exactly: a click must not move the tiles under the
    // pointer.
    const float target = app.browse.scroll_target;
    browse_click(app, second.rect.x + 5, second.rect.y + 5);
    EXPECT_EQ(app.browse.selected, 1u);
    EXPECT_TRUE(rig.heard().contains("tick"));
    EXPECT_EQ(app.browse.scroll_target, target);
    EXPECT_FALSE(app.modal);

    // The focused tile: accept, which offers the missing store game's install.
    app.browse.selected = 0;
    const PageHit first = app.browse.tile_rects[0];
    browse_click(app, first.rect.x + 5, first.rect.y + 5);
    ASSERT_TRUE(app.modal);
    EXPECT_EQ(app.modal->purpose.tag, ModalPurpose::InstallGame);
    // Closed by hand, or the check after the chip click could find this dialog instead of the
    // chip's own.
    app.modal.reset();

    // A chip: the chip row takes the focus and the chip's dialog opens.
    const PageHit sort = app.browse.chip_rects[4];
    browse_click(app, sort.rect.x + 1, sort.rect.y + 1);
    EXPECT_TRUE(app.browse.chips_focused);
    EXPECT_EQ(app.browse.chip, 4u);
    ASSERT_TRUE(app.modal);
    EXPECT_EQ(app.modal->title, "Sort by");
}

TEST(BrowseInput, RightClickOpensTheMenuAndNeverStartsTheGame) {
    GridRig rig(numbered_games(8), 1280, 720);
    App& app = rig.app();
    browse_draw(app);
    const PageHit focused = app.browse.tile_rects[0];
    // This tile already has the focus, the case in which a left click would accept it and start
    // the game.
    browse_right_click(app, focused.rect.x + 5, focused.rect.y + 5);
    EXPECT_FALSE(app.launch.launching());
    // Looks beyond the launching flag: no launch watchdog may be waiting either.
    EXPECT_TRUE(app.timers.empty() || std::none_of(app.timers.begin(), app.timers.end(), [](const Timer& t) {
                    return t.kind == TimerKind::LaunchWatchdog;
                }));
    ASSERT_TRUE(app.modal);
    EXPECT_EQ(app.modal->purpose.tag, ModalPurpose::GameMenu);
    EXPECT_EQ(app.modal->title, "Game 01");
    EXPECT_FALSE(rig.heard().contains("tick")) << "the focus did not move";

    app.modal.reset();
    const PageHit third = app.browse.tile_rects[2];
    // A tile without the focus: the focus moves there first, with its tick, and the menu is then
    // for that game.
    browse_right_click(app, third.rect.x + 5, third.rect.y + 5);
    EXPECT_EQ(app.browse.selected, 2u);
    EXPECT_TRUE(rig.heard().contains("tick"));
    ASSERT_TRUE(app.modal);
    EXPECT_EQ(app.modal->title, "Game 03");
}

// Where the focus lands when the page opens: on the chips the first time in a run, whatever the
// library went through before (the start's own scan marks it changed before the page was ever
// shown), and on a later visit on the game focused before, unless there is nothing to show. On
// the chips, Return opens the search rather than starting a game.
TEST(BrowseInput, WhereEachVisitStartsAndWhatReturnDoesThere) {
    // A visit that leaves the third game focused.
    auto visit_third = [](App& app) {
        open_browse(app);
        // The first visit begins on the chips, so down is needed to reach the games before the
        // third is picked.
        browse_input(app, Action::Down);
        select_browse_item(app, 2);
        browse_input(app, Action::Back);
    };
    // What the start's scan does when it finds one more game: the merge on the UI thread.
    auto scan_finds_a_game = [](App& app) {
        ScanResult found;
        // The name sorts before "Game 01", so g03 moves from place 2 to place 3. A page that
        // remembered only the number would come back to g02.
        GameEntry extra = game("a0", "Aardvark Racing", 0, 0, 1500000000);
        extra.source = "folder";
        found.folder_games.push_back(extra);
        merge_scan_result(app, std::move(found));
    };
    // Each case brings the app to Home in its own way, then the page is opened once more. An empty
    // "focused" means no game has the focus, which goes with the chips having it.
    const struct Case {
        const char* what;
        std::function<void(App&)> before;
        bool chips;
        std::string focused;  // on the results
    } cases[] = {
        {"a fresh start", [](App&) {}, true, ""},
        {"the start's scan before the first visit", [&](App& app) { merge_scan_result(app, ScanResult{}); }, true, ""},
        {"a scan that found a game before the first visit", scan_finds_a_game, true, ""},
        {"a later visit with results", visit_third, false, "g03"},
        {"a later visit after a scan found a game",
         [&](App& app) {
             visit_third(app);
             scan_finds_a_game(app);
         },
         false, "g03"},
        {"a later visit after the results became empty",
         [&](App& app) {
             visit_third(app);
             // No game is missing here, so this filter empties the results; the library change is
             // then reported while Home is showing.
             app.browse.install = "missing";
             library_changed_for_browse(app);
         },
         true, ""},
        {"a later visit, the results emptied on the page",
         [&](App& app) {
             open_browse(app);
             app.browse.install = "missing";
             rebuild_browse(app);
             browse_input(app, Action::Back);
         },
         true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new rig for each case, since whether the page was visited before is part of what is
        // tested.
        HomeRig rig(home_config(numbered_games(4)));
        App& app = rig.app();
        c.before(app);
        // Guards the setup: a case that did not end on Home would not be testing a new visit.
        ASSERT_EQ(app.screen, Screen::Home);
        open_browse(app);
        EXPECT_EQ(app.browse.chips_focused, c.chips);
        EXPECT_EQ(selected_browse_id(app).value_or(""), c.focused);
        if (!c.chips) continue;
        app.modal.reset();
        // Drops the sounds of the setup and the opening, so the check for "game_open" covers the
        // Return key alone.
        rig.heard();
        browse_input(app, Action::Accept);
        EXPECT_TRUE(app.modal && app.modal->purpose.tag == ModalPurpose::LibrarySearch)
            << "Return on the chips opens the Search chip's dialog";
        EXPECT_FALSE(app.launch.launching());
        EXPECT_FALSE(rig.heard().contains("game_open"));
    }
}

TEST(BrowseInput, OpeningTheBrowserAndItsSearch) {
    HomeRig rig(home_config(numbered_games(3)));
    App& app = rig.app();
    open_browse(app);
    EXPECT_EQ(app.screen, Screen::Library);
    EXPECT_TRUE(app.browse.chips_focused) << "the first visit starts on the chips";
    browse_input(app, Action::Down);
    select_browse_item(app, 2);
    browse_input(app, Action::Back);
    EXPECT_EQ(app.screen, Screen::Home);
    open_browse(app);
    EXPECT_FALSE(app.browse.chips_focused) << "a later visit starts on the game focused before";
    EXPECT_EQ(app.browse.selected, 2u);

    // Search from Home: the browser opens on the Search chip with its dialog.
    go_home(app);
    // The last visit left the third game focused, yet a search from Home goes to the chips,
    // overriding the remembered place.
    home_input(app, Action::Search);
    EXPECT_EQ(app.screen, Screen::Library);
    EXPECT_TRUE(app.browse.chips_focused);
    EXPECT_EQ(app.browse.chip, 0u);
    ASSERT_TRUE(app.modal);
    EXPECT_EQ(app.modal->purpose.tag, ModalPurpose::LibrarySearch);
}

}  // namespace
