// The window system on SDL2: the window surface is the presenter (0x00RRGGBB words), user events
// carry posted work from other threads.
#include <SDL2/SDL.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "core/utf8.h"
#include "platform/display_scale.h"
#include "platform/memory.h"
#include "platform/linux/message_box.h"
#include "platform/linux/sdl_window.h"

namespace {

KeyCode physical_key(SDL_Scancode sc) {
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z)
        return KeyCode(uint16_t(KeyCode::A) + (sc - SDL_SCANCODE_A));
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9)
        return KeyCode(uint16_t(KeyCode::Digit1) + (sc - SDL_SCANCODE_1));
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12)
        return KeyCode(uint16_t(KeyCode::F1) + (sc - SDL_SCANCODE_F1));
    switch (sc) {
        case SDL_SCANCODE_0: return KeyCode::Digit0;
        case SDL_SCANCODE_SLASH: return KeyCode::Slash;
        case SDL_SCANCODE_MINUS: return KeyCode::Minus;
        case SDL_SCANCODE_EQUALS: return KeyCode::Equal;
        case SDL_SCANCODE_COMMA: return KeyCode::Comma;
        case SDL_SCANCODE_PERIOD: return KeyCode::Period;
        case SDL_SCANCODE_SPACE: return KeyCode::Space;
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_KP_ENTER: return KeyCode::Enter;
        case SDL_SCANCODE_ESCAPE: return KeyCode::Escape;
        case SDL_SCANCODE_BACKSPACE: return KeyCode::Backspace;
        case SDL_SCANCODE_TAB: return KeyCode::Tab;
        case SDL_SCANCODE_DELETE: return KeyCode::Delete;
        case SDL_SCANCODE_UP: return KeyCode::ArrowUp;
        case SDL_SCANCODE_DOWN: return KeyCode::ArrowDown;
        case SDL_SCANCODE_LEFT: return KeyCode::ArrowLeft;
        case SDL_SCANCODE_RIGHT: return KeyCode::ArrowRight;
        case SDL_SCANCODE_HOME: return KeyCode::Home;
        case SDL_SCANCODE_END: return KeyCode::End;
        case SDL_SCANCODE_PAGEUP: return KeyCode::PageUp;
        case SDL_SCANCODE_PAGEDOWN: return KeyCode::PageDown;
        default: return KeyCode::Unknown;
    }
}

NamedKey named_key(SDL_Keycode k) {
    if (k >= SDLK_F1 && k <= SDLK_F12) return NamedKey(uint16_t(NamedKey::F1) + (k - SDLK_F1));
    switch (k) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return NamedKey::Enter;
        case SDLK_SPACE: return NamedKey::Space;
        case SDLK_TAB: return NamedKey::Tab;
        case SDLK_BACKSPACE: return NamedKey::Backspace;
        case SDLK_ESCAPE: return NamedKey::Escape;
        case SDLK_DELETE: return NamedKey::Delete;
        case SDLK_APPLICATION:
        case SDLK_MENU: return NamedKey::ContextMenu;
        case SDLK_UP: return NamedKey::ArrowUp;
        case SDLK_DOWN: return NamedKey::ArrowDown;
        case SDLK_LEFT: return NamedKey::ArrowLeft;
        case SDLK_RIGHT: return NamedKey::ArrowRight;
        case SDLK_HOME: return NamedKey::Home;
        case SDLK_END: return NamedKey::End;
        case SDLK_PAGEUP: return NamedKey::PageUp;
        case SDLK_PAGEDOWN: return NamedKey::PageDown;
        case SDLK_VOLUMEUP: return NamedKey::AudioVolumeUp;
        case SDLK_VOLUMEDOWN: return NamedKey::AudioVolumeDown;
        case SDLK_MUTE: return NamedKey::AudioVolumeMute;
        case SDLK_LSHIFT:
        case SDLK_RSHIFT: return NamedKey::Shift;
        case SDLK_LCTRL:
        case SDLK_RCTRL: return NamedKey::Control;
        case SDLK_LALT:
        case SDLK_RALT: return NamedKey::Alt;
        case SDLK_LGUI:
        case SDLK_RGUI: return NamedKey::Super;
        default: return NamedKey::None;
    }
}

