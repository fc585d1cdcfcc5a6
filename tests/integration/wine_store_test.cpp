// Store games started through their store link, with the real launcher and the desktop's real
// opener (xdg-open), in a private home where a stand-in for the store's client is the handler of
// the store's links (registered with xdg-mime): one that runs the game under real Wine, watched for
// as long as it runs, one that fails after the launch's own wait for the opener, and one that
// takes the link and starts nothing.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "core/unicode.h"
#include "integration/harness.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/programs.h"
#include "support/fixtures.h"
#include "support/wine_prefix.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kEpicLink = "com.epicgames.launcher://apps/Fort?action=launch&silent=true";

nlohmann::json stored_store_game(const std::string& data) {
    auto config = nlohmann::json::parse(read_text(data + "/config.json"), nullptr, false);
    if (config.is_discarded() || !config.contains("games") || config["games"].empty()) return nullptr;
    return config["games"][0];
}

// A home whose handler of the Epic store's links is the script, as a user's desktop would have it
// after installing a store client: a desktop entry, made the default with xdg-mime.
void register_store_handler(const std::string& home, const std::string& script_body) {
    const std::string script = home + "/bin/store-client";
    fs::create_directories(home + "/bin");
    write_text(script, "#!/bin/sh\n" + script_body);
    ::chmod(script.c_str(), 0755);
    fs::create_directories(home + "/.local/share/applications");
    write_text(home + "/.local/share/applications/urvo-store.desktop",
               "[Desktop Entry]\nType=Application\nName=Store client\nExec=" + script +
                   " %u\nMimeType=x-scheme-handler/com.epicgames.launcher;\nNoDisplay=true\n");
    CaptureOptions options;
    options.limit = 60s;
    // Where the launcher's xdg-open will look: the defaults of its home.
    options.env_set = {{"HOME", home}, {"XDG_CONFIG_HOME", home + "/.config"}, {"XDG_DATA_HOME", home + "/.local/share"}};
    auto made = run_program_capture({"/usr/bin/xdg-mime", "default", "urvo-store.desktop",
                                     "x-scheme-handler/com.epicgames.launcher"},
                                    1 << 20, options);
    ASSERT_TRUE(made && made->exit_code == 0) << (made ? made->out : made.error());
}

// One Epic game at the folder (a program path) and nothing else that acts on this machine.
void write_library(const std::string& data, const std::string& folder) {
    nlohmann::json config = {
        {"games",
         {{{"id", "0123456789ab"}, {"name", "Fort"}, {"path", folder}, {"uri", kEpicLink}, {"kind", "pc"}, {"source", "epic"}}}},
        {"cleanup_enabled", false}, {"auto_scan", false}, {"live_detect", false},
        {"controller_welcome", false}, {"sound", false}, {"memory_saver", true},
    };
    fs::create_directories(data);
    write_text(data + "/config.json", config.dump(2));
    add_automatic_profile(data);
}

// Whatever still runs from the test's folder ends by force when the test does, found by its
// program as the process list names it (the folder is the test's own), and held while it is
// ended, so no other program that got its id meanwhile is touched.
struct EndsProgramsIn {
    std::string folder;  // a host path
    ~EndsProgramsIn() {
        const std::string inside = from_host_path(folder) + "\\";
        for (const ProcessEntry& e : list_system_processes())
            if (e.program && e.program->starts_with(inside))
                if (auto held = hold_system_process(e)) (void)held->end_by_force();
    }
};

// Starts the one tile, whose store client runs the game under Wine for 25 s, and waits for its
// end: the play recorded is the time it ran, not the client's two minutes of grace, and the
// launcher comes back.
void play_the_one_wine_game(const XServer& x, LauncherProcess& launcher, const std::string& root,
                            const std::string& data, const std::string& shot) {
    launcher.send_keys({"Return"});  // leaves the boot screen
    EXPECT_TRUE(wait_for_picture(x, shows_page, artifact_dir() + "/" + shot));
    const auto started = std::chrono::steady_clock::now();
    launcher.send_keys({"Return"});  // the one tile
    ASSERT_TRUE(launcher.wait_for_log(std::string("INFO Launching ") + kEpicLink)) << launcher.log();
    ASSERT_TRUE(wait_until([&] { return read_text(root + "/opened.txt") == std::string(kEpicLink) + "\n"; }))
        << launcher.log();

    // The game sleeps 25 s once Wine has started it; a launcher blind to it would wait out the
    // client's two minutes of grace instead.
    ASSERT_TRUE(wait_until(
        [&] {
            auto g = stored_store_game(data);
            return !g.is_null() && g.value("playtime", 0.0) > 0;
        },
        100s))
        << launcher.log();
    const double played = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double recorded = stored_store_game(data)["playtime"].get<double>();
    std::cout << "[ figures  ] a 25 s Wine game through its store link recorded " << recorded << " s of play\n";
    EXPECT_GE(recorded, 24.0);
    EXPECT_LE(recorded, played);
    EXPECT_TRUE(wait_until([&] { return !launcher_minimised(x); })) << "the launcher comes back";
    EXPECT_TRUE(error_lines(launcher.log()).empty()) << launcher.log();
}

