// Starting a game from the home screen with the real launcher under its own X server and window
// manager: the game is the fake program, which runs for 25 seconds.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "integration/harness.h"
#include "launch/fake_program.h"
#include "platform/process.h"
#include "support/fixtures.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Whether the launcher's window is minimised: it still exists but is no longer shown.
bool launcher_minimised(const XServer& x) {
    ScopedEnv display("DISPLAY", x.display());
    auto all = run_program_capture({"/usr/bin/xdotool", "search", "--name", "URVO"}, 1 << 20);
    auto shown = run_program_capture({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "URVO"}, 1 << 20);
    return all && shown && !all->out.empty() && shown->out.empty();
}

nlohmann::json saved_game(const std::string& data) {
    std::string text = read_text(data + "/config.json");
    auto config = nlohmann::json::parse(text, nullptr, false);
    if (config.is_discarded() || !config.contains("games") || config["games"].empty()) return nullptr;
    return config["games"][0];
}

TEST(Launch, EnterOnATileStartsTheGameAndItsPlayIsRecordedWhenItEnds) {
    TempDir home, data, games;
    std::string game = games / "Moon Walker/game.exe";
    std::string record = games / "runs.jsonl";
    FakeBehaviour behaviour = fake_sleep(25000);
    behaviour.record = record;
    install_fake_program(game, behaviour);

    // One game; nothing else that would act on this machine's programs or folders.
    nlohmann::json config = {
        {"games", {{{"id", "0123456789ab"}, {"name", "Moon Walker"}, {"path", game}, {"kind", "pc"}, {"source", "manual"}}}},
        {"cleanup_enabled", false}, {"auto_scan", false},    {"live_detect", false},
        {"controller_welcome", false}, {"sound", false},     {"memory_saver", true},
    };
    write_text(data / "config.json", config.dump(2));
    // Without a profile store nobody has to sign in: the boot screen leads straight home.
    fs::create_directories(data / "profiles.db");

    XServer x(true);
    LauncherProcess launcher(&x, home.path(), data.path());
    ASSERT_TRUE(launcher.wait_for_log("paint #0")) << launcher.log();
    launcher.send_keys({"Return"});  // leaves the boot screen
    ASSERT_FALSE(launcher_minimised(x));
    auto started = std::chrono::steady_clock::now();
    launcher.send_keys({"Return"});  // the focused tile: the only game
    ASSERT_TRUE(launcher.wait_for_log("INFO Launching " + game)) << launcher.log();

    ASSERT_TRUE(wait_until([&] { return !read_fake_runs(record).empty(); }));
    EXPECT_EQ(read_fake_runs(record)[0].cwd, fs::canonical(games / "Moon Walker").string());
    // The start's save reaches the file through the writer thread, which may come after the game's
    // own first steps.
    nlohmann::json at_start;
    ASSERT_TRUE(wait_until([&] {
        at_start = saved_game(data.path());
        return !at_start.is_null() && at_start.value("play_count", 0) == 1;
    })) << at_start.dump();
    EXPECT_GT(at_start["last_played"].get<double>(), 0);

    EXPECT_TRUE(wait_until([&] { return launcher_minimised(x); })) << "the launcher steps out of the way";
    EXPECT_TRUE(launcher.wait_for_log("INFO Game mode: launcher memory released"));

    // The game ends by itself after 25 s; the launcher then adds the play time.
    ASSERT_TRUE(wait_until(
        [&] {
            auto g = saved_game(data.path());
            return !g.is_null() && g.value("playtime", 0.0) > 0;
        },
        40s))
        << launcher.log();
    nlohmann::json at_end = saved_game(data.path());
    double played = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_GE(at_end["playtime"].get<double>(), 24.0);
    EXPECT_LE(at_end["playtime"].get<double>(), played);
    EXPECT_EQ(at_end["play_count"], 1);
    EXPECT_TRUE(wait_until([&] { return !launcher_minimised(x); })) << "the launcher comes back";

    launcher.terminate();
    EXPECT_TRUE(launcher.wait().has_value());
}

}  // namespace
