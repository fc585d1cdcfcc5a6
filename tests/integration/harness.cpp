#include "integration/harness.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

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
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", depth.c_str(), "-nolisten", "tcp", nullptr};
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
        wm_ = spawn({"openbox"}, env);
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
    }
}

XServer::~XServer() {
    stop(wm_);
    stop(xvfb_);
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
    for (const auto& k : keys) {
        run_quiet({"timeout", "5", "xdotool", "search", "--sync", "--onlyvisible", "--name", "URVO", "windowfocus", "--sync"}, x_->display());
        run_quiet({"xdotool", "key", k}, x_->display());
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
