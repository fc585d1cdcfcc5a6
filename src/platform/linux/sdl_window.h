#pragma once
// The window and its event loop on SDL2, for the files that make them up alone: window_sdl.cpp
// (the window, the loop, SDL's events as the launcher's), bare_x.cpp (what a window manager would
// do for the window, done by hand where none runs) and dialog_loop.cpp (the loop under a file
// dialog).
#include <SDL2/SDL.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/dialogs.h"
#include "platform/window.h"
#include "platform/linux/x11_front.h"

// In window_x11.cpp: Xlib's names (Window, KeyCode) clash with ours, so it has a file of its own.
std::optional<uint64_t> x11_window_id(SDL_Window* window);
// The file descriptor of the window's X connection, or -1 when it is not an X11 window.
int x11_connection_fd(SDL_Window* window);
// Puts the launcher's answers to X errors and lost connections in place (X11Connection), for SDL's
// connection too once it is open. Then the window's own connection, once given to
// x11_survive_connection_loss, stays open for the close path when its server goes away, instead of
// ending the program: the loss is logged once and reported by x11_connection_lost.
void x11_watch_connection_loss();
void x11_survive_connection_loss(SDL_Window* window);
// Whether the server hung up the connection on this socket, seen from the socket alone, before
// Xlib meets it: the first Xlib call to meet a dead connection leaves Xlib's display lock released
// one time too many. A hang-up seen is the loss of the display from then on, as any loss is.
bool x11_hung_up(int fd);
// The same from what a poll of such a socket returned.
void x11_note_socket_state(short revents);
void x11_set_loss_fallback(std::chrono::milliseconds after, std::function<void()> end);
// Gives the window its icon (_NET_WM_ICON) from RGBA pixels; false off X11. Safe when the server
// goes away as it is sent.
bool x11_set_icon(SDL_Window* window, std::span<const uint8_t> rgba, int width, int height);

// Hands one event to the loop's handler.
struct Delivery {
    const EventLoop::Handler& handler;
    LoopControl& control;
    void operator()(WindowEvent ev) const { handler(ev, control); }
};

inline WindowEvent simple(WindowEvent::Kind k) { return WindowEvent(k); }

// An exposed window is only marked for redrawing; the loop asks for the frame once the queue is
// empty.
void translate_window_event(const SDL_WindowEvent& w, bool& redraw, const Delivery& deliver);

// The loop's side of a file dialog shown over the window: rounds of the loop run under it.
class DialogLoop {
public:
    // Whether the loop runs, and so can go on under a dialog.
    virtual bool running() const = 0;
    virtual void dialog_opened(const std::string& title) = 0;
    // One round of the loop, waiting up to `most` for something to do; false once the launcher
    // was asked to close.
    virtual bool dialog_round(std::chrono::milliseconds most) = 0;
    virtual void dialog_closed() = 0;

protected:
    ~DialogLoop() = default;
};

// The host of one file dialog, from its first wait to its close, over the loop.
std::shared_ptr<DialogHost> loop_dialog_host(DialogLoop* loop);

// The window on an X server with no window manager: its place over the whole screen and who gets
// the keyboard, which a manager would look after, are looked after here.
class BareX {
public:
    BareX(SDL_Window* window, std::shared_ptr<X11Desktop> desktop, int width, int height)
        : window_(window), desktop_(std::move(desktop)), width_(width), height_(height) {}

    bool fullscreen() const { return fullscreen_; }
    // Full screen with no window manager to ask: SDL's full-screen mode would only tell a manager,
    // and take the screen's size for the window's while the window kept its own. Placed and sized
    // here, the window is what SDL believes it is, so every frame is drawn at its real size.
    void set_fullscreen(bool on);
    void mark_fullscreen() { fullscreen_ = true; }
    // After a change of the screens: with no window manager to do it, a full-screen window takes
    // its screen's new place and size itself. Done when it returns, so that the scale measured
    // next is measured over the new size.
    void follow_screen();
    // Takes the keyboard back from another program's window it was handed to, and comes forward
    // with it: with no window manager nobody else gives it back.
    void take_keyboard();
    void hand_keyboard_over();
    // From a game's start: its window gets the keyboard as it shows, the launcher keeps it till then.
    void hand_keyboard_to_new_windows();
    // With nobody to iconify it, the window only steps back: the focus it was given by hand would
    // keep the keyboard from the game, and the game's window, wherever the pointer is, gets the
    // keyboard instead.
    void step_back();
    // Around the window's coming to the front: the keyboard is no longer handed to others before,
    // and is taken by hand after where nobody else gives it.
    void stop_handing();
    void focus_after_front();

private:
    // The place and size of the screen the window is full screen on. The X server is asked where
    // it can be: SDL's own idea of a screen lags behind a change of its mode.
    std::optional<SDL_Rect> fullscreen_area() const;
    void hand_keyboard(X11Desktop::Handing how);

