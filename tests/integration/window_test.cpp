// The launcher's window among other windows, under a real window manager: its minimum size, and
// the file dialogs it opens staying above it.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

#include "integration/harness.h"
#include "gfx/imgutil.h"
#include "launch/fake_program.h"
#include "platform/process.h"
#include "integration/x_desktop.h"
#include "support/fixtures.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string x_tool(const XServer& x, std::vector<std::string> argv) { return x_program_output(x, argv); }
uint64_t window_named(const XServer& x, const std::string& title) { return visible_window(x, title); }
std::pair<int, int> window_size(const XServer& x, uint64_t id) { return size_of_window(x, id); }

// Asks for a size the way a user's drag would; the size the window has once the window manager
// has answered (the one asked for, or the nearest the window allows).
std::pair<int, int> resize_to(const XServer& x, uint64_t id, int w, int h) {
    const std::pair<int, int> before = window_size(x, id);
    x_tool(x, {"/usr/bin/xdotool", "windowsize", std::to_string(id), std::to_string(w), std::to_string(h)});
    wait_until([&] { return window_size(x, id) != before; });
    return window_size(x, id);
}

// Window ids listed in an X property as xprop prints them ("... # 0x400007, 0x600003").
std::vector<uint64_t> listed_windows(const std::string& xprop_line) {
    std::vector<uint64_t> out;
    size_t at = xprop_line.find('#');
    if (at == std::string::npos) return out;
    std::istringstream rest(xprop_line.substr(at + 1));
    for (std::string item; std::getline(rest, item, ',');) out.push_back(std::stoull(item, nullptr, 16));
    return out;
}

// An empty library and no profile store: the boot screen leads straight home, to the "+" tile.
// With profiles, it leads to the form that creates the first one.
void write_config(const std::string& data, bool fullscreen, bool profiles = false) {
    fs::create_directories(data);
    write_text(data + "/config.json", std::string("{\"fullscreen\": ") + (fullscreen ? "true" : "false") +
                                          ", \"auto_scan\": false, \"live_detect\": false, \"controller_welcome\": false,"
                                          " \"sound\": false, \"cleanup_enabled\": false}");
    if (!profiles) fs::create_directories(data + "/profiles.db");
}

TEST(Window, RefusesToBecomeSmallerThanItsMinimum) {
    for (bool fullscreen : {false, true}) {
        SCOPED_TRACE(fullscreen ? "created in full screen, then windowed" : "created as a window");
        TempDir home, data;
        write_config(data.path(), fullscreen);
        XServer x(true);
        LauncherProcess launcher(&x, home.path(), data.path());
        ASSERT_TRUE(launcher.wait_for_log("paint #1")) << launcher.log();
        if (fullscreen) launcher.send_keys({"Return", "F11"});  // leaves the boot screen, then full screen
        const uint64_t id = window_named(x, "URVO Varnel");
        ASSERT_NE(id, 0u);
        if (fullscreen) {
            ASSERT_TRUE(wait_until([&] { return window_size(x, id) == std::pair{1280, 720}; })) << "back in a window";
        }
        EXPECT_EQ(resize_to(x, id, 1000, 600), (std::pair{1000, 600})) << "the window can be resized";
        auto [w, h] = resize_to(x, id, 800, 400);
        EXPECT_GE(w, 960);
        EXPECT_GE(h, 540);
        launcher.screenshot(artifact_dir() + (fullscreen ? "/window_min_after_fullscreen.png" : "/window_min.png"));
        launcher.terminate();
        EXPECT_TRUE(launcher.wait().has_value());
    }
}

// The window shows the launcher's icon, its largest picture, decoded on a worker once the window
// is there.
TEST(Window, ShowsTheLaunchersIcon) {
    TempDir home, data;
    write_config(data.path(), false);
    XServer x(true);
    LauncherProcess launcher(&x, home.path(), data.path());
    ASSERT_TRUE(launcher.wait_for_log("paint #1")) << launcher.log();
    const uint64_t id = window_named(x, "URVO Varnel");
    ASSERT_NE(id, 0u);
    std::string icon;
    EXPECT_TRUE(wait_until([&] {
        icon = x_tool(x, {"/usr/bin/xprop", "-len", "16", "-id", std::to_string(id), "-f", "_NET_WM_ICON", "32c",
                          "_NET_WM_ICON"});
        return icon.find(" = 256, 256") != std::string::npos;
    })) << icon;
    launcher.terminate();
    EXPECT_TRUE(launcher.wait().has_value());
}

