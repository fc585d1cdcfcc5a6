#pragma once
// The window system: one event loop on the main thread, one window, and a posting handle through
// which worker threads wake the loop. Events are delivered to one handler, the way the launcher's
// event handling expects them: a first "resumed" (create the window now), then input and window
// events, redraws merged into one, and "about to wait" before each sleep.
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/message_box.h"

// Physical key positions, named by their label on a US layout.
enum class KeyCode : uint16_t {
    Unknown,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
    Slash, Minus, Equal, Comma, Period, Space, Enter, Escape, Backspace, Tab, Delete,
    ArrowUp, ArrowDown, ArrowLeft, ArrowRight, Home, End, PageUp, PageDown,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
};

// What a key means under the current layout, when it is not a character.
enum class NamedKey : uint16_t {
    None,  // the key types a character (see KeyEvent::character) or has no meaning we use
    Enter, Space, Tab, Backspace, Escape, Delete, ContextMenu,
    ArrowUp, ArrowDown, ArrowLeft, ArrowRight, Home, End, PageUp, PageDown,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    AudioVolumeUp, AudioVolumeDown, AudioVolumeMute,
    Shift, Control, Alt, Super,
};

constexpr uint32_t kModShift = 4;
constexpr uint32_t kModControl = 32;

struct KeyEvent {
    bool pressed = true;
    bool repeat = false;
    KeyCode physical = KeyCode::Unknown;
    NamedKey named = NamedKey::None;
    std::string character;  // the layout's character for the key, when it has one
    std::string text;       // the text the press typed, if any
};

enum class MouseButton { Left, Right, Middle, Back, Forward, Other };

// Something a worker thread posts to the UI thread.
struct PostedEvent {
    virtual ~PostedEvent() = default;
};

struct WindowEvent {
    enum Kind {
        Resumed,
        CloseRequested,
        Resized,
        Focused,
        Key,
        ModifiersChanged,
        PointerMoved,
        Wheel,
        Mouse,
        ScaleFactorChanged,
        RedrawRequested,
        User,
        AboutToWait,
        // A file dialog has opened over the window. With no window manager to draw its title
        // bar, `dialog_title` holds its title, for the launcher to show on its page meanwhile.
        DialogOpened,
        // A file dialog over the window has closed: input the launcher's own devices still hold
        // from while it was open (a controller's button) counts only once let go.
        DialogClosed,
    };
    explicit WindowEvent(Kind k) : kind(k) {}
    Kind kind;
    bool focused = false;
    KeyEvent key;
    uint32_t modifiers = 0;
    double x = 0, y = 0;       // pointer position in physical pixels
    float wheel_y = 0;         // lines; positive scrolls up
    MouseButton button = MouseButton::Left;
    bool pressed = false;
    std::unique_ptr<PostedEvent> user;
    std::string dialog_title;  // DialogOpened: the title nobody else shows; empty when shown
};

// How the handler tells the loop what to do after "about to wait".
class LoopControl {
public:
    void exit() { exit_ = true; }
    void wait_until(MonoTime t) { wake_ = t; }
    bool exiting() const { return exit_; }
    std::optional<MonoTime> wake() const { return wake_; }

private:
    bool exit_ = false;
    std::optional<MonoTime> wake_;
};

// A copyable handle that any thread may use to post to the loop; never blocks. Events posted after
// the loop ended are dropped.
class EventPoster {
public:
    EventPoster() = default;
    bool post(std::unique_ptr<PostedEvent> event) const;

private:
    friend class EventLoop;
    struct Shared {
        uint32_t event_type = 0;
        std::mutex lock;  // held while posting, so the loop cannot shut down under a poster
        bool open = false;
        int wake_fd = -1;  // written after each post, so a loop that sleeps on its own wakes up
    };
    std::shared_ptr<Shared> shared_;
};

class DialogHost;

// A screen's (a monitor's) place on the desktop and its size, in pixels.
struct ScreenArea {
    int x = 0, y = 0;
    uint32_t width = 0, height = 0;
};

struct WindowAttributes {
    std::string title;
    int width = 0, height = 0;          // logical units
    int min_width = 0, min_height = 0;  // logical units
    bool fullscreen = false;            // borderless, on the current monitor
};

