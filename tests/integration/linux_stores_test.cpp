// The stores where a Linux game PC keeps them, with the real program: Epic's launcher installed
// under Wine in the home's own prefix, and a Steam install whose second library anybody may write
// to, filled with files no store writes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "integration/harness.h"
#include "launch/fake_program.h"
#include "platform/fs.h"
#include "sources/steam_fixture.h"
#include "support/fixtures.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using steam_fixture::app;
using steam_fixture::put;

nlohmann::json saved_games(const std::string& data) {
    auto config = nlohmann::json::parse(read_text(data + "/config.json"), nullptr, false);
    if (!config.is_object() || !config.contains("games")) return nlohmann::json::array();
    return config["games"];
}

// A line of /proc/<pid>/status in bytes ("VmHWM:  123456 kB").
uint64_t status_bytes(pid_t pid, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(key + ":")) return std::stoull(line.substr(key.size() + 1)) * 1024;
    return 0;
}

// ~/.wine as Wine makes it, with Epic's launcher and one game installed in it. Nothing maps a drive
// in the data folder: the launcher finds drive C: where Wine has it.
TEST(LinuxStores, EpicGamesInTheHomesWinePrefixAreFoundAndStartThroughTheStoreLink) {
    TempDir t;
    const std::string root = fs::canonical(t.path()).string();
    const std::string home = root + "/home", data = root + "/data", drive_c = home + "/.wine/drive_c";
    fs::create_directories(home + "/.wine/dosdevices");
    fs::create_directory_symlink("../drive_c", home + "/.wine/dosdevices/c:");
    fs::create_directory_symlink("/", home + "/.wine/dosdevices/z:");
    put(drive_c + "/Program Files/Epic Games/MoonWalker/MoonWalker.exe", "MZ");
    put(drive_c + "/ProgramData/Epic/EpicGamesLauncher/Data/Manifests/0A1B.item",
        R"({"AppName": "Moon", "DisplayName": "Moon Walker", "InstallLocation": "C:\\Program Files\\Epic Games\\MoonWalker", "LaunchExecutable": "MoonWalker.exe"})");
    nlohmann::json config = {{"cleanup_enabled", false}, {"auto_scan", true},   {"live_detect", false},
                             {"controller_welcome", false}, {"sound", false}};
    fs::create_directories(data);
    write_text(data + "/config.json", config.dump(2));
    add_automatic_profile(data);  // the boot screen leads home
    // The opener that the store link goes to records what it was given.
    TempDir tools;
    FakeBehaviour opener;
    opener.record = tools / "opened.jsonl";
    install_fake_program(tools / "xdg-open", opener);

    XServer x(true);
    LauncherProcess launcher(&x, home, data, {{"PATH", tools.path() + ":/usr/bin:/bin"}});
    ASSERT_TRUE(launcher.wait_for_log("Store scan found 1 games", 20s)) << launcher.log();
    nlohmann::json games;
    ASSERT_TRUE(wait_until([&] { return (games = saved_games(data)).size() == 1; }, 10s)) << launcher.log();
    EXPECT_EQ(games[0]["name"], "Moon Walker");
    EXPECT_EQ(games[0]["source"], "epic");
    EXPECT_EQ(games[0]["path"], "C:\\Program Files\\Epic Games\\MoonWalker");
    EXPECT_EQ(games[0]["uri"], "com.epicgames.launcher://apps/Moon?action=launch&silent=true");

    launcher.send_keys({"Return"});  // leaves the boot screen
    EXPECT_TRUE(wait_for_picture(x, shows_page, artifact_dir() + "/linux_stores_epic_in_wine.png"));
    launcher.send_keys({"Return"});  // the one tile
    ASSERT_TRUE(wait_until([&] { return !read_fake_runs(opener.record).empty(); }, 10s)) << launcher.log();
    EXPECT_EQ(read_fake_runs(opener.record)[0].argv,
              (std::vector<std::string>{tools / "xdg-open", "com.epicgames.launcher://apps/Moon?action=launch&silent=true"}));
    EXPECT_TRUE(error_lines(launcher.log()).empty()) << launcher.log();
    launcher.terminate();
    EXPECT_TRUE(launcher.wait().has_value());
}