// Where the window really is, as the X server says: "1920x1080+0+0".
std::string geometry(const XServer& x, uint64_t id) {
    int values[4] = {-1, -1, -1, -1};
    const char* keys[4] = {"Width: ", "Height: ", "Absolute upper-left X: ", "Absolute upper-left Y: "};
    for (const std::string& line : split_lines(x_tool(x, {"/usr/bin/xwininfo", "-id", std::to_string(id)})))
        for (int i = 0; i < 4; ++i)
            if (size_t at = line.find(keys[i]); at != std::string::npos) values[i] = std::stoi(line.substr(at + std::strlen(keys[i])));
    return std::to_string(values[0]) + "x" + std::to_string(values[1]) + "+" + std::to_string(values[2]) + "+" +
           std::to_string(values[3]);
}

// Light pixels (text and prompts) in the picture's bottom band, where the hint bar is drawn.
size_t light_pixels_at_the_bottom(const RgbaImage& image) {
    size_t light = 0;
    for (uint32_t y = image.height - std::min(image.height, 120u); y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x) {
            const uint8_t* p = &image.pixels[(size_t(y) * image.width + x) * 4];
            if (p[0] > 170 && p[1] > 170 && p[2] > 170) ++light;
        }
    return light;
}

TEST(Window, FullScreenCoversTheScreenWithOrWithoutAWindowManager) {
    for (bool window_manager : {false, true}) {
        SCOPED_TRACE(window_manager ? "under openbox" : "on a bare X server");
        TempDir home, data;
        write_config(data.path(), true);
        XServer x(window_manager);
        LauncherProcess launcher(&x, home.path(), data.path());
        ASSERT_TRUE(launcher.wait_for_log("paint #1")) << launcher.log();
        const uint64_t id = window_named(x, "URVO Varnel");
        ASSERT_NE(id, 0u);
        EXPECT_TRUE(wait_until([&] { return geometry(x, id) == "1920x1080+0+0"; })) << geometry(x, id);
        EXPECT_NE(launcher.log().find("size 1920x1080"), std::string::npos) << "frames at the window's size";

        launcher.send_keys({"Return"});  // leaves the boot screen for Home and its hint bar
        const std::string shot = artifact_dir() + (window_manager ? "/fullscreen_openbox.png" : "/fullscreen_bare_x.png");
        EXPECT_TRUE(wait_for_picture(
            x, [](const RgbaImage& p) { return p.width == 1920 && shows_page(p) && light_pixels_at_the_bottom(p) > 200; },
            shot))
            << "the hint bar at the bottom of the screen";

        launcher.send_keys({"F11"});  // leaves full screen
        EXPECT_TRUE(wait_until([&] { return geometry(x, id).starts_with("1280x720+"); })) << geometry(x, id);
        if (!window_manager) { EXPECT_EQ(geometry(x, id), "1280x720+320+180") << "in the middle of the screen"; }
        launcher.terminate();
        EXPECT_TRUE(launcher.wait().has_value());
    }
}

TEST(Window, OnABareXServerAStartedGameGetsTheKeyboard) {
    TempDir home, data, games;
    const std::string game = games / "Moon Walker/MoonWalker";
    install_fake_program(game, fake_sleep(20000));
    write_text(data / "config.json",
               "{\"fullscreen\": true, \"auto_scan\": false, \"live_detect\": false, \"controller_welcome\": false,"
               " \"sound\": false, \"cleanup_enabled\": false, \"games\": [{\"id\": \"0123456789ab\", \"name\": "
               "\"Moon Walker\", \"path\": \"" + game + "\", \"kind\": \"pc\"}]}");
    fs::create_directories(data / "profiles.db");
    XServer x;
    LauncherProcess launcher(&x, home.path(), data.path());
    ASSERT_TRUE(launcher.wait_for_log("paint #1")) << launcher.log();
    const uint64_t id = window_named(x, "URVO Varnel");
    ASSERT_NE(id, 0u);
    auto focused = [&] { return x_tool(x, {"/usr/bin/xdotool", "getwindowfocus"}); };
    EXPECT_EQ(focused(), std::to_string(id) + "\n") << "full screen takes the keyboard";
    launcher.send_keys({"Return"});  // leaves the boot screen
    launcher.send_keys({"Return"});  // starts the game
    ASSERT_TRUE(launcher.wait_for_log("INFO Launching ")) << launcher.log();
    // Once the launch has settled the launcher steps back, and the keyboard is no longer its own.
    EXPECT_TRUE(wait_until([&] { return focused() != std::to_string(id) + "\n"; })) << focused();
    launcher.terminate();
    EXPECT_TRUE(launcher.wait().has_value());
}

