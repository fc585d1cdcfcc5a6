// The window system on SDL2: the window surface is the presenter (0x00RRGGBB words), user events
// carry posted work from other threads.
#include <SDL2/SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "core/utf8.h"
#include "platform/dialogs.h"
#include "platform/display_scale.h"
#include "platform/memory.h"
#include "platform/window.h"
#include "platform/linux/x11_front.h"

// In window_x11.cpp: Xlib's names (Window, KeyCode) clash with ours, so it has a file of its own.
std::optional<uint64_t> x11_window_id(SDL_Window* window);
// The file descriptor of the window's X connection, or -1 when it is not an X11 window.
int x11_connection_fd(SDL_Window* window);
// Logs the loss of any X connection once; the window's own connection then stays open for the
// close path instead of ending the program, and the loss is reported here.
void x11_watch_connection_loss();
void x11_survive_connection_loss(SDL_Window* window);
bool x11_connection_lost();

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

// The loop's side of a file dialog shown over the window: rounds of the loop run under it.
class DialogLoop {
public:
    // Whether the loop runs, and so can go on under a dialog.
    virtual bool running() const = 0;
    virtual void dialog_opened() = 0;
    // One round of the loop, waiting up to `most` for something to do; false once the launcher
    // was asked to close.
    virtual bool dialog_round(std::chrono::milliseconds most) = 0;
    virtual void dialog_closed() = 0;

protected:
    ~DialogLoop() = default;
};

// The loop under one file dialog, from its first wait to its close.
class LoopDialogHost final : public DialogHost {
public:
    explicit LoopDialogHost(DialogLoop* loop) : loop_(loop) {}
    ~LoopDialogHost() override { closed(); }
    LoopDialogHost(const LoopDialogHost&) = delete;
    LoopDialogHost& operator=(const LoopDialogHost&) = delete;

    bool wait(std::chrono::milliseconds most) override {
        if (!open_) {
            open_ = true;
            loop_->dialog_opened();
        }
        return loop_->dialog_round(most);
    }
    void closed() override {
        if (!std::exchange(open_, false)) return;
        loop_->dialog_closed();
    }

private:
    DialogLoop* loop_;
    bool open_ = false;
};

class SdlWindow final : public Window {
public:
    SdlWindow(SDL_Window* w, bool* redraw_flag, DialogLoop* loop, int min_width, int min_height, int width, int height,
              std::shared_ptr<X11Desktop> desktop)
        : window_(w),
          redraw_flag_(redraw_flag),
          loop_(loop),
          min_width_(min_width),
          min_height_(min_height),
          width_(width),
          height_(height),
          desktop_(std::move(desktop)) {
        scale_ = measure_scale();
    }
    ~SdlWindow() override {
        // Without its display SDL would wait for ever for the window's end; the process is
        // ending anyway.
        if (window_ && !x11_connection_lost()) SDL_DestroyWindow(window_);
    }

