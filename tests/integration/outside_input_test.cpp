// The real launcher meets files, helpers and a display it cannot trust: a file dialog answering
// without end, a named pipe as its own log, a named pipe picked as a profile picture, RPCS3's
// settings file turned into a named pipe while an Xbox 360 game starts, and an X server that goes
// away under it. It keeps answering keys, or says what happened and ends.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/datadir.h"
#include "integration/harness.h"
#include "integration/x_desktop.h"
#include "launch/fake_program.h"
#include "launch/gpu_support.h"
#include "platform/desktop_windows.h"
#include "platform/linux/x11_front.h"
#include "support/fixtures.h"
#include "support/hostile_files.h"
#include "support/scripted_dialog.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Escape on Home asks "Exit URVO?", which starts on Cancel.
void exit_from_home(LauncherProcess& launcher) { launcher.send_keys({"Escape", "Left", "Return"}); }

// Whether the launcher has a child process now, ended or not: a file dialog it still waits for,
// or a game whose end it has not yet seen.
bool has_children(const LauncherProcess& launcher) { return !child_processes(launcher.pid()).empty(); }

// A launcher stuck on a named pipe would never get that far; the harness ends it afterwards.
void expect_closed_normally(LauncherProcess& launcher) {
    auto result = launcher.wait();
    ASSERT_TRUE(result.has_value()) << "the launcher no longer answers keys\n" << launcher.log();
    EXPECT_TRUE(result->exited);
    EXPECT_EQ(result->exit_code, 0);
    EXPECT_NE(launcher.log().find("---- URVO closed ----"), std::string::npos);
}

// The launcher's resident memory now, in bytes; 0 once it has ended.
uint64_t outside_input_resident_bytes(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

TEST(OutsideInput, AFileDialogThatAnswersWithoutEndIsCancelledAndKeysStillWork) {
    TempDir temp;
    const std::string t = fs::canonical(temp.path()).string();
    const std::string home = t + "/home", data = t + "/data", tools = t + "/tools";
    fs::create_directories(home);
    fs::create_directories(tools);
    write_text(tools + "/zenity", "#!/bin/sh\nexec /usr/bin/yes " + home + "/game.exe\n");
    ::chmod((tools + "/zenity").c_str(), 0755);
    fs::create_directories(data + "/profiles.db");  // no profile store: straight to the home page
    write_text(data + "/config.json", R"({"fullscreen": false, "controller_welcome": false, "sound": false,
                                          "auto_scan": false, "live_detect": false, "cleanup_enabled": false})");

    XServer x;
    LauncherProcess launcher(&x, home, data, {{"PATH", tools + ":/usr/bin:/bin"}});
    ASSERT_TRUE(launcher.wait_for_log("paint #0")) << launcher.log();
    launcher.send_keys({"Return"});  // leaves the boot screen
    launcher.send_keys({"Return", "Return"});  // the "+" tile, "Game files..."
    uint64_t most = 0;
    const bool cancelled = wait_until(
        [&] {
            most = std::max(most, outside_input_resident_bytes(launcher.pid()));
            return launcher.log().find("WARNING The file dialog (zenity) answered with more than 1048576 bytes") !=
                   std::string::npos;
        },
        kPatience);
    ASSERT_TRUE(cancelled) << launcher.log();
    for (int i = 0; i < 10; ++i) {
        most = std::max(most, outside_input_resident_bytes(launcher.pid()));
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_LT(most, uint64_t(200) << 20);
    ASSERT_TRUE(wait_until([&] { return !has_children(launcher); })) << "the cancelled dialog is reaped";
    launcher.screenshot(artifact_dir() + "/outside_input_endless_dialog.png");
    exit_from_home(launcher);  // the menu closed when its entry was chosen
    expect_closed_normally(launcher);
    EXPECT_EQ(nlohmann::json::parse(read_text(data + "/config.json"), nullptr, false).value("games", nlohmann::json::array()).size(),
              0u)
        << "nothing of the endless answer was added";
}

TEST(OutsideInput, ANamedPipeAsTheLogLeavesTheLauncherRunningWithoutIt) {
    TempDir temp;
    const std::string t = fs::canonical(temp.path()).string();
    const std::string home = t + "/home", data = t + "/data";
    fs::create_directories(home);
    fs::create_directories(data + "/profiles.db");  // no profile store: straight to the home page
    write_text(data + "/config.json", R"({"fullscreen": false, "controller_welcome": false, "sound": false,
                                          "auto_scan": false, "live_detect": false, "cleanup_enabled": false})");
    hostile::make_fifo(data + "/launcher.log");

    XServer x;
    LauncherProcess launcher(&x, home, data);
    // The log cannot be read back here (it is the pipe): the error stream carries every line.
    auto said = [&](const std::string& text) { return launcher.stderr_text().find(text) != std::string::npos; };
    ASSERT_TRUE(wait_until([&] { return said("paint #0"); })) << launcher.stderr_text();
    EXPECT_TRUE(said("Could not open the log " + data + "/launcher.log (not a plain file): the launcher runs on without it"))
        << launcher.stderr_text();
    launcher.send_keys({"Return"});  // leaves the boot screen
    exit_from_home(launcher);
    auto result = launcher.wait();
    ASSERT_TRUE(result.has_value()) << "the launcher no longer answers keys\n" << launcher.stderr_text();
    EXPECT_TRUE(result->exited);
    EXPECT_EQ(result->exit_code, 0);
    EXPECT_TRUE(said("---- URVO closed ----")) << launcher.stderr_text();
    EXPECT_EQ(fs::status(data + "/launcher.log").type(), fs::file_type::fifo);
}