// The character a key stands for under the layout (SDL keycodes of printable keys are their
// Unicode code points).
std::string key_character(SDL_Keycode k, bool shift) {
    if (k < 0x20 || k == 0x7F || (k & SDLK_SCANCODE_MASK)) return {};
    char32_t c = char32_t(k);
    if (shift && c >= 'a' && c <= 'z') c = c - 'a' + 'A';
    std::string out;
    utf8_append(out, c);
    return out;
}

uint32_t modifier_bits(Uint16 mod) {
    uint32_t bits = 0;
    if (mod & KMOD_SHIFT) bits |= kModShift;
    if (mod & KMOD_CTRL) bits |= kModControl;
    return bits;
}

std::atomic<bool> g_video_up{false};

}  // namespace

// ---- SDL's events as the launcher's ----

void translate_window_event(const SDL_WindowEvent& w, bool& redraw, const Delivery& deliver) {
    switch (w.event) {
        case SDL_WINDOWEVENT_CLOSE: deliver(simple(WindowEvent::CloseRequested)); break;
        case SDL_WINDOWEVENT_SIZE_CHANGED: deliver(simple(WindowEvent::Resized)); break;
        case SDL_WINDOWEVENT_EXPOSED: redraw = true; break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_FOCUS_LOST: {
            WindowEvent ev(WindowEvent::Focused);
            ev.focused = w.event == SDL_WINDOWEVENT_FOCUS_GAINED;
            deliver(std::move(ev));
            break;
        }
        default: break;
    }
}

namespace {

// A change of the modifier keys goes ahead of the key that made it, as an event of its own.
void deliver_modifier_change(uint32_t mods, const Delivery& deliver) {
    static uint32_t last_mods = 0;
    if (mods == last_mods) return;
    last_mods = mods;
    WindowEvent m(WindowEvent::ModifiersChanged);
    m.modifiers = mods;
    deliver(std::move(m));
}

// The text a press types arrives as its own event right behind it, and is taken with the press.
std::optional<std::string> take_typed_text() {
    SDL_Event next;
    if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) != 1 || next.type != SDL_TEXTINPUT)
        return std::nullopt;
    SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT);
    return std::string(next.text.text);
}

void translate_key(const SDL_KeyboardEvent& key, const Delivery& deliver) {
    const uint32_t mods = modifier_bits(key.keysym.mod);
    deliver_modifier_change(mods, deliver);
    WindowEvent ev(WindowEvent::Key);
    ev.key.pressed = key.type == SDL_KEYDOWN;
    ev.key.repeat = key.repeat != 0;
    ev.key.physical = physical_key(key.keysym.scancode);
    ev.key.named = named_key(key.keysym.sym);
    if (ev.key.named == NamedKey::None) ev.key.character = key_character(key.keysym.sym, mods & kModShift);
    if (ev.key.pressed)
        if (auto text = take_typed_text()) ev.key.text = std::move(*text);
    deliver(std::move(ev));
}

MouseButton mouse_button(Uint8 button) {
    switch (button) {
        case SDL_BUTTON_LEFT: return MouseButton::Left;
        case SDL_BUTTON_RIGHT: return MouseButton::Right;
        case SDL_BUTTON_MIDDLE: return MouseButton::Middle;
        case SDL_BUTTON_X1: return MouseButton::Back;
        case SDL_BUTTON_X2: return MouseButton::Forward;
        default: return MouseButton::Other;
    }
}

