#pragma once
// Runs the real launcher the way a user meets it: on its own X server (optionally with a window
// manager), with a temporary home and data folder, keys sent through xdotool, screenshots taken
// with ImageMagick, and the log read back.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/fixtures.h"

struct RgbaImage;  // gfx/imgutil.h, which files with Xlib's names cannot include

// How long a test waits for a state that normally comes within a second or two: a loaded machine
// can take many times that, and a state that never comes fails the test all the same, only later.
inline constexpr std::chrono::seconds kPatience{30};

class XServer {
public:
    // screen: the screen's size in pixels, as "WIDTHxHEIGHT".
    // With a window manager, it has taken the display by the time the constructor returns.
    explicit XServer(bool window_manager = false, const std::string& screen = "1920x1080");
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    const std::string& display() const { return display_; }
    bool has_window_manager() const { return wm_ > 0; }
    // Stops the X server where it is (SIGSTOP): its clients wait for every answer.
    void pause_server();
    // Ends the X server at once, as a crash of it would, under whatever runs on it.
    void kill_server();

private:
    pid_t xvfb_ = -1;
    pid_t wm_ = -1;
    std::string display_;
};

struct RunResult {
    int exit_code = -1;
    bool exited = false;
};

class LauncherProcess {
public:
    // home and data are host folders; extra_env adds or replaces variables. program is the
    // launcher to run: the built one, or a copy of it somewhere else.
    LauncherProcess(const XServer* x, const std::string& home, const std::string& data,
                    std::map<std::string, std::string> extra_env = {}, std::vector<std::string> args = {},
                    std::string program = URVO_LAUNCHER_BIN);
    ~LauncherProcess();

    pid_t pid() const { return pid_; }
    // Waits until launcher.log holds a line containing the text; false on timeout or exit.
    bool wait_for_log(const std::string& text, std::chrono::milliseconds timeout = kPatience);
    std::string log() const;
    std::string stderr_text() const;
    void send_keys(const std::vector<std::string>& keys);
    void screenshot(const std::string& png_path);
    void terminate();  // SIGTERM
    // Waits for the program to end; nullopt on timeout.
    std::optional<RunResult> wait(std::chrono::milliseconds timeout = kPatience);

private:
    const XServer* x_;
    std::string data_;
    std::string stdout_path_, stderr_path_;
    pid_t pid_ = -1;
    std::optional<RunResult> result_;
    bool window_manager_settled_ = false;
};

// Asks until the condition holds or the time is up; the condition's last answer.
template <typename F>
bool wait_until(F condition, std::chrono::milliseconds limit = kPatience) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return condition();
}

// Makes profiles.db in the data folder with one profile that signs in by itself at start, so the
// boot splash leads straight to Home.
void add_automatic_profile(const std::string& data);

// A folder the tests keep their screenshots in, so a person can look at them.
std::string artifact_dir();
// Lines of a text.
std::vector<std::string> split_lines(const std::string& text);
// Whether a log line is one the start-up graphics-card probe writes: what it says (and when, among
// the other lines) depends on the machine the test runs on.
bool is_graphics_probe_line(const std::string& line);
// The ERROR lines of a log, leaving out the graphics probe's.
std::vector<std::string> error_lines(const std::string& log);

// ---- What a test waits for ----

// What an X program printed on the test's display; empty text when it failed.
std::string x_program_output(const XServer& x, const std::vector<std::string>& argv);
// Whether a window manager has taken the display: the check window it names on the root window
// (_NET_SUPPORTING_WM_CHECK) is there and names itself.
bool window_manager_running(const XServer& x);
// Whether the window manager has made one of the launcher's windows the active one.
bool launcher_is_active(const XServer& x);
// The id of the visible window whose title is exactly the text, or 0.
uint64_t visible_window(const XServer& x, const std::string& title);
// A window's size as the X server has it; (0, 0) when it cannot be told.
std::pair<int, int> size_of_window(const XServer& x, uint64_t id);
// A window's pixels as the X server shows them, also saved at png_path; nothing when they cannot
// be read.
std::optional<RgbaImage> picture_of_window(const XServer& x, uint64_t id, const std::string& png_path);
// Reads the launcher's window ("URVO Varnel") until its picture passes `shows`, within the limit.
// The last picture read stays at png_path, for a person to look at and for the test to check.
bool wait_for_picture(const XServer& x, const std::function<bool(const RgbaImage&)>& shows,
                      const std::string& png_path, std::chrono::milliseconds limit = kPatience);
// Whether a picture of the launcher's window shows a page rather than the boot splash, whose
// letterbox keeps the top and bottom rows black until it ends: every page shows the backdrop
// right up to the window's edges.
bool shows_page(const RgbaImage& picture);
// The names of a process's children, ended ones it has not reaped yet among them. A launcher
// whose file dialog or game has gone from this list has seen it end.
std::vector<std::string> child_processes(pid_t parent);
// Whether the launcher's window is minimised: it still exists but is no longer shown.
bool launcher_minimised(const XServer& x);