class Window {
public:
    virtual ~Window() = default;
    virtual std::pair<uint32_t, uint32_t> inner_size() const = 0;  // physical pixels
    virtual double scale_factor() const = 0;
    virtual bool is_minimized() const = 0;
    virtual bool is_fullscreen() const = 0;
    virtual void set_fullscreen(bool on) = 0;
    virtual void minimize() = 0;
    virtual void bring_to_front() = 0;
    // From a game's start until the window comes to the front again, where no window manager gives
    // the keyboard to a window that shows: the newest window of another program gets it as soon as
    // it shows, and the window keeps it while none has shown.
    virtual void hand_keyboard_to_new_windows() {}
    virtual void request_redraw() = 0;
    // The window's icon: RGBA pixels with straight alpha, rows from the top.
    virtual void set_icon(std::span<const uint8_t> /*rgba*/, int /*width*/, int /*height*/) {}
    // Sets up the drawing surface frames are presented through.
    virtual std::expected<void, std::string> create_surface() = 0;
    // Copies a frame of 0x00RRGGBB words (stride in words) to the window.
    virtual void present(const uint32_t* pixels, uint32_t width, uint32_t height, uint32_t stride) = 0;
    // The same frame handed over in parts, rows as soon as they are drawn: begin_present opens the
    // window's pixels for a frame of exactly width x height (false: it cannot, use present);
    // present_rows copies rows [y0, y1) of the frame (`pixels` is its first row), from any thread,
    // each row once; end_present shows the frame, or with `show` false only closes.
    virtual bool begin_present(uint32_t /*width*/, uint32_t /*height*/) { return false; }
    virtual void present_rows(const uint32_t* /*pixels*/, uint32_t /*y0*/, uint32_t /*y1*/, uint32_t /*stride*/) {}
    virtual void end_present(bool /*show*/) {}
    // Hands the memory behind the window's pixels back to the system while nothing is shown from
    // it; the next frame presented writes all of it again.
    virtual void release_surface_memory() {}
    // The window system's own id of the window (an X11 window id), which other programs' windows
    // name as their owner; none where there is no such id.
    virtual std::optional<uint64_t> native_id() const { return std::nullopt; }
    // The screen (the monitor) the window is on; none when it cannot be told.
    virtual std::optional<ScreenArea> screen_area() const { return std::nullopt; }
    // Who waits for a file dialog shown over the window, from the window's thread: the loop goes on
    // under the dialog (frames are drawn, the screen is followed, a close request ends the dialog)
    // while input meant for the window is dropped and worker events and timers wait for its end.
    // None where no loop runs.
    virtual std::shared_ptr<DialogHost> dialog_host() { return nullptr; }
    // Whether a window manager looks after the window (its focus, its minimising). With none the
    // window gives itself the keyboard, and takes it back from other programs' windows itself.
    virtual bool managed() const { return true; }
    // Whether the caller runs on the thread that made the window, the one its events come on.
    bool on_own_thread() const { return std::this_thread::get_id() == thread_; }

private:
    std::thread::id thread_ = std::this_thread::get_id();
};

class EventLoop {
public:
    using Handler = std::function<void(WindowEvent&, LoopControl&)>;

    // Starts the window system; fails when there is no display: an X server unless SDL_VIDEODRIVER
    // names another of SDL's drivers. From then on SIGTERM, SIGINT, SIGHUP and SIGQUIT (unless the
    // program was started with them ignored) reach the loop as a close request.
    static std::expected<std::unique_ptr<EventLoop>, std::string> create();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    EventPoster poster() const;
    std::expected<std::shared_ptr<Window>, std::string> create_window(const WindowAttributes& attrs);
    // Runs until the handler asks to exit; a failure of the window system ends it with its text.
    std::expected<void, std::string> run(const Handler& handler);

private:
    EventLoop();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// When the display goes away the event loop ends and the launcher closes in order. Xlib can keep
// the loop's thread for ever then, inside a call that waits for the server (a window shown or
// hidden as it happened): if the program still runs `after` the loss, `end` is called on a thread
// of its own, and must end the program.
void set_display_loss_fallback(std::chrono::milliseconds after, std::function<void()> end);

// Clipboard text, or none when it holds no text or cannot be read.
std::optional<std::string> clipboard_text();

// Stands in for the system clipboard (tests).
class ClipboardSource {
public:
    virtual ~ClipboardSource() = default;
    virtual std::optional<std::string> text() = 0;
};
// Replaces the clipboard for the whole process; nullptr restores the system's.
void set_clipboard_source(ClipboardSource* source);
