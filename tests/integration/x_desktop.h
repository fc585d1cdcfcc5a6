#pragma once
// What a desktop session changes on the X server under a running launcher: the X resources, and
// the screen's mode. Apart from the tests that use them: Xlib's names clash with the launcher's own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class XServer;
struct _XDisplay;  // Xlib's Display

// The X resources as the session keeps them on the root window (what xrdb writes).
class XResources {
public:
    // Holds a connection to the server for as long as it lives: a server left without clients
    // resets, and drops the resources with everything else.
    explicit XResources(const XServer& x);
    ~XResources();
    XResources(const XResources&) = delete;
    XResources& operator=(const XResources&) = delete;
    // Replaces the whole resource text; false without a connection.
    bool set(const std::string& resources);

private:
    void* display_;
};

// Switches the screen's one monitor to a mode of the given size, as a display settings tool
// would; false when the server refuses.
bool set_monitor_mode(const XServer& x, int width, int height);

// ---- Windows and the keyboard as the X server has them, for tests without a window manager ----

// The id of a viewable top-level window with exactly this title, or 0.
uint64_t find_window(const XServer& x, const std::string& title);
// Where a window is and how large, as "WIDTHxHEIGHT+X+Y"; empty when it is gone.
std::string window_geometry(const XServer& x, uint64_t id);
// The window that has the keyboard: 0 for none, 1 while the pointer's window gets the keys.
uint64_t focused_window(const XServer& x);
// Gives the keyboard to the window, as a program that takes it would.
void focus_window(const XServer& x, uint64_t id);
void move_window(const XServer& x, uint64_t id, int left, int top);
// Presses and lets go of a key (a keysym name such as "Return"), as a keyboard would: the server
// gives it to whichever window has the keyboard; nothing is focused first. Keys follow each other at
// a typist's pace.
bool press_key(const XServer& x, const std::string& keysym);
// A click of the first button at the point, to whichever window is there.
bool click_at(const XServer& x, int left, int top);
// How many pixels of the area of the screen are exactly the colour (0xRRGGBB).
size_t pixels_of_colour(const XServer& x, int left, int top, int width, int height, uint32_t rgb);

// ---- Single connections, their errors and answers ----

// A connection of the test's own for one question, not one of the launcher's; closed when it goes.
class PlainXConnection {
public:
    explicit PlainXConnection(const XServer& x);
    ~PlainXConnection();
    PlainXConnection(const PlainXConnection&) = delete;
    PlainXConnection& operator=(const PlainXConnection&) = delete;
    _XDisplay* get() const { return display_; }

private:
    _XDisplay* display_;
};

// While it lives, the process's X error handler notes on which connection each error came, as the
// handler there was before the launcher's would have it; the former one is put back after.
class NotedXErrors {
public:
    NotedXErrors();
    ~NotedXErrors();
    NotedXErrors(const NotedXErrors&) = delete;
    NotedXErrors& operator=(const NotedXErrors&) = delete;
    std::vector<_XDisplay*> connections() const;

private:
    void* former_;
};

// Sends a request the server refuses (a window that is gone, mapped); waits for its answer when
// `wait`.
void send_refused_request(_XDisplay* display, bool wait);
// Waits until the server has answered everything asked on the connection so far.
void sync_connection(_XDisplay* display);
// Whether the server answers a question asked on the connection.
bool server_answers(_XDisplay* display);
