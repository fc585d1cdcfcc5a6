#include "integration/harness.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "gfx/imgutil.h"
#include "platform/process.h"
#include "profiles/store.h"

extern char** environ;

namespace {

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& out = "/dev/null",
            const std::string& err = "/dev/null", int keep_fd = -1) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    (void)keep_fd;
    std::vector<char*> args, envp;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), env.empty() ? environ : envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
    return pid;
}

int run_quiet(const std::vector<std::string>& argv, const std::string& display) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).substr(0, 8) != "DISPLAY=") env.push_back(*e);
    env.push_back("DISPLAY=" + display);
    pid_t pid = spawn(argv, env);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 40; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

}  // namespace

XServer::XServer(bool window_manager, const std::string& screen) {
    // Xvfb picks a free display itself and tells its number through a pipe, so tests running side
    // by side never race for one.
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    std::string fd = std::to_string(fds[1]);
    const std::string depth = screen + "x24";
    // Without -noreset the server starts over whenever its last client leaves: a check that looks
    // at the screen before openbox has connected would close openbox's connection as it opens,
    // and openbox ends without a word.
    const char* argv[] = {"Xvfb",         "-displayfd", fd.c_str(), "-noreset", "-screen", "0",
                          depth.c_str(), "-nolisten",  "tcp",      nullptr};
    int rc = posix_spawnp(&xvfb_, "Xvfb", &fa, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (rc != 0) throw std::runtime_error("cannot start Xvfb");
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) throw std::runtime_error("Xvfb gave no display");
    display_ = ":" + number;
    if (window_manager) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::string_view(*e).substr(0, 8) != "DISPLAY=") env.push_back(*e);
        env.push_back("DISPLAY=" + display_);
        const std::string wm_log =
            (std::filesystem::temp_directory_path() / ("urvo-openbox-" + std::to_string(::getpid()) + ".log")).string();
        wm_ = spawn({"openbox"}, env, "/dev/null", wm_log);
        // Windows mapped before it has taken the display would go unmanaged, and one mapped while
        // it still sets up its screens was once left unmapped for good (SDL then waits for ever for
        // the window to show): it is ready once it has told the desktop's work area too.
        const bool ready = wait_until([&] {
            return window_manager_running(*this) &&
                   x_program_output(*this, {"/usr/bin/xprop", "-root", "_NET_WORKAREA"}).find("(CARDINAL) = ") !=
                       std::string::npos;
        });
        int status = 0;
        const bool ended = !ready && waitpid(wm_, &status, WNOHANG) == wm_;
        const std::string said = read_text(wm_log);
        std::filesystem::remove(wm_log);
        if (!ready) {
            if (ended) wm_ = -1;
            stop(wm_);
            stop(xvfb_);
            throw std::runtime_error("openbox did not take the display " + display_ +
                                     (ended ? " (it ended, status " + std::to_string(status) + ")" : " (it still runs)") +
                                     ": " + said);
        }
    }
}

XServer::~XServer() {
    if (xvfb_ > 0) kill(xvfb_, SIGCONT);
    stop(wm_);
    stop(xvfb_);
}

void XServer::pause_server() {
    if (xvfb_ > 0) kill(xvfb_, SIGSTOP);
}

void XServer::kill_server() {
    if (xvfb_ <= 0) return;
    kill(xvfb_, SIGKILL);
    waitpid(xvfb_, nullptr, 0);
    xvfb_ = -1;
}

LauncherProcess::LauncherProcess(const XServer* x, const std::string& home, const std::string& data,
                                 std::map<std::string, std::string> extra_env, std::vector<std::string> args,
                                 std::string program)
    : x_(x), data_(data) {
    std::filesystem::create_directories(data);
    std::string runtime = data + "/runtime";
    std::filesystem::create_directories(runtime);
    std::map<std::string, std::string> env = {
        {"PATH", "/usr/bin:/bin"}, {"HOME", home},           {"URVO_DATA_DIR", data},
        {"XDG_RUNTIME_DIR", runtime}, {"SDL_AUDIODRIVER", "dummy"}, {"LANG", "C.UTF-8"},
        // The machine's own system bus and sound server stay out of reach unless a test brings
        // its own.
        {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + data + "/no-system-bus"},
        {"PULSE_SERVER", "unix:" + data + "/no-sound-server"},
        // A save that names less than it changed ends the launcher, which fails the test.
        {"URVO_CHECK_SAVES", "1"},
    };
    if (x) env["DISPLAY"] = x->display();
    for (auto& [k, v] : extra_env) env[k] = v;
    std::vector<std::string> envv;
    for (auto& [k, v] : env) envv.push_back(k + "=" + v);
    stdout_path_ = data + "/stdout.txt";
    stderr_path_ = data + "/stderr.txt";
    std::vector<std::string> argv = {std::move(program)};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = spawn(argv, envv, stdout_path_, stderr_path_);
}