// The Epic game in a folder of the test's own in the shared prefix: Store/Fort/Fort.exe, reached
// as C:\urvo-tests\<folder>\Games\Fort through a linked folder; a home whose ~/.wine is that
// prefix, and whose store client starts the program under Wine by its path in capitals (Windows
// paths know no case) for 25 s and hands back at once.
struct WineFort {
    explicit WineFort(const TestWine& wine) : folder(wine), root(fs::canonical(t.path()).string()) {
        if (folder.path().empty()) return;  // the test stops at once
        fs::create_directories(folder.path() + "/Store/Fort");
        fs::copy_file(wine.sleeper, folder.path() + "/Store/Fort/Fort.exe");
        fs::create_directory_symlink(folder.path() + "/Store", folder.path() + "/Games");
        fs::create_directories(home);
        fs::create_directory_symlink(wine.prefix, home + "/.wine");  // the user's own prefix
        register_store_handler(home, "echo \"$1\" >> " + root + "/opened.txt\n" +
                                         "DISPLAY= WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= " + wine.wine +
                                         " '" + upper_each(game()) + "\\FORT.EXE' 25 </dev/null >/dev/null 2>&1 &\n");
    }
    // The game's folder as the written case has it.
    std::string game() const { return "C:\\urvo-tests\\" + folder.name() + "\\Games\\Fort"; }

    WineTestFolder folder;
    TempDir t;
    std::string root, home = root + "/home", data = root + "/data";
    EndsProgramsIn end_game{folder.path()};
};

// The library holds the game as the disk writes it. The launcher sees the program in the game's
// folder, follows it for as long as it runs, and records its play time when it ends, not two
// minutes on.
TEST(WineStore, AStoreGameRunUnderWineIsWatchedForAsLongAsItRuns) {
    if (!find_wine()) GTEST_SKIP() << "Wine is not installed (scripts/setup installs Debian's wine)";
    auto wine = test_wine();
    ASSERT_TRUE(wine) << wine.error();
    WineFort fort(*wine);
    ASSERT_FALSE(fort.folder.path().empty());
    write_library(fort.data, fort.game());

    XServer x(true);
    LauncherProcess launcher(&x, fort.home, fort.data);
    ASSERT_TRUE(launcher.wait_for_log("paint #0")) << launcher.log();
    play_the_one_wine_game(x, launcher, fort.root, fort.data, "wine_store_home.png");
    launcher.terminate();
    EXPECT_TRUE(launcher.wait().has_value());
}

// Epic's records name the game's folder in capitals here, while the disk has it in its own
// letters, through a linked folder, and so do the folders of Epic's own records: Windows finds
// them, as Wine does for the client, and so does the scan. The game is kept as its record names
// it, and watched in the folder Wine runs it from.
TEST(WineStore, AnEpicRecordInOtherLettersThanItsFolderIsFoundAndWatched) {
    if (!find_wine()) GTEST_SKIP() << "Wine is not installed (scripts/setup installs Debian's wine)";
    auto wine = test_wine();
    ASSERT_TRUE(wine) << wine.error();
    WineFort fort(*wine);
    ASSERT_FALSE(fort.folder.path().empty());
    const std::string game = upper_each(fort.game());
    // Epic's records lie in the test's own folder, not in the ProgramData the tests share.
    const std::string manifests = fort.folder.path() + "/ProgramData/Epic/EpicGamesLauncher/Data/Manifests";
    fs::create_directories(manifests);
    write_text(manifests + "/FORT.item", nlohmann::json{{"AppName", "Fort"}, {"DisplayName", "Fort"},
                                                        {"InstallLocation", game}, {"LaunchExecutable", "FORT.EXE"}}
                                             .dump());
    nlohmann::json config = {{"cleanup_enabled", false}, {"auto_scan", true},   {"live_detect", false},
                             {"controller_welcome", false}, {"sound", false},   {"memory_saver", true}};
    fs::create_directories(fort.data);
    write_text(fort.data + "/config.json", config.dump(2));
    add_automatic_profile(fort.data);

    XServer x(true);
    LauncherProcess launcher(&x, fort.home, fort.data,
                             {{"ProgramData", "C:\\urvo-tests\\" + fort.folder.name() + "\\programdata"}});
    ASSERT_TRUE(launcher.wait_for_log("Store scan found 1 games", 30s)) << launcher.log();
    nlohmann::json stored;
    ASSERT_TRUE(wait_until([&] { return !(stored = stored_store_game(fort.data)).is_null(); }, 10s)) << launcher.log();
    EXPECT_EQ(stored["name"], "Fort");
    EXPECT_EQ(stored["source"], "epic");
    EXPECT_EQ(stored["uri"], kEpicLink);
    EXPECT_EQ(stored["path"], game) << "as its record names it";
    EXPECT_EQ(stored["icon_path"], game + "\\FORT.EXE");
    play_the_one_wine_game(x, launcher, fort.root, fort.data, "wine_store_other_letters_home.png");
    launcher.terminate();
    EXPECT_TRUE(launcher.wait().has_value());
}