TEST(OutsideInput, ANamedPipePickedAsTheProfilePictureIsRefusedAndKeysStillWork) {
    TempDir temp;
    const std::string t = fs::canonical(temp.path()).string();
    const std::string home = t + "/home", data = t + "/data", pipe = t + "/picture.png";
    fs::create_directories(home);
    fs::create_directories(data);
    write_text(data + "/config.json", R"({"fullscreen": false, "controller_welcome": false, "sound": false})");
    hostile::make_fifo(pipe);
    QueuedDialogs dialogs("/usr/bin:/bin");
    dialogs.answer(pipe);

    XServer x;
    LauncherProcess launcher(&x, home, data, {{"PATH", dialogs.folder() + ":/usr/bin:/bin"}});
    ASSERT_TRUE(launcher.wait_for_log("paint #0")) << launcher.log();
    launcher.send_keys({"Return"});  // the boot splash gives way to the form of the first profile
    launcher.send_keys({"Down", "Down", "Down", "Down", "Return"});  // "Picture"
    ASSERT_TRUE(wait_until([&] { return dialogs.shown() == 1; })) << launcher.log();
    // The keys below reach the form once the launcher is done with the dialog and its answer.
    ASSERT_TRUE(wait_until([&] { return !has_children(launcher); })) << launcher.log();
    launcher.screenshot(artifact_dir() + "/outside_input_pipe_picture.png");
    // Back to the chooser, then Back twice there.
    launcher.send_keys({"Escape", "Escape", "Escape"});
    expect_closed_normally(launcher);
}

TEST(OutsideInput, Rpcs3sSettingsAsANamedPipeHoldUpNeitherTheProbeNorAnXbox360Start) {
    TempDir temp;
    const std::string t = fs::canonical(temp.path()).string();
    const std::string home = t + "/home", data = t + "/data", tools = t + "/tools";
    const std::string rpcs3 = tools + "/rpcs3/rpcs3.exe", xenia = tools + "/xenia/xenia.exe";
    const std::string runs = tools + "/xenia-runs.jsonl", game = tools + "/Games/Halo.iso";
    fs::create_directories(home);
    install_fake_program(rpcs3, FakeBehaviour{});
    FakeBehaviour xenia_run;
    xenia_run.record = runs;
    install_fake_program(xenia, xenia_run);
    // A Windows build of RPCS3 keeps its settings beside it.
    fs::create_directories(tools + "/rpcs3/config");
    hostile::make_fifo(tools + "/rpcs3/config/config.yml");
    fs::create_directories(tools + "/Games");
    write_text(game, "an Xbox 360 disc");
    nlohmann::json config = {
        {"games", {{{"id", "0123456789ab"}, {"name", "Halo"}, {"path", game}, {"kind", "xbox360"}, {"source", "manual"}}}},
        {"rpcs3_path", rpcs3},        {"xenia_path", xenia},          {"gpu_high_performance", true},
        {"cleanup_enabled", false},   {"auto_scan", false},           {"live_detect", false},
        {"controller_welcome", false}, {"sound", false},              {"fullscreen", false},
    };
    fs::create_directories(data);
    write_text(data + "/config.json", config.dump(2));
    fs::create_directories(data + "/profiles.db");  // no profile store: straight to the home page
    {
        // The machine's driver list names an NVIDIA card, so the probe sets RPCS3 to it at start.
        const std::string own = data_dir();
        override_data_dir(data);
        seed_driver_desc(0, "NVIDIA GeForce RTX 3060");
        override_data_dir(own);
    }

    XServer x(true);
    LauncherProcess launcher(&x, home, data);
    ASSERT_TRUE(launcher.wait_for_log("paint #0")) << launcher.log();
    EXPECT_TRUE(launcher.wait_for_log("WARNING Could not update the RPCS3 graphics settings: ")) << launcher.log();
    launcher.send_keys({"Return"});  // leaves the boot screen
    launcher.send_keys({"Return"});  // the only game
    ASSERT_TRUE(wait_until([&] { return !read_fake_runs(runs).empty(); })) << launcher.log();
    EXPECT_EQ(read_fake_runs(runs)[0].argv.back(), game);
    // The game ended at once; the launcher has seen it end (and takes keys again) once it has
    // reaped it.
    ASSERT_TRUE(wait_until([&] { return !has_children(launcher); })) << launcher.log();
    exit_from_home(launcher);
    expect_closed_normally(launcher);
    EXPECT_EQ(fs::status(tools + "/rpcs3/config/config.yml").type(), fs::file_type::fifo);
}

