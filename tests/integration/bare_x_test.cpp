// The couch set-up: an X server with no window manager and the launcher full screen on it. A file
// dialog (a stand-in X client named zenity) gets the keyboard and gives it back, the launcher goes
// on drawing under it and ignores what is done to it meanwhile; a quit ends the dialog; a screen
// mode change resizes the window; a short game leaves the launcher with the keyboard.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

#include "integration/harness.h"
#include "integration/x_desktop.h"
#include "core/pathutil.h"
#include "gfx/imgutil.h"
#include "launch/fake_program.h"
#include "platform/gamepad.h"
#include "platform/window.h"
#include "support/fixtures.h"
#include "system/virtual_pad.h"
#include "ui/message_box.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr uint32_t kMagenta = 0xFF00FF;  // the stand-in dialog's colour

const std::string kSettings =
    "\"auto_scan\": false, \"live_detect\": false, \"controller_welcome\": false, \"sound\": false, "
    "\"cleanup_enabled\": false";

// A library of one PC game, as config.json lists it.
std::string one_game(const std::string& name, const std::string& path) {
    return "[{\"id\": \"0123456789ab\", \"name\": \"" + name + "\", \"path\": \"" + path + "\", \"kind\": \"pc\"}]";
}

// The launcher full screen on its own X server without a window manager (unless asked for one, to
// compare), with an empty library (or the games given) and no profiles, so that the boot screen
// leads straight to Home. PATH holds the test's tools folder first.
class BareRun {
public:
    explicit BareRun(const std::string& screen = "1920x1080", const std::string& games = "[]",
                     bool window_manager = false)
        : x_(window_manager, screen) {
        fs::create_directories(data_.path());
        write_text(data_ / "config.json", "{\"fullscreen\": true, " + kSettings + ", \"games\": " + games + "}");
        fs::create_directories(data_ / "profiles.db");
    }
    void start() {
        launcher_ = another();
        ready_ = launcher_->wait_for_log("paint #1", 30s);
        // A window manager puts the window into a frame of its own, out of the root's children.
        own_ = ready_ ? find_window(x_, "URVO Varnel") : 0;
        if (ready_ && !own_) own_ = visible_window(x_, "URVO Varnel");
        // Keys are sent to whichever window has the keyboard: full screen takes it for itself.
        ready_ = ready_ && own_ && wait_until([&] { return focused_window(x_) == own_; }, 10s);
    }
    // A launcher started as the first was, on the same data folder and in the same session.
    std::unique_ptr<LauncherProcess> another() {
        return std::make_unique<LauncherProcess>(&x_, home_.path(), data_.path(),
                                                 std::map<std::string, std::string>{
                                                     {"PATH", tools_.path() + ":/usr/bin:/bin"}, {"NO_AT_BRIDGE", "1"}});
    }
    bool ready() const { return ready_ && own_ != 0; }
    const XServer& x() const { return x_; }
    XServer& x() { return x_; }
    LauncherProcess& launcher() { return *launcher_; }
    uint64_t own() const { return own_; }
    std::string tools(const std::string& name) const { return tools_ / name; }
    std::string home(const std::string& name) const { return home_ / name; }
    const std::string& home() const { return home_.path(); }
    std::string config() const { return read_text(data_ / "config.json"); }
    std::string crash_log() const { return read_text(data_ / "crash.log"); }