    std::pair<uint32_t, uint32_t> inner_size() const override {
        int w = 0, h = 0;
        SDL_GetWindowSizeInPixels(window_, &w, &h);
        return {uint32_t(std::max(w, 0)), uint32_t(std::max(h, 0))};
    }
    double scale_factor() const override { return scale_; }
    // Measures the desktop's scale again; true when it changed.
    bool rescale() {
        const double now = measure_scale();
        if (now == scale_) return false;
        scale_ = now;
        return true;
    }
    bool is_minimized() const override { return SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED; }
    bool is_fullscreen() const override {
        return bare_fullscreen_ ||
               (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
    }
    void set_fullscreen(bool on) override {
        if (bare_fullscreen_ || !x11_window_manager_running()) {
            set_bare_fullscreen(on);
            return;
        }
        SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        // A window that was created in full screen never told the window manager its minimum.
        if (!on) x11_set_minimum_size(window_, min_width_, min_height_);
    }
    // Full screen with no window manager to ask: SDL's full-screen mode would only tell a manager,
    // and take the screen's size for the window's while the window kept its own. Placed and sized
    // here, the window is what SDL believes it is, so every frame is drawn at its real size.
    void set_bare_fullscreen(bool on) {
        if (on) {
            auto screen = fullscreen_area();
            if (!screen) return;
            SDL_SetWindowPosition(window_, screen->x, screen->y);
            SDL_SetWindowSize(window_, screen->w, screen->h);
            SDL_RaiseWindow(window_);
            SDL_SetWindowInputFocus(window_);  // nobody else gives it the keyboard
        } else {
            SDL_SetWindowSize(window_, width_, height_);
            SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        }
        bare_fullscreen_ = on;
    }
    void mark_bare_fullscreen() { bare_fullscreen_ = true; }
    // After a change of the screens: with no window manager to do it, a full-screen window takes
    // its screen's new place and size itself. Done when it returns, so that the scale measured
    // next is measured over the new size.
    void follow_screen() {
        if (!bare_fullscreen_) return;
        auto screen = fullscreen_area();
        if (!screen) return;
        int x = 0, y = 0, w = 0, h = 0;
        SDL_GetWindowPosition(window_, &x, &y);
        SDL_GetWindowSize(window_, &w, &h);
        if (x == screen->x && y == screen->y && w == screen->w && h == screen->h) return;
        SDL_SetWindowPosition(window_, screen->x, screen->y);
        SDL_SetWindowSize(window_, screen->w, screen->h);
        x11_sync(window_);
    }
    // Takes the keyboard back from another program's window it was handed to, and comes forward
    // with it: with no window manager nobody else gives it back.
    void take_keyboard() {
        if (desktop_) desktop_->hand_keyboard_to_other_windows(false);
        SDL_RaiseWindow(window_);
        SDL_SetWindowInputFocus(window_);
    }
    void hand_keyboard_over() {
        if (desktop_) desktop_->hand_keyboard_to_other_windows(true);
    }
    void minimize() override {
        // With nobody to iconify it, the window only steps back: the focus it was given by hand
        // would keep the keyboard from the game, and the game's window, wherever the pointer is,
        // gets the keyboard instead.
        if (bare_fullscreen_ || !x11_window_manager_running()) {
            x11_step_back(window_);
            stepped_back_ = true;
            if (desktop_) desktop_->hand_keyboard_to_other_windows(true);
        }
        SDL_MinimizeWindow(window_);
    }
    void set_icon(std::span<const uint8_t> rgba, int width, int height) override {
        if (width <= 0 || height <= 0 || rgba.size() < size_t(width) * size_t(height) * 4) return;
        SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(rgba.data()), width, height, 32,
                                                               width * 4, SDL_PIXELFORMAT_RGBA32);
        if (!icon) return;
        SDL_SetWindowIcon(window_, icon);
        SDL_FreeSurface(icon);
    }
    void bring_to_front() override {
        if (desktop_) desktop_->hand_keyboard_to_other_windows(false);
        if (is_minimized()) SDL_RestoreWindow(window_);
        SDL_ShowWindow(window_);
        SDL_RaiseWindow(window_);
        x11_activate(window_);
        if (bare_fullscreen_ || stepped_back_) SDL_SetWindowInputFocus(window_);
        stepped_back_ = false;
    }
    void request_redraw() override { *redraw_flag_ = true; }
    std::expected<void, std::string> create_surface() override {
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (!surface) return std::unexpected(std::string(SDL_GetError()));
        populate(surface);
        // Making the surface drops the size hints the window manager holds; they are given again.
        keep_minimum_size();
        return {};
    }

