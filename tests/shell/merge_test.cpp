#include "shell/merge.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <limits>

#include "app/app.h"
#include "core/save_queue.h"
#include "library/merge_support.h"
#include "platform/fs.h"
#include "screens/browse.h"
#include "screens/details.h"
#include "support/app_fixture.h"
#include "support/fixtures.h"
#include "support/system_doubles.h"
#include "system/sounds.h"

namespace {

namespace fs = std::filesystem;

std::string launcher_form_of(const std::string& host) { return from_host_path(host); }

GameEntry library_game(std::string id, std::string name, std::string path, std::string uri = {}, std::string source = "manual") {
    GameEntry g = make_game_entry(path, name, GameExtras{uri, source, {}, {}, {}});
    g.id = std::move(id);
    return g;
}

GameEntry folder_game(std::string path) { return make_game_entry(path, "", GameExtras{{}, "folder", {}, {}, {}}); }

void forget_sounds() {
    std::lock_guard lock(sound_state().lock);
    sound_state().last_play_time.clear();
}

bool notified() {
    std::lock_guard lock(sound_state().lock);
    return sound_state().last_play_time.contains("notify");
}

struct MergeFixture {
    ScopedEnv audio{"SDL_AUDIODRIVER", "dummy"};  // the notify sound plays nowhere
    ScopedDataDir data;
    TempDir t;
    std::string dir(const std::string& rel) {
        fs::create_directories(t / rel);
        return launcher_form_of(t / rel);
    }
    std::string file(const std::string& rel) {
        fs::create_directories(fs::path(t / rel).parent_path());
        write_text(t / rel, "x");
        return launcher_form_of(t / rel);
    }
    TestApp app(std::vector<GameEntry> games, std::vector<std::string> ignored = {}) {
        Config c = default_config();
        c.games = std::move(games);
        c.ignored_paths = std::move(ignored);
        TestApp a = make_test_app(c);
        a->screen = Screen::Home;
        return a;
    }
};

TEST(Merge, StoreGamesMatchByUriOrPathKeyAndRefreshTheirEntry) {
    MergeFixture f;
    std::string alpha = f.dir("Games/Alpha"), kept_cover = f.file("art/kept.jpg"), art_folder = f.dir("art/folder.jpg");
    GameEntry by_path = library_game("a", "Alpha", alpha);
    by_path.cover = kept_cover;
    by_path.background = launcher_form_of(f.t / "art/deleted.jpg");
    by_path.icon_path = art_folder;
    by_path.favourite = true;
    by_path.playtime = 77;
    by_path.categories = {"RPG"};
    by_path.store_playtime = 100;
    GameEntry moved = library_game("m", "Moved", launcher_form_of(f.t / "Old/Place"), "steam://rungameid/20", "steam");
    GameEntry still_there = library_game("s", "Still There", f.dir("Here"), "steam://rungameid/30", "steam");
    TestApp a = f.app({by_path, moved, still_there});
    GameEntry before_alpha = a->config.games[0];

    StoreGame s_alpha =
        store("Alpha Store Title", launcher_form_of(f.t / "GAMES/alpha") + "\\", "steam://rungameid/10");
    for (std::string* field : {&s_alpha.cover, &s_alpha.background, &s_alpha.icon_path}) *field = f.file("cache/offered.jpg");
    s_alpha.store_playtime = 5400;
    s_alpha.store_last_played = -1;
    StoreGame s_moved = store("Moved", f.dir("New/Place"), "steam://rungameid/20");
    s_moved.store_playtime = std::numeric_limits<double>::quiet_NaN();
    StoreGame s_still = store("Still There", f.dir("Elsewhere"), "steam://rungameid/30");

    ScanResult r;
    r.store_games = {s_alpha, s_moved, s_still};
    merge_scan_result(*a, r);

    ASSERT_EQ(a->config.games.size(), 3u);  // nothing new
    const GameEntry& g = a->config.games[0];
    EXPECT_EQ(g.path, alpha);  // matched by path key; the library keeps its own spelling
    EXPECT_EQ(g.cover, kept_cover);  // an existing picture stays
    EXPECT_EQ(g.background, s_alpha.background);  // a deleted one is replaced
    EXPECT_EQ(g.icon_path, s_alpha.icon_path);    // so is a folder
    EXPECT_EQ(g.store_playtime, 5400);
    EXPECT_EQ(g.uri, "");  // nothing else changes
    GameEntry rest = g;
    rest.background = before_alpha.background;
    rest.icon_path = before_alpha.icon_path;
    rest.store_playtime = before_alpha.store_playtime;
    EXPECT_EQ(rest, before_alpha);

    EXPECT_EQ(a->config.games[1].path, s_moved.path);  // its folder is gone: the store's path is taken
    EXPECT_EQ(a->config.games[1].store_playtime, 0);   // NaN is not greater than 0
    EXPECT_EQ(a->config.games[2].path, still_there.path);  // still there: kept
}

TEST(Merge, NewGamesIgnoredEntriesAndDuplicates) {
    MergeFixture f;
    std::string taken = f.dir("Taken");
    TestApp a = f.app({library_game("a", "First", f.dir("First"), "steam://rungameid/1", "steam"),
                       library_game("b", "Second", taken, "steam://rungameid/2", "steam")},
                      // A link as the scan reports it, and an install folder in another letter case.
                      {"steam://rungameid/50", launcher_form_of(f.t / "hidden")});

    StoreGame fresh = store("Fresh", f.dir("Fresh"), "steam://rungameid/40");
    fresh.store_playtime = -5;
    fresh.store_last_played = 1700000000;
    fresh.cover = "C:\\cache\\40.jpg";
    StoreGame fresh_again = store("Fresh again", f.dir("Fresh2"), "steam://rungameid/40");
    StoreGame linked_out = store("Linked Out", f.dir("Linked"), "steam://rungameid/50");
    StoreGame hidden = store("Hidden", f.dir("Hidden"), "steam://rungameid/60");
    // Library order decides: the first game matching by uri or by path is refreshed.
    StoreGame cross = store("Cross", taken, "steam://rungameid/1");
    cross.store_playtime = 60;
    StoreGame nameless = store("", f.dir("nameless_game"), "", "");

    GameEntry same_id = folder_game(f.file("Folder/one.exe"));
    same_id.id = "a";
    GameEntry in_library = folder_game(taken);
    GameEntry uri_taken = folder_game(f.file("Folder/two.exe"));
    uri_taken.uri = "steam://rungameid/2";
    GameEntry twice = folder_game(f.file("Folder/three.exe"));

    ScanResult r;
    r.store_games = {fresh, fresh_again, linked_out, hidden, cross, nameless};
    r.folder_games = {same_id, in_library, uri_taken, twice, twice};
    merge_scan_result(*a, r);

    std::vector<std::string> names;
    for (const GameEntry& g : a->config.games) names.push_back(g.name);
    EXPECT_EQ(names, (std::vector<std::string>{"First", "Second", "Fresh", "Nameless Game", "One", "Three"}));
    const GameEntry& made = a->config.games[2];
    EXPECT_EQ(made.uri, "steam://rungameid/40");
    EXPECT_EQ(made.source, "steam");
    EXPECT_EQ(made.cover, "C:\\cache\\40.jpg");
    EXPECT_EQ(made.store_playtime, 0);
    EXPECT_EQ(made.store_last_played, 1700000000);
    EXPECT_EQ(a->config.games[0].store_playtime, 60);
    EXPECT_EQ(a->config.games[1].store_playtime, 0);
    EXPECT_EQ(a->config.games[3].source, "manual");
    EXPECT_NE(a->config.games[4].id, "a");
    EXPECT_EQ(a->config.games[4].id.size(), 12u);
    EXPECT_EQ(a->home.home_tiles.size(), a->config.games.size() + 1);  // the shelf was rebuilt

    // config.json holds the merged library.
    auto saved = nlohmann::json::parse(read_saved(f.data / "config.json"));
    ASSERT_EQ(saved["games"].size(), 6u);
    EXPECT_EQ(saved["games"][2]["name"], "Fresh");
}

TEST(Merge, ConfigIsWrittenAndMissingMapReplacedOnEveryMerge) {
    MergeFixture f;
    std::string here = f.file("here.exe");
    TestApp a = f.app(
        {library_game("here", "Here", here), library_game("gone", "Gone", launcher_form_of(f.t / "gone.exe"))});
    a->missing = {{"here", "file"}};
    fs::remove(f.data / "config.json");

    ScanResult r;
    r.missing = {{"here", "file"}, {"gone", "file"}, {"stranger", "drive"}};
    merge_scan_result(*a, r);
    wait_for_saves();
    EXPECT_TRUE(fs::exists(f.data / "config.json"));
    EXPECT_EQ(a->missing, (MissingMap{{"gone", "file"}}));  // unknown ids and paths that exist again drop out
    EXPECT_FALSE(a->scan_token);

    fs::remove(f.data / "config.json");
    a->home.home_tiles.clear();
    r.missing = {{"gone", "file"}};
    merge_scan_result(*a, r);  // nothing changed at all: saved all the same
    wait_for_saves();
    EXPECT_TRUE(fs::exists(f.data / "config.json"));
    EXPECT_EQ(a->home.home_tiles.size(), 3u);  // a non-empty missing map still rebuilds the shelf

    a->home.home_tiles.clear();
    write_text(f.t / "gone.exe", "MZ");
    r.missing = {};
    merge_scan_result(*a, r);
    EXPECT_TRUE(a->missing.empty());
    EXPECT_EQ(a->home.home_tiles.size(), 3u);  // a game back rebuilds it too

    a->home.home_tiles.clear();
    merge_scan_result(*a, r);
    EXPECT_TRUE(a->home.home_tiles.empty());  // only the marks are refreshed
}

// The library page shows the merged games wherever the user was when they came: it is made at
// once when it is shown, else when it is shown again (opened, or come back to from a game's details).
TEST(Merge, TheLibraryPageShowsTheMergedGames) {
    MergeFixture f;
    TestApp a = f.app({library_game("old", "Old", f.file("old.exe"))});
    auto merge_new = [&](const std::string& name) {
        ScanResult r;
        r.folder_games.push_back(folder_game(f.file("new/" + name + ".exe")));
        merge_scan_result(*a, std::move(r));
        return a->config.games.back().id;
    };

    const std::string first = merge_new("first");  // on Home
    EXPECT_TRUE(a->browse.results.empty());
    open_browse(*a);
    EXPECT_EQ(a->browse.results, (std::vector<std::string>{first, "old"}));
    EXPECT_TRUE(a->browse.chips_focused);  // the first visit of a run starts on the chips

    const std::string second = merge_new("second");  // on the library page
    EXPECT_EQ(a->browse.results.size(), 3u);
    EXPECT_EQ(a->browse.results[a->browse.selected], first);  // the focus stays on its game

    open_details(*a, "old");
    const std::string third = merge_new("third");  // on the details of a game of the library page
    leave_details(*a);
    EXPECT_EQ(a->screen, Screen::Library);
    EXPECT_EQ(a->browse.results, (std::vector<std::string>{first, "old", second, third}));
    EXPECT_EQ(a->browse.result_places[3], a->config.games.size() - 1);
}

TEST(Merge, ToastTexts) {
    struct Case {
        const char* name;
        bool announced;
        bool empty_library;
        std::vector<std::string> new_sources;  // one new game per source, in this order
        size_t games_back;
        std::vector<std::string> unreadable;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"one new game, quiet", false, false, {"steam"}, 0, {}, "New game ready: New steam 0 (1 from Steam)"},
        {"one new game, announced", true, false, {"steam"}, 0, {}, "Found 1 new game: 1 from Steam"},
        {"one new folder game, quiet", false, false, {"folder"}, 0, {}, "New game ready: New folder 0 (1 from your folders)"},
        {"epic and folders", false, false, {"epic", "folder", "epic"}, 0, {}, "Found 3 new games: 2 from Epic, 1 from your folders"},
        {"all three", true, false, {"folder", "steam", "epic", "manual"}, 2, {"D:\\X"},
         "Found 4 new games: 1 from Steam, 1 from Epic, 2 from your folders"},
        {"announced, games back", true, false, {}, 2, {}, "No new games found."},
        // The folder as this system writes it.
        {"announced, unreadable", true, false, {}, 2, {"\\games\\A", "\\games\\B"}, "A games folder could not be read: /games/A"},
        {"quiet, unreadable", false, false, {}, 0, {"\\games\\A"}, "A games folder could not be read: /games/A"},
        {"quiet, nothing", false, false, {}, 0, {}, std::nullopt},
        {"quiet, empty library", false, true, {}, 0, {}, "No games yet - select the + tile to add programs or a games folder."},
        {"quiet, two back", false, false, {}, 2, {"D:\\A"}, "2 games are installed again and ready to play"},
        {"quiet, one back", false, false, {}, 1, {}, "1 game is installed again and ready to play"},
    };
    FakeClock clock;  // the toast's lifetime counts from a still clock
    for (const Case& c : cases) {
        MergeFixture f;
        std::vector<GameEntry> games;
        if (!c.empty_library)
            for (size_t i = 0; i < 2; ++i) games.push_back(library_game("back" + std::to_string(i), "Back", f.file("back" + std::to_string(i) + ".exe")));
        TestApp a = f.app(games);
        for (size_t i = 0; i < c.games_back; ++i) a->missing["back" + std::to_string(i)] = "file";
        a->scan_announce = c.announced;

        ScanResult r;
        for (size_t i = 0; i < c.new_sources.size(); ++i) {
            const std::string& source = c.new_sources[i];
            std::string name = "New " + source + " " + std::to_string(i);
            if (source == "folder") {
                GameEntry g = folder_game(f.file("folder" + std::to_string(i) + ".exe"));
                g.name = name;
                r.folder_games.push_back(g);
            } else {
                r.store_games.push_back(store(name, f.dir("store" + std::to_string(i)), "x://" + std::to_string(i), source));
            }
        }
        r.unreadable_folders = c.unreadable;
        forget_sounds();
        merge_scan_result(*a, r);
        if (!c.text) {
            EXPECT_FALSE(a->toast) << c.name;
            continue;
        }
        ASSERT_TRUE(a->toast) << c.name;
        EXPECT_EQ(a->toast->text, *c.text) << c.name;
        EXPECT_EQ(a->toast->deadline - mono_now(), std::chrono::milliseconds(6000)) << c.name;
        EXPECT_EQ(notified(), !c.new_sources.empty()) << c.name;
    }
}

