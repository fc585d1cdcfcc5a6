#pragma once
// The launcher's X connections and what it asks of the X server beside SDL: activating the window,
// the window manager, the desktop around the window. Kept apart from the window code: the X11
// headers' names clash with the platform layer's own.
#include <memory>
#include <optional>
#include <string>
#include <utility>

struct SDL_Window;
struct _XDisplay;  // Xlib's Display

// Whether the display is gone: the window's own X connection found the server gone (window_x11.cpp).
// From then on nothing more is sent to X on any connection: a call that meets the dead connection
// itself would leave Xlib's display lock released one time too many.
bool x11_connection_lost();

// A connection of the launcher's to the X server beside the window's own, for one helper's work
// (the window list, the volume keys, a file dialog's watch, a message box, the desktop watch).
// Xlib has one error handler and one loss handler for the whole process, and its defaults end the
// program; every connection is opened and closed through here so that both mean one thing:
// - The errors the server reports about this connection's requests are dropped: a helper asks
//   about windows that may vanish as it asks. Every other connection's go on to the handler that
//   was there before.
// - A server that goes away under it ends this connection's work alone: lost() turns true and its
//   calls fail from then on. The display itself counts as lost only when the window's own
//   connection is; the helper then does what it does when no connection could be opened.
// A connection is used on one thread at a time: once a call has met its server gone, Xlib leaves
// the connection's lock to that thread, and a call on it from any other would wait for ever.
// A server that goes away while Xlib is still opening the connection cannot be survived (Xlib
// ends the program once its handler returns): that thread waits, and the launcher closes as on
// the display's loss.
class X11Connection {
public:
    // What the handlers know of a connection (window_x11.cpp).
    struct Record;

    // The server `name` names (DISPLAY's when null); none when it cannot be reached, or once the
    // display is lost.
    static std::unique_ptr<X11Connection> open(const char* name = nullptr);
    // Closes it, and forgets it only then: what the close meets (errors of requests still under
    // way, the server gone) is still this connection's. Closing one that is lost sends nothing and
    // waits for no answer.
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    _XDisplay* display() const;
    // Whether its server went away, or the window's did.
    bool lost() const;
    // The same, looking at its socket first: a server that hung up is seen there before a call
    // meets the dead connection.
    bool gone();

private:
    explicit X11Connection(std::unique_ptr<Record> record);
    std::unique_ptr<Record> record_;
};

// Sends _NET_ACTIVE_WINDOW for the window as a pager would (source indication 2): window managers
// refuse an application's own activation request when it had no recent input, as while a game
// runs. Nothing happens off X11.
void x11_activate(SDL_Window* window);

// Gives the window manager the window's minimum size without asking for any size. SDL's own call
// also resizes the window to the size it last knew, which, right after leaving full screen,
// can still be the screen's and undoes the window manager's restore.
void x11_set_minimum_size(SDL_Window* window, int width, int height);

// Whether a window manager runs on the window's X server: the root window names a window that
// names itself as the manager's (_NET_SUPPORTING_WM_CHECK), as a running manager keeps it. True off
// X11 and when the server cannot be asked: leave the window to the system's own ways then.
bool x11_window_manager_running();
// The same asked on a connection of the caller's.
bool x11_window_manager_on(_XDisplay* display);

// A window's title: its UTF-8 name where it has one (SDL's message boxes have only that), else its
// plain one; empty for none.
std::string x11_window_title(_XDisplay* display, unsigned long window);

// Xft.dpi in a text of X resources (as the root window's RESOURCE_MANAGER holds them); none when
// it is not set.
std::optional<std::string> x11_xft_dpi_in(const char* resources);

// Waits until the X server has done everything asked about the window so far, so that what
// another connection asks next sees it done.
void x11_sync(SDL_Window* window);

// Steps the window back with no window manager to iconify it: lowered under the other windows,
// and the keyboard going to the window under the pointer again (the server's own way). Done when
// it returns, so what another connection asks next comes after it.
void x11_step_back(SDL_Window* window);

// The X desktop around the launcher's window, watched on a connection of its own (replies to our
// questions never mix into SDL's event handling): the X resources and the size of the monitor the
// window is on, for the window's scale factor, and, with no window manager, who gets the keyboard
// while the launcher has stepped back.
class X11Desktop {
public:
    // None off X11 or when the server cannot be reached.
    static std::unique_ptr<X11Desktop> open(SDL_Window* window);
    ~X11Desktop();
    X11Desktop(const X11Desktop&) = delete;
    X11Desktop& operator=(const X11Desktop&) = delete;

    // The connection's descriptor: readable when the server has told something.
    int fd() const;
    // Handles everything the server told; true when the X resources or the screen's size may
    // have changed.
    bool take_events();
    // Whether events already read off the connection wait to be taken.
    bool has_read_events() const;
    // The X resources' Xft.dpi, as written there; none when not set.
    std::optional<std::string> xft_dpi();
    // A monitor's place on the screen and its size, in pixels.
    struct Area {
        int x = 0, y = 0, width = 0, height = 0;
    };
    // The monitor the window's centre lies on (else the first one, else the whole screen); none
    // when the window cannot be asked about.
    std::optional<Area> monitor_area();
    // Its size alone.
    std::optional<std::pair<int, int>> monitor_size();
    // The monitor the window's top-left corner lies on (else that of its centre, else the first
    // one, else the whole screen): the screen a full-screen window placed at a monitor's corner
    // belongs to, even once that monitor has become smaller than the window. None when the window
    // cannot be asked about.
    std::optional<Area> monitor_at_corner();
    // Who gets the keyboard instead of the launcher's window.
    enum class Handing {
        Off,
        // A top-level window another program shows from now on gets it as it shows. The launcher's
        // window keeps it meanwhile, and gets it back once no window shown over it is left.
        NewWindows,
        // The top-level window of another program mapped last has it (the one on top when this
        // starts, and the next one down when that one goes away); the server's pointer rule when
        // there is none.
        AllWindows,
    };
    void hand_keyboard(Handing how);

private:
    struct State;
    explicit X11Desktop(std::unique_ptr<State> state);
    std::optional<Area> monitor_by(bool corner_first);
    std::unique_ptr<State> state_;
};