    void present(const uint32_t* pixels, uint32_t width, uint32_t height, uint32_t stride) override {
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

    bool begin_present(uint32_t width, uint32_t height) override {
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (!surface || uint32_t(surface->w) != width || uint32_t(surface->h) != height) return false;
        if (surface->format->format != SDL_PIXELFORMAT_RGB888 && surface->format->format != SDL_PIXELFORMAT_ARGB8888)
            return false;
        if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
        parts_ = surface;
        return true;
    }
    void present_rows(const uint32_t* pixels, uint32_t y0, uint32_t y1, uint32_t stride) override {
        if (!parts_) return;
        auto* out = static_cast<uint8_t*>(parts_->pixels);
        const size_t row_bytes = size_t(parts_->w) * 4;
        for (uint32_t y = y0; y < y1; ++y)
            std::memcpy(out + size_t(y) * size_t(parts_->pitch), pixels + size_t(y) * stride, row_bytes);
    }
    void end_present(bool show) override {
        if (!parts_) return;
        if (SDL_MUSTLOCK(parts_)) SDL_UnlockSurface(parts_);
        parts_ = nullptr;
        if (show) SDL_UpdateWindowSurface(window_);
    }

    void release_surface_memory() override {
        if (parts_) return;
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (surface && surface->h > 0 && surface->pitch > 0)
            discard_memory(surface->pixels, size_t(surface->h) * size_t(surface->pitch));
    }

    std::optional<uint64_t> native_id() const override { return x11_window_id(window_); }

    std::optional<ScreenArea> screen_area() const override {
        std::optional<SDL_Rect> area;
        if (desktop_)
            if (auto monitor = desktop_->monitor_area()) area = SDL_Rect{monitor->x, monitor->y, monitor->width, monitor->height};
        SDL_Rect bounds{};
        if (!area && SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(window_), 0), &bounds) == 0) area = bounds;
        if (!area || area->w <= 0 || area->h <= 0) return std::nullopt;
        return ScreenArea{area->x, area->y, uint32_t(area->w), uint32_t(area->h)};
    }

    std::shared_ptr<DialogHost> dialog_host() override {
        if (!loop_ || !loop_->running() || !on_own_thread()) return nullptr;
        return std::make_shared<LoopDialogHost>(loop_);
    }

    bool managed() const override { return x11_window_manager_running(); }

    SDL_Window* sdl() const { return window_; }

private:
    // The surface is shared memory that nothing has touched yet: left alone, the first frame pays a
    // page fault for every 4 kB of it (tens of milliseconds at 1920x1080 in a virtual machine).
    // One request maps it all at once; the pixels stay as they are. Kernels before 5.14 refuse
    // it, which only leaves the faults to the first frame.
    static void populate(const SDL_Surface* surface) {
        if (surface->h > 0 && surface->pitch > 0)
            populate_memory(surface->pixels, size_t(surface->h) * size_t(surface->pitch));
    }

    void keep_minimum_size() { SDL_SetWindowMinimumSize(window_, min_width_, min_height_); }

    // The place and size of the screen the window is full screen on. The X server is asked where
    // it can be: SDL's own idea of a screen lags behind a change of its mode.
    std::optional<SDL_Rect> fullscreen_area() const {
        if (desktop_)
            if (auto area = desktop_->monitor_at_corner()) return SDL_Rect{area->x, area->y, area->width, area->height};
        SDL_Rect screen{};
        if (SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(window_), 0), &screen) != 0) return std::nullopt;
        return screen;
    }

    double measure_scale() const {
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

    SDL_Window* window_;
    bool* redraw_flag_;
    DialogLoop* loop_;  // the loop the window's events come from
    int min_width_, min_height_;
    int width_, height_;             // the window's size out of full screen
    bool bare_fullscreen_ = false;   // full screen placed by hand, with no window manager
    bool stepped_back_ = false;      // lowered by hand for a game, with no window manager
    std::shared_ptr<X11Desktop> desktop_;  // none off X11
    double scale_ = 1.0;
    SDL_Surface* parts_ = nullptr;  // the surface a frame in parts is written into, while open
};

std::atomic<bool> g_video_up{false};

// ---- SDL's events as the launcher's ----

// Hands one event to the loop's handler.
struct Delivery {
    const EventLoop::Handler& handler;
    LoopControl& control;
    void operator()(WindowEvent ev) const { handler(ev, control); }
};

WindowEvent simple(WindowEvent::Kind k) { return WindowEvent(k); }

// An exposed window is only marked for redrawing; the loop asks for the frame once the queue is
// empty.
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

struct EventLoop::Impl final : DialogLoop {
    std::shared_ptr<EventPoster::Shared> shared = std::make_shared<EventPoster::Shared>();
    const EventLoop::Handler* handler = nullptr;  // while run() runs
    std::weak_ptr<SdlWindow> window;
    bool redraw = false;
    int x_fd = -2;  // the X connection once known; -1 when the loop cannot sleep on it
    std::shared_ptr<X11Desktop> desktop;
    int desktop_fd = -1;         // the desktop watch's connection while it works
    bool desktop_told = false;   // the watch's connection has something to read
    bool rescale_due = false;    // the window may have come onto another screen or scale
    bool desktop_polled = false; // the last wait looked at the watch's connection

