// The home row's model: which tiles each tab shows, the featured game, tile positions, the scroll
// target, focus across rebuilds, focus moves with their sounds, the bump and the tiles' caches.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "app/toast.h"
#include "gfx/easing.h"
#include "screens/browse.h"
#include "screens/home_rig.h"

namespace {

using namespace home_test;

// The tests set this as stored data, and it is about order only: a game played at kNow - 9 lost to
// one at kNow. Where the shown text depends on the real date, as with "Played today", unix_now()
// is used instead.
constexpr double kNow = 1700000000;  // a Unix time for "played" values

TEST(HomeRow, EmptyLibraryGivesOnlyThePlusTileOnEveryTab) {
    HomeRig rig;
    for (std::string_view tab : kHomeTabs) {
        rig->home.home_tab = std::string(tab);
        // Out of range on purpose: the row will have one tile, so the rebuild has to bring the
        // index back to 0, whatever the focus was before.
        rig->home.selected_tile = 3;
        rebuild_home_tiles(rig.app(), std::nullopt);
        ASSERT_EQ(rig->home.home_tiles.size(), 1u) << tab;
        const HomeTile& plus = rig->home.home_tiles[0];
        EXPECT_FALSE(plus.id) << tab;
        EXPECT_FALSE(plus.featured);
        EXPECT_TRUE(plus.art_requested) << "the + tile never loads artwork";
        EXPECT_EQ(plus.badge, "");
        EXPECT_EQ(rig->home.selected_tile, 0u) << tab;
        EXPECT_TRUE(rig->home.home_tiles[0].focused);
    }
    // With no games there is nothing to fall back on, so the answer is an empty optional and not
    // an empty id.
    EXPECT_EQ(featured_game_id({}, {}), std::nullopt);
}

// The first four rows walk down the tie-breaks in order: last played, play time, time added, place
// in the library. Each row makes the earlier keys equal, so only the key it names can decide.
// Changing the order of the keys breaks at least one row.
TEST(HomeRow, TheFeaturedGameAndItsTies) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<GameEntry> games;
        MissingMap missing;
        std::string featured;
    } cases[] = {
        {"the last played wins", {game("a", "A", kNow - 50), game("b", "B", kNow), game("c", "C", kNow - 9)}, {}, "b"},
        {"equal times: more play time", {game("a", "A", kNow, 500), game("b", "B", kNow, 90)}, {}, "a"},
        {"equal play time: added later", {game("a", "A", kNow, 90, 20), game("b", "B", kNow, 90, 10)}, {}, "a"},
        {"all equal: later in the library", {game("a", "A", kNow, 90, 10), game("b", "B", kNow, 90, 10)}, {}, "b"},
        {"never played: the newest added", {game("a", "A", 0, 0, 5), game("b", "B", 0, 0, 3)}, {}, "a"},
        {"a missing game is never featured", {game("a", "A", kNow), game("b", "B", kNow - 99)}, {{"a", "file"}}, "b"},
        {"every game missing: chosen among all", {game("a", "A", kNow), game("b", "B", kNow - 9)},
         {{"a", "file"}, {"b", "drive"}}, "a"},
    };
    for (const Case& c : cases) {
        // The result is an optional compared with a string, so "no featured game" also fails here
        // and is not mistaken for an empty id.
        EXPECT_EQ(featured_game_id(c.games, c.missing), c.featured) << c.name;
    }

    // The store's time counts when it is later, and stands in for an unreadable own time.
    std::vector<GameEntry> games = {game("a", "A", kNow - 10), game("b", "B", 0), game("c", "C", nan)};
    // Beta has no time of its own, so it counts as played at kNow and beats Alpha's kNow - 10.
    // Gamma's NaN must lose here: NaN compares false with every number, so a bare comparison would
    // give a result that depends on the order of the games.
    games[1].store_last_played = kNow;
    EXPECT_EQ(featured_game_id(games, {}), "b");
    games[2].store_last_played = kNow + 5;
    EXPECT_EQ(featured_game_id(games, {}), "c");
    // Alpha now has by far the most play time, but its kNow - 10 is still earlier than Gamma's
    // kNow + 5, so the play time is never reached.
    games[0].store_playtime = 9999;  // play time only breaks ties
    EXPECT_EQ(featured_game_id(games, {}), "c");
}