    // The stand-in dialog as zenity (or under another name, for a script to start), answering
    // with the text.
    std::string install_dialog(const std::string& name, const std::string& answer) {
        const std::string path = tools(name);
        fs::copy_file(std::string(URVO_TEST_TOOLS_DIR) + "/dialog_window", path);
        write_text(path + ".answer", answer);
        return path;
    }
    void install_script(const std::string& name, const std::string& text) {
        write_text(tools(name), text);
        ::chmod(tools(name).c_str(), 0755);
    }
    // From the boot screen: Home's "+" tile, its menu, "Game files...".
    void open_add_games_dialog() {
        for (int i = 0; i < 3; ++i) press_key(x_, "Return");
    }
    // From the boot screen: Home, where the one game's tile is in focus, and Return on it; true
    // once the launch is under way.
    bool start_the_game() {
        press_key(x_, "Return");
        press_key(x_, "Return");
        return launcher_->wait_for_log("INFO Launching ", 15s);
    }
    // The same from Home, the "+" tile in focus.
    void open_add_games_dialog_again() {
        for (int i = 0; i < 2; ++i) press_key(x_, "Return");
    }

private:
    TempDir home_, data_, tools_;
    XServer x_;
    std::unique_ptr<LauncherProcess> launcher_;
    bool ready_ = false;
    uint64_t own_ = 0;
};

// The process id the stand-in dialog wrote beside itself, or 0.
int stand_in_pid(const std::string& dialog) {
    for (const std::string& line : split_lines(read_text(dialog + ".env")))
        if (line.starts_with("pid=")) return std::stoi(line.substr(4));
    return 0;
}

bool process_gone(int pid) { return pid > 0 && ::kill(pid, 0) != 0; }

TEST(BareX, AFileDialogHasTheKeyboardWhileTheLauncherDrawsAndIgnoresInputUnderIt) {
    BareRun run;
    fs::create_directories(run.home("Games"));
    const std::string game = run.home("Games/Moon Walker.exe");
    write_text(game, "MZ");
    const std::string dialog = run.install_dialog("zenity", game + "\n");
    run.start();
    ASSERT_TRUE(run.ready()) << run.launcher().log();
    const XServer& x = run.x();

    run.open_add_games_dialog();
    uint64_t shown = 0;
    ASSERT_TRUE(wait_until([&] { return (shown = find_window(x, "Add games")) != 0; }, 20s)) << run.launcher().log();
    // Sized to fit the screen, at the launcher's scale of 1.
    const std::string args = read_text(dialog + ".args");
    EXPECT_NE(args.find("--width=1000\n--height=700\n"), std::string::npos) << args;
    EXPECT_NE(read_text(dialog + ".env").find("GDK_SCALE=\n"), std::string::npos);

    // With nobody else to give it, the dialog gets the keyboard when it shows: keys typed without
    // focusing anything reach it.
    EXPECT_TRUE(wait_until([&] { return focused_window(x) == shown; }, 10s)) << focused_window(x);
    press_key(x, "a");
    press_key(x, "b");
    EXPECT_TRUE(wait_until([&] { return read_text(dialog + ".keys") == "a\nb\n"; }, 10s)) << read_text(dialog + ".keys");

    // The launcher draws what the dialog no longer covers while the dialog is still open.
    move_window(x, shown, 460, 190);
    EXPECT_TRUE(wait_until([&] { return pixels_of_colour(x, 0, 0, 450, 1080, kMagenta) == 0; }, 10s))
        << "the uncovered part of the launcher is drawn";
    EXPECT_GT(pixels_of_colour(x, 460, 190, 1000, 700, kMagenta), 0u) << "the dialog is still there";

    // Keys and clicks that reach the launcher while the dialog is open do nothing, then or later:
    // two Returns on the "+" tile would open its menu and a second dialog.
    focus_window(x, run.own());
    press_key(x, "Return");
    press_key(x, "Return");
    click_at(x, 200, 300);
    focus_window(x, shown);
    press_key(x, "Return");  // the dialog answers

    EXPECT_TRUE(wait_until([&] { return focused_window(x) == run.own(); }, 10s)) << "the launcher takes the keyboard back";
    EXPECT_TRUE(wait_until([&] { return pixels_of_colour(x, 0, 0, 1920, 1080, kMagenta) == 0; }, 10s))
        << "the launcher draws where the dialog was";
    EXPECT_TRUE(wait_until([&] { return run.config().find("Moon Walker.exe") != std::string::npos; }, 10s))
        << run.config();
    run.launcher().screenshot(artifact_dir() + "/bare_x_after_dialog.png");

    // F11 leaves full screen: by the time it has, anything queued before it was handled.
    press_key(x, "F11");
    EXPECT_TRUE(wait_until([&] { return window_geometry(x, run.own()) == "1280x720+320+180"; }, 10s))
        << window_geometry(x, run.own());
    EXPECT_EQ(split_lines(read_text(dialog + ".runs")).size(), 1u) << "the dialog was shown once";
    run.launcher().terminate();
    EXPECT_TRUE(run.launcher().wait().has_value());
}