    // A loop busy with frames or input never sleeps in the poll that would see the watch's
    // connection; it is looked at once per round then.
    void look_at_desktop() {
        if (std::exchange(desktop_polled, false) || desktop_fd < 0 || desktop_told) return;
        if (desktop->has_read_events()) {
            desktop_told = true;
            return;
        }
        pollfd fd{desktop_fd, POLLIN, 0};
        if (::poll(&fd, 1, 0) <= 0) return;
        if (fd.revents & POLLIN) desktop_told = true;
        if (fd.revents & (POLLERR | POLLHUP | POLLNVAL)) desktop_fd = -1;
    }

    // Reads what the desktop told and, when the window's scale changed with it, says so.
    void follow_desktop(const Delivery& deliver) {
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

    int x_connection() {
        if (x_fd == -2) {
            auto w = window.lock();
            if (!w) return -1;
            x_fd = shared->wake_fd >= 0 ? x11_connection_fd(w->sdl()) : -1;
        }
        return x_fd;
    }

    // ---- under a file dialog ----
    // The loop goes on while the UI thread waits for a dialog program: frames are drawn when the
    // window needs them and the window follows the screen, but what the user does to the window
    // is dropped, and worker events (left in the queue, in order), timers and "about to wait" wait
    // for the dialog's end, so nothing else starts before its answer is handled.

    bool dialog_bare = false;     // no window manager: the keyboard is handed over and back here
    bool close_pending = false;   // the launcher was asked to close while the dialog was open

    bool running() const override { return handler != nullptr; }

    void dialog_opened() override {
        close_pending = false;
        redraw = true;  // the page as the dialog finds it: the menu that opened it has closed
        dialog_bare = !x11_window_manager_running();
        // The dialog's window gets the keyboard when it shows, as a game's does.
        if (auto w = window.lock(); w && dialog_bare) w->hand_keyboard_over();
    }

    bool dialog_round(std::chrono::milliseconds most) override {
        if (!handler) return true;
        LoopControl control;
        const Delivery deliver{*handler, control};
        SDL_PumpEvents();
        if (x11_connection_lost()) close_pending = true;
        const Uint32 posted = shared->event_type;
        SDL_Event e;
        auto take = [&](Uint32 first, Uint32 last) { return SDL_PeepEvents(&e, 1, SDL_GETEVENT, first, last) > 0; };
        while (take(SDL_FIRSTEVENT, posted - 1) || take(posted + 1, SDL_LASTEVENT)) {
            if (e.type == SDL_QUIT) {
                close_pending = true;
            } else if (e.type == SDL_WINDOWEVENT) {
                if (e.window.event == SDL_WINDOWEVENT_CLOSE)
                    close_pending = true;
                else if (e.window.event == SDL_WINDOWEVENT_MOVED || e.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED)
                    rescale_due = true;
                else
                    translate_window_event(e.window, redraw, deliver);
            }
            // Keys, clicks, the wheel and the pads' events go: nothing done while the dialog is
            // open acts on the launcher afterwards.
        }
        if (desktop_fd >= 0 && desktop->has_read_events()) desktop_told = true;
        if (desktop_told || rescale_due) follow_desktop(deliver);
        if (redraw) {
            redraw = false;
            deliver(simple(WindowEvent::RedrawRequested));
        }
        if (control.exiting()) close_pending = true;
        if (close_pending) return false;
        dialog_sleep(most);
        return true;
    }

    // Sleeps until the window system has something, a worker posts, or the time is up.
    void dialog_sleep(std::chrono::milliseconds most) {
        const int timeout = int(std::clamp<int64_t>(most.count(), 0, 1000));
        const int x = x_connection();
        if (x < 0) {
            SDL_Delay(Uint32(std::min(timeout, 10)));
            return;
        }
        SDL_PumpEvents();
        const Uint32 posted = shared->event_type;
        SDL_Event e;
        if (SDL_PeepEvents(&e, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, posted - 1) > 0 ||
            SDL_PeepEvents(&e, 1, SDL_PEEKEVENT, posted + 1, SDL_LASTEVENT) > 0)
            return;
        if (desktop_fd >= 0 && desktop->has_read_events()) return;
        pollfd fds[3] = {{x, POLLIN, 0}, {shared->wake_fd, POLLIN, 0}, {desktop_fd, POLLIN, 0}};
        ::poll(fds, desktop_fd >= 0 ? 3 : 2, timeout);
        if (fds[1].revents & POLLIN) {
            uint64_t count = 0;
            (void)!::read(shared->wake_fd, &count, sizeof count);
        }
        if (desktop_fd >= 0) {
            if (fds[2].revents & POLLIN) desktop_told = true;
            if (fds[2].revents & (POLLERR | POLLHUP | POLLNVAL)) desktop_fd = -1;
        }
    }

    void dialog_closed() override {
        // What SDL queued by the close goes too.
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_KEYDOWN, SDL_MULTIGESTURE);
        if (auto w = window.lock(); w && dialog_bare) w->take_keyboard();
        redraw = true;  // the page over where the dialog was, at once
        if (handler) {
            LoopControl control;
            Delivery{*handler, control}(simple(WindowEvent::DialogClosed));
        }
        // The close the dialog gave way to is the loop's to handle now, as any other.
        if (std::exchange(close_pending, false)) {
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
        }
    }

