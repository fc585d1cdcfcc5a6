#include "library/scan_merge.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>

#include "core/pathutil.h"
#include "library/merge_support.h"
#include "platform/fs.h"
#include "support/fixtures.h"
#include "support/sanitizers.h"

namespace {

GameEntry game(int i, std::string path) {
    GameEntry g;
    g.id = fmt::format("{:012x}", i + 1);
    g.name = fmt::format("Game {}", i);
    g.path = std::move(path);
    g.source = "folder";
    g.kind = "pc";
    return g;
}

// A library of ten and n new programs of a games folder, each of which the scan found missing;
// the time of the merge in seconds. The first new program has the id of a library game.
double merge_seconds(int n) {
    std::vector<GameEntry> games;
    for (int i = 0; i < 10; ++i) games.push_back(game(i, fmt::format("D:\\Games\\{}\\game.exe", i)));
    ScanResult result;
    for (int i = 0; i < n; ++i) {
        result.folder_games.push_back(game(1000 + i, fmt::format("E:\\New\\Game {:06}.exe", i)));
        result.missing.emplace(result.folder_games.back().id, "drive");
    }
    result.folder_games.front().id = games.front().id;
    const auto start = std::chrono::steady_clock::now();
    ScanMerge merge = merge_scan(games, {}, {}, std::move(result));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    EXPECT_EQ(games.size(), size_t(n) + 10);
    EXPECT_EQ(merge.added.size(), size_t(n));
    EXPECT_EQ(merge.added.back(), games.size() - 1);
    EXPECT_EQ(games[10 + n / 2].path, fmt::format("E:\\New\\Game {:06}.exe", n / 2)) << "in the scan's order";
    EXPECT_EQ(games[11].id, fmt::format("{:012x}", 1002)) << "ids kept";
    EXPECT_NE(games[10].id, games[0].id) << "a repeated id is drawn anew";
    EXPECT_EQ(merge.missing.size(), size_t(n) - 1) << "every new game found missing, but the one with a new id";
    return seconds;
}

// The merge takes time in proportion to the new games. A lookup per new game over the growing
// library, as the merge once made, takes a hundred times as long for ten times the games (0.4 s
// for 10,000 and over a minute for 100,000). The bound, 100,000 in less than 20 times the time of
// 10,000 plus 5 seconds, leaves room for caches and memory that grow with the library, a loaded
// two-core machine and the sanitizers, and still fails a merge of that square order by far.
TEST(ScanMerge, ManyNewGamesMergeInLinearTime) {
    const double small = merge_seconds(10'000);
    // Under ThreadSanitizer the time follows the memory its shadow covers as much as the work: the
    // ratio is judged in the release and AddressSanitizer runs.
    if (kThreadSanitizer) return;
    const double large = merge_seconds(100'000);
    EXPECT_LT(large, 20 * small + 5) << "10,000 in " << small << " s, 100,000 in " << large << " s";
}

// What the user may do to the library while a scan runs, and what the merge then finds.
struct Meanwhile {
    const char* name;
    std::function<void(std::vector<GameEntry>& games, std::vector<std::string>& ignored, const std::string& dir)> change;
};

// The merge worked out on the worker gives exactly what the merge worked out on the UI thread gives,
// whatever the user did to the library while the scan ran; when nothing the merge reads changed,
// the worker's plan is carried out as it is (the indexed path), else it is worked out again.
TEST(ScanMerge, PreparedMergeGivesWhatTheMergeGives) {
    TempDir t;
    FakeClock clock;  // new games' added times alike in both merges
    const std::string dir = from_host_path(t.path());
    std::filesystem::create_directories(t / "Alpha");
    std::filesystem::create_directories(t / "Gamma");
    std::filesystem::create_directories(t / "art");
    write_text(t / "art/kept.jpg", "x");
    write_text(t / "art/offered.jpg", "x");

    auto entry = [](std::string id, std::string name, std::string path, std::string uri = {}, std::string source = "folder") {
        GameEntry g = game(0, std::move(path));
        g.id = std::move(id);
        g.name = std::move(name);
        g.uri = std::move(uri);
        g.source = std::move(source);
        return g;
    };
    std::vector<GameEntry> library = {
        entry("a", "Alpha", dir + "\\Alpha"),
        entry("b", "Beta", dir + "\\OldBeta", "steam://rungameid/2", "steam"),  // its install moved away
        entry("c", "Gamma", dir + "\\Gamma", "steam://rungameid/3", "steam"),
        entry("d", "Delta", "E:\\Folder\\Delta.exe"),
        entry("e", "Epsilon", "E:\\Folder\\Eps.exe"),
    };
    library[0].cover = dir + "\\art\\kept.jpg";
    const std::vector<std::string> ignored = {"d:/steam/HIDDEN", "steam://rungameid/8"};

    ScanResult scan;
    StoreGame alpha = store("Alpha Store", dir + "/ALPHA/", "steam://rungameid/1");  // Alpha by its path key
    alpha.cover = alpha.background = dir + "\\art\\offered.jpg";
    alpha.store_playtime = 50;
    StoreGame again = store("New One Again", "D:\\Steam\\New2", "steam://rungameid/9");  // the game made for "New One"
    again.store_last_played = 1700000000;
    scan.store_games = {
        alpha,
        store("Beta", dir + "\\NewBeta", "steam://rungameid/2"),  // Beta by its link: moved
        store("Beta again", dir + "/newbeta", ""),                  // Beta by its new path key
        store("Gamma", dir + "\\Elsewhere", "steam://rungameid/3"),  // Gamma by its link: still there
        store("New One", "D:\\Steam\\New", "steam://rungameid/9"),
        again,
        store("Hidden", "D:\\Steam\\Hidden", "steam://rungameid/7"),
        store("Linked Out", "D:\\Steam\\Linked", "steam://rungameid/8"),
        store("", "D:\\Steam\\nameless_game", "", ""),
    };
    scan.folder_games = {
        entry("f1", "Delta", "e:/folder/delta.exe"),         // Delta's program
        entry("a", "New 1", "E:\\Folder\\New1.exe"),       // Alpha's id
        entry("f3", "New 2", "E:\\Folder\\New2.exe"),
        entry("f4", "New 2 again", "E:\\Folder\\new2.exe"),  // the same program
        entry("f5", "Linked", "E:\\Folder\\Linked.exe", "steam://rungameid/3"),  // Gamma's link
        entry("f6", "New", "D:\\Steam\\New"),              // where the new store game was
        entry("f7", "Old Beta", dir + "\\OldBeta"),          // where Beta was
        entry("f8", "Same Id", "E:\\Folder\\Same.exe"),
        entry("f8", "Same Id again", "E:\\Folder\\Same2.exe"),
    };
    scan.missing = {{"d", "file"}, {"e", "file"}, {"stranger", "drive"}};
    scan.unreadable_folders = {"F:\\Gone"};
    const MissingMap was_missing = {{"e", "file"}, {"a", "file"}};

    const Meanwhile cases[] = {
        {"nothing", nullptr},
        {"a game's settings", [](auto& games, auto&, auto&) { games[0].favourite = true; games[3].name = "Renamed"; }},
        {"a game removed", [](auto& games, auto&, auto&) { games.erase(games.begin() + 3); }},
        {"a game added", [](auto& games, auto&, auto&) { games.push_back(game(50, "E:\\FOLDER\\New2.exe")); }},
        {"an id taken", [](auto& games, auto&, auto&) { games.push_back(game(51, "E:\\Other.exe")); games.back().id = "f3"; }},
        {"a path changed", [](auto& games, auto&, auto&) { games[4].path = "E:\\Folder\\New1.exe"; }},
        {"a link changed", [](auto& games, auto&, auto&) { games[2].uri.clear(); }},
        {"a link added", [](auto& games, auto&, auto&) { games[0].uri = "steam://rungameid/9"; }},
        {"a path ignored", [](auto&, auto& ignored, auto&) { ignored.push_back("steam://rungameid/9"); }},
        {"the moved install back", [](auto&, auto&, const std::string& host) { std::filesystem::create_directories(host + "/OldBeta"); }},
    };
    for (const Meanwhile& c : cases) {
        for (size_t room : {size_t(0), size_t(100)}) {
            SCOPED_TRACE(std::string(c.name) + (room ? ", with room" : ", without room"));
            std::filesystem::remove_all(t / "OldBeta");
            ScanResult prepared = scan;
            prepare_against(prepared, library, ignored, room);
            ASSERT_TRUE(prepared.prepared);

            std::vector<GameEntry> at_merge = library;
            std::vector<std::string> ignored_at_merge = ignored;
            if (c.change) c.change(at_merge, ignored_at_merge, t.path());
            std::vector<GameEntry> expected = at_merge;
            const ScanMerge want = merge_scan(expected, ignored_at_merge, was_missing, scan);

            std::vector<GameEntry> games = at_merge;
            games.reserve(room);
            EXPECT_EQ(prepared_merge_holds(games, ignored_at_merge, prepared), !c.change || c.name == std::string("a game's settings"));
            const bool held = prepared_merge_holds(games, ignored_at_merge, prepared);
            const ScanMerge got = merge_scan(games, ignored_at_merge, was_missing, std::move(prepared));

            EXPECT_EQ(got.added, want.added);
            EXPECT_EQ(got.missing, want.missing);
            EXPECT_EQ(got.returned, want.returned);
            EXPECT_EQ(got.unreadable_folders, want.unreadable_folders);
            ASSERT_EQ(games.size(), expected.size());
            // New store games and ids drawn anew are random; everything else is alike.
            std::set<std::string> scan_ids;
            for (const GameEntry& f : scan.folder_games) scan_ids.insert(f.id);
            for (size_t i = 0; i < games.size(); ++i) {
                GameEntry a = games[i], b = expected[i];
                if (i >= at_merge.size() && !scan_ids.contains(b.id)) {
                    EXPECT_FALSE(scan_ids.contains(a.id)) << i;
                    EXPECT_EQ(a.id.size(), 12u) << i;
                    a.id = b.id;
                }
                EXPECT_EQ(a, b) << i << " " << b.name;
            }
            // The save's records are the added games as added.
            if (held) {
                EXPECT_EQ(got.records_from, at_merge.size());
                ASSERT_EQ(got.records.size(), got.added.size());
                for (size_t k = 0; k < got.records.size(); ++k) EXPECT_EQ(*got.records[k], games[got.records_from + k]) << k;
            }
        }
    }

    // The rules as this table meant them, on the library as it was.
    std::filesystem::remove_all(t / "OldBeta");
    std::vector<GameEntry> games = library;
    const ScanMerge merge = merge_scan(games, ignored, was_missing, scan);
    std::vector<std::string> names;
    for (const GameEntry& g : games) names.push_back(g.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Beta", "Gamma", "Delta", "Epsilon", "New One", "Nameless Game",
                                               "New 1", "New 2", "New", "Old Beta", "Same Id", "Same Id again"}));
    EXPECT_EQ(games[0].path, library[0].path);
    EXPECT_EQ(games[0].cover, library[0].cover);            // an existing picture stays
    EXPECT_EQ(games[0].background, alpha.background);       // an empty one is filled
    EXPECT_EQ(games[0].store_playtime, 50);
    EXPECT_EQ(games[1].path, normalize_path(dir + "\\NewBeta"));  // moved
    EXPECT_EQ(games[2].path, library[2].path);              // still there
    // The game made for "New One" is refreshed by the store game with its link, whose folder it
    // then takes (its own is not there): "New" is in the folder New One left.
    EXPECT_EQ(games[5].store_last_played, 1700000000);
    EXPECT_EQ(games[5].path, "D:\\Steam\\New2");
    EXPECT_EQ(games[6].source, "manual");
    EXPECT_NE(games[7].id, "a");
    EXPECT_NE(games[12].id, "f8");
    EXPECT_EQ(merge.missing, (MissingMap{{"d", "file"}, {"e", "file"}}));
    EXPECT_EQ(merge.returned, 1u);
}

}  // namespace