// The band the launcher shows a dialog's title in: its colour over the top rows of the screen.
constexpr uint32_t kTitleBand = 0x050E1E;

TEST(BareX, AnOpenDialogsTitleShowsAcrossTheTopOfThePageWhereNoWindowManagerDrawsIt) {
    for (bool window_manager : {false, true}) {
        SCOPED_TRACE(window_manager ? "under openbox" : "on a bare X server");
        BareRun run("1920x1080", "[]", window_manager);
        run.install_dialog("zenity", "");
        run.start();
        ASSERT_TRUE(run.ready()) << run.launcher().log();
        const XServer& x = run.x();
        auto band = [&] { return pixels_of_colour(x, 0, 0, 1920, 80, kTitleBand); };
        EXPECT_LT(band(), 1000u) << "no band before the dialog";

        run.open_add_games_dialog();
        ASSERT_TRUE(wait_until([&] { return visible_window(x, "Add games") != 0; }, 20s)) << run.launcher().log();
        const std::string shot = artifact_dir() + (window_manager ? "/dialog_title_openbox.png" : "/dialog_title_bare_x.png");
        if (window_manager) {
            // What is checked is that nothing changes: the frame the dialog's opening asked for
            // is drawn well within the second.
            std::this_thread::sleep_for(1s);
            EXPECT_LT(band(), 1000u) << "the window manager shows the title";
        } else {
            EXPECT_TRUE(wait_until([&] { return band() > 1920u * 60; }, 10s)) << band();
        }
        run.launcher().screenshot(shot);

        press_key(x, "Escape");  // the dialog has the keyboard either way
        ASSERT_TRUE(wait_until([&] { return visible_window(x, "Add games") == 0; }, 10s));
        EXPECT_TRUE(wait_until([&] { return band() < 1000u; }, 10s)) << "the band goes with the dialog";
        run.launcher().terminate();
        EXPECT_TRUE(run.launcher().wait().has_value());
    }
}

// zenity itself: left to its toolkit it comes up at the screen's top-left corner from the second
// time on, in the size it remembers.
TEST(BareX, ZenityComesUpInTheMiddleOfTheScreenEveryTime) {
    BareRun run;
    run.start();
    ASSERT_TRUE(run.ready()) << run.launcher().log();
    const XServer& x = run.x();
    for (int time = 1; time <= 2; ++time) {
        SCOPED_TRACE(time);
        if (time == 1)
            run.open_add_games_dialog();
        else
            run.open_add_games_dialog_again();
        uint64_t dialog = 0;
        ASSERT_TRUE(wait_until([&] { return (dialog = find_window(x, "Add games")) != 0; }, 30s)) << run.launcher().log();
        EXPECT_TRUE(wait_until([&] { return window_geometry(x, dialog) == "1000x700+460+190"; }, 10s))
            << window_geometry(x, dialog);
        EXPECT_TRUE(wait_until([&] { return focused_window(x) != run.own(); }, 10s)) << "the dialog has the keyboard";
        press_key(x, "Escape");
        ASSERT_TRUE(wait_until([&] { return find_window(x, "Add games") == 0; }, 10s));
        ASSERT_TRUE(wait_until([&] { return focused_window(x) == run.own(); }, 10s));
    }
    run.launcher().terminate();
    EXPECT_TRUE(run.launcher().wait().has_value());
}