TEST(HomeRow, TheFeaturedTileLeadsTheAllTabWithItsBadgeAndInfo) {
    // None of the three has been played at a known time, so play time decides: Beta's 59 seconds
    // beat two zeros. The added times are not reached, or Gamma would win with the default
    // 1600000000 that game() gives it.
    std::vector<GameEntry> games = {game("a", "Alpha", 0, 0, 100), game("b", "Beta", 0, 59, 200), game("c", "Gamma")};
    HomeRig rig(home_config(games));
    EXPECT_EQ(tile_ids(rig.app()), (std::vector<std::string>{"b", "a", "c", "+"}));
    // A reference into the row: it is good only until the next rebuild, which is why the checks
    // after rebuild_home_tiles index home_tiles again.
    const HomeTile& featured = rig->home.home_tiles[0];
    EXPECT_TRUE(featured.featured);
    EXPECT_EQ(featured.badge, "FEATURED");
    EXPECT_EQ(featured.info, "PC") << "59 seconds are not worth a mention";
    for (size_t i = 1; i < rig->home.home_tiles.size(); ++i) {
        EXPECT_FALSE(rig->home.home_tiles[i].featured);
        EXPECT_EQ(rig->home.home_tiles[i].badge, "");
        EXPECT_EQ(rig->home.home_tiles[i].info, "");
    }

    // 60 seconds are; a store's play counts as played.
    rig->config.games[1].playtime = 60;
    // Only the store's time is set and last_played stays 0, so both the badge and "Played today"
    // must come from the store's value. It has to be the present time, as kNow would not read as
    // today.
    rig->config.games[1].store_last_played = unix_now();
    rig->config.games[1].source = "steam";
    rebuild_home_tiles(rig.app(), std::nullopt);
    EXPECT_EQ(rig->home.home_tiles[0].badge, "CONTINUE PLAYING");
    EXPECT_EQ(rig->home.home_tiles[0].info, "Steam   \u2022   1m played   \u2022   Played today");

    // Only the "all" tab has a featured tile.
    rig->home.home_tab = "recent";
    // Beta has been played, so it is on this tab too. The loop therefore meets the very game that
    // was featured on "all" and checks that it has lost the flag.
    rebuild_home_tiles(rig.app(), std::nullopt);
    for (const HomeTile& t : rig->home.home_tiles) EXPECT_FALSE(t.featured);
}

TEST(HomeRow, RecentAndNewShowTheNewestTwentyFour) {
    std::vector<GameEntry> games = numbered_games(30);
    // Index i holds Game i + 1, so Game 30 gets kNow + 29, the latest of the games' own times.
    // Game 01 then overtakes it with a store time of kNow + 100.
    for (int i = 0; i < 30; ++i) games[size_t(i)].last_played = kNow + i;  // Game 30 is the most recent
    games[0].last_played = 0;
    games[0].store_last_played = kNow + 100;  // Game 01 was last played through its store
    HomeRig rig(home_config(games));

    rig->home.home_tab = "recent";
    rebuild_home_tiles(rig.app(), std::nullopt);
    std::vector<std::string> ids = tile_ids(rig.app());
    ASSERT_EQ(ids.size(), 25u);
    EXPECT_EQ(ids[0], "g01");
    EXPECT_EQ(ids[1], "g30");
    // One place goes to g01, and g30 down to g08 are 23 more, which makes 24 games. The "+" tile
    // comes on top of that limit, hence 25 tiles.
    EXPECT_EQ(ids[23], "g08");
    EXPECT_EQ(ids[24], "+");
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "g07"), 0) << "the 25th most recent is not shown";

    rig->home.home_tab = "new";
    rebuild_home_tiles(rig.app(), std::nullopt);
    ids = tile_ids(rig.app());
    ASSERT_EQ(ids.size(), 25u);
    EXPECT_EQ(ids.front(), "g30");
    // This tab goes by the time added, so Game 01's late store time gives it no place. The 24
    // games are g30 down to g07, one further than on the "recent" tab.
    EXPECT_EQ(ids[23], "g07");

    // Equal times fall back to the titles.
    std::vector<GameEntry> tied = {game("z", "Zeta", kNow), game("t", "The Alpha", kNow), game("b", "Beta", kNow),
                                   game("n", "Never")};
    HomeRig tie(home_config(tied));
    tie->home.home_tab = "recent";
    rebuild_home_tiles(tie.app(), std::nullopt);
    // "The Alpha" stands before "Beta", so a leading "The" does not count in the title order.
    // "Never" has no played time and is left out, not put last.
    EXPECT_EQ(tile_ids(tie.app()), (std::vector<std::string>{"t", "b", "z", "+"}));
}

