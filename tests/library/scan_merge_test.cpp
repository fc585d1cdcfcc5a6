#include "library/scan_merge.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>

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
    const double large = merge_seconds(100'000);
    EXPECT_LT(large, 20 * small + 5) << "10,000 in " << small << " s, 100,000 in " << large << " s";
}

}  // namespace