LauncherProcess::~LauncherProcess() {
    if (!result_) {
        stop(pid_);
    }
}

std::string LauncherProcess::log() const { return read_text(data_ + "/launcher.log"); }
std::string LauncherProcess::stderr_text() const { return read_text(stderr_path_); }

bool LauncherProcess::wait_for_log(const std::string& text, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (log().find(text) != std::string::npos) return true;
        if (!result_ && waitpid(pid_, nullptr, WNOHANG) == pid_) return log().find(text) != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void LauncherProcess::send_keys(const std::vector<std::string>& keys) {
    // A window manager that has not yet made the new window the active one may still move the
    // keyboard to a window of its own as it catches up, and the key typed meanwhile is lost: on a
    // loaded machine the first key after the window shows went that way.
    if (!window_manager_settled_ && x_->has_window_manager()) {
        wait_until([&] { return launcher_is_active(*x_); });
        window_manager_settled_ = true;
    }
    for (const auto& k : keys) {
        run_quiet({"timeout", "20", "xdotool", "search", "--sync", "--onlyvisible", "--name", "URVO", "windowfocus", "--sync"}, x_->display());
        run_quiet({"xdotool", "key", k}, x_->display());
        // Keys at a typing pace: a key pressed again right after its release would look like the
        // keyboard's own repeat, which most keys ignore. The launcher takes the keys in order, so
        // nothing here waits for what a key does.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
}

void LauncherProcess::screenshot(const std::string& png_path) {
    run_quiet({"import", "-window", "root", png_path}, x_->display());
}

void LauncherProcess::terminate() { kill(pid_, SIGTERM); }

std::optional<RunResult> LauncherProcess::wait(std::chrono::milliseconds timeout) {
    if (result_) return result_;
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            RunResult r;
            r.exited = WIFEXITED(status);
            r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            result_ = r;
            return r;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

void add_automatic_profile(const std::string& data) {
    std::filesystem::create_directories(data);
    auto db = ProfileDb::open(data + "/profiles.db");
    ASSERT_TRUE(db.has_value()) << db.error().message;
    auto profile = create_profile(*db, "Ana", "secret", 0, true);
    ASSERT_TRUE(profile.has_value()) << profile.error();
}

std::string artifact_dir() {
    std::string dir = std::string(URVO_TEST_TOOLS_DIR) + "/artifacts";
    std::filesystem::create_directories(dir);
    return dir;
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

bool is_graphics_probe_line(const std::string& line) {
    for (const char* text : {"No graphics card was reported by Windows",
                             "DXGI adapter: ", "DXGI is not available", "Graphics cards: ",
                             "NVIDIA driver found in the registry"})
        if (line.find(text) != std::string::npos) return true;
    return false;
}

std::vector<std::string> error_lines(const std::string& log) {
    std::vector<std::string> out;
    for (const std::string& line : split_lines(log))
        if (line.find(" ERROR ") != std::string::npos && !is_graphics_probe_line(line)) out.push_back(line);
    return out;
}

std::string x_program_output(const XServer& x, const std::vector<std::string>& argv) {
    ScopedEnv display("DISPLAY", x.display());
    auto ran = run_program_capture(argv, 1 << 20);
    return ran && ran->exit_code == 0 ? ran->out : std::string();
}

namespace {

// The window a property names, as xprop prints it ("NAME(WINDOW): window id # 0x400007"); 0 for
// none.
uint64_t named_window(const std::string& xprop_line) {
    const size_t at = xprop_line.find("window id # ");
    return at == std::string::npos ? 0 : std::strtoull(xprop_line.c_str() + at + 12, nullptr, 16);
}

}  // namespace

bool window_manager_running(const XServer& x) {
    const uint64_t check =
        named_window(x_program_output(x, {"/usr/bin/xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}));
    return check != 0 &&
           named_window(x_program_output(x, {"/usr/bin/xprop", "-id", std::to_string(check),
                                             "_NET_SUPPORTING_WM_CHECK"})) == check;
}

bool launcher_is_active(const XServer& x) {
    const uint64_t active = named_window(x_program_output(x, {"/usr/bin/xprop", "-root", "_NET_ACTIVE_WINDOW"}));
    if (active == 0) return false;
    std::istringstream ids(x_program_output(x, {"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "URVO"}));
    for (uint64_t id = 0; ids >> id;)
        if (id == active) return true;
    return false;
}

uint64_t visible_window(const XServer& x, const std::string& title) {
    std::string pattern = "^";
    for (char c : title) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) pattern += '\\';
        pattern += c;
    }
    std::istringstream ids(x_program_output(x, {"/usr/bin/xdotool", "search", "--onlyvisible", "--name", pattern + "$"}));
    uint64_t id = 0;
    ids >> id;
    return id;
}

std::pair<int, int> size_of_window(const XServer& x, uint64_t id) {
    int w = 0, h = 0;
    for (const std::string& line :
         split_lines(x_program_output(x, {"/usr/bin/xdotool", "getwindowgeometry", "--shell", std::to_string(id)}))) {
        if (line.starts_with("WIDTH=")) w = std::stoi(line.substr(6));
        if (line.starts_with("HEIGHT=")) h = std::stoi(line.substr(7));
    }
    return {w, h};
}

std::optional<RgbaImage> picture_of_window(const XServer& x, uint64_t id, const std::string& png_path) {
    // Read from a file of its own: the picture at png_path may be another run's of the same test.
    TempDir dir;
    const std::string own = dir / "window.png";
    x_program_output(x, {"/usr/bin/import", "-window", std::to_string(id), own});
    std::optional<RgbaImage> picture = load_image(own, kPictureLimits);
    std::error_code ec;
    if (picture) std::filesystem::copy_file(own, png_path, std::filesystem::copy_options::overwrite_existing, ec);
    return picture;
}

bool wait_for_picture(const XServer& x, const std::function<bool(const RgbaImage&)>& shows,
                      const std::string& png_path, std::chrono::milliseconds limit) {
    return wait_until(
        [&] {
            const uint64_t id = visible_window(x, "URVO Varnel");
            if (id == 0) return false;
            std::optional<RgbaImage> picture = picture_of_window(x, id, png_path);
            return picture && shows(*picture);
        },
        limit);
}

bool shows_page(const RgbaImage& picture) {
    if (picture.width < 40 || picture.height < 10) return false;
    auto lit = [&](uint32_t px, uint32_t py) {
        const uint8_t* p = &picture.pixels[(size_t(py) * picture.width + px) * 4];
        return p[0] != 0 || p[1] != 0 || p[2] != 0;
    };
    return lit(picture.width / 2, 4) && lit(20, picture.height - 5);
}

bool launcher_minimised(const XServer& x) {
    ScopedEnv display("DISPLAY", x.display());
    auto all = run_program_capture({"/usr/bin/xdotool", "search", "--name", "URVO"}, 1 << 20);
    auto shown = run_program_capture({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "URVO"}, 1 << 20);
    return all && shown && !all->out.empty() && shown->out.empty();
}

std::vector<std::string> child_processes(pid_t parent) {
    std::vector<std::string> names;
    DIR* proc = ::opendir("/proc");
    if (!proc) return names;
    while (dirent* d = ::readdir(proc)) {
        if (d->d_name[0] < '1' || d->d_name[0] > '9') continue;
        // "pid (name) state ppid ...": the name may hold blanks and parentheses, so it ends at the
        // last parenthesis.
        const std::string stat = read_text(std::string("/proc/") + d->d_name + "/stat");
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size()) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        pid_t ppid = 0;
        if (rest >> state >> ppid && ppid == parent) names.push_back(stat.substr(open + 1, close - open - 1));
    }
    ::closedir(proc);
    return names;
}