TEST(HomeRow, FavouritesAndConsolesFollowTheSortSetting) {
    std::vector<GameEntry> games = {game("a", "Cobalt"), game("b", "Amber"), game("c", "Birch"), game("d", "Delta")};
    // Birch is both a favourite and a console game, so it must appear on both tabs. On
    // "favourites" it comes before Cobalt, the reverse of their library order, so a row left
    // unsorted would fail.
    games[0].favourite = games[2].favourite = true;
    games[1].kind = "xbox360";
    games[3].kind = "ps3";
    games[2].kind = "ps3";
    HomeRig rig(home_config(games));
    const struct {
        const char* tab;
        std::vector<std::string> ids;
    } cases[] = {
        {"favourites", {"c", "a", "+"}},
        {"consoles", {"b", "c", "d", "+"}},
    };
    for (const auto& c : cases) {
        rig->home.home_tab = c.tab;
        rebuild_home_tiles(rig.app(), std::nullopt);
        EXPECT_EQ(tile_ids(rig.app()), c.ids) << c.tab;
    }
}

TEST(HomeRow, TileOffsetsAndTheScrollTarget) {
    for (const char* size : {"small", "medium", "large"}) {
        Config config = home_config(numbered_games(12));
        config.tile_size = size;
        config.games[0].last_played = kNow;  // featured
        HomeRig rig(config);
        // Read after the rig is built, so that it is the scale belonging to this size and not the
        // one from the round before.
        const float s = current_tile_scale();
        const auto& off = rig->home.tile_offsets;
        ASSERT_EQ(off.size(), 13u);
        EXPECT_FLOAT_EQ(off[0], 0);
        // The featured tile takes the room of two ordinary steps: 2 * (250 * s + 26) is 500 * s +
        // 52. At a scale of 1 that puts tile 1 at 552, and each later tile 276 further on.
        EXPECT_FLOAT_EQ(off[1], 2 * 250 * s + 52) << size;
        for (size_t i = 2; i < off.size(); ++i) EXPECT_FLOAT_EQ(off[i] - off[i - 1], 250 * s + 26) << size << i;

        // A long row: the focused tile sits 50 from the left, the last one leaves the end 50 inside.
        select_home_tile(rig.app(), 5, false, false);
        EXPECT_FLOAT_EQ(rig->home.home_scroll, 50 - off[5]) << size;
        select_home_tile(rig.app(), 12, false, false);
        // At a scale of 1, off[12] is 552 + 11 * 276 = 3588 and the total 3878, so the scroll
        // stops at 1280 - 3878 - 50 = -2648. Putting tile 12 at 50 from the left would need -3538
        // and leave a large gap on the right.
        const float total = off[12] + 250 * s + 40;
        EXPECT_FLOAT_EQ(rig->home.home_scroll, 1280 - total - 50) << size;
        select_home_tile(rig.app(), 0, false, false);
        EXPECT_FLOAT_EQ(rig->home.home_scroll, 50);
    }
    // The scale is read without an app and so is not held by the rig. Without this line the last
    // size of the loop, "large", would be left set when the rigs are gone.
    set_tile_scale("medium");

    // Three tiles in a wide window: the row starts at 50 whatever is focused.
    HomeRig wide(home_config(numbered_games(2)));
    wide.t.window->width = 1920;
    for (size_t i : {0u, 1u, 2u}) {
        select_home_tile(wide.app(), i, false, false);
        EXPECT_FLOAT_EQ(wide->home.home_scroll, 50) << i;
    }
}