TEST(Window, EveryFileDialogStaysAboveTheFullScreenLauncher) {
    const struct {
        const char* title;
        bool profiles;
        std::vector<std::string> keys;  // from the first page after the boot screen
        const char* shot;
    } cases[] = {
        {"Add games", false, {"Return", "Return"}, "dialog_over_fullscreen"},  // the "+" tile, "Game files..."
        {"Choose a PS3 game (.iso)", false, {"Return", "Down", "Down", "Return"}, "ps3_dialog_over_fullscreen"},
        {"Choose a profile picture", true, {"Down", "Down", "Down", "Down", "Return"}, "picture_dialog_over_fullscreen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        TempDir home, data;
        write_config(data.path(), true, c.profiles);
        XServer x(true);
        LauncherProcess launcher(&x, home.path(), data.path(), {{"NO_AT_BRIDGE", "1"}});
        ASSERT_TRUE(launcher.wait_for_log("paint #1")) << launcher.log();
        launcher.send_keys({"Return"});  // leaves the boot screen
        const uint64_t owner = window_named(x, "URVO Varnel");
        ASSERT_NE(owner, 0u);
        launcher.send_keys(c.keys);

        uint64_t dialog = 0;
        ASSERT_TRUE(wait_until([&] { return (dialog = window_named(x, c.title)) != 0; })) << launcher.log();
        // The dialog names the launcher as its owner once it has shown.
        auto transient_for = [&] {
            return listed_windows(x_tool(x, {"/usr/bin/xprop", "-id", std::to_string(dialog), "WM_TRANSIENT_FOR"}));
        };
        EXPECT_TRUE(wait_until([&] { return transient_for() == std::vector<uint64_t>{owner}; }));

        // A click on the frozen launcher brings it forward, and the dialog with it, still on top.
        x_tool(x, {"/usr/bin/xdotool", "mousemove", "20", "20", "click", "1"});
        // What is checked is that nothing changes, so no state says when the window manager is done.
        std::this_thread::sleep_for(1s);
        launcher.screenshot(artifact_dir() + "/" + c.shot + ".png");
        std::vector<uint64_t> stacking =
            listed_windows(x_tool(x, {"/usr/bin/xprop", "-root", "_NET_CLIENT_LIST_STACKING"}));  // bottom to top
        auto at = [&](uint64_t id) { return std::find(stacking.begin(), stacking.end(), id) - stacking.begin(); };
        ASSERT_LT(size_t(at(owner)), stacking.size());
        ASSERT_LT(size_t(at(dialog)), stacking.size());
        EXPECT_GT(at(dialog), at(owner)) << "the dialog is above the launcher";

        // Cancelling the dialog gives the launcher back.
        std::istringstream pid_text(x_tool(x, {"/usr/bin/xdotool", "getwindowpid", std::to_string(dialog)}));
        int dialog_pid = 0;
        pid_text >> dialog_pid;
        x_tool(x, {"/usr/bin/xdotool", "windowactivate", "--sync", std::to_string(dialog), "key", "Escape"});
        EXPECT_TRUE(wait_until([&] { return window_named(x, c.title) == 0; }));
        if (window_named(x, c.title) != 0 && dialog_pid > 0) kill(dialog_pid, SIGTERM);  // the launcher's own child
        launcher.terminate();
        EXPECT_TRUE(launcher.wait().has_value());
    }
}

}  // namespace


