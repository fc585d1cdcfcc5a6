// The library browser, the game menu and the details page in the real program, driven by keys:
// PATH holds only a scripted zenity and the fake opener (xdg-open), and there is no session bus.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "integration/harness.h"
#include "launch/fake_program.h"
#include "platform/fs.h"
#include "support/fixtures.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A folder for PATH with a zenity that answers each call with the next prepared file (answer1,
// answer2, ...) and an xdg-open that records its arguments.
struct Tools {
    TempDir dir;
    std::string record = dir / "opened.jsonl";
    Tools() {
        write_text(dir / "zenity", "#!/bin/sh\n"
                                   "n=$(/bin/cat \"" + dir / "count" + "\" 2>/dev/null || echo 0)\n"
                                   "n=$((n + 1))\n"
                                   "echo $n > \"" + dir / "count" + "\"\n"
                                   "/bin/cat \"" + dir.path() + "/answer$n\"\n");
        ::chmod((dir / "zenity").c_str(), 0755);
        FakeBehaviour opener;
        opener.record = record;
        install_fake_program(dir / "xdg-open", opener);
    }
    void answers(const std::vector<std::string>& paths) {
        for (size_t i = 0; i < paths.size(); ++i) write_text(dir / ("answer" + std::to_string(i + 1)), paths[i] + "\n");
    }
    std::map<std::string, std::string> env() const { return {{"PATH", dir.path()}}; }
};

nlohmann::json config_of(const std::string& data) {
    return nlohmann::json::parse(read_text(data + "/config.json"), nullptr, false);
}

nlohmann::json base_config(nlohmann::json games, bool auto_scan) {
    return {{"games", std::move(games)}, {"cleanup_enabled", false}, {"auto_scan", auto_scan},
            {"live_detect", false},      {"controller_welcome", false}, {"sound", false}};
}

// Starts the launcher without profiles (the boot screen leads straight home) and leaves the boot
// screen once the first scan (when on) has been merged.
void start_home(LauncherProcess& launcher, const std::string& data, bool scanned) {
    ASSERT_TRUE(launcher.wait_for_log("paint #0")) << launcher.log();
    if (scanned) {
        ASSERT_TRUE(launcher.wait_for_log("Store scan found")) << launcher.log();
        // The merge saves config.json, and the launcher writes every setting where the test wrote
        // only a few.
        ASSERT_TRUE(wait_until([&] { return read_text(data + "/config.json").find("\"collections\"") != std::string::npos; }))
            << read_text(data + "/config.json");
    }
    launcher.send_keys({"Return"});
}

TEST(Library, SortIsSavedAndAMissingSteamGameIsOfferedForInstalling) {
    TempDir home, data;
    Tools tools;
    write_text(data / "config.json",
               base_config({{{"id", "0123456789ab"},
                             {"name", "Team Fortress 2"},
                             {"path", data / "steamapps/common/Team Fortress 2"},
                             {"uri", "steam://rungameid/440"},
                             {"source", "steam"},
                             {"kind", "pc"}}},
                           true)
                   .dump(2));
    fs::create_directories(data / "profiles.db");

    XServer x(true);
    LauncherProcess launcher(&x, home.path(), data.path(), tools.env());
    start_home(launcher, data.path(), true);
    // The Library; the first visit starts on the chips: Sort by, its third choice.
    launcher.send_keys({"l", "Right", "Right", "Right", "Right", "Return", "Down", "Down", "Return"});
    ASSERT_TRUE(wait_until([&] { return config_of(data.path()).value("sort", "") == "playtime"; }))
        << read_text(data / "config.json");
    launcher.screenshot(artifact_dir() + "/library_sorted.png");

    // Steam only, down to the game, accept: the install offer; its confirm button, then accept.
    launcher.send_keys({"Next", "Down", "Return"});
    launcher.screenshot(artifact_dir() + "/library_install_offer.png");
    launcher.send_keys({"Left", "Return"});
    ASSERT_TRUE(launcher.wait_for_log("INFO Opening the store to install Team Fortress 2: steam://install/440"))
        << launcher.log();
    ASSERT_TRUE(wait_until([&] { return !read_fake_runs(tools.record).empty(); }));
    const auto runs = read_fake_runs(tools.record);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(std::vector<std::string>(runs[0].argv.begin() + 1, runs[0].argv.end()),
              std::vector<std::string>{"steam://install/440"});

    launcher.terminate();
    EXPECT_TRUE(launcher.wait().has_value());
}

