// The settings screen in the real launcher: starting with the desktop session from the System
// page (the autostart entry written, rewritten and removed), a failed write, and changes on the
// Look & sound page that take effect at once, and a change still being saved when the launcher
// is told to end.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "core/config.h"
#include "core/config_json.h"
#include "core/save_queue.h"
#include "core/pathutil.h"
#include "gfx/imgutil.h"
#include "integration/harness.h"
#include "platform/process.h"
#include "support/fixtures.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// No profile store (the boot screen leads straight home), a window rather than full screen, and
// nothing that starts on its own.
void write_config(const std::string& data) {
    fs::create_directories(data);
    write_text(data + "/config.json",
               "{\"fullscreen\": false, \"controller_welcome\": false, \"auto_scan\": false, \"live_detect\": false, "
               "\"sound\": false, \"cleanup_enabled\": false}");
    fs::create_directories(data + "/profiles.db");
}

uint64_t launcher_window(const XServer& x) { return visible_window(x, "URVO Varnel"); }
std::pair<int, int> window_size(const XServer& x, uint64_t id) { return size_of_window(x, id); }

// A desktop entry's string value keeps a backslash as two.
std::string escape_backslashes(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return out;
}

std::string config_json(const std::string& data) { return read_text(data + "/config.json"); }

struct SettingsRun : ::testing::Test {
    TempDir home, data;
    XServer x{true};
    std::string entry_path = home / ".config/autostart/UrvoLauncher.desktop";

    std::unique_ptr<LauncherProcess> start() {
        write_config(data.path());
        auto launcher = std::make_unique<LauncherProcess>(&x, home.path(), data.path());
        EXPECT_TRUE(launcher->wait_for_log("paint #1")) << launcher->log();
        launcher->send_keys({"Return"});  // leaves the boot screen
        return launcher;
    }
    std::string entry() const { return fs::exists(entry_path) ? read_text(entry_path) : std::string(); }
};

TEST_F(SettingsRun, StartWithTheDesktopSessionFromTheSystemPage) {
    auto launcher = start();
    // Settings opens on Library (nobody is signed in); five pages down is System.
    launcher->send_keys({"F1", "Down", "Down", "Down", "Down", "Down", "Return", "Return"});
    ASSERT_TRUE(wait_until([&] { return !entry().empty(); })) << launcher->log();
    const std::string program = normalize_path(URVO_LAUNCHER_BIN);
    EXPECT_NE(entry().find("\nExec=" + std::string(URVO_LAUNCHER_BIN) + " --console\n"), std::string::npos) << entry();
    EXPECT_NE(entry().find("\nX-Urvo-Run-Value=\"" + escape_backslashes(program) + "\" --console\n"),
              std::string::npos)
        << entry();

    // The switch shows it: its knob sits white at the right end of the track.
    const auto knob_white = [](const RgbaImage& p) {
        if (p.width != 1280 || p.height != 720) return false;
        const uint8_t* knob = &p.pixels[(size_t(199) * p.width + 1176) * 4];
        return knob[0] > 245 && knob[1] > 245 && knob[2] > 245;
    };
    EXPECT_TRUE(wait_for_picture(x, knob_white, artifact_dir() + "/settings_start_with_session.png"))
        << "the knob at (1176, 199) of the 1280 x 720 window";

    // The console row below rewrites the entry without the switch.
    launcher->send_keys({"Down", "Return"});
    ASSERT_TRUE(wait_until([&] { return config_json(data.path()).find("\"startup_console\": false") != std::string::npos; },
                           kPatience));
    EXPECT_TRUE(wait_until([&] { return entry().find("\nExec=" + std::string(URVO_LAUNCHER_BIN) + "\n") != std::string::npos; },
                           kPatience))
        << entry();

    // And the row above removes it.
    launcher->send_keys({"Up", "Return"});
    EXPECT_TRUE(wait_until([&] { return !fs::exists(entry_path); }));
    EXPECT_EQ(launcher->log().find("startup setting"), std::string::npos) << launcher->log();
    launcher->terminate();
    EXPECT_TRUE(launcher->wait().has_value());
}

TEST_F(SettingsRun, AnAutostartFolderThatCannotBeMadeIsReported) {
    fs::create_directories(home / ".config");
    write_text(home / ".config/autostart", "not a folder");
    auto launcher = start();
    launcher->send_keys({"F1", "Down", "Down", "Down", "Down", "Down", "Return", "Return"});
    EXPECT_TRUE(launcher->wait_for_log(" ERROR Could not change startup setting")) << launcher->log();
    EXPECT_EQ(read_text(home / ".config/autostart"), "not a folder");
    launcher->terminate();
    EXPECT_TRUE(launcher->wait().has_value());
}