// A home and a data folder for a windowed launcher that shows its boot screen and nothing else.
struct WindowedHome {
    TempDir temp;
    std::string home = fs::canonical(temp.path()).string() + "/home";
    std::string data = fs::canonical(temp.path()).string() + "/data";
    WindowedHome() {
        fs::create_directories(home);
        fs::create_directories(data);
        write_text(data + "/config.json", R"({"fullscreen": false, "controller_welcome": false, "sound": false})");
    }
};

TEST(OutsideInput, TheDisplayGoingAwayIsLoggedAndEndsTheLauncher) {
    const WindowedHome dirs;
    const std::string &home = dirs.home, &data = dirs.data;
    XServer x;
    LauncherProcess launcher(&x, home, data);
    ASSERT_TRUE(launcher.wait_for_log("paint #0")) << launcher.log();
    x.kill_server();
    auto result = launcher.wait();
    ASSERT_TRUE(result.has_value()) << launcher.log();
    EXPECT_TRUE(result->exited) << "ended by signal " << result->exit_code - 128;
    EXPECT_NE(result->exit_code, 0);
    EXPECT_NE(launcher.log().find(" ERROR Lost the connection to the display\n"), std::string::npos) << launcher.log();
    EXPECT_NE(read_text(data + "/crash.log").find("The window system stopped: Lost the connection to the display"),
              std::string::npos);
}

// The cleaner's look at other programs' windows has a connection of its own, on a worker: the
// server going away under it ends only that look, not the program on the spot the way Xlib ends a
// program whose connection breaks; whether the display is lost is the window's connection's to say.
TEST(OutsideInput, TheDisplayGoingAwayUnderTheWindowListLeavesTheProgramRunning) {
    XServer x(true);
    ScopedEnv display("DISPLAY", x.display());
    std::unique_ptr<DesktopWindows> windows = open_desktop_windows();
    ASSERT_TRUE(windows);
    (void)windows->list();
    x.kill_server();
    EXPECT_TRUE(windows->list().empty());
    EXPECT_TRUE(windows->list().empty()) << "asked again, the dead connection is left alone";
    EXPECT_FALSE(windows->request_close(1));
    windows.reset();
    EXPECT_FALSE(x11_connection_lost());
}

TEST(OutsideInput, TheDisplayGoingAwayAsTheLauncherClosesStillEndsIt) {
    // Told to end while the X server stands still, the launcher waits inside Xlib for the server:
    // to take its window away once it has closed in order, or for the answer to a frame. The
    // server going away then leaves such a wait turning for ever on the dead connection, unless
    // the program ends by itself. Where it waits varies from run to run, so three runs are made.
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        const WindowedHome dirs;
        const std::string &home = dirs.home, &data = dirs.data;
        XServer x(true);
        LauncherProcess launcher(&x, home, data);
        ASSERT_TRUE(launcher.wait_for_log("paint #2")) << launcher.log();
        x.pause_server();
        launcher.terminate();
        std::this_thread::sleep_for(1s);
        x.kill_server();
        auto result = launcher.wait();
        ASSERT_TRUE(result.has_value()) << "still running\n" << launcher.log();
        EXPECT_TRUE(result->exited) << "ended by signal " << result->exit_code - 128;
        // Whether the close or the loss came first, a loss that was seen is said as any is.
        if (result->exit_code != 0) {
            EXPECT_NE(read_text(data + "/crash.log").find("The window system stopped: Lost the connection to the display"),
                      std::string::npos)
                << launcher.log();
        }
    }
}

}  // namespace