TEST(Window, DrawsAtTheDesktopsScaleElseAtTheScreensSize) {
    const struct {
        const char* screen;
        const char* resources;  // none: the server has no X resources
        const char* created;
    } cases[] = {
        {"3840x2160", nullptr, "Window created (3840x2160, scale 2)"},
        {"2560x1440", nullptr, "Window created (2560x1440, scale 1.25)"},
        {"1920x1080", "Xft.antialias:\t1\nXft.dpi:\t144\n", "Window created (1920x1080, scale 1.5)"},
        {"3840x2160", "Xft.dpi:\t96\n", "Window created (3840x2160, scale 1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.created);
        TempDir home, data;
        write_config(data.path(), true);
        XServer x(false, c.screen);
        XResources resources(x);
        if (c.resources) {
            ASSERT_TRUE(resources.set(c.resources));
        }
        LauncherProcess launcher(&x, home.path(), data.path());
        ASSERT_TRUE(launcher.wait_for_log("paint #1")) << launcher.log();
        EXPECT_NE(launcher.log().find(c.created), std::string::npos) << launcher.log();
        if (std::string_view(c.screen) == "3840x2160" && !c.resources) {
            launcher.send_keys({"Return"});  // leaves the boot screen
            EXPECT_TRUE(wait_for_picture(x, shows_page, artifact_dir() + "/home_3840x2160.png"));
        }
        launcher.terminate();
        EXPECT_TRUE(launcher.wait().has_value());
    }
}

TEST(Window, FollowsAChangeOfTheScreenOrTheDesktopsScaleWhileRunning) {
    TempDir home, data;
    write_config(data.path(), true);
    XServer x(false, "3840x2160");
    XResources resources(x);
    LauncherProcess launcher(&x, home.path(), data.path());
    ASSERT_TRUE(launcher.wait_for_log("paint #1")) << launcher.log();
    EXPECT_NE(launcher.log().find("Window created (3840x2160, scale 2)"), std::string::npos) << launcher.log();
    // While the boot screen still animates, and so never sleeps.
    ASSERT_TRUE(set_monitor_mode(x, 1920, 1080));
    EXPECT_TRUE(launcher.wait_for_log("Scale factor changed (scale 1)")) << launcher.log();
    ASSERT_TRUE(resources.set("Xft.dpi:\t144\n"));
    EXPECT_TRUE(launcher.wait_for_log("Scale factor changed (scale 1.5)")) << launcher.log();
    ASSERT_TRUE(set_monitor_mode(x, 3840, 2160));  // the desktop's setting still decides
    ASSERT_TRUE(resources.set("Xft.antialias:\t1\n"));  // the setting gone: the screen decides again
    EXPECT_TRUE(launcher.wait_for_log("Scale factor changed (scale 2)")) << launcher.log();
    launcher.terminate();
    EXPECT_TRUE(launcher.wait().has_value());
}

TEST(Window, OnABareXServerTheGamesWindowGetsTheKeysWhereverThePointerIs) {
    TempDir home, data, games;
    // A window at the top-left corner, away from the pointer a fresh server leaves in the middle.
    const std::string game = games / "Key Window/KeyWindow";
    fs::create_directories(games / "Key Window");
    fs::copy_file(std::string(URVO_TEST_TOOLS_DIR) + "/key_window", game);
    write_text(data / "config.json",
               "{\"fullscreen\": true, \"auto_scan\": false, \"live_detect\": false, \"controller_welcome\": false,"
               " \"sound\": false, \"cleanup_enabled\": false, \"games\": [{\"id\": \"0123456789ab\", \"name\": "
               "\"Key Window\", \"path\": \"" + game + "\", \"kind\": \"pc\"}]}");
    fs::create_directories(data / "profiles.db");
    XServer x;
    LauncherProcess launcher(&x, home.path(), data.path());
    ASSERT_TRUE(launcher.wait_for_log("paint #1")) << launcher.log();
    const uint64_t own = window_named(x, "URVO Varnel");
    ASSERT_NE(own, 0u);
    auto focused = [&] { return x_tool(x, {"/usr/bin/xdotool", "getwindowfocus"}); };
    auto launches = [&] {
        size_t n = 0;
        for (const std::string& line : split_lines(launcher.log())) n += line.find("INFO Launching ") != std::string::npos;
        return n;
    };
    launcher.send_keys({"Return"});  // leaves the boot screen
    launcher.send_keys({"Return"});  // starts the game
    ASSERT_TRUE(launcher.wait_for_log("INFO Launching ")) << launcher.log();
    const auto started = std::chrono::steady_clock::now();
    uint64_t game_window = 0;
    ASSERT_TRUE(wait_until([&] { return (game_window = window_named(x, "Key Window")) != 0; }));
    EXPECT_TRUE(wait_until([&] { return focused() == std::to_string(game_window) + "\n"; })) << focused();

    // Keys as a keyboard types them: no window is activated or named.
    x_tool(x, {"/usr/bin/xdotool", "key", "a", "b"});
    const std::string keys = game + ".keys";
    EXPECT_TRUE(wait_until([&] { return read_text(keys) == "a\nb\n"; })) << read_text(keys);

    // A game that ends within seconds counts as a launcher handing over, which the launcher stays
    // out of the way of; this one is played for longer.
    std::this_thread::sleep_until(started + 16s);
    x_tool(x, {"/usr/bin/xdotool", "key", "q"});  // ends the game
    EXPECT_TRUE(wait_until([&] { return window_named(x, "Key Window") == 0; }));
    // The launcher has seen the game end once it has the keyboard back.
    EXPECT_TRUE(wait_until([&] { return focused() == std::to_string(own) + "\n"; })) << focused() << launcher.log();
    // The launcher has the keys again: Enter on the game's tile starts it once more.
    x_tool(x, {"/usr/bin/xdotool", "key", "Return"});
    EXPECT_TRUE(wait_until([&] { return launches() == 2; })) << launcher.log();
    EXPECT_EQ(read_text(keys), "a\nb\nq\n") << "nothing more reached the ended game";
    launcher.terminate();
    EXPECT_TRUE(launcher.wait().has_value());
}