TEST(Merge, ToastWaitsForTheBootScreen) {
    MergeFixture f;
    TestApp a = f.app({});
    a->screen = Screen::Splash;
    ScanResult r;
    r.store_games = {store("Portal 2", f.dir("Portal 2"), "steam://rungameid/620")};
    forget_sounds();
    merge_scan_result(*a, r);
    EXPECT_FALSE(a->toast);
    ASSERT_TRUE(a->pending_toast);
    EXPECT_EQ(a->pending_toast->text, "New game ready: Portal 2 (1 from Steam)");
    EXPECT_EQ(a->pending_toast->lifetime_ms, 6000u);
    EXPECT_FALSE(notified());
}

// A scan's merge worked out on its worker is carried out as it is while the library is what it was
// when the scan began. When the user changed the library meanwhile, it is worked out again on a
// worker and nothing changes till that comes back (the scan still counts as running); with no
// worker to be had, it is worked out here.
TEST(Merge, AMergeWorkedOutBeforeTheLibraryChangedIsWorkedOutAgain) {
    MergeFixture f;
    const std::vector<GameEntry> library = {library_game("old", "Old", f.file("old.exe"))};
    auto scan = [&] {
        ScanResult r;
        r.folder_games.push_back(folder_game(f.file("new.exe")));
        prepare_against(r, library, {}, 0);
        return r;
    };

    TestApp a = f.app(library);
    {
        RecordedWorkers workers;
        a->scan_token = std::make_shared<ScanToken>();
        merge_scan_result(*a, scan());
        EXPECT_EQ(a->config.games.size(), 2u);
        EXPECT_FALSE(a->scan_token);
    }

    TestApp changed = f.app(library);
    changed->config.games.push_back(library_game("added", "Added meanwhile", f.file("added.exe")));
    {
        RecordedWorkers workers;
        changed->scan_token = std::make_shared<ScanToken>();
        merge_scan_result(*changed, scan());
        EXPECT_EQ(changed->config.games.size(), 2u) << "nothing merged yet";
        EXPECT_TRUE(changed->scan_token) << "the scan is not over";
        EXPECT_FALSE(changed->toast);
        ASSERT_EQ(workers.count(), 1u);
        workers.run_on_thread(0);  // its answer goes to a loop that is not there
    }
    {
        RefusedWorkers refused;
        merge_scan_result(*changed, scan());
        ASSERT_EQ(changed->config.games.size(), 3u);
        EXPECT_EQ(changed->config.games[2].name, "New");
        EXPECT_FALSE(changed->scan_token);
    }
}

}  // namespace