TEST(HomeRow, AnimatedScrollTweensOnlyOnHome) {
    HomeRig rig(home_config(numbered_games(12)));
    select_home_tile(rig.app(), 6, true, false);
    const Tween& tw = rig->home.scroll_tween;
    ASSERT_TRUE(tw.start);
    // Exact equality works because the clock moves only when the test advances it.
    EXPECT_EQ(*tw.start, mono_now());
    EXPECT_FLOAT_EQ(tw.from, 50);
    EXPECT_FLOAT_EQ(tw.to, 50 - rig->home.tile_offsets[6]);
    EXPECT_FLOAT_EQ(tw.duration, 0.266f);
    EXPECT_FLOAT_EQ(rig->home.home_scroll, 50) << "the drawing moves the row, not the selection";
    // Half of the 0.266 s, so the easing is asked for its value at 0.5.
    rig.clock.advance(133ms);
    advance_home_tweens(rig.app(), mono_now());
    EXPECT_NEAR(rig->home.home_scroll, 50 + (tw.to - 50) * ease_out_quint(0.5f), 0.01);
    // Now 333 ms in, past the end. The row must land exactly on the target, and the tween must
    // clear its start so that it stops; its "to" stays readable, which the next check uses.
    rig.clock.advance(200ms);
    advance_home_tweens(rig.app(), mono_now());
    EXPECT_FLOAT_EQ(rig->home.home_scroll, tw.to);
    EXPECT_FALSE(rig->home.scroll_tween.start);

    rig->screen = Screen::Library;
    // Animation is asked for, but with another screen showing the row has to jump instead of
    // leaving a tween waiting for Home.
    select_home_tile(rig.app(), 1, true, false);
    EXPECT_FALSE(rig->home.scroll_tween.start);
    EXPECT_FLOAT_EQ(rig->home.home_scroll, 50 - rig->home.tile_offsets[1]);
}

TEST(HomeRow, FocusFollowsTheGameAcrossRebuildsAndOtherwiseKeepsItsPlace) {
    Config config = home_config(numbered_games(5));
    config.games[0].last_played = kNow;  // featured, so the row is in library order
    HomeRig rig(config);
    select_home_tile(rig.app(), 3, false, false);
    ASSERT_EQ(tile_ids(rig.app())[3], "g04");

    // A new game sorted before it: the focus moves with the game.
    rig->config.games.push_back(game("g00", "Game 00"));
    rebuild_home_tiles(rig.app(), std::nullopt);
    EXPECT_EQ(tile_ids(rig.app())[rig->home.selected_tile], "g04");
    // An explicit id wins.
    rebuild_home_tiles(rig.app(), std::string("g02"));
    EXPECT_EQ(tile_ids(rig.app())[rig->home.selected_tile], "g02");

    // Removing the focused game leaves the focus at its index: the next game...
    size_t at = rig->home.selected_tile;
    std::erase_if(rig->config.games, [](const GameEntry& g) { return g.id == "g02"; });
    rebuild_home_tiles(rig.app(), std::nullopt);
    EXPECT_EQ(rig->home.selected_tile, at);
    EXPECT_EQ(tile_ids(rig.app())[at], "g03");
    // ...or the "+" tile when it was the last game.
    select_home_tile(rig.app(), rig->home.home_tiles.size() - 2, false, false);
    ASSERT_EQ(tile_ids(rig.app())[rig->home.selected_tile], "g05");
    std::erase_if(rig->config.games, [](const GameEntry& g) { return g.id == "g05"; });
    rebuild_home_tiles(rig.app(), std::nullopt);
    EXPECT_EQ(tile_ids(rig.app())[rig->home.selected_tile], "+");
    EXPECT_EQ(rig->home.selected_tile, rig->home.home_tiles.size() - 1);

    // A rebuild never plays a tick and never tweens the row.
    EXPECT_FALSE(rig.heard().contains("tick"));
    EXPECT_FALSE(rig->home.scroll_tween.start);
}

