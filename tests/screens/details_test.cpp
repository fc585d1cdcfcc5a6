// The game details page: where it is opened from and goes back to, its buttons and keys, the facts
// and texts it shows, and the page as drawn (with pictures left for a person to look at).
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/toast.h"
#include "core/pathutil.h"
#include "gfx/gfx_util.h"
#include "gfx/imgutil.h"
#include "screens/browse.h"
#include "screens/details.h"
#include "screens/home_rig.h"
#include "shell/frame.h"

namespace {

using namespace home_test;

// The whole frame after the entrance has ended.
void settle(HomeRig& rig, const std::string& png = "") {
    render_frame(rig.app());
    rig.clock.advance(1s);
    render_frame(rig.app());
    if (!png.empty()) save_artifact_png(rig->kept_canvas->pixmap, png);
}

GameEntry steam_game(std::string id, std::string name) {
    GameEntry g = game(std::move(id), std::move(name));
    g.uri = "steam://rungameid/440";
    g.source = "steam";
    return g;
}

TEST(Details, BackReturnsWhereThePageWasOpenedFrom) {
    HomeRig rig(home_config(numbered_games(3)));
    App& app = rig.app();
    open_details(app, "g02");
    EXPECT_EQ(app.screen, Screen::Details);
    EXPECT_EQ(app.details.from_screen, Screen::Home);
    EXPECT_TRUE(rig.heard().contains("select"));
    details_input(app, Action::Back);
    EXPECT_EQ(app.screen, Screen::Home);
    EXPECT_TRUE(rig.heard().contains("back"));

    open_browse(app);
    browse_input(app, Action::Down);
    browse_input(app, Action::Details);
    EXPECT_EQ(app.screen, Screen::Details);
    EXPECT_EQ(app.details.game_id, "g01");
    // Details opened again from the details page (the game menu's "details") keep the origin.
    app.details.focused_button = 2;
    open_details(app, "g03");
    EXPECT_EQ(app.details.from_screen, Screen::Library);
    EXPECT_EQ(app.details.game_id, "g03");
    EXPECT_EQ(app.details.focused_button, 0);
    details_input(app, Action::Back);
    EXPECT_EQ(app.screen, Screen::Library);

    // An id of no game opens nothing.
    rig.heard();
    open_details(app, "nope");
    EXPECT_EQ(app.screen, Screen::Library);
    EXPECT_TRUE(rig.heard().empty());
}

TEST(Details, ButtonFocusStopsAtTheEndsWithoutASound) {
    HomeRig rig(home_config(numbered_games(1)));
    App& app = rig.app();
    open_details(app, "g01");
    rig.heard();
    for (Action a : {Action::Up, Action::Left}) {
        details_input(app, a);
        EXPECT_EQ(app.details.focused_button, 0);
    }
    EXPECT_TRUE(rig.heard().empty());
    for (int i = 0; i < 3; ++i) details_input(app, Action::Right);
    EXPECT_EQ(app.details.focused_button, 3);
    EXPECT_TRUE(rig.heard().contains("move"));
    for (Action a : {Action::Down, Action::Right}) {
        details_input(app, a);
        EXPECT_EQ(app.details.focused_button, 3);
    }
    EXPECT_TRUE(rig.heard().empty());
}

TEST(Details, PlayOrInstallFromTheStore) {
    HomeRig rig(home_config({steam_game("s1", "Portal"), game("p1", "Pong")}));
    App& app = rig.app();
    FontSet& fonts = *app.fonts;
    app.missing = {{"s1", "file"}};

    const GameEntry& missing = app.config.games[0];
    EXPECT_TRUE(store_install_ready(app, "s1"));
    EXPECT_EQ(details_text(fonts, app, missing, 700, 114, 470).button_labels[0], "Install from Steam");
    EXPECT_EQ(details_state_text(app, missing), "Not installed  -  install it from Steam");
    app.missing["s1"] = "drive";  // the store can install it, but the reason it is missing comes first
    EXPECT_EQ(details_state_text(app, missing), "Drive C: is not connected");
    app.missing["s1"] = "file";
    EXPECT_EQ(details_state_text(app, app.config.games[1]), "Installed  -  ready to play");
    open_details(app, "s1");
    details_input(app, Action::Accept);
    ASSERT_TRUE(app.modal);
    EXPECT_EQ(app.modal->purpose.tag, ModalPurpose::InstallGame);
    EXPECT_EQ(app.modal->purpose.game_id, "s1");
    EXPECT_FALSE(app.launch.launching());
    app.modal.reset();

    // The same game without its store link is started (and its missing file reported).
    app.config.games[0].uri.clear();
    EXPECT_FALSE(store_install_ready(app, "s1"));
    EXPECT_EQ(details_text(fonts, app, app.config.games[0], 700, 114, 470).button_labels[0], "Play");
    details_input(app, Action::Accept);
    EXPECT_FALSE(app.modal);
    ASSERT_TRUE(app.toast);
    EXPECT_EQ(app.toast->text, "File not found - connect it, or choose Game settings > Change game file.");

    // A game that is there starts.
    write_text(rig.data / "pong.exe", "MZ");
    app.config.games[1].path = normalize_path(rig.data / "pong.exe");
    open_details(app, "p1");
    details_input(app, Action::Accept);
    EXPECT_TRUE(app.launch.launching());
}

// The page offers an install exactly when the install offer has a store link to open: a console
// game from Steam or an Epic id the link cannot carry gets "Play", and pressing it reports the
// missing file instead of an offer that would refuse.
TEST(Details, InstallButtonOnlyWithAStoreLink) {
    GameEntry ps3 = steam_game("c1", "Demon Souls");
    ps3.kind = "ps3";
    GameEntry epic_plus = game("e1", "Odd Id");
    epic_plus.source = "epic";
    epic_plus.uri = "com.epicgames.launcher://apps/odd+id?action=launch&silent=true";
    GameEntry epic = game("e2", "Fine Id");
    epic.source = "epic";
    epic.uri = "com.epicgames.launcher://apps/Fine_Id-2?action=launch&silent=true";
    HomeRig rig(home_config({ps3, epic_plus, epic}));
    App& app = rig.app();
    FontSet& fonts = *app.fonts;
    app.missing = {{"c1", "file"}, {"e1", "file"}, {"e2", "file"}};

    // The state line beside the badge says what the button offers, never an install it cannot make.
    const struct {
        const char* id;
        const char* label;
        const char* state;
    } cases[] = {{"c1", "Play", "File not found"},
                 {"e1", "Play", "File not found"},
                 {"e2", "Install from Epic Games", "Not installed  -  install it from Epic Games"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const GameEntry& g = *find_game(app.config.games, c.id);
        EXPECT_EQ(details_text(fonts, app, g, 700, 114, 470).button_labels[0], c.label);
        EXPECT_EQ(details_state_text(app, g), c.state);
        app.modal.reset();
        app.toast.reset();
        open_details(app, c.id);
        details_input(app, Action::Accept);
        if (std::string_view(c.label) == "Play") {
            EXPECT_FALSE(app.modal);
            ASSERT_TRUE(app.toast);
            EXPECT_EQ(app.toast->text, "File not found - connect it, or choose Game settings > Change game file.");
        } else {
            ASSERT_TRUE(app.modal);
            EXPECT_EQ(app.modal->purpose.tag, ModalPurpose::InstallGame);
        }
    }

    // The library browser follows the same rule.
    app.modal.reset();
    app.toast.reset();
    open_browse(app);
    app.browse.results = {"c1"};
    app.browse.selected = 0;
    app.browse.chips_focused = false;
    browse_input(app, Action::Accept);
    EXPECT_FALSE(app.modal);
    ASSERT_TRUE(app.toast);
    EXPECT_EQ(app.toast->text, "File not found - connect it, or choose Game settings > Change game file.");
}

TEST(Details, GameSettingsSearchAndFavourite) {
    HomeRig rig(home_config(numbered_games(2)));
    App& app = rig.app();
    open_details(app, "g02");
    details_input(app, Action::Options);
    ASSERT_TRUE(app.modal);
    EXPECT_EQ(app.modal->title, "Game 02 - game settings");
    EXPECT_EQ(app.modal->purpose.tag, ModalPurpose::GameSettingsMenu);
    app.modal.reset();

    details_input(app, Action::Favourite);
    EXPECT_TRUE(app.config.games[1].favourite);

    details_input(app, Action::Search);
    EXPECT_EQ(app.screen, Screen::Library);
    EXPECT_TRUE(app.browse.chips_focused);
    EXPECT_EQ(app.browse.chip, 0u);
    ASSERT_TRUE(app.modal);
    EXPECT_EQ(app.modal->purpose.tag, ModalPurpose::LibrarySearch);
}

TEST(Details, FocusedGameOnEachScreen) {
    HomeRig rig(home_config(numbered_games(3)));
    App& app = rig.app();
    select_home_tile(app, 1, false, false);
    EXPECT_EQ(focused_game_id(app), app.home.home_tiles[1].id);
    select_home_tile(app, app.home.home_tiles.size() - 1, false, false);
    EXPECT_EQ(focused_game_id(app), std::nullopt) << "the + tile";
    open_browse(app);
    EXPECT_EQ(focused_game_id(app), std::nullopt) << "chips";
    browse_input(app, Action::Down);
    EXPECT_EQ(focused_game_id(app), "g01");
    open_details(app, "g03");
    EXPECT_EQ(focused_game_id(app), "g03");
}

TEST(Details, Facts) {
    HomeRig rig(home_config());
    rig.clock.set_system(std::chrono::sys_days(std::chrono::year(2024) / 3 / 8) + 12h);
    const double now = unix_now();

    GameEntry g = game("a", "A", 0, 59, 1709812800);  // 07 Mar 2024 12:00 UTC
    auto facts = details_facts(g);
    EXPECT_EQ(facts[0], "Not played yet");
    EXPECT_EQ(facts[1], "Never");
    EXPECT_EQ(facts[2], "PC");
    EXPECT_EQ(facts[3], "07 Mar 2024");

    g.playtime = 3600;
    g.store_playtime = 7260;
    g.last_played = now - 86400;
    facts = details_facts(g);
    EXPECT_EQ(facts[0], "2h 01m") << "the store's larger time wins";
    EXPECT_EQ(facts[1], "yesterday");

    g.playtime = std::nan("");
    g.store_playtime = 90;
    g.last_played = std::nan("");
    g.store_last_played = now - 3 * 86400;
    g.added = std::nan("");
    g.kind = "ps3";
    facts = details_facts(g);
    EXPECT_EQ(facts[0], "1m");
    EXPECT_EQ(facts[1], "3 days ago");
    EXPECT_EQ(facts[2], "PlayStation 3");
    EXPECT_EQ(facts[3], "01 Jan 1970");
    g.added = 1e300;
    EXPECT_EQ(details_facts(g)[3], "") << "a date no calendar holds";
}

TEST(Details, TextsAreCutToTheirLines) {
    HomeRig rig(home_config());
    App& app = rig.app();
    FontSet& fonts = *app.fonts;
    GameEntry g = game("a", "The Extraordinarily Long Adventures of a Very Small Lighthouse Keeper at the End of "
                            "the World");
    g.categories = {"Action", "Adventure", "Puzzle", "Indie", "RPG", "Racing", "Strategy", "Sports"};
    std::string long_text;
    for (int i = 0; i < 60; ++i) long_text += "A sentence about the game that goes on. ";
    g.description = long_text;

    DetailsText t = details_text(fonts, app, g, 740, 114, 470);
    ASSERT_EQ(t.title_lines.size(), 2u) << "a title that wraps to three lines shows two";
    EXPECT_TRUE(t.title_lines[1].ends_with("...")) << "the dropped line is marked: " << t.title_lines[1];
    EXPECT_LE(measure_text(fonts, t.title_lines[1], TextStyle{40, 0, 300}), 740.f);
    EXPECT_EQ(t.genres.size(), 6u);
    EXPECT_LE(t.description_lines.size(), 7u);
    ASSERT_FALSE(t.description_lines.empty());
    EXPECT_TRUE(t.description_lines.back().ends_with("...")) << t.description_lines.back();
    // The description stays above the buttons: its lines fit between its top and 18 above them.
    EXPECT_LE(t.description_top + float(t.description_lines.size()) * t.description_line_height,
              t.buttons_top - 18 + 0.01f);

    // A narrow column holds fewer chips; a short description is shown whole, and a game without one
    // says where it came from.
    DetailsText narrow = details_text(fonts, app, g, 260, 114, 470);
    EXPECT_LT(narrow.genres.size(), 6u);
    EXPECT_GE(narrow.genres.size(), 1u);
    g.description = "Short.";
    EXPECT_EQ(details_text(fonts, app, g, 740, 114, 470).description_lines, (std::vector<std::string>{"Short."}));
    g.description = "   ";
    g.source = "epic";
    EXPECT_EQ(details_description(g), "Found in your Epic Games library.");
    g.kind = "ps3";
    // The path as this system writes it: drive C: is a folder of the data folder.
    EXPECT_EQ(details_description(g), rig.data / ("drives/c/Games/" + g.name + "/game.exe"));
    g.path = "/home/ana/Games/x.iso";
    EXPECT_EQ(details_description(g), "/home/ana/Games/x.iso");
    g.name.clear();
    EXPECT_TRUE(details_text(fonts, app, g, 740, 114, 470).title_lines.empty());
}

TEST(Details, ThePageAsDrawn) {
    TempDir dir;
    GameEntry g = steam_game("s1", "Lighthouse Keeper: The Long Night");
    g.categories = {"Adventure", "Puzzle", "Indie"};
    g.description = "A keeper, a lamp and a storm that will not end. Keep the light burning through the night and "
                    "find out who is signalling from the island.";
    g.store_playtime = 5 * 3600 + 240;
    g.favourite = true;
    HomeRig rig(home_config({g, game("p1", "Pong")}));
    App& app = rig.app();
    app.missing = {{"s1", "file"}};
    open_details(app, "s1");
    settle(rig, "details_1280x720.png");
    const std::vector<PageHit> buttons = app.details.button_rects;
    ASSERT_EQ(buttons.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(buttons[i].index, i);
        EXPECT_FLOAT_EQ(buttons[i].rect.h, 52);
        if (i > 0) {
            EXPECT_NEAR(buttons[i].rect.x, buttons[i - 1].rect.x + buttons[i - 1].rect.w + 14, 0.01);
        }
    }
    // The cover is 470 high at 720 units; the buttons end with it.
    EXPECT_NEAR(buttons[0].rect.y, 114 + 470 - 52, 0.01);
    EXPECT_GE(buttons[0].rect.w, 170);

    // A click on the favourite button runs it.
    details_click(app, buttons[1].rect.x + 5, buttons[1].rect.y + 5);
    EXPECT_EQ(app.details.focused_button, 1);
    EXPECT_FALSE(app.config.games[0].favourite);

    // A game that left the library: one line of text and no buttons.
    app.config.games.erase(app.config.games.begin());
    settle(rig, "details_removed_game.png");
    EXPECT_TRUE(app.details.button_rects.empty());
    details_click(app, buttons[0].rect.x + 5, buttons[0].rect.y + 5);
    EXPECT_FALSE(app.modal);
}

}  // namespace