// With no folder chosen before, zenity would open on its list of recent files (the user has some),
// where typing searches them and OK stays grey: it opens at home instead, where the name of a
// folder typed there is the folder.
TEST(BareX, ZenitysFolderDialogTakesATypedFolderTheFirstTime) {
    BareRun run;
    const std::string games = run.home("My Games");
    fs::create_directories(games);
    write_text(run.home("notes.txt"), "x");
    fs::create_directories(run.home(".local/share"));
    write_text(run.home(".local/share/recently-used.xbel"),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<xbel version=\"1.0\" xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\" "
               "xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
               "<bookmark href=\"file://" + run.home("notes.txt") + "\" added=\"2025-01-01T00:00:00Z\" "
               "modified=\"2025-01-01T00:00:00Z\" visited=\"2025-01-01T00:00:00Z\"><info>"
               "<metadata owner=\"http://freedesktop.org\"><mime:mime-type type=\"text/plain\"/>"
               "<bookmark:applications><bookmark:application name=\"zenity\" exec=\"zenity\" "
               "modified=\"2025-01-01T00:00:00Z\" count=\"1\"/></bookmark:applications></metadata></info>"
               "</bookmark>\n</xbel>\n");
    run.start();
    ASSERT_TRUE(run.ready()) << run.launcher().log();
    const XServer& x = run.x();
    for (const char* key : {"Return", "Return", "Down", "Return"}) press_key(x, key);  // "Games folder..."
    const std::string title = "Choose a folder that holds your games (one sub-folder per game)";
    ASSERT_TRUE(wait_until([&] { return find_window(x, title) != 0; }, 30s)) << run.launcher().log();
    ASSERT_TRUE(wait_until([&] { return focused_window(x) != run.own(); }, 10s));
    // The folder's name as a user types it, then Return to open it and Return for OK. Each step
    // is given time: GTK lists the folder, finds the name as it is typed, then opens the folder.
    std::this_thread::sleep_for(1s);
    x_program_output(x, {"/usr/bin/xdotool", "type", "--delay", "60", "My Games"});
    std::this_thread::sleep_for(1s);
    press_key(x, "Return");
    std::this_thread::sleep_for(1s);
    run.launcher().screenshot(artifact_dir() + "/bare_x_folder_typed.png");
    press_key(x, "Return");
    EXPECT_TRUE(wait_until([&] { return find_window(x, title) == 0; }, 10s)) << "the typed folder was taken";
    // Among the folders scanned for games; the folder remembered for the next dialog is home.
    std::string in_json;
    for (char c : normalize_path(games)) in_json += c == '\\' ? std::string("\\\\") : std::string(1, c);
    EXPECT_TRUE(wait_until([&] { return run.config().find("\"" + in_json + "\"") != std::string::npos; }, 10s))
        << run.config();
    if (find_window(x, title)) press_key(x, "Escape");
    run.launcher().terminate();
    EXPECT_TRUE(run.launcher().wait().has_value());
}

TEST(BareX, ATermWhileADialogIsOpenEndsTheDialogAndItsChildrenThenTheLauncher) {
    BareRun run;
    // The dialog program is a script that runs the dialog as a child of its own.
    const std::string dialog = run.install_dialog("dialog", "");
    run.install_script("zenity", "#!/bin/sh\n\"" + dialog + "\" \"$@\"\n");
    run.start();
    ASSERT_TRUE(run.ready()) << run.launcher().log();
    run.open_add_games_dialog();
    ASSERT_TRUE(wait_until([&] { return find_window(run.x(), "Add games") != 0; }, 20s)) << run.launcher().log();
    const int pid = stand_in_pid(dialog);
    ASSERT_GT(pid, 0);

    run.launcher().terminate();
    auto result = run.launcher().wait(20s);
    ASSERT_TRUE(result.has_value()) << "still running\n" << run.launcher().log();
    EXPECT_TRUE(result->exited);
    EXPECT_EQ(result->exit_code, 0);
    EXPECT_TRUE(wait_until([&] { return process_gone(pid); }, 10s)) << "the dialog's own child is ended too";
    const std::string log = run.launcher().log();
    EXPECT_NE(log.find("INFO The file dialog (zenity) was closed: URVO is closing"), std::string::npos) << log;
    EXPECT_NE(log.find("---- URVO closed ----"), std::string::npos);
    if (!process_gone(pid)) ::kill(pid, SIGKILL);
}

