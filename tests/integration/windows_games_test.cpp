// A games folder of a Windows game and a native Linux one, scanned and started by the real
// launcher: the Windows program through a recording stand-in for Wine, first on PATH; without
// any Wine the start fails with its reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "integration/harness.h"
#include "launch/fake_program.h"
#include "platform/fs.h"
#include "support/fixtures.h"
#include "support/program_files.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::vector<std::string> saved_paths(const std::string& data) {
    std::vector<std::string> out;
    auto config = nlohmann::json::parse(read_text(data + "/config.json"), nullptr, false);
    if (config.is_object() && config.contains("games"))
        for (const auto& g : config["games"]) out.push_back(g.value("path", ""));
    return out;
}

TEST(WindowsGames, TheScanFindsBothKindsAndEnterStartsTheWindowsOneThroughWine) {
    TempDir t, bin, no_wine;
    const std::string games = fs::canonical(t.path()).string() + "/Games";
    const std::string windows = games + "/Zed Quest/ZedQuest.exe";
    write_program_file(windows, tiny_windows_program(), 0644);
    install_fake_program(games + "/Pixel Quest/PixelQuest", FakeBehaviour{});  // an ELF program
    const std::string record = bin / "wine-runs.jsonl";
    FakeBehaviour wine = fake_sleep(4000);
    wine.record = record;
    install_fake_program(bin / "wine", wine);

    for (bool with_wine : {true, false}) {
        SCOPED_TRACE(with_wine ? "a Wine first on PATH" : "no Wine anywhere on PATH");
        TempDir home, data;
        nlohmann::json config = {{"scan_dirs", {games}},          {"auto_scan", true},  {"live_detect", false},
                                 {"cleanup_enabled", false},      {"sound", false},     {"controller_welcome", false},
                                 {"fullscreen", false}};
        write_text(data / "config.json", config.dump());
        fs::create_directories(data / "profiles.db");  // no profiles: the boot screen leads home

        XServer x;
        LauncherProcess launcher(&x, home.path(), data.path(),
                                 {{"PATH", with_wine ? bin.path() + ":/usr/bin:/bin" : no_wine.path()}});
        ASSERT_TRUE(launcher.wait_for_log("paint #0")) << launcher.log();
        ASSERT_TRUE(wait_until([&] { return saved_paths(data.path()).size() == 2; })) << launcher.log();
        std::vector<std::string> paths = saved_paths(data.path());
        std::sort(paths.begin(), paths.end());
        EXPECT_EQ(paths, (std::vector<std::string>{from_host_path(games + "/Pixel Quest/PixelQuest"),
                                                   from_host_path(windows)}));

        launcher.send_keys({"Return"});  // leaves the boot screen
        launcher.send_keys({"Return"});  // the focused tile: Zed Quest, the newest
        ASSERT_TRUE(launcher.wait_for_log("INFO Launching " + windows)) << launcher.log();
        if (with_wine) {
            ASSERT_TRUE(wait_until([&] { return !read_fake_runs(record).empty(); })) << launcher.log();
            FakeRun run = read_fake_runs(record)[0];
            EXPECT_EQ(run.argv, (std::vector<std::string>{bin / "wine", windows}));
            EXPECT_EQ(run.cwd, games + "/Zed Quest");
        } else {
            EXPECT_TRUE(launcher.wait_for_log("Wine is needed to run Windows programs")) << launcher.log();
            std::this_thread::sleep_for(500ms);  // a moment for the picture of the toast
            launcher.screenshot(artifact_dir() + "/windows_game_without_wine.png");
            EXPECT_EQ(read_fake_runs(record).size(), 1u) << "nothing more was started";
        }
        launcher.terminate();
        EXPECT_TRUE(launcher.wait().has_value());
    }
}

}  // namespace