// A handler that gives up after the launcher's own wait for the opener has passed: the launch
// fails as a start does, at once rather than after two minutes of "Launching", and nothing is
// played.
TEST(WineStore, AStoreLinkThatNothingOpensFailsTheLaunchAtOnce) {
    TempDir t;
    const std::string root = fs::canonical(t.path()).string();
    const std::string home = root + "/home", data = root + "/data";
    fs::create_directories(root + "/Fort");
    register_store_handler(home, "sleep 3\nexit 1\n");  // xdg-open then exits with 4
    write_library(data, root + "/Fort");

    XServer x(true);
    LauncherProcess launcher(&x, home, data);
    ASSERT_TRUE(launcher.wait_for_log("paint #0")) << launcher.log();
    launcher.send_keys({"Return"});
    EXPECT_TRUE(wait_for_picture(x, shows_page, artifact_dir() + "/wine_store_failing_home.png"));
    const auto started = std::chrono::steady_clock::now();
    launcher.send_keys({"Return"});
    ASSERT_TRUE(launcher.wait_for_log(" ERROR Windows could not start it (error 4).", 60s)) << launcher.log();
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::cout << "[ figures  ] the failed store start was reported after " << waited << " s\n";
    EXPECT_LT(waited, 60.0);
    launcher.screenshot(artifact_dir() + "/wine_store_failed_start.png");
    std::this_thread::sleep_for(3s);  // a game-end would have recorded by now
    nlohmann::json g = stored_store_game(data);
    ASSERT_FALSE(g.is_null());
    EXPECT_EQ(g.value("playtime", 0.0), 0.0);
    EXPECT_EQ(g.value("play_count", -1), 0) << "a start that failed counts as none";
    EXPECT_FALSE(launcher_minimised(x));
    launcher.terminate();
    EXPECT_TRUE(launcher.wait().has_value());
}

// One number of the launcher's profiles.db, read beside the running launcher; -1 when none.
int64_t stored_profile_number(const std::string& data, const std::string& sql) {
    sqlite3* db = nullptr;
    int64_t out = -1;
    if (sqlite3_open_v2((data + "/profiles.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            out = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

// A handler that takes the link and starts nothing (a client that only shows an update): the
// launcher waits out the client's two minutes of grace, then ends the launch as a start that
// failed. Nothing counts as played: no play time, no session, no credits, no play counted.
TEST(WineStore, AStoreLinkThatStartsNothingRecordsNoPlay) {
    TempDir t;
    const std::string root = fs::canonical(t.path()).string();
    const std::string home = root + "/home", data = root + "/data";
    fs::create_directories(root + "/Fort");
    register_store_handler(home, "exit 0\n");
    write_library(data, root + "/Fort");

    XServer x(true);
    LauncherProcess launcher(&x, home, data);
    ASSERT_TRUE(launcher.wait_for_log("paint #0")) << launcher.log();
    launcher.send_keys({"Return"});
    EXPECT_TRUE(wait_for_picture(x, shows_page, artifact_dir() + "/wine_store_nothing_home.png"));
    const int64_t credits = stored_profile_number(data, "SELECT credits FROM profiles");
    const auto started = std::chrono::steady_clock::now();
    launcher.send_keys({"Return"});
    ASSERT_TRUE(launcher.wait_for_log(std::string("INFO Launching ") + kEpicLink)) << launcher.log();
    ASSERT_TRUE(launcher.wait_for_log(" WARNING Fort was never seen running", 200s)) << launcher.log();
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::cout << "[ figures  ] the store start that ran nothing ended after " << waited << " s\n";
    EXPECT_GE(waited, 120.0);
    ASSERT_TRUE(launcher.wait_for_log(" ERROR Fort did not start: nothing in its folder ran within 2 minutes."))
        << launcher.log();
    EXPECT_TRUE(wait_until([&] { return !launcher_minimised(x); })) << "the launcher comes back to say why";
    EXPECT_TRUE(wait_for_picture(x, shows_page, artifact_dir() + "/wine_store_never_seen.png"));
    nlohmann::json g = stored_store_game(data);
    ASSERT_FALSE(g.is_null());
    EXPECT_EQ(g.value("playtime", -1.0), 0.0);
    EXPECT_EQ(g.value("play_count", -1), 0);
    EXPECT_EQ(g.value("last_played", -1.0), 0.0);
    EXPECT_EQ(stored_profile_number(data, "SELECT COUNT(*) FROM sessions"), 0);
    EXPECT_EQ(stored_profile_number(data, "SELECT credits FROM profiles"), credits);
    launcher.terminate();
    EXPECT_TRUE(launcher.wait().has_value());
}

}  // namespace