// The X server going away while a file dialog is open: the launcher ends as on any loss of its
// display, the dialog ended and what was saved before it on disk, never through Xlib's own exit.
TEST(BareX, TheDisplayLostUnderAFileDialogEndsTheLauncherInOrder) {
    for (bool window_manager : {false, true}) {
        SCOPED_TRACE(window_manager ? "under openbox" : "on a bare X server");
        TempDir games;
        const std::string game = games / "Moon Walker/MoonWalker";
        install_fake_program(game, fake_sleep(20000));
        BareRun run("1920x1080", one_game("Moon Walker", game), window_manager);
        // A stand-in that outlives the server, as a dialog busy elsewhere would: the launcher ends it.
        const std::string dialog = run.install_dialog("dialog", "");
        const std::string script_pid = run.tools("zenity.pid");
        run.install_script("zenity", "#!/bin/sh\necho $$ > '" + script_pid + "'\ntrap '' HUP\n\"" + dialog +
                                         "\" \"$@\"\nexec /bin/sleep 120\n");
        run.start();
        ASSERT_TRUE(run.ready()) << run.launcher().log();
        XServer& x = run.x();
        press_key(x, "Return");  // Home, the game's tile in focus
        press_key(x, "f");       // a favourite, saved as it is made
        press_key(x, "Right");   // the "+" tile
        press_key(x, "Return");
        press_key(x, "Return");  // "Game files..."
        ASSERT_TRUE(wait_until([&] { return visible_window(x, "Add games") != 0 || find_window(x, "Add games") != 0; }, 20s))
            << run.launcher().log();
        const int pid = std::atoi(read_text(script_pid).c_str());
        ASSERT_GT(pid, 0);

        x.kill_server();
        auto result = run.launcher().wait(20s);
        ASSERT_TRUE(result.has_value()) << "still running\n" << run.launcher().log();
        EXPECT_TRUE(result->exited) << "ended by signal " << result->exit_code - 128;
        EXPECT_EQ(result->exit_code, 1) << run.launcher().log();
        EXPECT_NE(run.crash_log().find("The window system stopped: Lost the connection to the display"), std::string::npos)
            << run.launcher().log();
        const std::string log = run.launcher().log();
        EXPECT_NE(log.find(" ERROR Lost the connection to the display\n"), std::string::npos) << log;
        EXPECT_NE(log.find("INFO The file dialog (zenity) was closed: URVO is closing"), std::string::npos) << log;
        EXPECT_NE(run.config().find("\"favourite\": true"), std::string::npos) << run.config();
        EXPECT_TRUE(process_gone(pid)) << "the dialog program is ended";
        if (!process_gone(pid)) ::kill(pid, SIGKILL);
    }
}

TEST(BareX, ADialogProgramsLeftoverChildHoldingTheAnswerIsNotWaitedFor) {
    BareRun run;
    const std::string game = run.home("Moon Walker.exe");
    write_text(game, "MZ");
    const std::string leftover = run.tools("leftover.pid");
    run.install_script("zenity", "#!/bin/sh\necho '" + game + "'\n/bin/sleep 120 &\necho $! > '" + leftover +
                                     "'\nexit 0\n");
    run.start();
    ASSERT_TRUE(run.ready()) << run.launcher().log();
    run.open_add_games_dialog();
    ASSERT_TRUE(wait_until([&] { return run.config().find("Moon Walker.exe") != std::string::npos; }, 20s))
        << run.launcher().log();
    const int child = std::atoi(read_text(leftover).c_str());
    ASSERT_GT(child, 0);
    EXPECT_FALSE(process_gone(child)) << "the answer came while the child still held the pipe";
    ::kill(child, SIGKILL);
    run.launcher().terminate();
    EXPECT_TRUE(run.launcher().wait().has_value());
}