// A sort changed away from Home is taken when Home is shown, by moving the tiles: the row must be
// the one a rebuild makes, with no tile keeping a picture, a face or a focus from its old place.
TEST(HomeRow, ANewSortIsTakenWhenHomeIsShownAsARebuildWouldMakeIt) {
    std::vector<GameEntry> games;
    // 7 and 40 share no factor, so all 40 added times differ. Play time takes just 11 values, and
    // every third game was never played, so the tie-breaks are put to the test as well. The
    // formulas give each sort an order of its own.
    for (int i = 0; i < 40; ++i) {
        GameEntry g = game(fmt::format("id{:02}", i), fmt::format("{} Game {:02}", "QCMWAZ"[i % 6], 40 - i),
                           i % 3 ? kNow - i * 1000 : 0, (i * 37) % 11 * 100, 1600000000 + (i * 7) % 40);
        g.favourite = i % 5 == 0;
        games.push_back(std::move(g));
    }
    // A tile's visible content as text, so that two rows can be compared whole. Pictures and focus
    // are left out, and are checked apart.
    const auto row = [](const App& app) {
        std::vector<std::string> r;
        for (const HomeTile& t : app.home.home_tiles)
            r.push_back(fmt::format("{}|{}|{}|{}|{}|{}|{}", t.id.value_or("+"), t.name, t.featured, t.favourite,
                                    t.missing, t.badge, t.info));
        return r;
    };
    const auto holds_art = [](const App& app) {
        size_t n = 0;
        for (const HomeTile& t : app.home.home_tiles) n += t.cover_image || t.inset_image || t.render_cache;
        return n;
    };
    // The reference answer: a new rig with the same library and sort, whose row was built from
    // nothing and cannot carry anything over.
    const auto expected = [&](std::vector<GameEntry> library, const std::string& sort) {
        Config config = home_config(std::move(library));
        config.sort = sort;
        HomeRig fresh(config);
        return row(fresh.app());
    };

    struct Case {
        const char* what;
        std::function<void(std::vector<GameEntry>&)> change;  // the library changed under the row
    } cases[] = {
        {"the same games", [](std::vector<GameEntry>&) {}},
        {"a game gone and another come", [](std::vector<GameEntry>& l) {
             // One game out and one in keeps the count at 40, so a row that only compares sizes
             // would miss this change.
             l.erase(l.begin() + 7);
             l.push_back(game("new", "B New"));
         }},
        {"two games swapped", [](std::vector<GameEntry>& l) { std::swap(l[3], l[20]); }},
    };
    // The library page's results, when they are the whole library in the new sort, give the order.
    for (const bool library_page : {false, true})
    for (const Case& c : cases) {
        HomeRig rig(home_config(games));
        App& app = rig.app();
        select_home_tile(app, 5, false, false);
        // A copy, because the tile it comes from is moved or replaced by the sorts below.
        const std::string focused = *app.home.home_tiles[5].id;
        auto picture = std::make_shared<const Pixmap>(2, 2);
        // The same half-open span that the loop fills, tiles 2 to 11. The two must agree if the
        // span is to tell which tiles hold pictures. The focused tile 5 lies inside it.
        app.home.art_from = 2;
        app.home.art_to = 12;
        for (size_t i = 2; i < 12; ++i) {
            app.home.home_tiles[i].cover_image = picture;
            app.home.home_tiles[i].render_cache = Pixmap(1, 1);
        }
        c.change(app.config.games);
        app.screen = Screen::Library;

        // Only the first sort, "added", meets the changed library and the planted pictures. The
        // other three start from the row that the go_home before them left, so they test a change
        // of order alone.
        for (const char* sort : {"added", "playtime", "recent", "name"}) {
            const std::string what = fmt::format("{}, {}{}", c.what, sort, library_page ? ", library page" : "");
            if (library_page) open_browse(app);
            const std::vector<std::string> before = row(app);
            app.config.sort = sort;
            // This is told while the library page is on show, so the row must stay as it was until
            // go_home. The library page is rebuilt after it, so by go_home its results are already
            // in the new sort.
            home_row_order_changed(app);
            if (library_page) rebuild_browse(app);
            EXPECT_EQ(row(app), before) << what << ": Home is not on show";

            go_home(app);
            EXPECT_EQ(row(app), expected(app.config.games, sort)) << what;
            EXPECT_EQ(holds_art(app), 0u) << what;
            EXPECT_EQ(*app.home.home_tiles[app.home.selected_tile].id, focused) << what;
            // Back to the library page, so that the next sort is also changed away from Home.
            app.screen = Screen::Library;
        }
    }
}