    // Sleeps until the X connection has something, an event is posted, or the timeout passes;
    // true when it did not time out. SDL's own wait looks at the connection three times before it
    // sleeps, each a few system calls; with a wake-up every 20 ms that is most of an idle
    // launcher's CPU time. One look is enough: after it Xlib holds no unread event.
    bool wait(int x, int timeout_ms, SDL_Event& e, bool& got) {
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
        if (desktop_fd >= 0) {
            desktop_polled = true;
            if (fds[2].revents & POLLIN) desktop_told = true;
            if (fds[2].revents & (POLLERR | POLLHUP | POLLNVAL)) desktop_fd = -1;  // the watch is gone
        }
        return n != 0;
    }
};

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
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // Frames are drawn in software, so the window surface is plain shared memory that the X server
    // copies. Left to itself SDL would put an OpenGL texture behind it, which without a graphics
    // driver (Mesa's software rasteriser) costs more than drawing the frame, plus tens of megabytes.
    // The environment variable of the same name still decides when it is set.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return std::unexpected(std::string(SDL_GetError()));
    if (const char* driver = SDL_GetCurrentVideoDriver(); driver && std::strcmp(driver, "x11") == 0)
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
        if (!looked) SDL_PumpEvents();
        looked = false;
        // Without its display the launcher closes as when its window is closed, and says why.
        if (x11_connection_lost()) {
            lost = true;
            deliver(simple(WindowEvent::CloseRequested));
            break;
        }
        while (!control.exiting() && SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
            translate_one(e);
        if (control.exiting()) break;
        impl_->look_at_desktop();
        if (impl_->desktop_told || impl_->rescale_due) impl_->follow_desktop(deliver);
        if (control.exiting()) break;
        if (impl_->redraw) {
            impl_->redraw = false;
            deliver(simple(WindowEvent::RedrawRequested));
            if (control.exiting()) break;
        }
        LoopControl wait;
        Delivery{handler, wait}(simple(WindowEvent::AboutToWait));
        if (wait.exiting()) break;
        if (impl_->redraw) continue;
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

void show_message_box(MessageKind kind, const std::string& title, const std::string& text) {
    Uint32 flags = kind == MessageKind::Error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
    bool shown = false;
    if (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY")) shown = SDL_ShowSimpleMessageBox(flags, title.c_str(), text.c_str(), nullptr) == 0;
    if (!shown) std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
}

static std::atomic<ClipboardSource*> g_clipboard{nullptr};

void set_clipboard_source(ClipboardSource* source) { g_clipboard.store(source); }

std::optional<std::string> clipboard_text() {
    if (ClipboardSource* source = g_clipboard.load()) return source->text();
    if (!g_video_up || !SDL_HasClipboardText()) return std::nullopt;
    char* text = SDL_GetClipboardText();
    if (!text) return std::nullopt;
    std::string out = text;
    SDL_free(text);
    return out;
}