// What one SDL event means to the launcher; events it has no use for are dropped.
void translate(SDL_Event& e, Uint32 posted_type, bool& redraw, const Delivery& deliver) {
    if (e.type == posted_type) {
        WindowEvent ev(WindowEvent::User);
        ev.user.reset(static_cast<PostedEvent*>(e.user.data1));
        deliver(std::move(ev));
        return;
    }
    switch (e.type) {
        case SDL_QUIT: deliver(simple(WindowEvent::CloseRequested)); break;
        case SDL_WINDOWEVENT: translate_window_event(e.window, redraw, deliver); break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: translate_key(e.key, deliver); break;
        case SDL_TEXTINPUT: {
            WindowEvent ev(WindowEvent::Key);
            ev.key.text = e.text.text;
            deliver(std::move(ev));
            break;
        }
        case SDL_MOUSEMOTION: {
            WindowEvent ev(WindowEvent::PointerMoved);
            ev.x = e.motion.x;
            ev.y = e.motion.y;
            deliver(std::move(ev));
            break;
        }
        case SDL_MOUSEWHEEL: {
            WindowEvent ev(WindowEvent::Wheel);
            ev.wheel_y = e.wheel.preciseY * (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f);
            deliver(std::move(ev));
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            WindowEvent ev(WindowEvent::Mouse);
            ev.pressed = e.type == SDL_MOUSEBUTTONDOWN;
            ev.button = mouse_button(e.button.button);
            ev.x = e.button.x;
            ev.y = e.button.y;
            deliver(std::move(ev));
            break;
        }
        default: break;
    }
}

// How long the loop may sleep: until the handler's wake-up, else half a second.
int wait_timeout_ms(const LoopControl& wait) {
    auto wake = wait.wake();
    if (!wake) return 500;
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(*wake - mono_now()).count();
    return left <= 0 ? 0 : int(std::min<int64_t>((left + 999) / 1000, 3'600'000));
}

}  // namespace

// ---- the window ----

SdlWindow::SdlWindow(SDL_Window* w, bool* redraw_flag, DialogLoop* loop, int min_width, int min_height, int width,
                     int height, std::shared_ptr<X11Desktop> desktop)
    : window_(w),
      redraw_flag_(redraw_flag),
      loop_(loop),
      min_width_(min_width),
      min_height_(min_height),
      desktop_(std::move(desktop)),
      bare_(w, desktop_, width, height) {
    scale_ = measure_scale();
}

SdlWindow::~SdlWindow() {
    // Without its display SDL would wait for ever for the window's end; the process is ending
    // anyway.
    if (window_ && !x11_connection_lost()) SDL_DestroyWindow(window_);
}

std::pair<uint32_t, uint32_t> SdlWindow::inner_size() const {
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(window_, &w, &h);
    return {uint32_t(std::max(w, 0)), uint32_t(std::max(h, 0))};
}

bool SdlWindow::rescale() {
    if (x11_connection_lost()) return false;
    const double now = measure_scale();
    if (now == scale_) return false;
    scale_ = now;
    return true;
}

bool SdlWindow::is_fullscreen() const {
    return bare_.fullscreen() ||
           (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
}

void SdlWindow::set_fullscreen(bool on) {
    if (x11_connection_lost()) return;
    if (bare_.fullscreen() || !x11_window_manager_running()) {
        bare_.set_fullscreen(on);
        return;
    }
    SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    // A window that was created in full screen never told the window manager its minimum.
    if (!on) x11_set_minimum_size(window_, min_width_, min_height_);
}

void SdlWindow::minimize() {
    if (x11_connection_lost()) return;
    if (bare_.fullscreen() || !x11_window_manager_running()) bare_.step_back();
    SDL_MinimizeWindow(window_);
}

void SdlWindow::hand_keyboard_to_new_windows() {
    if (x11_connection_lost()) return;
    if (bare_.fullscreen() || !x11_window_manager_running()) bare_.hand_keyboard_to_new_windows();
}

void SdlWindow::set_icon(std::span<const uint8_t> rgba, int width, int height) {
    if (x11_connection_lost() || width <= 0 || height <= 0 || rgba.size() < size_t(width) * size_t(height) * 4) return;
    if (x11_set_icon(window_, rgba, width, height)) return;
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(rgba.data()), width, height, 32,
                                                           width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!icon) return;
    SDL_SetWindowIcon(window_, icon);
    SDL_FreeSurface(icon);
}