TEST(HomeRow, SelectingATileCuesTweensSoundsAndTheBackdrop) {
    HomeRig rig(home_config(numbered_games(6)));
    App& app = rig.app();
    const MonoTime t0 = mono_now();
    // Started low so that the rise to 0.55 can be seen.
    app.backdrop.pulse = 0.1f;

    select_home_tile(app, 2, true, true);
    EXPECT_EQ(rig.heard(), std::set<std::string>{"tick"});
    EXPECT_EQ(app.home.focus_changed_at, t0);
    EXPECT_EQ(app.home.sparkle_until, t0 + 300ms);
    EXPECT_GE(app.home.animate_until, t0 + 1500ms);
    EXPECT_FLOAT_EQ(app.backdrop.pulse, 0.55f);
    EXPECT_FLOAT_EQ(app.backdrop.drift_target, 28);
    const HomeTile& now_focused = app.home.home_tiles[2];
    const HomeTile& left_behind = app.home.home_tiles[0];
    EXPECT_TRUE(now_focused.focused);
    EXPECT_FALSE(left_behind.focused);
    // A focused tile grows to full size and the others rest at 0.92. Losing the focus takes 0.14
    // s, less than half the time of gaining it.
    EXPECT_EQ(now_focused.focus_tween.to, 1.0f);
    EXPECT_FLOAT_EQ(now_focused.focus_tween.duration, 0.294f);
    EXPECT_EQ(now_focused.focus_tween.easing, &ease_spring);
    EXPECT_EQ(left_behind.focus_tween.to, 0.92f);
    EXPECT_FLOAT_EQ(left_behind.focus_tween.duration, 0.14f);
    EXPECT_FALSE(app.home.home_tiles[1].focus_tween.start) << "tiles that keep their flag keep their tweens";

    // The tile that already has the focus: no tick, no new focus time, still a redraw.
    rig.clock.advance(1s);
    int redraws = rig.t.window->redraws;
    // The clock is a second past t0, so setting the focus time again would show.
    select_home_tile(app, 2, true, true);
    EXPECT_TRUE(rig.heard().empty());
    EXPECT_EQ(app.home.focus_changed_at, t0);
    EXPECT_GT(rig.t.window->redraws, redraws);

    // Without animation: the focus time still moves, the sparkles do not start.
    select_home_tile(app, 4, false, true);
    EXPECT_EQ(app.home.focus_changed_at, mono_now());
    // Still the end set by the first selection. An animated one here would have moved it to t0 +
    // 1300 ms.
    EXPECT_EQ(app.home.sparkle_until, t0 + 300ms);
    EXPECT_EQ(rig.heard(), std::set<std::string>{"tick"});

    // With animations off nothing keeps the frames coming.
    app.backdrop.anim_level = 2;
    // The animated selections above keep frames coming for at least 1.5 s. The wait lets that run
    // out, so a later animate_until could only come from the selection below.
    rig.clock.advance(5s);
    select_home_tile(app, 1, true, true);
    EXPECT_LT(app.home.animate_until, mono_now());
    EXPECT_EQ(app.home.sparkle_until, t0 + 300ms);
}