    SDL_Window* window_;
    std::shared_ptr<X11Desktop> desktop_;  // none off X11
    int width_, height_;                   // the window's size out of full screen
    bool fullscreen_ = false;              // full screen placed by hand
    bool stepped_back_ = false;            // lowered by hand for a game
    bool handed_ = false;                  // the keyboard was handed to others' windows
};

class SdlWindow final : public Window {
public:
    SdlWindow(SDL_Window* w, bool* redraw_flag, DialogLoop* loop, int min_width, int min_height, int width, int height,
              std::shared_ptr<X11Desktop> desktop);
    ~SdlWindow() override;

    std::pair<uint32_t, uint32_t> inner_size() const override;
    double scale_factor() const override { return scale_; }
    // Measures the desktop's scale again; true when it changed.
    bool rescale();
    bool is_minimized() const override { return SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED; }
    bool is_fullscreen() const override;
    void set_fullscreen(bool on) override;
    void mark_bare_fullscreen() { bare_.mark_fullscreen(); }
    void follow_screen() {
        if (!x11_connection_lost()) bare_.follow_screen();
    }
    void take_keyboard() {
        if (!x11_connection_lost()) bare_.take_keyboard();
    }
    void hand_keyboard_over() {
        if (!x11_connection_lost()) bare_.hand_keyboard_over();
    }
    void minimize() override;
    void set_icon(std::span<const uint8_t> rgba, int width, int height) override;
    void bring_to_front() override;
    void hand_keyboard_to_new_windows() override;
    void request_redraw() override { *redraw_flag_ = true; }
    std::expected<void, std::string> create_surface() override;
    void present(const uint32_t* pixels, uint32_t width, uint32_t height, uint32_t stride) override;
    bool begin_present(uint32_t width, uint32_t height) override;
    void present_rows(const uint32_t* pixels, uint32_t y0, uint32_t y1, uint32_t stride) override;
    void end_present(bool show) override;
    void release_surface_memory() override;
    std::optional<uint64_t> native_id() const override { return x11_window_id(window_); }
    std::optional<ScreenArea> screen_area() const override;
    std::shared_ptr<DialogHost> dialog_host() override;
    bool managed() const override { return x11_window_manager_running(); }

    SDL_Window* sdl() const { return window_; }

private:
    // Whether the display is gone: known lost, or the window's connection hung up.
    bool display_gone() const { return x11_hung_up(x11_connection_fd(window_)); }
    void keep_minimum_size() {
        if (!x11_connection_lost()) SDL_SetWindowMinimumSize(window_, min_width_, min_height_);
    }
    double measure_scale() const;

    SDL_Window* window_;
    bool* redraw_flag_;
    DialogLoop* loop_;  // the loop the window's events come from
    int min_width_, min_height_;
    std::shared_ptr<X11Desktop> desktop_;  // none off X11
    BareX bare_;
    double scale_ = 1.0;
    SDL_Surface* parts_ = nullptr;  // the surface a frame in parts is written into, while open
};

struct EventLoop::Impl final : DialogLoop {
    std::shared_ptr<EventPoster::Shared> shared = std::make_shared<EventPoster::Shared>();
    uint64_t number = 0;  // which loop of the process's this is, from 1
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
    void look_at_desktop();
    // Reads what the desktop told and, when the window's scale changed with it, says so.
    void follow_desktop(const Delivery& deliver);
    int x_connection();
    // Sleeps until the X connection has something, an event is posted, or the timeout passes;
    // true when it did not time out. SDL's own wait looks at the connection three times before it
    // sleeps, each a few system calls; with a wake-up every 20 ms that is most of an idle
    // launcher's CPU time. One look is enough: after it Xlib holds no unread event.
    bool wait(int x, int timeout_ms, SDL_Event& e, bool& got);

    // ---- under a file dialog (dialog_loop.cpp) ----
    // The loop goes on while the UI thread waits for a dialog program: frames are drawn when the
    // window needs them and the window follows the screen, but what the user does to the window
    // is dropped, and worker events (left in the queue, in order), timers and "about to wait" wait
    // for the dialog's end, so nothing else starts before its answer is handled.

    bool dialog_bare = false;     // no window manager: the keyboard is handed over and back here
    bool close_pending = false;   // the launcher was asked to close while the dialog was open

    bool running() const override { return handler != nullptr; }
    void dialog_opened(const std::string& title) override;
    bool dialog_round(std::chrono::milliseconds most) override;
    // Sleeps until the window system has something, a worker posts, or the time is up.
    void dialog_sleep(std::chrono::milliseconds most);
    void dialog_closed() override;
};
