// Before a game, with the real launcher under its own X server and window manager: the cleaner
// closes two background programs of the always-close list (one asked through its window, one
// without a window ended by force), and at start-up the graphics cards are found and RPCS3 is
// pointed at the NVIDIA card.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/pathutil.h"
#include "integration/harness.h"
#include "launch/fake_program.h"
#include "platform/process.h"
#include "support/fixtures.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Registry texts as the stand-in keeps them: UTF-16LE with the final NUL, as hexadecimal digits.
std::string registry_text(const std::string& text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (char c : text + '\0') {
        out += kHex[(uint8_t(c) >> 4) & 15];
        out += kHex[uint8_t(c) & 15];
        out += "00";
    }
    return out;
}

std::string first_line_with(const std::string& log, const std::string& text) {
    for (const std::string& line : split_lines(log))
        if (line.find(text) != std::string::npos) return line;
    return "";
}

bool has_window(const XServer& x, int pid) {
    ScopedEnv display("DISPLAY", x.display());
    auto found = run_program_capture({"/usr/bin/xdotool", "search", "--pid", std::to_string(pid)}, 1 << 20);
    return found && !found->out.empty();
}

TEST(BeforeGame, TheCleanerClosesTheBackgroundHogsAndTheGameStartsOnce) {
    TempDir home, data, games, hogs;
    std::string game = games / "Moon Walker/game.exe";
    std::string record = games / "runs.jsonl";
    FakeBehaviour game_behaviour = fake_sleep(8000);
    game_behaviour.record = record;
    install_fake_program(game, game_behaviour);

    // The cleaner may close this run's programs alone: the one name on its always-close list is
    // made for this run (lower case, as the cleaner reports names), and no program reaches its
    // memory threshold.
    std::string hog = "hog-" + fs::path(hogs.path()).filename().string();
    std::ranges::transform(hog, hog.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    nlohmann::json config = {
        {"games", {{{"id", "0123456789ab"}, {"name", "Moon Walker"}, {"path", game}, {"kind", "pc"}, {"source", "manual"}}}},
        {"cleanup_enabled", true},  {"threshold_mb", 100000000}, {"always_close", {hog}},
        {"controller_welcome", false}, {"auto_scan", false},     {"live_detect", false},
        {"sound", false},
    };
    write_text(data / "config.json", config.dump(2));
    fs::create_directories(data / "profiles.db");  // no profile store: the boot screen leads home

    XServer x(true);
    // Two programs of one name: one with a window that closes when asked, one with no window that
    // ignores being asked to end.
    FakeBehaviour windowed = fake_sleep(60000);
    windowed.window = true;
    install_fake_program(hogs / ("windowed/" + hog), windowed);
    install_fake_program(hogs / ("windowless/" + hog), fake_sleep(60000, true));
    auto polite = spawn_program(SpawnRequest{hogs / ("windowed/" + hog), {}, std::nullopt, {{"DISPLAY", x.display()}}, {}});
    auto stubborn = spawn_program(SpawnRequest{hogs / ("windowless/" + hog), {}, std::nullopt, {}, {}});
    ASSERT_TRUE(polite.has_value() && stubborn.has_value());
    ASSERT_TRUE(wait_until([&] { return has_window(x, polite->pid()); })) << "the windowed hog shows its window";

    LauncherProcess launcher(&x, home.path(), data.path());
    ASSERT_TRUE(launcher.wait_for_log("paint #0")) << launcher.log();
    launcher.send_keys({"Return"});  // leaves the boot screen
    launcher.send_keys({"Return"});  // the only game

    ASSERT_TRUE(launcher.wait_for_log("INFO Cleanup closed 1 apps (~")) << launcher.log();
    EXPECT_TRUE(first_line_with(launcher.log(), "INFO Cleanup closed 1 apps (~").ends_with(" MB): " + hog))
        << launcher.log();
    ASSERT_TRUE(launcher.wait_for_log("INFO Launching " + game)) << launcher.log();
    std::this_thread::sleep_for(600ms);  // the greeting takes the launching overlay's second line
    launcher.screenshot(artifact_dir() + "/before_game_cleanup.png");

    ASSERT_TRUE(polite->wait_for(kPatience));
    EXPECT_EQ(polite->exit_code(), 0) << "the windowed hog closed by itself when asked";
    ASSERT_TRUE(stubborn->wait_for(kPatience));
    EXPECT_EQ(stubborn->exit_code(), 128 + 9) << "the windowless hog was ended by force";
    EXPECT_EQ(launcher.log().find("Could not end process"), std::string::npos);

    ASSERT_TRUE(wait_until([&] { return !read_fake_runs(record).empty(); }));
    std::this_thread::sleep_for(1s);  // time for a second start, which must not come
    EXPECT_EQ(read_fake_runs(record).size(), 1u) << "the game ran once";

    // The game's program asked for the high-performance card.
    auto registry = nlohmann::json::parse(read_text(data / "registry.json"), nullptr, false);
    ASSERT_FALSE(registry.is_discarded());
    auto value = registry["HKEY_CURRENT_USER"]["Software\\Microsoft\\DirectX\\UserGpuPreferences"][normalize_path(game)];
    EXPECT_EQ(value["type"], 1);
    EXPECT_EQ(value["data"], registry_text("GpuPreference=2;"));

    launcher.terminate();
    EXPECT_TRUE(launcher.wait().has_value());
}

bool host_has_nvidia_display() {
    std::error_code ec;
    for (const auto& d : fs::directory_iterator("/sys/bus/pci/devices", ec)) {
        std::string cls = read_text(d.path() / "class"), vendor = read_text(d.path() / "vendor");
        if (cls.starts_with("0x03") && vendor.starts_with("0x10de")) return true;
    }
    return false;
}

TEST(BeforeGame, AtStartUpTheNvidiaCardIsFoundRpcs3PointedAtItAndTheUserToldOnce) {
    if (host_has_nvidia_display()) GTEST_SKIP() << "this machine's own NVIDIA card would be listed first";
    TempDir home, data, emulator;
    std::string rpcs3 = emulator / "rpcs3.exe";
    install_fake_program(rpcs3, FakeBehaviour{});
    nlohmann::json config = {
        {"cleanup_enabled", false}, {"controller_welcome", false}, {"auto_scan", false},
        {"live_detect", false},     {"sound", false},              {"rpcs3_path", rpcs3},
    };
    write_text(data / "config.json", config.dump(2));
    fs::create_directories(data / "profiles.db");
    nlohmann::json registry;
    registry["HKEY_LOCAL_MACHINE"]["SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11cd-be10-08002be10318}\\0000"]
            ["DriverDesc"] = {{"type", 1}, {"data", registry_text("NVIDIA GeForce RTX 3060")}};
    write_text(data / "registry.json", registry.dump(2));

    XServer x(true);
    LauncherProcess launcher(&x, home.path(), data.path());
    ASSERT_TRUE(launcher.wait_for_log("INFO Graphics cards: ")) << launcher.log();
    EXPECT_TRUE(first_line_with(launcher.log(), "INFO Graphics cards: ").ends_with("INFO Graphics cards: NVIDIA GeForce RTX 3060"))
        << launcher.log();
    ASSERT_TRUE(wait_until([&] { return fs::exists(emulator / "config/config.yml"); })) << launcher.log();
    EXPECT_EQ(read_text(emulator / "config/config.yml"),
              "Video:\n  Renderer: Vulkan\n  Vulkan:\n    Adapter: \"NVIDIA GeForce RTX 3060\"\n");
    EXPECT_TRUE(launcher.wait_for_log("INFO RPCS3 set to Vulkan on NVIDIA GeForce RTX 3060"));

    ASSERT_TRUE(launcher.wait_for_log("paint #0")) << launcher.log();
    launcher.send_keys({"Return"});  // leaves the boot screen: the advice shows now
    EXPECT_TRUE(wait_for_picture(x, shows_page, artifact_dir() + "/before_game_gpu_advice.png"));

    launcher.terminate();
    EXPECT_TRUE(launcher.wait().has_value());
}

}  // namespace
