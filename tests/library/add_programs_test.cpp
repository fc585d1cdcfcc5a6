/*
 * Checks which paths become library entries, in what order, and what is left alone. A test builds
 * a Config, passes a list of paths to add_games_from_paths and compares both the returned report
 * and the changed Config. The flag after the paths tells a folder scan (true) from a user's own
 * choice (false), which decides the entry's source and how ignored paths are treated. The last
 * argument is a stop test that can end the work between two paths.
 */
#include "library/add_programs.h"

#include <gtest/gtest.h>

#include "platform/fs.h"
#include "support/fixtures.h"
#include "support/program_files.h"

namespace {

std::vector<std::string> names(const std::vector<GameEntry>& games) {
    std::vector<std::string> out;
    for (const GameEntry& g : games) out.push_back(g.name);
    return out;
}

Config library_with(std::vector<std::string> paths, std::vector<std::string> ignored = {}) {
    Config c = default_config();
    for (const std::string& p : paths) c.games.push_back(make_game_entry(p, "", {}));
    c.ignored_paths = std::move(ignored);
    return c;
}

TEST(AddPrograms, AddsNewStartablePathsOnce) {
    FakeClock clock;
    Config config = library_with({"D:\\Games\\Old\\old.exe"});
    std::vector<std::string> paths = {
        "D:/Games/a.exe",       "d:\\games\\A.EXE",   // the same program twice
        "d:/GAMES/old/OLD.exe",                        // already in the library
        "D:\\Games\\readme.txt",                        // not startable
        "D:\\Games\\Setup.EXE", "D:\\A\\game.exe", "D:\\B\\game.exe", "D:\\Games\\Site.url",
    };
    AddReport r = add_games_from_paths(config, paths, false, never_stop());
    // The order follows the input, and a setup program is accepted when it is named directly.
    EXPECT_EQ(names(r.added), (std::vector<std::string>{"A", "Setup", "Game", "Game", "Site"}));
    // The second spelling of a.exe counts too, since the first was already in the library by then;
    // readme.txt is passed over without being counted.
    EXPECT_EQ(r.already_in_library, 2u);
    ASSERT_EQ(config.games.size(), 6u);
    // New entries go behind the one that was there before, hence the shift by one.
    for (size_t i = 0; i < r.added.size(); ++i) EXPECT_EQ(config.games[i + 1], r.added[i]);
    EXPECT_EQ(r.added[0].path, "D:\\Games\\a.exe");
    EXPECT_EQ(r.added[0].source, "manual");
    EXPECT_EQ(r.added[0].kind, "pc");
    EXPECT_EQ(r.added[0].added, std::chrono::duration<double>(clock.system().time_since_epoch()).count());
    // Both entries are called Game, so the ids have to differ by something other than the name.
    EXPECT_NE(r.added[2].id, r.added[3].id);
}

TEST(AddPrograms, LinuxProgramsAndDesktopEntriesAreAddedByTheirNames) {
    FakeClock clock;
    TempDir dir;
    write_program_file(dir / "PixelQuest", tiny_elf(2, false), 0755);
    write_program_file(dir / "Sky Hop.AppImage", "x", 0644);
    write_program_file(dir / "notes", "text\n", 0755);          // executable, but no program
    write_program_file(dir / "data.bin", tiny_elf(2, false), 0644);  // a program's bytes, no execute bit
    auto entry = [&](const std::string& file, const std::string& keys) {
        // Each entry starts from the same valid keys, so the appended ones decide whether it is
        // accepted. The plain Name is expected, not the German one.
        write_text(dir / file, "[Desktop Entry]\nName=Star Drift\nName[de]=Sternendrift\nExec=/bin/true %U\n" + keys);
        return dir / file;
    };
    std::vector<std::string> paths = {
        dir / "PixelQuest",
        dir / "Sky Hop.AppImage",
        dir / "notes",
        dir / "data.bin",
        entry("stardrift.desktop", "Type=Application\n"),
        entry("hidden.desktop", "Type=Application\nHidden=true\n"),
        entry("nodisplay.desktop", "Type=Application\nNoDisplay=true\n"),
        entry("link.desktop", "Type=Link\nURL=https://example.invalid/\n"),
        entry("gone.desktop", "Type=Application\nTryExec=/nonexistent/stardrift\n"),
        entry("broken.desktop", "Type=Application\n[unterminated\n"),
    };
    Config config = default_config();
    AddReport r = add_games_from_paths(config, paths, false, never_stop());
    // Of ten paths three remain: an AppImage counts by its name even without an execute bit, while
    // hidden, link, uninstalled and malformed desktop entries drop out.
    EXPECT_EQ(names(r.added), (std::vector<std::string>{"PixelQuest", "Sky Hop", "Star Drift"}));
    ASSERT_EQ(r.added.size(), 3u);
    // The library keeps the path of the desktop entry itself, not the command in its Exec key.
    EXPECT_EQ(r.added[2].path, from_host_path(dir / "stardrift.desktop"));
    EXPECT_EQ(r.added[2].kind, "pc");
}

TEST(AddPrograms, IgnoredPathsKeepScansOutButNotTheUser) {
    std::vector<std::string> ignored = {"C:\\Keep\\x.exe", "d:/games/HIDDEN.exe", "D:\\Games\\hidden.exe"};
    Config scan = library_with({}, ignored);
    AddReport from_scan = add_games_from_paths(scan, {"D:\\Games\\Hidden.exe", "D:\\Games\\shown.exe"}, true, never_stop());
    EXPECT_EQ(names(from_scan.added), std::vector<std::string>{"Shown"});
    EXPECT_EQ(from_scan.added[0].source, "folder");
    EXPECT_EQ(scan.ignored_paths, ignored);
    // An ignored path is dropped silently and does not count as already in the library.
    EXPECT_EQ(from_scan.already_in_library, 0u);

    Config hand = library_with({}, ignored);
    AddReport by_hand = add_games_from_paths(hand, {"D:\\Games\\Hidden.exe"}, false, never_stop());
    EXPECT_EQ(names(by_hand.added), std::vector<std::string>{"Hidden"});
    // Adding by hand lifts the ignoring: both spellings of hidden.exe leave the list, and the
    // unrelated path stays.
    EXPECT_EQ(hand.ignored_paths, std::vector<std::string>{"C:\\Keep\\x.exe"});
}

TEST(AddPrograms, EmptyListsAndStopTests) {
    Config config = library_with({"D:\\x.exe"});
    Config before = config;
    AddReport none = add_games_from_paths(config, {}, false, never_stop());
    EXPECT_TRUE(none.added.empty());
    EXPECT_EQ(config, before);

    AddReport stopped = add_games_from_paths(config, {"D:\\a.exe"}, true, [] { return true; });
    EXPECT_TRUE(stopped.added.empty());
    EXPECT_EQ(config, before);

    int asked = 0;
    // The stop test is asked once before each path: answers one and two let A and B in, and the
    // third stops before c.exe.
    AddReport partial = add_games_from_paths(config, {"D:\\a.exe", "D:\\b.exe", "D:\\c.exe"}, true,
                                             [&] { return ++asked > 2; });
    EXPECT_EQ(names(partial.added), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(config.games.size(), 3u);  // what was added before the stop stays
}

}  // namespace
