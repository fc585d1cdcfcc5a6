// The program's start-up and shut-down as a user meets them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "integration/harness.h"
#include "launch/fake_program.h"
#include "platform/process.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string home_of(const TempDir& dir) {
    std::filesystem::create_directories(dir / "home");
    return dir / "home";
}

void write_windowed_config(const std::string& data, const std::string& extra = "") {
    std::filesystem::create_directories(data);
    write_text(data + "/config.json", "{\"fullscreen\": false, \"auto_scan\": false, \"live_detect\": false" + extra + "}");
}

// The lines of the log without their time stamps.
std::vector<std::string> messages(const std::string& log) {
    std::vector<std::string> out;
    for (const auto& line : split_lines(log))
        if (line.size() > 24 && line[4] == '-' && line[10] == ' ' && !is_graphics_probe_line(line))
            out.push_back(line.substr(24));
    return out;
}

TEST(Startup, OpensTheWindowAndClosesCleanlyOnSigterm) {
    TempDir dir;
    XServer x;
    std::string data = dir / "data";
    // No controller welcome: on a loaded machine the splash can end within the two seconds below,
    // and the welcome's Bluetooth check, left to finish on its own, could log after the last line.
    write_windowed_config(data, ", \"controller_welcome\": false");
    // A data folder from before that others may read and enter: the start makes it private.
    std::filesystem::permissions(data, std::filesystem::perms(0755));
    LauncherProcess launcher(&x, home_of(dir), data);
    ASSERT_TRUE(launcher.wait_for_log("paint #2")) << launcher.log();
    EXPECT_EQ(mode_of(data), 0700);

    std::this_thread::sleep_for(2s);  // the picture is of the splash two seconds in
    launcher.screenshot(artifact_dir() + "/startup_2s.png");
    launcher.terminate();
    auto result = launcher.wait();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->exit_code, 0);

    auto lines = messages(launcher.log());
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[0], "INFO ---- URVO 3.5.0 starting ----");
    EXPECT_EQ(lines[1], "INFO The data folder " + data + " was open to other users; it is now private to you");
    EXPECT_EQ(lines[2], "INFO resumed (window exists: false)");
    EXPECT_EQ(lines[3], "INFO Window created (1280x720, scale 1)");
    EXPECT_EQ(lines[4], "INFO paint #0 page Splash size 1280x720");
    EXPECT_EQ(lines[5], "INFO paint #1 page Splash size 1280x720");
    EXPECT_EQ(lines[6], "INFO paint #2 page Splash size 1280x720");
    EXPECT_EQ(lines.back(), "INFO ---- URVO closed ----");
    // Whatever this machine's graphics cards are, listing them is no error.
    EXPECT_EQ(launcher.log().find(" ERROR "), std::string::npos) << launcher.log();
}

TEST(Startup, ASecondInstanceGivesWay) {
    TempDir dir;
    XServer x;
    std::string data = dir / "data";
    write_windowed_config(data);
    LauncherProcess first(&x, home_of(dir), data);
    ASSERT_TRUE(first.wait_for_log("Window created"));
    // Without a display the notice goes to the error stream instead of a box that waits for OK.
    LauncherProcess second(nullptr, home_of(dir), data, {{"XDG_RUNTIME_DIR", data + "/runtime"}});
    auto result = second.wait();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->exit_code, 0);
    EXPECT_NE(second.stderr_text().find("URVO is already running."), std::string::npos);

    first.terminate();
    ASSERT_TRUE(first.wait().has_value());
    std::string log = first.log();
    int starts = 0, closes = 0;
    for (const auto& m : messages(log)) {
        starts += m == "INFO ---- URVO 3.5.0 starting ----";
        closes += m == "INFO ---- URVO closed ----";
    }
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(closes, 1);
}

// A launcher started from the desktop session (with a runtime folder) and one from a console
// login or a script without it, on the same data folder: their saves would overwrite each other,
// so the second gives way whichever comes first.
TEST(Startup, TwoLaunchersOnOneDataFolderWithAndWithoutARuntimeFolder) {
    struct Case {
        const char* label;
        std::optional<std::string> first_runtime, second_runtime;  // nullopt: unset
    } cases[] = {
        {"the first with a runtime folder", "session", std::nullopt},
        {"the second with a runtime folder", std::nullopt, "session"},
    };
    XServer x;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string data = dir / "data";
        write_windowed_config(data);
        fs::create_directories(dir / "session");
        auto env = [&](const std::optional<std::string>& runtime) {
            // The harness gives every launcher a runtime folder; an empty one counts as none.
            return std::map<std::string, std::string>{{"XDG_RUNTIME_DIR", runtime ? dir / *runtime : ""}};
        };
        LauncherProcess first(&x, home_of(dir), data, env(c.first_runtime));
        ASSERT_TRUE(first.wait_for_log("Window created")) << first.log() << first.stderr_text();
        LauncherProcess second(nullptr, home_of(dir), data, env(c.second_runtime));
        auto result = second.wait();
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->exit_code, 0);
        EXPECT_NE(second.stderr_text().find("URVO is already running."), std::string::npos) << second.stderr_text();
        first.terminate();
        EXPECT_TRUE(first.wait().has_value());
    }
}