void SdlWindow::bring_to_front() {
    if (x11_connection_lost()) return;
    bare_.stop_handing();
    if (is_minimized()) SDL_RestoreWindow(window_);
    SDL_ShowWindow(window_);
    SDL_RaiseWindow(window_);
    x11_activate(window_);
    bare_.focus_after_front();
}

std::expected<void, std::string> SdlWindow::create_surface() {
    if (x11_connection_lost()) return std::unexpected(std::string("Lost the connection to the display"));
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface) return std::unexpected(std::string(SDL_GetError()));
    // The surface is shared memory that nothing has touched yet: left alone, the first frame pays
    // a page fault for every 4 kB of it (tens of milliseconds at 1920x1080 in a virtual machine).
    // One request maps it all at once; the pixels stay as they are. Kernels before 5.14 refuse
    // it, which only leaves the faults to the first frame.
    if (surface->h > 0 && surface->pitch > 0) populate_memory(surface->pixels, size_t(surface->h) * size_t(surface->pitch));
    // Making the surface drops the size hints the window manager holds; they are given again.
    keep_minimum_size();
    return {};
}

void SdlWindow::present(const uint32_t* pixels, uint32_t width, uint32_t height, uint32_t stride) {
    if (display_gone()) return;
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface) return;
    uint32_t w = std::min<uint32_t>(width, uint32_t(surface->w));
    uint32_t h = std::min<uint32_t>(height, uint32_t(surface->h));
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    if (surface->format->format == SDL_PIXELFORMAT_RGB888 || surface->format->format == SDL_PIXELFORMAT_ARGB8888) {
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(static_cast<uint8_t*>(surface->pixels) + size_t(y) * size_t(surface->pitch),
                        pixels + size_t(y) * stride, size_t(w) * 4);
    } else {
        SDL_ConvertPixels(int(w), int(h), SDL_PIXELFORMAT_RGB888, pixels, int(stride * 4),
                          surface->format->format, surface->pixels, surface->pitch);
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    SDL_UpdateWindowSurface(window_);
}

bool SdlWindow::begin_present(uint32_t width, uint32_t height) {
    if (display_gone()) return false;
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface || uint32_t(surface->w) != width || uint32_t(surface->h) != height) return false;
    if (surface->format->format != SDL_PIXELFORMAT_RGB888 && surface->format->format != SDL_PIXELFORMAT_ARGB8888)
        return false;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
    parts_ = surface;
    return true;
}

void SdlWindow::present_rows(const uint32_t* pixels, uint32_t y0, uint32_t y1, uint32_t stride) {
    if (!parts_) return;
    auto* out = static_cast<uint8_t*>(parts_->pixels);
    const size_t row_bytes = size_t(parts_->w) * 4;
    for (uint32_t y = y0; y < y1; ++y)
        std::memcpy(out + size_t(y) * size_t(parts_->pitch), pixels + size_t(y) * stride, row_bytes);
}

void SdlWindow::end_present(bool show) {
    if (!parts_) return;
    if (SDL_MUSTLOCK(parts_)) SDL_UnlockSurface(parts_);
    parts_ = nullptr;
    // The display can go while the frame is drawn: then it is not shown.
    if (show && !display_gone()) SDL_UpdateWindowSurface(window_);
}

void SdlWindow::release_surface_memory() {
    if (parts_ || x11_connection_lost()) return;
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface && surface->h > 0 && surface->pitch > 0)
        discard_memory(surface->pixels, size_t(surface->h) * size_t(surface->pitch));
}

std::optional<ScreenArea> SdlWindow::screen_area() const {
    if (x11_connection_lost()) return std::nullopt;
    std::optional<SDL_Rect> area;
    if (desktop_)
        if (auto monitor = desktop_->monitor_area()) area = SDL_Rect{monitor->x, monitor->y, monitor->width, monitor->height};
    SDL_Rect bounds{};
    if (!area && SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(window_), 0), &bounds) == 0) area = bounds;
    if (!area || area->w <= 0 || area->h <= 0) return std::nullopt;
    return ScreenArea{area->x, area->y, uint32_t(area->w), uint32_t(area->h)};
}