TEST(BareX, FullScreenFollowsTheScreensModeAndScale) {
    BareRun run("3840x2160");
    run.start();
    ASSERT_TRUE(run.ready()) << run.launcher().log();
    const XServer& x = run.x();
    auto geometry = [&] { return window_geometry(x, run.own()); };
    EXPECT_TRUE(wait_until([&] { return geometry() == "3840x2160+0+0"; }, 10s)) << geometry();

    ASSERT_TRUE(set_monitor_mode(x, 1920, 1080));
    EXPECT_TRUE(wait_until([&] { return geometry() == "1920x1080+0+0"; }, 10s)) << geometry();
    EXPECT_TRUE(run.launcher().wait_for_log("INFO The page is drawn at scale 1 (1920x1080)", 10s)) << run.launcher().log();
    run.launcher().screenshot(artifact_dir() + "/bare_x_mode_1920x1080.png");

    ASSERT_TRUE(set_monitor_mode(x, 3840, 2160));
    EXPECT_TRUE(wait_until([&] { return geometry() == "3840x2160+0+0"; }, 10s)) << geometry();
    EXPECT_TRUE(run.launcher().wait_for_log("INFO The page is drawn at scale 2 (3840x2160)", 10s)) << run.launcher().log();
    run.launcher().terminate();
    EXPECT_TRUE(run.launcher().wait().has_value());
}

TEST(BareX, AGamesWindowGetsTheKeysAsSoonAsItShows) {
    // A game that takes a second to show its window, as most do; the launch settles 2.5 s after
    // the start, and keys pressed between the window showing and that belong to the game too.
    TempDir games;
    fs::create_directories(games / "Key Window");
    const std::string window_program = games / "Key Window/KeyWindow.bin";
    fs::copy_file(std::string(URVO_TEST_TOOLS_DIR) + "/key_window", window_program);
    const std::string game = games / "Key Window/KeyWindow.sh";
    write_text(game, "#!/bin/sh\n/bin/sleep 1\nexec '" + window_program + "'\n");
    ::chmod(game.c_str(), 0755);
    BareRun run("1920x1080", one_game("Key Window", game));
    run.start();
    ASSERT_TRUE(run.ready()) << run.launcher().log();
    const XServer& x = run.x();
    ASSERT_TRUE(run.start_the_game()) << run.launcher().log();
    uint64_t shown = find_window(x, "Key Window");
    if (!shown) {
        EXPECT_EQ(focused_window(x), run.own()) << "the launcher keeps the keyboard while no window has shown";
    }

    ASSERT_TRUE(wait_until([&] { return (shown = find_window(x, "Key Window")) != 0; }, 15s)) << run.launcher().log();
    std::this_thread::sleep_for(500ms);
    press_key(x, "a");
    press_key(x, "b");
    const std::string keys = window_program + ".keys";
    EXPECT_TRUE(wait_until([&] { return read_text(keys) == "a\nb\n"; }, 10s)) << read_text(keys);
    press_key(x, "q");  // ends the game
    EXPECT_TRUE(wait_until([&] { return focused_window(x) == run.own(); }, 20s)) << "the launcher takes it back";
    run.launcher().terminate();
    EXPECT_TRUE(run.launcher().wait().has_value());
}