// With the start's own scan on (as by default), the scan has changed the library before the page
// is first shown; the first visit starts on the chips all the same, so Return opens the search
// rather than starting the first game.
TEST(Library, ReturnOnTheFirstVisitOpensTheSearch) {
    TempDir home, data, games;
    Tools tools;
    const std::string alpha = games / "Alpha/game.exe", moon = games / "Moon Walker/game.exe";
    const FakeBehaviour game = fake_sleep(3000);
    install_fake_program(alpha, game);
    install_fake_program(moon, game);
    write_text(data / "config.json", base_config({{{"id", "aaaaaaaaaaa1"},
                                                   {"name", "Alpha"},
                                                   {"path", alpha},
                                                   {"kind", "pc"},
                                                   {"source", "manual"}},
                                                  {{"id", "aaaaaaaaaaa2"},
                                                   {"name", "Moon Walker"},
                                                   {"path", moon},
                                                   {"kind", "pc"},
                                                   {"source", "manual"}}},
                                                 true)
                                         .dump(2));
    fs::create_directories(data / "profiles.db");

    XServer x(true);
    LauncherProcess launcher(&x, home.path(), data.path(), tools.env());
    start_home(launcher, data.path(), true);
    // Return on the first visit: the search dialog, which takes the name typed; the search's one
    // result has the focus, and Return starts it.
    launcher.send_keys({"l", "Return", "m", "o", "o", "n"});
    launcher.screenshot(artifact_dir() + "/library_first_visit_search.png");
    launcher.send_keys({"Return", "Return"});
    ASSERT_TRUE(launcher.wait_for_log("INFO Launching " + moon)) << launcher.log();
    EXPECT_EQ(launcher.log().find("Launching " + alpha), std::string::npos) << launcher.log();
    launcher.terminate();
    EXPECT_TRUE(launcher.wait().has_value());
}

