// The X11 side of SDL's window: its id, its connection and what happens when the connection is
// lost; and the launcher's other X connections (X11Connection), whose errors and loss are handled
// in the same one place. Apart from window_sdl.cpp because Xlib's names (Window, KeyCode) clash
// with the window layer's own.
#include "core/log.h"
#include "platform/linux/x11_front.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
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

// The display's loss says so once in the log, before anything else can end the program.
void note_connection_lost() {
    if (!g_connection_lost.exchange(true)) {
        log_error("Lost the connection to the display");
        start_loss_fallback();
    }
}

}  // namespace

// ---- the launcher's X connections ----

struct X11Connection::Record {
    Display* display = nullptr;
    bool window = false;  // the window's own: its loss is the display's, its errors are not ours
    std::atomic<bool> lost{false};
};

namespace {

using ConnectionRecord = X11Connection::Record;

// Every connection that is open, the newest last: an address Xlib hands out again is a new
// connection's once the old one is closed. Kept for the process's life, as Xlib may call the
// handlers while the process ends.
std::mutex g_records_lock;
std::vector<ConnectionRecord*>& g_records = *new std::vector<ConnectionRecord*>;

// Under g_records_lock.
ConnectionRecord* record_of(Display* display) {
    for (auto it = g_records.rbegin(); it != g_records.rend(); ++it)
        if ((*it)->display == display) return *it;
    return nullptr;
}

void add_record(ConnectionRecord* record) {
    std::lock_guard guard(g_records_lock);
    g_records.push_back(record);
}

void remove_record(const ConnectionRecord* record) {
    std::lock_guard guard(g_records_lock);
    std::erase(g_records, record);
}

// Set while this thread is in XOpenDisplay: a loss met there is one of a connection not yet known.
thread_local bool t_opening = false;

// Set while this thread hands an error on: a handler that hands it back to us (one installed over
// ours that took ours as the one before it) ends the chain.
thread_local bool t_passing_error = false;

std::atomic<XErrorHandler> g_next_error_handler{nullptr};

int filter_error(Display* display, XErrorEvent* error) {
    bool ours = false;
    {
        std::lock_guard guard(g_records_lock);
        const ConnectionRecord* record = t_opening ? nullptr : record_of(display);
        ours = record && !record->window;
    }
    const XErrorHandler next = g_next_error_handler.load();
    if (ours || !next || t_passing_error) return 0;
    t_passing_error = true;
    const int result = next(display, error);
    t_passing_error = false;
    return result;
}

int on_connection_lost(Display* display) {
    bool known = false, window = false;
    {
        std::lock_guard guard(g_records_lock);
        if (ConnectionRecord* record = t_opening ? nullptr : record_of(display)) {
            record->lost = true;
            known = true;
            window = record->window;
        }
    }
    // A helper's connection ends alone; its exit handler leaves it dead.
    if (known && !window) return 0;
    note_connection_lost();
    // Xlib ends the program once this returns, unless the connection was given our own end; one
    // still being opened cannot have it yet. Rather than end with nothing saved and nobody told,
    // this thread stays here and the fallback closes the launcher in order.
    if (!known && loss_fallback_armed())
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    return 0;
}

// In place of Xlib's own ending of the program: the connection stays dead and its calls fail from
// now on.
void leave_connection_dead(Display*, void* record) { static_cast<ConnectionRecord*>(record)->lost = true; }

// Installed again with every connection: a library may have put a handler of its own over ours.
void install_connection_handlers() {
    static std::mutex lock;
    std::lock_guard guard(lock);
    // A write to a server that has gone away would raise SIGPIPE, which ends the program on the
    // spot: ignored, the write fails and Xlib reports the loss like any other. Started programs
    // get every signal's default back (child_start).
    ::signal(SIGPIPE, SIG_IGN);
    if (const XErrorHandler former = XSetErrorHandler(filter_error); former != filter_error)
        g_next_error_handler = former;
    XSetIOErrorHandler(on_connection_lost);
}

}  // namespace

std::unique_ptr<X11Connection> X11Connection::open(const char* name) {
    if (x11_connection_lost()) return nullptr;
    install_connection_handlers();
    t_opening = true;
    Display* display = XOpenDisplay(name);
    t_opening = false;
    if (!display) return nullptr;
    auto record = std::make_unique<Record>();
    record->display = display;
    XSetIOErrorExitHandler(display, leave_connection_dead, record.get());
    add_record(record.get());
    return std::unique_ptr<X11Connection>(new X11Connection(std::move(record)));
}

X11Connection::X11Connection(std::unique_ptr<Record> record) : record_(std::move(record)) {}

X11Connection::~X11Connection() {
    Display* display = record_->display;
    // Shut first: the close then meets a dead socket at once, not a server that may never answer.
    if (lost()) ::shutdown(ConnectionNumber(display), SHUT_RDWR);
    XCloseDisplay(display);
    remove_record(record_.get());
}

Display* X11Connection::display() const { return record_->display; }

bool X11Connection::lost() const { return record_->lost || x11_connection_lost(); }

bool X11Connection::gone() {
    pollfd socket{ConnectionNumber(record_->display), 0, 0};  // a hang-up and an error are told whatever is asked
    if (!lost() && ::poll(&socket, 1, 0) > 0 && (socket.revents & (POLLHUP | POLLERR))) record_->lost = true;
    return lost();
}

void x11_watch_connection_loss() { install_connection_handlers(); }

void x11_survive_connection_loss(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display)
        return;
    install_connection_handlers();
    // SDL's connection lives as long as the process's use of SDL; its record is kept for good.
    auto* record = new ConnectionRecord;
    record->display = info.info.x11.display;
    record->window = true;
    XSetIOErrorExitHandler(record->display, leave_connection_dead, record);
    add_record(record);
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