TEST(BareX, ASecondLaunchersBoxHasTheKeyboardAndReturnEndsIt) {
    // A game on Home, so that a Return reaching the first launcher would start it.
    TempDir games;
    const std::string game = games / "Moon Walker/MoonWalker";
    install_fake_program(game, fake_sleep(20000));
    BareRun run("1920x1080", one_game("Moon Walker", game));
    run.start();
    ASSERT_TRUE(run.ready()) << run.launcher().log();
    const XServer& x = run.x();
    press_key(x, "Return");  // leaves the boot screen for Home, the game's tile in focus
    ASSERT_TRUE(wait_for_picture(x, shows_page, artifact_dir() + "/bare_x_home_before_second.png"));

    auto second = run.another();
    uint64_t box = 0;
    ASSERT_TRUE(wait_until([&] { return (box = find_window(x, "URVO")) != 0; }, 20s)) << second->stderr_text();
    EXPECT_TRUE(wait_until([&] { return focused_window(x) == box; }, 10s)) << focused_window(x);
    run.launcher().screenshot(artifact_dir() + "/bare_x_second_launcher_box.png");
    press_key(x, "Return");
    auto ended = second->wait(20s);
    ASSERT_TRUE(ended.has_value()) << "the box was not answered";
    EXPECT_TRUE(ended->exited);
    EXPECT_EQ(ended->exit_code, 0);

    EXPECT_TRUE(wait_until([&] { return focused_window(x) == run.own(); }, 10s)) << "the first launcher has it back";
    // F11 leaves full screen: by the time it has, anything queued before it was handled.
    press_key(x, "F11");
    EXPECT_TRUE(wait_until([&] { return window_geometry(x, run.own()) == "1280x720+320+180"; }, 10s))
        << window_geometry(x, run.own());
    const std::string log = run.launcher().log();
    EXPECT_EQ(log.find("INFO Launching "), std::string::npos) << "the Return was the box's alone\n" << log;
    run.launcher().terminate();
    EXPECT_TRUE(run.launcher().wait().has_value());
}

// The message box in this process, answered with a controller: A on an Xbox pad, B on another.
TEST(BareX, AControllersAOrBAnswersAMessageBox) {
    const struct {
        uint16_t vendor, product;
        const char* name;
        SDL_GameControllerButton button;
    } pads[] = {
        {0x045E, 0x02EA, "Xbox Wireless Controller", SDL_CONTROLLER_BUTTON_A},
        {0, 0, "", SDL_CONTROLLER_BUTTON_B},
    };
    XServer x(false, "1280x720");
    ScopedEnv display("DISPLAY", x.display());
    ASSERT_TRUE(open_controller_layers().generic) << "SDL's controller support did not start";
    for (const auto& p : pads) {
        SCOPED_TRACE(p.button == SDL_CONTROLLER_BUTTON_A ? "A" : "B");
        VirtualPad pad(p.vendor, p.product, p.name);
        ASSERT_EQ(pad.error(), "");
        std::atomic<bool> answered{false};
        std::thread shown([&] {
            show_launcher_message_box(MessageKind::Info, "URVO", "URVO is already running.");
            answered = true;
        });
        uint64_t box = 0;
        EXPECT_TRUE(wait_until([&] { return (box = find_window(x, "URVO")) != 0; }, 20s));
        EXPECT_TRUE(wait_until([&] { return focused_window(x) == box; }, 10s)) << "the box has the keyboard";
        pad.set(p.button, true);
        EXPECT_TRUE(wait_until([&] { return answered.load(); }, 10s));
        pad.set(p.button, false);
        if (!answered) press_key(x, "Escape");  // lets the thread end
        shown.join();
    }
}

// A second launcher's box ends with the launcher that asked for it: a signal that asks the program
// to end closes the box and the program ends as after the box's OK; killed outright, the program
// takes its box with it.
TEST(BareX, ASecondLaunchersBoxGoesWithItsLauncher) {
    const struct {
        int signal;
        const char* name;
    } cases[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}, {SIGQUIT, "SIGQUIT"}, {SIGKILL, "SIGKILL"}};
    BareRun run;
    run.start();
    ASSERT_TRUE(run.ready()) << run.launcher().log();
    const XServer& x = run.x();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto second = run.another();
        uint64_t box = 0;
        ASSERT_TRUE(wait_until([&] { return (box = find_window(x, "URVO")) != 0; }, 20s)) << second->stderr_text();
        ::kill(second->pid(), c.signal);
        auto ended = second->wait(10s);
        ASSERT_TRUE(ended.has_value()) << "still running";
        EXPECT_TRUE(wait_until([&] { return find_window(x, "URVO") == 0; }, 10s)) << "the box is gone";
        if (c.signal == SIGKILL) continue;  // nothing is left to give the keyboard back
        EXPECT_TRUE(ended->exited);
        EXPECT_EQ(ended->exit_code, 0);
        EXPECT_TRUE(wait_until([&] { return focused_window(x) == run.own(); }, 10s)) << "the first launcher has it back";
    }
    run.launcher().terminate();
    EXPECT_TRUE(run.launcher().wait().has_value());
}