// URVO_DATA_DIR naming a link to a folder that others may read and enter (a folder on another
// disk, reached from the home): the folder itself becomes private, and the log says so.
TEST(Startup, ADataFolderReachedThroughALinkIsMadePrivate) {
    TempDir dir;
    XServer x;
    const std::string real = dir / "disk/urvo", link = dir / "data-link";
    write_windowed_config(real);
    fs::permissions(real, fs::perms(0755));
    fs::create_directory_symlink(real, link);
    LauncherProcess launcher(&x, home_of(dir), link);
    ASSERT_TRUE(launcher.wait_for_log("Window created")) << launcher.log() << launcher.stderr_text();
    EXPECT_EQ(mode_of(real), 0700);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_NE(launcher.log().find("INFO The data folder " + link + " was open to other users; it is now private to you\n"),
              std::string::npos)
        << launcher.log();
    launcher.terminate();
    EXPECT_TRUE(launcher.wait().has_value());
}

// A folder every user may write to, where user nobody made the lock file first and holds it: the
// temp folder, once the lock's place when there was no runtime folder, or a runtime folder that
// is such a folder. Neither stops the start; the runtime folder is passed over with a warning.
TEST(Startup, ALockThatAnotherUserHoldsInASharedFolderDoesNotStopTheStart) {
    TempDir dir;
    const std::string root = std::filesystem::canonical(dir.path()).string();
    const std::string shared = root + "/tmp", planted = shared + "/URVO_Varnel_Instance.lock";
    std::filesystem::create_directories(shared);
    ::chmod(root.c_str(), 0755);
    ::chmod(shared.c_str(), 01777);
    // User nobody makes the file the launcher once used there (mode 0666) and holds a shared lock.
    auto holder = spawn_piped("/usr/bin/setpriv",
                              {"--reuid=65534", "--regid=65534", "--clear-groups", "/bin/sh", "-c",
                               "umask 0; exec /usr/bin/flock -s \"$0\" /bin/sleep 120", planted});
    ASSERT_TRUE(holder.has_value()) << holder.error().text;
    auto held = [&] {
        const int fd = ::open(planted.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(fd);
        return busy;
    };
    ASSERT_TRUE(wait_until(held)) << "the other user's lock was never taken";
    struct stat st {};
    ASSERT_EQ(::stat(planted.c_str(), &st), 0);
    ASSERT_EQ(st.st_uid, 65534u);

    const struct {
        const char* label;
        std::map<std::string, std::string> env;
        bool warned;
    } cases[] = {
        {"the temp folder, without a runtime folder", {{"XDG_RUNTIME_DIR", ""}, {"TMPDIR", shared}}, false},
        {"a runtime folder everybody may write to", {{"XDG_RUNTIME_DIR", shared}}, true},
    };
    XServer x;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string data = root + "/data-" + std::to_string(&c - cases);
        write_windowed_config(data);
        LauncherProcess launcher(&x, home_of(dir), data, c.env);
        EXPECT_TRUE(launcher.wait_for_log("Window created")) << launcher.log() << launcher.stderr_text();
        EXPECT_EQ(launcher.stderr_text().find("URVO is already running."), std::string::npos);
        EXPECT_TRUE(std::filesystem::exists(data + "/URVO_Varnel_Instance.lock")) << "the lock is in the data folder";
        const std::string warning = " WARNING No lock is kept in the runtime folder " + shared +
                                    " (XDG_RUNTIME_DIR): other users can write to it; only the one in the data "
                                    "folder keeps a second launcher out\n";
        EXPECT_EQ(launcher.log().find(warning) != std::string::npos, c.warned) << launcher.log();

        // There it still keeps a second launcher of the same user out.
        LauncherProcess second(nullptr, home_of(dir), data, c.env);
        auto result = second.wait();
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->exit_code, 0);
        EXPECT_NE(second.stderr_text().find("URVO is already running."), std::string::npos);

        launcher.terminate();
        EXPECT_TRUE(launcher.wait().has_value());
    }
    holder->process.end_by_force();
    EXPECT_TRUE(holder->process.wait_for(kPatience));
}

