#include "library/scan_merge.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <unordered_set>

#include "core/pathutil.h"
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

// Folder games readied on the worker merge as the one-by-one check merges them, also when the
// library changed after the scan began: a game was removed (its program is new again), a game was
// added (its program is not new), and a new program's id was taken meanwhile. Both ways of
// growing the library are taken: in its own room, and in the room the worker made.
TEST(ScanMerge, ReadiedFolderGamesMergeAsOneByOne) {
    const std::vector<GameEntry> library = {game(0, "E:\\Kept.exe"), game(1, "E:\\AddedMeanwhile.exe"),
                                            game(2, "E:\\Other.exe")};
    // What the library held when the scan began: Kept and Removed.
    const std::unordered_set<std::string> keys_at_start = {path_key("E:\\Kept.exe"), path_key("E:\\Removed.exe")};
    std::vector<GameEntry> found = {game(10, "E:\\New one.exe"), game(11, "e:\\kept.exe"), game(12, "E:\\Removed.exe"),
                                    game(13, "E:\\ADDEDMEANWHILE.EXE"), game(14, "E:\\New two.exe")};
    found[4].id = library[2].id;  // taken by a game added meanwhile

    std::vector<GameEntry> one_by_one = library;
    ScanResult plain;
    plain.folder_games = found;
    const ScanMerge expected = merge_scan(one_by_one, {}, {}, std::move(plain));
    ASSERT_EQ(expected.added, (std::vector<size_t>{3, 4, 5}));

    for (bool own_room : {false, true}) {
        std::vector<GameEntry> games = library;
        if (own_room) games.reserve(100);
        ScanResult readied;
        readied.folder_games = found;
        prepare_folder_games(readied, keys_at_start);
        ASSERT_TRUE(readied.folder_prepared);
        const ScanMerge merge = merge_scan(games, {}, {}, std::move(readied));

        EXPECT_EQ(merge.added, expected.added) << own_room;
        ASSERT_EQ(games.size(), one_by_one.size()) << own_room;
        for (size_t i = 0; i < games.size(); ++i) {
            EXPECT_EQ(games[i].path, one_by_one[i].path) << own_room << " " << i;
            if (i != 5) {
                EXPECT_EQ(games[i].id, one_by_one[i].id) << own_room << " " << i;
            }
        }
        EXPECT_NE(games[5].id, library[2].id) << "an id the library has is drawn anew";
        EXPECT_EQ(games[5].id.size(), 12u);

        // Records for the save, for the new games the library did not have at the start; each
        // equals its game unless its id was drawn anew.
        EXPECT_EQ(merge.records_from, 3u);
        ASSERT_EQ(merge.records.size(), 3u);
        EXPECT_FALSE(merge.records[1]) << "Removed was in the library at the start: no record made";
        EXPECT_EQ(*merge.records[0], games[3]);
        ASSERT_TRUE(merge.records[2]);
        EXPECT_EQ(merge.records[2]->path, games[5].path);
    }
}

// Folder games the worker cannot ready (two with one path key, a launch link) are left to the
// one-by-one check.
TEST(ScanMerge, FolderGamesNotReadiedWhenTheyRepeatOrHaveLinks) {
    ScanResult twice;
    twice.folder_games = {game(1, "E:\\A.exe"), game(2, "e:/a.exe")};
    prepare_folder_games(twice, {});
    EXPECT_FALSE(twice.folder_prepared);

    ScanResult same_id;
    same_id.folder_games = {game(1, "E:\\A.exe"), game(1, "E:\\B.exe")};
    prepare_folder_games(same_id, {});
    EXPECT_FALSE(same_id.folder_prepared);

    ScanResult linked;
    linked.folder_games = {game(1, "E:\\A.exe")};
    linked.folder_games[0].uri = "steam://rungameid/1";
    prepare_folder_games(linked, {});
    EXPECT_FALSE(linked.folder_prepared);
}

}  // namespace