TEST(HomeRow, BumpAtTheEndsOfTheRow) {
    HomeRig rig(home_config(numbered_games(3)));
    App& app = rig.app();
    // Three games and the "+" tile make 3 the last index. The sounds of getting there are then
    // dropped by heard(), so the next press is judged alone.
    move_home_selection(app, 3, 1);
    ASSERT_EQ(app.home.selected_tile, 3u);
    rig.heard();

    move_home_selection(app, 3, 1);
    EXPECT_EQ(rig.heard(), std::set<std::string>{"bump"});
    EXPECT_EQ(app.home.bump_at, mono_now());
    EXPECT_FLOAT_EQ(app.home.bump_direction, 1);
    EXPECT_GE(app.backdrop.pulse, 0.3f);
    EXPECT_GE(app.home.animate_until, mono_now() + 400ms);
    rig.clock.advance(340ms);
    move_home_selection(app, 3, 1);
    EXPECT_TRUE(rig.heard().empty()) << "a second press within 0.35 s is silent";
    // 360 ms after the bump that sounded, but only 20 ms after the silent press. The silent one
    // must therefore leave bump_at alone, or holding the direction would keep the row silent for
    // good.
    rig.clock.advance(20ms);
    move_home_selection(app, 3, 1);
    EXPECT_EQ(rig.heard(), std::set<std::string>{"bump"});

    // With animations off every press bumps, and no push of the row is started.
    app.home.bump_at.reset();
    app.backdrop.anim_level = 2;
    for (int i = 0; i < 3; ++i) {
        move_home_selection(app, 3, 1);
        EXPECT_EQ(rig.heard(), std::set<std::string>{"bump"}) << i;
        EXPECT_FALSE(app.home.bump_at);
    }
}

TEST(HomeRow, MissingMarksDropOnlyTheFacesThatChange) {
    HomeRig rig(home_config(numbered_games(3)));
    App& app = rig.app();
    set_missing_games(app, {{"g02", "file"}});
    // Planted after the first marking, since marking g02 as missing drops its face.
    for (HomeTile& t : app.home.home_tiles) t.render_cache = Pixmap(1, 1);
    auto tile = [&](const char* id) -> const HomeTile& {
        for (const HomeTile& t : app.home.home_tiles)
            if (t.id == id) return t;
        // An id not in the row gives the "+" tile, so a mistyped id in a check would be tested
        // against "+" without notice.
        return app.home.home_tiles.back();
    };
    // These references are used after the next set_missing_games, so that call has to change the
    // tiles in place and not build the row anew.
    const HomeTile& g1 = tile("g01");
    const HomeTile& g2 = tile("g02");
    const HomeTile& plus = app.home.home_tiles.back();
    EXPECT_TRUE(g2.missing);

    // The map replaces the old one and is not added to it: g01 becomes missing and g02, no longer
    // listed, comes back. Both flags flip in one call.
    set_missing_games(app, {{"g01", "drive"}});
    EXPECT_TRUE(g1.missing);
    EXPECT_FALSE(g2.missing);
    EXPECT_FALSE(g1.render_cache);
    EXPECT_FALSE(g2.render_cache) << "back from missing: drawn afresh";
    EXPECT_TRUE(tile("g03").render_cache) << "unchanged flag keeps its face";
    EXPECT_TRUE(plus.render_cache);
    EXPECT_EQ(app.missing, (MissingMap{{"g01", "drive"}}));
}