std::shared_ptr<DialogHost> SdlWindow::dialog_host() {
    if (!loop_ || !loop_->running() || !on_own_thread()) return nullptr;
    return loop_dialog_host(loop_);
}

double SdlWindow::measure_scale() const {
    std::optional<std::string> dpi;
    std::optional<std::pair<int, int>> screen;
    if (desktop_) {
        dpi = desktop_->xft_dpi();
        screen = desktop_->monitor_size();
    }
    SDL_Rect bounds{};
    if (!screen && SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(window_), 0), &bounds) == 0)
        screen = std::pair{bounds.w, bounds.h};
    const char* gdk = std::getenv("GDK_SCALE");
    return desktop_scale_factor(dpi, gdk ? std::optional<std::string_view>(gdk) : std::nullopt,
                                screen ? screen->first : 0, screen ? screen->second : 0);
}

// ---- the loop ----

void EventLoop::Impl::look_at_desktop() {
    if (std::exchange(desktop_polled, false) || desktop_fd < 0 || desktop_told || x11_connection_lost()) return;
    if (desktop->has_read_events()) {
        desktop_told = true;
        return;
    }
    pollfd fd{desktop_fd, POLLIN, 0};
    if (::poll(&fd, 1, 0) <= 0) return;
    if (fd.revents & POLLIN) desktop_told = true;
    // The watch's hang-up ends the watch; whether the display is gone, the window's own
    // connection says.
    if (fd.revents & (POLLERR | POLLHUP | POLLNVAL)) {
        desktop_fd = -1;
        x11_hung_up(x_connection());
    }
}

void EventLoop::Impl::follow_desktop(const Delivery& deliver) {
    if (x11_connection_lost()) return;
    bool changed = rescale_due;
    rescale_due = desktop_told = false;
    if (desktop_fd >= 0 && desktop->take_events()) changed = true;
    if (!changed) return;
    auto w = window.lock();
    // The window first takes the screen's new size, then the page is drawn at its new scale.
    if (w) w->follow_screen();
    const bool rescaled = w && w->rescale();
    // Measuring asked the server questions; whatever came with the answers is read now, as
    // the connection will not wake the loop for it again.
    if (desktop_fd >= 0 && desktop->take_events()) rescale_due = true;
    if (rescaled) deliver(simple(WindowEvent::ScaleFactorChanged));
}

int EventLoop::Impl::x_connection() {
    if (x_fd == -2) {
        auto w = window.lock();
        if (!w) return -1;
        x_fd = shared->wake_fd >= 0 ? x11_connection_fd(w->sdl()) : -1;
    }
    return x_fd;
}

bool EventLoop::Impl::wait(int x, int timeout_ms, SDL_Event& e, bool& got) {
    if (x11_hung_up(x)) return true;
    SDL_PumpEvents();
    if (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        got = true;
        return true;
    }
    // Events that came in with the answers to the watch's own questions are already read
    // off its connection, and would not wake the poll.
    if (desktop_fd >= 0 && desktop->has_read_events()) {
        desktop_told = true;
        return true;
    }
    pollfd fds[3] = {{x, POLLIN, 0}, {shared->wake_fd, POLLIN, 0}, {desktop_fd, POLLIN, 0}};
    int n = ::poll(fds, desktop_fd >= 0 ? 3 : 2, timeout_ms);
    if (fds[1].revents & POLLIN) {
        uint64_t count = 0;
        (void)!::read(shared->wake_fd, &count, sizeof count);
    }
    x11_note_socket_state(fds[0].revents);
    if (desktop_fd >= 0) {
        desktop_polled = true;
        if (fds[2].revents & POLLIN) desktop_told = true;
        if (fds[2].revents & (POLLERR | POLLHUP | POLLNVAL)) desktop_fd = -1;  // the watch is gone
    }
    return n != 0;
}