TEST(Library, ChangingAGameFileMovesItsNeighboursAndSurvivesARestart) {
    TempDir home, data, games;
    Tools tools;
    const std::string old_dir = games / "Old", new_dir = games / "New";
    fs::create_directories(new_dir);
    write_text(new_dir + "/a.exe", "MZ");
    write_text(new_dir + "/b.exe", "MZ");
    write_text(new_dir + "/a.iso", "disc");
    // Alpha was played last, so it is the featured tile that has the focus on Home.
    write_text(data / "config.json", base_config({{{"id", "aaaaaaaaaaa1"},
                                                   {"name", "Alpha"},
                                                   {"path", old_dir + "/a.exe"},
                                                   {"kind", "pc"},
                                                   {"source", "manual"},
                                                   {"last_played", 1700000000}},
                                                  {{"id", "aaaaaaaaaaa2"},
                                                   {"name", "Beta"},
                                                   {"path", old_dir + "/b.exe"},
                                                   {"kind", "pc"},
                                                   {"source", "manual"}}},
                                                 true)
                                         .dump(2));
    fs::create_directories(data / "profiles.db");
    tools.answers({new_dir + "/a.iso", new_dir + "/a.exe"});

    // The game menu's "Change game file..." is its eighth button below "Play".
    const std::vector<std::string> change_file = {"o", "Down", "Down", "Down", "Down",
                                                  "Down", "Down", "Down", "Down", "Return"};
    {
        XServer x(true);
        LauncherProcess launcher(&x, home.path(), data.path(), tools.env());
        start_home(launcher, data.path(), true);
        // A disc image is taken for a PC game too, which stays a PC game.
        launcher.send_keys(change_file);
        ASSERT_TRUE(wait_until(
            [&] {
                auto c = config_of(data.path());
                return c.is_object() && c["games"].size() == 2 &&
                       c["games"][0].value("path", "") == from_host_path(new_dir + "/a.iso");
            }))
            << read_text(data / "config.json");
        auto moved = config_of(data.path())["games"];
        EXPECT_EQ(moved[0].value("kind", ""), "pc");
        EXPECT_EQ(moved[1].value("path", ""), from_host_path(new_dir + "/b.exe")) << "its neighbour came along";
        // Keys wait until the launcher is done with the dialog: it has reaped the dialog by then.
        ASSERT_TRUE(wait_until([&] { return child_processes(launcher.pid()).empty(); }))
            << child_processes(launcher.pid()).size() << " children";

        // A disc image takes no launch options: the button is one higher now.
        std::vector<std::string> change_image = change_file;
        change_image.erase(change_image.begin() + 1);
        launcher.send_keys(change_image);
        ASSERT_TRUE(wait_until(
            [&] {
                auto c = config_of(data.path());
                return c.is_object() && c["games"].size() == 2 &&
                       c["games"][0].value("path", "") == from_host_path(new_dir + "/a.exe");
            }))
            << read_text(data / "config.json");
        EXPECT_EQ(config_of(data.path())["games"][1].value("path", ""), from_host_path(new_dir + "/b.exe"));
        launcher.screenshot(artifact_dir() + "/library_moved_games.png");
        launcher.terminate();
        EXPECT_TRUE(launcher.wait().has_value());
    }

    XServer x(true);
    LauncherProcess again(&x, home.path(), data.path(), tools.env());
    ASSERT_TRUE(again.wait_for_log("paint #0")) << again.log();
    auto games_after = config_of(data.path())["games"];
    ASSERT_EQ(games_after.size(), 2u);
    EXPECT_EQ(games_after[0].value("path", ""), from_host_path(new_dir + "/a.exe"));
    EXPECT_EQ(games_after[1].value("path", ""), from_host_path(new_dir + "/b.exe"));
    EXPECT_EQ(again.log().find("Skipped an entry"), std::string::npos) << again.log();
    again.terminate();
    EXPECT_TRUE(again.wait().has_value());
}

TEST(Library, GenresTypedOnTheDetailsPageAreSaved) {
    TempDir home, data, games;
    Tools tools;
    write_text(games / "moon.exe", "MZ");
    write_text(data / "config.json", base_config({{{"id", "0123456789ab"},
                                                   {"name", "Moon Walker"},
                                                   {"path", games / "moon.exe"},
                                                   {"kind", "pc"},
                                                   {"source", "manual"}}},
                                                 false)
                                         .dump(2));
    fs::create_directories(data / "profiles.db");

    XServer x(true);
    LauncherProcess launcher(&x, home.path(), data.path(), tools.env());
    start_home(launcher, data.path(), false);
    // Details, its game settings, the fourth entry (Genres), typed text, Enter.
    launcher.send_keys({"i", "o", "Down", "Down", "Down", "Return"});
    launcher.send_keys({"A", "c", "t", "i", "o", "n", "comma", "space", "I", "n", "d", "i", "e"});
    launcher.screenshot(artifact_dir() + "/details_genres_dialog.png");
    launcher.send_keys({"Return"});
    ASSERT_TRUE(wait_until(
        [&] {
            auto c = config_of(data.path());
            return c.is_object() && c["games"].size() == 1 &&
                   c["games"][0].value("categories", nlohmann::json::array()) == nlohmann::json({"Action", "Indie"});
        }))
        << read_text(data / "config.json") << launcher.log();
    launcher.screenshot(artifact_dir() + "/details_with_genres.png");
    launcher.terminate();
    EXPECT_TRUE(launcher.wait().has_value());
}

}  // namespace