TEST(Startup, AnUnreadableConfigIsKeptAsConfigBak) {
    TempDir dir;
    XServer x;
    std::string data = dir / "data";
    std::filesystem::create_directories(data);
    write_text(data + "/config.json", "{\"games\": [ broken");
    LauncherProcess launcher(&x, home_of(dir), data);
    ASSERT_TRUE(launcher.wait_for_log("Window created"));
    launcher.terminate();
    launcher.wait();
    EXPECT_NE(launcher.log().find("ERROR Could not read config, starting fresh: "), std::string::npos);
    EXPECT_EQ(read_text(data + "/config.bak"), "{\"games\": [ broken");
}

// Started where no X server answers (over ssh, from a text console, an autostart that runs before
// the server is up), the launcher does not run unseen on one of SDL's stand-ins for a display: it
// says why on the error stream and in crash.log, ends with 1, and leaves the lock to the next start.
TEST(Startup, WithoutADisplayTheLauncherSaysSoAndEnds) {
    const std::string heading = "URVO could not start:\n\nCould not start the window system: ";
    const struct {
        const char* label;
        std::map<std::string, std::string> env;
        std::string reason;
    } cases[] = {
        {"DISPLAY not set", {}, "no display was found (DISPLAY is not set)"},
        {"DISPLAY set but empty", {{"DISPLAY", ""}}, "no display was found (DISPLAY is not set)"},
        {"no server at DISPLAY",
         {{"DISPLAY", ":65000"}},  // far above the numbers the tests' servers take
         "no display was found (the X server at DISPLAY=:65000 could not be reached)"},
        {"the X driver named", {{"SDL_VIDEODRIVER", "x11"}}, "no display was found (DISPLAY is not set)"},
    };
    TempDir dir;
    const std::string data = dir / "data";
    write_windowed_config(data);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove(data + "/crash.log");
        LauncherProcess launcher(nullptr, home_of(dir), data, c.env);
        auto result = launcher.wait();
        ASSERT_TRUE(result.has_value()) << "still running\n" << launcher.log();
        EXPECT_TRUE(result->exited);
        EXPECT_EQ(result->exit_code, 1);
        EXPECT_EQ(read_text(data + "/crash.log"), heading + c.reason + "\n");
        // With no display for a box, the error stream has the whole message.
        EXPECT_NE(launcher.stderr_text().find("URVO Launcher - error: " + heading + c.reason + "\n"), std::string::npos)
            << launcher.stderr_text();
        EXPECT_EQ(launcher.log().find("Window created"), std::string::npos) << launcher.log();
        EXPECT_EQ(launcher.log().find("closed ----"), std::string::npos);
    }
    // SDL's stand-ins still serve when they are asked for by name.
    {
        LauncherProcess launcher(nullptr, home_of(dir), data, {{"SDL_VIDEODRIVER", "offscreen"}});
        EXPECT_TRUE(launcher.wait_for_log("Window created")) << launcher.log() << launcher.stderr_text();
        launcher.terminate();
        auto result = launcher.wait();
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->exit_code, 0);
    }
    // Every start above let the lock go: the next one, with a display, opens its window.
    XServer x;
    LauncherProcess next(&x, home_of(dir), data);
    EXPECT_TRUE(next.wait_for_log("Window created")) << next.log() << next.stderr_text();
    EXPECT_EQ(next.stderr_text().find("URVO is already running."), std::string::npos);
    next.terminate();
    EXPECT_TRUE(next.wait().has_value());
}