namespace {

// ---- which window system ----

// The launcher's window is made for an X server (its full screen, its boxes, the desktop it
// follows). Left to itself, SDL falls back to a driver that draws to nothing when no server
// answers, and the launcher ran unseen for ever, drawing and holding the instance lock. Another
// driver is taken only when SDL_VIDEODRIVER names it, as tests do.
constexpr const char* kDisplayDriver = "x11";

std::optional<std::string> asked_video_drivers() {
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (!asked || !*asked) return std::nullopt;
    return std::string(asked);
}

// Why there is no window system where the launcher was started, when it was to be the X server.
std::string no_display_reason() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return "no display was found (DISPLAY is not set)";
    return "no display was found (the X server at DISPLAY=" + std::string(display) + " could not be reached)";
}

// ---- the signals that close the launcher ----

// SIGTERM, SIGINT, SIGHUP (the end of an xinit session or of a terminal) and SIGQUIT close the
// launcher as closing its window does: the last change saved, the closing line logged. SDL's own
// handlers know only the first two. A handler may do next to nothing, so it writes one byte, and a
// thread of the window system's turns that into a close request for whichever loop runs: the
// window's, or the one under a file dialog. A game or helper started meanwhile gets these signals'
// defaults back with its exec, as handled signals always do.
constexpr std::array<int, 4> kClosingSignals{SIGTERM, SIGINT, SIGHUP, SIGQUIT};

int g_close_signal_read = -1;
std::atomic<int> g_close_signal_write{-1};
std::atomic<pid_t> g_close_signal_owner{0};
// What a closing signal does now: ask the open loop to close. Empty while no loop is open.
std::mutex g_close_request_lock;
std::function<void()>& g_close_request = *new std::function<void()>;
uint64_t g_close_request_loop = 0;  // which loop it asks

void note_close_signal(int) {
    const int saved = errno;
    // A child between its fork and its exec still has this handler: what it is sent is its own.
    if (::getpid() == g_close_signal_owner.load()) {
        const char byte = 1;
        (void)!::write(g_close_signal_write.load(), &byte, 1);
    }
    errno = saved;
}

void pass_close_signals_on() {
    char bytes[16];
    for (;;) {
        const ssize_t n = ::read(g_close_signal_read, bytes, sizeof bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        std::function<void()> request;
        {
            std::lock_guard lock(g_close_request_lock);
            request = g_close_request;
        }
        if (request) request();
    }
}

// From now on the closing signals make this request of the loop numbered `loop`.
void close_on_signals(uint64_t loop, std::function<void()> request) {
    {
        std::lock_guard lock(g_close_request_lock);
        g_close_request = std::move(request);
        g_close_request_loop = loop;
    }
    static std::once_flag once;
    std::call_once(once, [] {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        // A flood of signals never blocks the handler; one byte in the pipe is enough.
        (void)::fcntl(fds[1], F_SETFL, O_NONBLOCK);
        g_close_signal_read = fds[0];
        g_close_signal_write = fds[1];
        g_close_signal_owner = ::getpid();
        try {
            std::thread(pass_close_signals_on).detach();
        } catch (...) {
            return;  // no thread to pass them on: the signals keep what they did
        }
        struct sigaction action {};
        action.sa_handler = note_close_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int sig : kClosingSignals) {
            // A signal its starter had it ignore (nohup, a shell's background job) stays ignored.
            struct sigaction before {};
            if (::sigaction(sig, nullptr, &before) == 0 && !(before.sa_flags & SA_SIGINFO) && before.sa_handler == SIG_IGN)
                continue;
            ::sigaction(sig, &action, nullptr);
        }
    });
}

void stop_closing_on_signals(uint64_t loop) {
    std::lock_guard lock(g_close_request_lock);
    if (g_close_request_loop != loop) return;
    g_close_request = nullptr;
    g_close_request_loop = 0;
}

std::atomic<uint64_t> g_loops_made{0};

}  // namespace

bool EventPoster::post(std::unique_ptr<PostedEvent> event) const {
    if (!shared_) return false;
    std::lock_guard lock(shared_->lock);
    if (!shared_->open) return false;
    SDL_Event ev{};
    ev.type = shared_->event_type;
    ev.user.data1 = event.get();
    if (SDL_PushEvent(&ev) != 1) return false;
    (void)event.release();  // the loop owns it now
    if (shared_->wake_fd >= 0) {
        const uint64_t one = 1;
        (void)!::write(shared_->wake_fd, &one, sizeof one);
    }
    return true;
}