TEST_F(SettingsRun, LookAndSoundChangesTakeEffectAtOnce) {
    auto launcher = start();
    // Three pages down from Library is Look & sound; its first row is the theme.
    launcher->send_keys({"F1", "Down", "Down", "Down", "Return", "Right"});
    EXPECT_TRUE(wait_until([&] { return config_json(data.path()).find("\"theme\": \"midnight\"") != std::string::npos; },
                           kPatience));

    const uint64_t id = launcher_window(x);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(window_size(x, id), (std::pair{1280, 720}));
    // The last row switches between full screen and a window.
    launcher->send_keys({"Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Return"});
    EXPECT_TRUE(wait_until([&] { return window_size(x, id) == std::pair{1920, 1080}; })) << launcher->log();
    EXPECT_TRUE(wait_until([&] { return config_json(data.path()).find("\"fullscreen\": true") != std::string::npos; }));
    // The frame at the new size reaches the screen's corners.
    EXPECT_TRUE(wait_for_picture(
        x, [](const RgbaImage& p) { return p.width == 1920 && shows_page(p); },
        artifact_dir() + "/settings_look_fullscreen.png"));
    launcher->send_keys({"Return"});
    EXPECT_TRUE(wait_until([&] { return window_size(x, id) == std::pair{1280, 720}; }))
        << window_size(x, id).first << "x" << window_size(x, id).second << "\n" << launcher->log();
    EXPECT_TRUE(wait_until([&] { return config_json(data.path()).find("\"fullscreen\": false") != std::string::npos; }));
    launcher->terminate();
    EXPECT_TRUE(launcher->wait().has_value());
}

// Milliseconds the launcher's save writer has been on a CPU, found by its name; 0 before it exists.
double writer_cpu_ms(pid_t pid) {
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(fmt::format("/proc/{}/task", pid), ec)) {
        std::error_code gone;
        if (!fs::exists(task.path() / "comm", gone) || read_text(task.path() / "comm") != kWriterThreadName + std::string("\n"))
            continue;
        std::istringstream stat(read_text(task.path() / "schedstat"));
        double ns = 0;
        stat >> ns;
        return ns / 1e6;
    }
    return 0;
}

// SIGTERM while the last change is still being saved: the launcher ends once it is on the disk.
// The library is large enough (about 60 MB) that making its file takes the writer a good while;
// SIGTERM goes out as soon as the writer has begun on the change.
TEST_F(SettingsRun, AChangeStillBeingSavedIsOnTheDiskWhenTheLauncherEnds) {
    Config config = default_config();
    config.fullscreen = config.controller_welcome = config.auto_scan = config.live_detect = false;
    config.sound = config.cleanup_enabled = false;
    for (int i = 0; i < 40'000; ++i) {
        GameEntry g;
        g.id = fmt::format("{:012x}", i + 1);
        g.name = fmt::format("Game {}", i);
        g.path = fmt::format("C:\\Games\\Game {}\\game.exe", i);
        g.source = "manual";
        g.kind = "pc";
        g.description = std::string(1000, 'd');
        config.games.push_back(std::move(g));
    }
    write_text(data / "config.json", config_text(config));
    fs::create_directories(data / "profiles.db");
    LauncherProcess launcher(&x, home.path(), data.path());
    ASSERT_TRUE(launcher.wait_for_log("paint #1", 60s)) << launcher.log();
    launcher.send_keys({"Return"});  // leaves the boot screen
    // Library, its items, down to "Look for new games when URVO starts"...
    launcher.send_keys({"F1", "Return", "Down", "Down"});
    // (nothing of which saves: the writer, if an earlier save started it, waits without a CPU)
    const double before = writer_cpu_ms(launcher.pid());
    // ... switched on.
    launcher.send_keys({"Return"});
    bool saving = false;
    for (auto end = std::chrono::steady_clock::now() + 30s; !saving && std::chrono::steady_clock::now() < end;) {
        saving = writer_cpu_ms(launcher.pid()) > before;
        if (!saving) std::this_thread::sleep_for(1ms);
    }
    launcher.terminate();
    ASSERT_TRUE(saving) << "the save was never seen under way\n" << launcher.log();
    ASSERT_TRUE(launcher.wait(60s).has_value());
    EXPECT_NE(config_json(data.path()).find("\"auto_scan\": true"), std::string::npos);
    EXPECT_FALSE(fs::exists(data / "config.tmp"));
    EXPECT_EQ(launcher.log().find("Could not save config"), std::string::npos) << launcher.log();
}

}  // namespace