// The signals that ask a program to end close the launcher as closing its window does, a moment
// after a change: the change is in config.json, the log ends with the closing line, the exit code
// is 0. SIGHUP is what xinit sends the launcher as its session ends. A game that runs is left
// running, with every signal's default: none ignored, none blocked.
TEST(Startup, TheSignalsThatAskTheProgramToEndCloseItInOrder) {
    const struct {
        int signal;
        const char* name;
        bool game_runs;
    } cases[] = {
        {SIGTERM, "SIGTERM", false}, {SIGINT, "SIGINT", false},          {SIGHUP, "SIGHUP", false},
        {SIGQUIT, "SIGQUIT", false}, {SIGHUP, "SIGHUP while a game runs", true},
    };
    // The launcher leaves a signal ignored when its starter ignored it, and a test run as a shell's
    // background job would hand it SIGINT and SIGQUIT ignored.
    struct DefaultSignals {
        std::vector<std::pair<int, struct sigaction>> saved;
        explicit DefaultSignals(std::initializer_list<int> signals) {
            for (int sig : signals) {
                struct sigaction dfl {}, before {};
                dfl.sa_handler = SIG_DFL;
                if (::sigaction(sig, &dfl, &before) == 0) saved.emplace_back(sig, before);
            }
        }
        ~DefaultSignals() {
            for (auto& [sig, before] : saved) ::sigaction(sig, &before, nullptr);
        }
    } defaults{SIGINT, SIGQUIT, SIGHUP};
    XServer x;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string data = dir / "data", game = dir / "games/Moon Walker/MoonWalker", runs = dir / "runs.json";
        FakeBehaviour sleeper = fake_sleep(60000);
        sleeper.record = runs;
        install_fake_program(game, sleeper);
        write_windowed_config(data, ", \"controller_welcome\": false, \"sound\": false, \"cleanup_enabled\": false, "
                                    "\"games\": [{\"id\": \"0123456789ab\", \"name\": \"Moon Walker\", \"path\": \"" +
                                        game + "\", \"kind\": \"pc\"}]");
        fs::create_directories(data + "/profiles.db");  // no profiles: the boot screen leads to Home
        LauncherProcess launcher(&x, home_of(dir), data);
        ASSERT_TRUE(launcher.wait_for_log("Window created")) << launcher.log();
        launcher.send_keys({"Return", "f"});  // Home, and the game made a favourite
        int game_pid = 0;
        if (c.game_runs) {
            launcher.send_keys({"Return"});
            ASSERT_TRUE(wait_until([&] { return !read_fake_runs(runs).empty(); })) << launcher.log();
            game_pid = read_fake_runs(runs).front().pid;
        }
        ::kill(launcher.pid(), c.signal);
        auto result = launcher.wait();
        ASSERT_TRUE(result.has_value()) << "still running\n" << launcher.log();
        EXPECT_TRUE(result->exited) << "ended by signal " << result->exit_code - 128;
        EXPECT_EQ(result->exit_code, 0);
        const auto lines = messages(launcher.log());
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "INFO ---- URVO closed ----") << launcher.log();
        EXPECT_NE(read_text(data + "/config.json").find("\"favourite\": true"), std::string::npos)
            << read_text(data + "/config.json");
        if (!c.game_runs) continue;
        const std::string status = read_text("/proc/" + std::to_string(game_pid) + "/status");
        EXPECT_NE(status.find("\nState:\tS"), std::string::npos) << "the game still runs\n" << status;
        EXPECT_NE(status.find("\nSigBlk:\t0000000000000000\n"), std::string::npos) << status;
        EXPECT_NE(status.find("\nSigIgn:\t0000000000000000\n"), std::string::npos) << status;
        ::kill(game_pid, SIGKILL);
    }
}

TEST(Startup, ProfilingLogsFrameTimes) {
    TempDir dir;
    XServer x;
    std::string data = dir / "data";
    write_windowed_config(data);
    LauncherProcess launcher(&x, home_of(dir), data, {{"URVO_PROFILE", ""}});
    EXPECT_TRUE(launcher.wait_for_log("PROFILE avg over 60 frames: backdrop ")) << launcher.log();
}

// CPU time of a process in seconds, from /proc.
double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string f;
    double utime = 0, stime = 0;
    for (int i = 3; fields >> f; ++i) {
        if (i == 14) utime = std::stod(f);
        if (i == 15) {
            stime = std::stod(f);
            break;
        }
    }
    return (utime + stime) / double(sysconf(_SC_CLK_TCK));
}

TEST(Startup, IdlesWhenNothingMoves) {
    TempDir dir;
    XServer x;
    std::string data = dir / "data";
    write_windowed_config(data, ", \"animation\": \"off\", \"controller_welcome\": false");
    add_automatic_profile(data);
    LauncherProcess launcher(&x, home_of(dir), data);
    ASSERT_TRUE(launcher.wait_for_log("Window created"));
    launcher.send_keys({"Return"});  // leave the boot splash for the home page
    ASSERT_TRUE(launcher.wait_for_log("INFO Signed in: profile 1")) << launcher.log();
    // What is measured: a second for the frames of the sign-in itself, then two seconds of rest.
    std::this_thread::sleep_for(1s);
    double before = cpu_seconds(launcher.pid());
    std::this_thread::sleep_for(2s);
    double used = cpu_seconds(launcher.pid()) - before;
    // Waking for the controller read every 20 ms costs next to nothing; drawing frames would not.
    EXPECT_LT(used, 0.3) << "CPU seconds used while idle";
}

}  // namespace