// The box is drawn at the screen's scale: on a 3840x2160 screen it is the 1920x1080 one's twice
// over, text and all, rather than the same few pixels.
TEST(BareX, AMessageBoxIsDrawnAtTheScreensScale) {
    struct Shown {
        std::pair<int, int> size;
        double ink = 0;  // white over the box's dark ground and blue: the text, the icon's mark, the button's rim
    };
    auto show_on = [](const std::string& screen) {
        XServer x(false, screen);
        ScopedEnv display("DISPLAY", x.display());
        ScopedEnv gdk("GDK_SCALE", std::nullopt);
        std::thread shown([] { show_launcher_message_box(MessageKind::Info, "URVO", "URVO is already running."); });
        Shown out;
        uint64_t box = 0;
        EXPECT_TRUE(wait_until([&] { return (box = find_window(x, "URVO")) != 0; }, 20s));
        if (box) {
            out.size = size_of_window(x, box);
            auto ink_now = [&] {
                double ink = 0;
                if (auto picture = picture_of_window(x, box, artifact_dir() + "/message_box_" + screen + ".png"))
                    for (size_t i = 0; i + 3 < picture->pixels.size(); i += 4) {
                        const int least = std::min({picture->pixels[i], picture->pixels[i + 1], picture->pixels[i + 2]});
                        ink += std::max(least - 50, 0) / 205.0;
                    }
                return ink;
            };
            // The window shows before its first paint lands; on a busy machine that can take a while.
            wait_until([&] { return (out.ink = ink_now()) > 0; }, 10s);
        }
        press_key(x, "Escape");
        shown.join();
        return out;
    };
    const Shown hd = show_on("1920x1080"), uhd = show_on("3840x2160");
    ASSERT_GT(hd.size.first, 0);
    EXPECT_NEAR(uhd.size.first, 2 * hd.size.first, 1);
    EXPECT_NEAR(uhd.size.second, 2 * hd.size.second, 1);
    // What is drawn covers four times the pixels.
    ASSERT_GT(hd.ink, 500);
    EXPECT_NEAR(uhd.ink / hd.ink, 4.0, 0.4) << hd.ink << " " << uhd.ink;
}

TEST(BareX, TheLauncherHasTheKeyboardAfterAShortGame) {
    TempDir games;
    const std::string game = games / "Moon Walker/MoonWalker";
    FakeBehaviour five_seconds = fake_sleep(5000);
    five_seconds.window = true;
    install_fake_program(game, five_seconds);
    BareRun run("1920x1080", one_game("Moon Walker", game));
    run.start();
    ASSERT_TRUE(run.ready()) << run.launcher().log();
    const XServer& x = run.x();
    ASSERT_TRUE(run.start_the_game()) << run.launcher().log();
    EXPECT_TRUE(wait_until([&] { return focused_window(x) != run.own(); }, 10s)) << "the game has the keyboard";
    EXPECT_TRUE(wait_until([&] { return focused_window(x) == run.own(); }, 20s))
        << focused_window(x) << "\n" << run.launcher().log();
    EXPECT_EQ(run.launcher().log().find("closed right away"), std::string::npos);
    run.launcher().terminate();
    EXPECT_TRUE(run.launcher().wait().has_value());
}

}  // namespace