EventLoop::EventLoop() : impl_(std::make_unique<Impl>()) {}

EventLoop::~EventLoop() {
    stop_closing_on_signals(impl_->number);
    {
        std::lock_guard lock(impl_->shared->lock);
        impl_->shared->open = false;
    }
    // Anything posted but never delivered is freed here.
    SDL_Event ev;
    while (SDL_PeepEvents(&ev, 1, SDL_GETEVENT, impl_->shared->event_type, impl_->shared->event_type) == 1)
        delete static_cast<PostedEvent*>(ev.user.data1);
    if (!x11_connection_lost()) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    g_video_up = false;
    if (impl_->shared->wake_fd >= 0) ::close(impl_->shared->wake_fd);
}

std::expected<std::unique_ptr<EventLoop>, std::string> EventLoop::create() {
    const std::optional<std::string> asked = asked_video_drivers();
    // SDL_VIDEODRIVER, when set, decides; otherwise SDL tries the X server alone, with no fallback.
    if (!asked) SDL_SetHint(SDL_HINT_VIDEODRIVER, kDisplayDriver);
    // The closing signals are handled here, all four alike.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // Frames are drawn in software, so the window surface is plain shared memory that the X server
    // copies. Left to itself SDL would put an OpenGL texture behind it, which without a graphics
    // driver (Mesa's software rasteriser) costs more than drawing the frame, plus tens of megabytes.
    // The environment variable of the same name still decides when it is set.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        if (!asked || strcasecmp(asked->c_str(), kDisplayDriver) == 0) return std::unexpected(no_display_reason());
        return std::unexpected(std::string(SDL_GetError()));
    }
    if (const char* driver = SDL_GetCurrentVideoDriver(); driver && std::strcmp(driver, kDisplayDriver) == 0)
        x11_watch_connection_loss();
    std::unique_ptr<EventLoop> loop(new EventLoop());
    Uint32 type = SDL_RegisterEvents(1);
    if (type == Uint32(-1)) return std::unexpected(std::string("no user event type left"));
    loop->impl_->shared->event_type = type;
    {
        std::lock_guard lock(loop->impl_->shared->lock);
        loop->impl_->shared->open = true;
        loop->impl_->shared->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    loop->impl_->number = ++g_loops_made;
    // As a post: the loop cannot shut down meanwhile, and a loop asleep on its own wakes up.
    close_on_signals(loop->impl_->number, [shared = loop->impl_->shared] {
        std::lock_guard lock(shared->lock);
        if (!shared->open) return;  // the launcher is closing already
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        if (SDL_PushEvent(&quit) != 1 || shared->wake_fd < 0) return;
        const uint64_t one = 1;
        (void)!::write(shared->wake_fd, &one, sizeof one);
    });
    g_video_up = true;
    return loop;
}

EventPoster EventLoop::poster() const {
    EventPoster p;
    p.shared_ = impl_->shared;
    return p;
}

std::expected<std::shared_ptr<Window>, std::string> EventLoop::create_window(const WindowAttributes& a) {
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED, width = a.width, height = a.height;
    // With no window manager the window is made at the screen's place and size itself.
    SDL_Rect screen{};
    const bool bare = a.fullscreen && !x11_window_manager_running() && SDL_GetDisplayBounds(0, &screen) == 0;
    if (bare) {
        x = screen.x, y = screen.y, width = screen.w, height = screen.h;
    } else if (a.fullscreen) {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    }
    SDL_Window* w = SDL_CreateWindow(a.title.c_str(), x, y, width, height, flags);
    if (!w) return std::unexpected(std::string(SDL_GetError()));
    x11_survive_connection_loss(w);
    SDL_SetWindowMinimumSize(w, a.min_width, a.min_height);
    SDL_StartTextInput();
    impl_->desktop = X11Desktop::open(w);
    impl_->desktop_fd = impl_->desktop ? impl_->desktop->fd() : -1;
    auto window = std::make_shared<SdlWindow>(w, &impl_->redraw, impl_.get(), a.min_width, a.min_height, a.width, a.height,
                                              impl_->desktop);
    if (bare) {
        window->mark_bare_fullscreen();
        SDL_SetWindowInputFocus(w);
    }
    impl_->window = window;
    return window;
}

