/*
 * Runs whole store scans over made-up Steam, Epic and watched folders and checks the names and
 * programs that come out. A test points the Steam root finder at a folder, or at none, lays out
 * records and program files, fills a ScanJob with a token and folders, and reads the ScanResult
 * that scan_stores filled. The root finder is shared by the whole process, so it has to be reset
 * before the next test.
 */
#include "sources/store_scan.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/pathutil.h"
#include "platform/fs.h"
#include "platform/registry.h"
#include "sources/epic_fixture.h"
#include "sources/steam_fixture.h"
#include "support/fixtures.h"

namespace {

namespace fs = std::filesystem;
using epic_fixture::item;
using epic_fixture::js;
using epic_fixture::manifest;
using steam_fixture::app;
using steam_fixture::put;

// Holds the Steam root finder for one scope. The finder keeps its own copy of the path, and the
// destructor puts back an empty finder even when an ASSERT leaves the test early.
struct SteamAt {
    explicit SteamAt(std::string root) {
        set_steam_root_finder([root] { return std::optional<std::string>(root); });
    }
    ~SteamAt() { set_steam_root_finder({}); }
};

TEST(StoreScan, StoreAndFolderGamesGetTheirMainPrograms) {
    ScopedDataDir data;
    epic_fixture::DriveC c(data);
    ScopedEnv x86("ProgramFiles(x86)", std::nullopt), pf("ProgramFiles", std::nullopt);
    std::string steam = c.host("Steam");
    SteamAt found(steam);

    app(steam, "440", "Team Fortress 2", "Team Fortress 2", "4");
    put(steam + "/steamapps/common/Team Fortress 2/hl2.exe", "MZ");
    // A second program in the same game, which must lose to hl2.exe.
    put(steam + "/steamapps/common/Team Fortress 2/bin/unins000.exe", "MZ");
    app(steam, "620", "Portal 2", "Portal 2", "4");
    put(steam + "/steamapps/common/Portal 2/portal2.exe", "MZ");
    put(c.host("Games/Owl/Owl.exe"), "MZ");
    item(c, "owl.item", manifest("Owl", "Owl Night", "C:\\Games\\Owl"));
    put(c.host("Games/kite_flyer/Binaries/Win64/KiteFlyer.exe"), "MZ");
    // The list gives an app name and a place but no title, yet the game is expected as Kite Flyer,
    // not Kite.
    put(c.installed_list(), "{\"InstallationList\": [{\"AppName\": \"Kite\", \"InstallLocation\": \"" +
                                js("C:\\Games\\kite_flyer") + "\"}]}");
    put(c.host("Watched/moon_walker/MoonWalker.exe"), "MZ");

    ScanJob job;
    job.token = std::make_shared<ScanToken>();
    job.scan_dirs = {"C:\\Watched", "C:\\Missing"};
    std::string steam_common = from_host_path(steam) + "\\steamapps\\common";
    // The entry has to be a path_key, not a plain path. Since portal2.exe is on disk, the empty
    // program expected below comes from this entry.
    job.icon_folders = {path_key(steam_common + "\\Portal 2")};  // the library knows its program
    ScanResult result;
    scan_stores(job, result);

    std::vector<std::pair<std::string, std::string>> programs;
    for (const StoreGame& g : result.store_games) programs.emplace_back(g.name, g.icon_path);
    EXPECT_EQ(programs, (std::vector<std::pair<std::string, std::string>>{
                            {"Team Fortress 2", steam_common + "\\Team Fortress 2\\hl2.exe"},
                            {"Portal 2", ""},
                            {"Owl Night", "C:\\Games\\Owl\\Owl.exe"},
                            {"Kite Flyer", "C:\\Games\\kite_flyer\\Binaries\\Win64\\KiteFlyer.exe"},
                        }));

    // A folder game is named after the sub-folder that holds its program.
    ASSERT_EQ(result.folder_games.size(), 1u);
    EXPECT_EQ(result.folder_games[0].name, "Moon Walker");
    EXPECT_EQ(result.folder_games[0].path, "C:\\Watched\\moon_walker\\MoonWalker.exe");
    EXPECT_EQ(result.folder_games[0].source, "folder");
    EXPECT_EQ(result.unreadable_folders, std::vector<std::string>{"C:\\Missing"});
    // The four are the store games; Moon Walker, found in a watched folder, is not counted.
    EXPECT_NE(read_text(data / "launcher.log").find("INFO Store scan found 4 games"), std::string::npos);
}

TEST(StoreScan, AFolderGameWhoseFolderGivesNoTitleKeepsItsOwnName) {
    ScopedDataDir data;
    ScopedEnv x86("ProgramFiles(x86)", std::nullopt), pf("ProgramFiles", std::nullopt);
    set_steam_root_finder([] { return std::optional<std::string>(); });
    TempDir games;
    // The folder ___ yields no title, so the name falls back to the program's own: thing.exe
    // becomes Thing.
    put(games / "Watched/___/thing.exe", "MZ");
    // Here the program's own name yields nothing either, which leaves Untitled.
    put(games / "Watched/___.exe", "MZ");

    ScanJob job;
    job.token = std::make_shared<ScanToken>();
    job.scan_dirs = {from_host_path(games / "Watched")};
    ScanResult result;
    scan_stores(job, result);
    set_steam_root_finder({});

    std::vector<std::pair<std::string, std::string>> found;
    for (const GameEntry& g : result.folder_games) found.emplace_back(file_name(g.path), g.name);
    EXPECT_EQ(found, (std::vector<std::pair<std::string, std::string>>{{"thing.exe", "Thing"}, {"___.exe", "Untitled"}}));
}

}  // namespace