// What one user left in a library the whole machine may write to: three install records of 32 MB
// of open braces, one nested without end within the size of a real one, one whose name is 5 MB,
// and one whose name is longer than any. The launcher reads the real records, names the others in
// a WARNING, and its memory stays where a launcher's is.
TEST(LinuxStores, HostileSteamFilesAreSkippedAndTheLauncherStaysSmall) {
    TempDir t;
    const std::string root = fs::canonical(t.path()).string();
    const std::string home = root + "/home", data = root + "/data";
    const std::string steam = home + "/.local/share/Steam", open = root + "/Open";
    put(steam + "/steamapps/libraryfolders.vdf",
        "\"libraryfolders\"{\"0\"{\"path\" \"" + steam + "\"} \"1\"{\"path\" \"" + open + "\"}}");
    app(steam, "440", "Team Fortress 2", "Team Fortress 2", "4");
    app(open, "620", "Portal 2", "Portal 2", "4");
    for (const char* id : {"1", "2", "3"})
        put(open + "/steamapps/appmanifest_" + std::string(id) + ".acf", std::string(size_t(32) << 20, '{'));
    put(open + "/steamapps/appmanifest_4.acf", std::string(size_t(1) << 20, '{'));
    const std::string five_mb(size_t(5) << 20, 'N');
    app(open, "5", five_mb, "Five", "4");
    app(open, "6", std::string(100000, 'L'), "Long", "4");
    for (const std::string& f : {open, open + "/steamapps"}) ::chmod(f.c_str(), 0777);

    nlohmann::json config = {{"cleanup_enabled", false}, {"auto_scan", true},   {"live_detect", true},
                             {"controller_welcome", false}, {"sound", false}};
    fs::create_directories(data);
    write_text(data + "/config.json", config.dump(2));
    add_automatic_profile(data);

    XServer x;
    LauncherProcess launcher(&x, home, data);
    ASSERT_TRUE(launcher.wait_for_log("Store scan found 3 games", 30s)) << launcher.log();
    nlohmann::json games;
    ASSERT_TRUE(wait_until([&] { return (games = saved_games(data)).size() == 3; }, 10s)) << launcher.log();
    std::vector<std::string> names;
    for (const auto& g : games) names.push_back(g["name"]);
    // Libraries in their order, the records of each in the order of their names.
    EXPECT_EQ(names, (std::vector<std::string>{"Team Fortress 2", std::string(256, 'L'), "Portal 2"}));
    const uint64_t config_size = fs::file_size(data + "/config.json");
    EXPECT_LT(config_size, 16u << 10) << "a 5 MB name never reaches config.json";
    EXPECT_EQ(read_text(data + "/config.json").find(std::string(1000, 'N')), std::string::npos);

    const std::string log = launcher.log();
    for (const char* id : {"1", "2", "3", "5"})
        EXPECT_NE(log.find(" WARNING Skipped Steam manifest " + open + "/steamapps/appmanifest_" + id +
                           ".acf: it is larger than 1 MiB\n"),
                  std::string::npos)
            << id << log;
    EXPECT_NE(log.find(" WARNING Skipped Steam manifest " + open +
                       "/steamapps/appmanifest_4.acf: its sections are nested deeper than 64\n"),
              std::string::npos)
        << log;
    EXPECT_TRUE(error_lines(log).empty()) << log;

    const uint64_t peak = status_bytes(launcher.pid(), "VmHWM");
    std::cout << "[ figures  ] the launcher's peak resident memory with the hostile library: " << (peak >> 20)
              << " MB; config.json: " << config_size << " bytes\n";
    EXPECT_GT(peak, 0u);
    EXPECT_LT(peak, uint64_t(150) << 20);
    launcher.terminate();
    EXPECT_TRUE(launcher.wait().has_value());
}

}  // namespace