std::expected<void, std::string> EventLoop::run(const Handler& handler) {
    LoopControl control;
    const Delivery deliver{handler, control};
    auto translate_one = [&](SDL_Event& e) {
        if (e.type == SDL_WINDOWEVENT && (e.window.event == SDL_WINDOWEVENT_MOVED || e.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED))
            impl_->rescale_due = true;
        translate(e, impl_->shared->event_type, impl_->redraw, deliver);
    };
    impl_->handler = &handler;
    deliver(simple(WindowEvent::Resumed));

    bool looked = false;  // the wait just looked at the X connection and found nothing
    bool lost = false;
    while (!control.exiting()) {
        SDL_Event e;
        // One look at the X connection for the whole batch: SDL_PollEvent would look again for
        // every event and once more to find the queue empty.
        if (!looked && !x11_hung_up(impl_->x_connection())) SDL_PumpEvents();
        looked = false;
        // Without its display the launcher closes as when its window is closed, and says why.
        if (x11_connection_lost()) {
            lost = true;
            deliver(simple(WindowEvent::CloseRequested));
            break;
        }
        // An event's handling can find the connection gone; nothing more is sent on it after that.
        while (!control.exiting() && !x11_connection_lost() &&
               SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
            translate_one(e);
        if (control.exiting()) break;
        if (x11_connection_lost()) {
            looked = true;  // closed at the top, without another look at the dead connection
            continue;
        }
        impl_->look_at_desktop();
        if (impl_->desktop_told || impl_->rescale_due) impl_->follow_desktop(deliver);
        if (control.exiting()) break;
        // Whatever found the connection gone, the loop closes next and draws nothing more.
        if (x11_connection_lost()) {
            looked = true;
            continue;
        }
        if (impl_->redraw) {
            impl_->redraw = false;
            deliver(simple(WindowEvent::RedrawRequested));
            if (control.exiting()) break;
        }
        LoopControl wait;
        Delivery{handler, wait}(simple(WindowEvent::AboutToWait));
        if (wait.exiting()) break;
        if (x11_connection_lost()) looked = true;
        if (looked || impl_->redraw) continue;
        const int timeout = wait_timeout_ms(wait);
        if (int x = impl_->x_connection(); x >= 0) {
            bool got = false;
            looked = !impl_->wait(x, timeout, e, got);
            if (got) translate_one(e);
        } else if (SDL_WaitEventTimeout(&e, timeout)) {
            translate_one(e);
        }
    }
    impl_->handler = nullptr;
    {
        std::lock_guard lock(impl_->shared->lock);
        impl_->shared->open = false;
    }
    if (lost) return std::unexpected(std::string("Lost the connection to the display"));
    return {};
}

void show_message_box(const std::string& title, const std::string& text, const MessageBoxPainter& paint) {
    bool shown = false;
    // A display that went away takes no box; the text still goes to the terminal.
    if (!x11_connection_lost() && std::getenv("DISPLAY") && paint) shown = show_x11_message_box(title, paint);
    if (!shown) std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
}

void set_display_loss_fallback(std::chrono::milliseconds after, std::function<void()> end) {
    x11_set_loss_fallback(after, std::move(end));
}

static std::atomic<ClipboardSource*> g_clipboard{nullptr};

void set_clipboard_source(ClipboardSource* source) { g_clipboard.store(source); }

std::optional<std::string> clipboard_text() {
    if (ClipboardSource* source = g_clipboard.load()) return source->text();
    if (!g_video_up || x11_connection_lost() || !SDL_HasClipboardText()) return std::nullopt;
    char* text = SDL_GetClipboardText();
    if (!text) return std::nullopt;
    std::string out = text;
    SDL_free(text);
    return out;
}
