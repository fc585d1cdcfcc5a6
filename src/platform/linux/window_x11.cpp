// The X11 side of SDL's window: its id, its connection, and what happens when the connection is
// lost. Apart from window_sdl.cpp because Xlib's names (Window, KeyCode) clash with the window
// layer's own.
#include "core/log.h"
#include "platform/linux/x11_front.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

namespace {

std::atomic<bool> g_connection_lost{false};

struct LossFallback {
    std::mutex lock;
    std::chrono::milliseconds after{0};
    std::function<void()> end;
};

LossFallback& loss_fallback() {
    static LossFallback fallback;
    return fallback;
}

bool loss_fallback_armed() {
    LossFallback& fallback = loss_fallback();
    std::lock_guard guard(fallback.lock);
    return bool(fallback.end);
}

// Ends the program if it is still there a while after the loss (set_display_loss_fallback).
void start_loss_fallback() {
    LossFallback& fallback = loss_fallback();
    std::chrono::milliseconds after;
    std::function<void()> end;
    {
        std::lock_guard guard(fallback.lock);
        after = fallback.after;
        end = fallback.end;
    }
    if (!end) return;
    try {
        std::thread([after, end = std::move(end)] {
            std::this_thread::sleep_for(after);
            end();
        }).detach();
    } catch (const std::system_error&) {
        // No thread: the launcher closes as the loop lets it.
    }
}

// Any connection that fails says so once in the log, before anything else can end the program.
void note_connection_lost() {
    if (!g_connection_lost.exchange(true)) {
        log_error("Lost the connection to the display");
        start_loss_fallback();
    }
}

// The connections whose end of a lost server is ours (x11_survive_loss).
std::mutex g_survivors_lock;
std::vector<Display*>& g_survivors = *new std::vector<Display*>;

bool survives(Display* display) {
    std::lock_guard guard(g_survivors_lock);
    return std::find(g_survivors.begin(), g_survivors.end(), display) != g_survivors.end();
}

int on_connection_lost(Display* display) {
    note_connection_lost();
    // Xlib ends the program once this returns, unless the connection was given our own end; one
    // still being opened cannot have it yet. Rather than end with nothing saved and nobody told,
    // this thread stays here and the fallback closes the launcher in order.
    if (!survives(display) && loss_fallback_armed())
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    return 0;
}

// In place of Xlib's own ending of the program: the connection stays dead, its calls fail from
// now on, and the event loop closes the launcher.
void leave_connection_dead(Display*, void* lost) {
    if (lost) *static_cast<bool*>(lost) = true;
}

}  // namespace

void x11_watch_connection_loss() {
    // A write to a server that has gone away would raise SIGPIPE, which ends the program on the
    // spot: ignored, the write fails and Xlib reports the loss like any other. Started programs
    // get every signal's default back (child_start).
    ::signal(SIGPIPE, SIG_IGN);
    XSetIOErrorHandler(on_connection_lost);
}

void x11_survive_connection_loss(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display)
        return;
    x11_survive_loss(info.info.x11.display);
}

void x11_survive_loss(Display* display, bool* lost) {
    XSetIOErrorExitHandler(display, leave_connection_dead, lost);
    std::lock_guard guard(g_survivors_lock);
    g_survivors.push_back(display);
}

void x11_forget_connection(Display* display) {
    std::lock_guard guard(g_survivors_lock);
    if (auto it = std::find(g_survivors.begin(), g_survivors.end(), display); it != g_survivors.end())
        g_survivors.erase(it);
}

bool x11_connection_lost() { return g_connection_lost; }

void x11_note_socket_state(short revents) {
    if (revents & (POLLHUP | POLLERR)) note_connection_lost();
}

bool x11_hung_up(int fd) {
    if (g_connection_lost) return true;
    if (fd < 0) return false;
    pollfd socket{fd, 0, 0};  // a hang-up and an error are told whatever is asked
    if (::poll(&socket, 1, 0) > 0) x11_note_socket_state(socket.revents);
    return g_connection_lost;
}

void x11_set_loss_fallback(std::chrono::milliseconds after, std::function<void()> end) {
    LossFallback& fallback = loss_fallback();
    std::lock_guard guard(fallback.lock);
    fallback.after = after;
    fallback.end = std::move(end);
}

std::optional<uint64_t> x11_window_id(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return std::nullopt;
    return uint64_t(info.info.x11.window);
}

int x11_connection_fd(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display)
        return -1;
    return ConnectionNumber(info.info.x11.display);
}

bool x11_set_icon(SDL_Window* window, std::span<const uint8_t> rgba, int width, int height) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display)
        return false;
    Display* display = info.info.x11.display;
    const Atom icon = XInternAtom(display, "_NET_WM_ICON", False);
    if (g_connection_lost || icon == None) return true;
    // _NET_WM_ICON: width, height, then ARGB rows.
    std::vector<uint32_t> data;
    data.reserve(2 + size_t(width) * size_t(height));
    data.push_back(uint32_t(width));
    data.push_back(uint32_t(height));
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i) {
        const uint8_t* p = &rgba[i * 4];
        data.push_back(uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
    }
    // Through XCB, in one request, behind what Xlib still holds. Xlib would send a request this
    // large through its 16 kB buffer, and a flush that finds the server gone, its exit handler
    // having returned, leaves it looping there for ever; XCB gives up on a dead connection.
    XFlush(display);
    if (g_connection_lost) return true;
    xcb_connection_t* connection = XGetXCBConnection(display);
    // A server without big requests (none that is still in use) would drop the connection for it.
    constexpr uint32_t kRequestWords = 6;
    if (kRequestWords + data.size() > xcb_get_maximum_request_length(connection)) return false;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, uint32_t(info.info.x11.window), uint32_t(icon),
                        XCB_ATOM_CARDINAL, 32, uint32_t(data.size()), data.data());
    xcb_flush(connection);
    // Xlib would learn of a loss XCB met only at its next write, and a write that a full buffer
    // forces fails where Xlib cannot recover: the loss is told here, and nothing is sent after it.
    if (xcb_connection_has_error(connection)) note_connection_lost();
    return true;
}