TEST(HomeRow, ClearingAndFreeingTheTileCaches) {
    HomeRig rig(home_config(numbered_games(2)));
    App& app = rig.app();
    auto picture = std::make_shared<const Pixmap>(2, 2);
    for (HomeTile& t : app.home.home_tiles) {
        t.render_cache = Pixmap(1, 1);
        // The comma keeps both assignments under the if, so the "+" tile gets no picture and its
        // art_requested stays as the row made it.
        if (t.id) t.cover_image = t.inset_image = picture, t.art_requested = true;
    }
    app.home.home_particles.resize(5);

    clear_tile_caches(app.home.home_tiles);
    for (const HomeTile& t : app.home.home_tiles) {
        EXPECT_FALSE(t.render_cache);
        // For a game !t.id is false, so its request must be cleared. For the "+" tile it is true,
        // so its mark must survive, or it would be asked for artwork it does not have.
        EXPECT_EQ(t.art_requested, !t.id) << "games load their pictures again; the + tile has none";
        if (t.id) {
            EXPECT_TRUE(t.cover_image) << "pictures stay until replaced";
        }
    }

    free_tile_images(app);
    for (const HomeTile& t : app.home.home_tiles) {
        EXPECT_FALSE(t.cover_image);
        EXPECT_FALSE(t.inset_image);
    }
    EXPECT_TRUE(app.home.home_particles.empty());
}

TEST(HomeRow, TweensAndTheFrameTick) {
    Tween tw;
    const MonoTime t0{std::chrono::hours(5)};
    EXPECT_FLOAT_EQ(tween_value(tw, t0), 0) << "a stopped tween rests at its end";
    start_tween(tw, t0, ease_out_cubic, 0.92f, 1.0f, 0.2f);
    // A time before the start gives the starting value; the curve is not carried on backwards.
    EXPECT_FLOAT_EQ(tween_value(tw, t0 - 1s), 0.92f) << "not begun yet";
    // 100 ms of 0.2 s is the halfway point, and 0.08 is the distance from 0.92 to 1.0.
    EXPECT_FLOAT_EQ(tween_value(tw, t0 + 100ms), 0.92f + 0.08f * ease_out_cubic(0.5f));
    EXPECT_FLOAT_EQ(tween_value(tw, t0 + 5s), 1.0f);
    EXPECT_FALSE(tween_done(tw, t0 + 100ms));
    // The end itself counts as done.
    EXPECT_TRUE(tween_done(tw, t0 + 200ms));

    HomeRig rig(home_config(numbered_games(3)));
    App& app = rig.app();
    select_home_tile(app, 1, false, false);
    EXPECT_FALSE(home_animating(app, mono_now())) << "a quiet focus asks for no frame tick";
    rig.clock.advance(1s);
    // A second is longer than both focus tweens, 0.294 s and 0.14 s, so a single call has to bring
    // both tiles to their final scale.
    advance_home_tweens(app, mono_now());
    EXPECT_FLOAT_EQ(app.home.home_tiles[1].scale, 1.0f);
    EXPECT_FLOAT_EQ(app.home.home_tiles[0].scale, 0.92f);
    EXPECT_FALSE(app.home.home_tiles[1].focus_tween.start) << "a finished tween stops";
    select_home_tile(app, 2, true, false);
    EXPECT_TRUE(home_animating(app, mono_now()));
    // Just past the 1.5 s that an animated selection asks for. The tweens have not been advanced
    // since, so home_animating has to go by the time and not wait for them to be stopped.
    rig.clock.advance(1600ms);
    EXPECT_FALSE(home_animating(app, mono_now()));
    app.home.bump_at = mono_now();
    EXPECT_TRUE(home_animating(app, mono_now()));
    // Cleared first, so that the last check rests on row_intro_at alone.
    app.home.bump_at.reset();
    app.home.row_intro_at = mono_now();
    EXPECT_TRUE(home_animating(app, mono_now()));
}

}  // namespace
