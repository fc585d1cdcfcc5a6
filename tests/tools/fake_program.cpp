// Stands in for games, emulators and the desktop's opener in tests. What it does comes from a side
// file beside its own executable (its path with ".fake" appended), one setting a line:
//   record PATH     append one JSON line with its arguments, working folder and environment
//   print TEXT      write the text and a newline to the standard output
//   ignore_term     ignore SIGTERM
//   sleep_ms N      wait this long before ending
//   exit N          the exit code (0 when not given)
//   stderr TEXT     write the text and a newline to the standard error
//   touch PATH      create the file (and its folders) when it is missing
//   window          open an X window that tells its process id and takes the close request, and
//                   end (with the exit code) when it is asked to close; sleep_ms still bounds it
//   hold_mb N       keep N MiB of memory resident until it ends, as a large program does
// Without a side file it exits at once with code 0.
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

// After the C++ headers: Xlib's macros (None, Bool, Status) would clash with them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

// ---- The window setting ----

// An ordinary top-level window of this process, as a window manager sees it: its _NET_WM_PID and
// WM_DELETE_WINDOW among its protocols. Returns when the window is asked to close (true) or the
// time is up or the display is gone (false).
static bool run_window(long limit_ms) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 120, 0, 0, 0x202020);
    Atom wm_delete = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &wm_delete, 1);
    long pid = getpid();
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    XStoreName(display, window, "fake program");
    XMapWindow(display, window);
    XFlush(display);
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms > 0 ? limit_ms : 3600000);
    bool closed = false;
    while (!closed && std::chrono::steady_clock::now() < end) {
        while (!closed && XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            closed = event.type == ClientMessage && Atom(event.xclient.data.l[0]) == wm_delete;
        }
        if (closed) break;
        pollfd p{ConnectionNumber(display), POLLIN, 0};
        poll(&p, 1, 50);
    }
    XCloseDisplay(display);
    return closed;
}

int main(int argc, char** argv) {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 99;
    self[n] = 0;
    std::ifstream side(std::string(self) + ".fake");

    int exit_code = 0;
    long sleep_ms = 0;
    bool window = false;
    std::string line;
    while (std::getline(side, line)) {
        size_t space = line.find(' ');
        std::string key = line.substr(0, space);
        std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "exit") {
            exit_code = std::stoi(value);
        } else if (key == "sleep_ms") {
            sleep_ms = std::stol(value);
        } else if (key == "ignore_term") {
            signal(SIGTERM, SIG_IGN);
        } else if (key == "print") {
            std::printf("%s\n", value.c_str());
            std::fflush(stdout);
        } else if (key == "record") {
            nlohmann::json run;
            run["argv"] = nlohmann::json::array();
            for (int i = 0; i < argc; ++i) run["argv"].push_back(argv[i]);
            char cwd[4096];
            run["cwd"] = getcwd(cwd, sizeof cwd) ? cwd : "";
            run["env"] = nlohmann::json::object();
            for (char** e = environ; *e; ++e) {
                std::string entry = *e;
                size_t eq = entry.find('=');
                run["env"][entry.substr(0, eq)] = eq == std::string::npos ? "" : entry.substr(eq + 1);
            }
            run["pid"] = getpid();
            std::string text = run.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
            int fd = open(value.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (fd >= 0) {
                (void)!write(fd, text.data(), text.size());
                close(fd);
            }
        } else if (key == "stderr") {
            std::fprintf(stderr, "%s\n", value.c_str());
            std::fflush(stderr);
        } else if (key == "touch") {
            std::error_code ec;
            std::filesystem::create_directories(std::filesystem::path(value).parent_path(), ec);
            std::ofstream(value, std::ios::app);
        } else if (key == "window") {
            window = true;
        } else if (key == "hold_mb") {
            // Written, so every page is resident rather than merely promised.
            const size_t bytes = size_t(std::stoul(value)) << 20;
            void* held = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (held != MAP_FAILED) std::memset(held, 1, bytes);
        }
    }
    if (window) {
        run_window(sleep_ms);
        return exit_code;
    }
    if (sleep_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(sleep_ms));
    return exit_code;
}
