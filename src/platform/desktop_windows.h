#pragma once
// Other programs' top-level windows, so that a program can be asked to close them the way a user
// would. Here: the windows the X window manager lists (shown or minimised), through a connection
// of the caller's own. Programs that draw only through Wayland have no windows here.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct DesktopWindow {
    uint64_t id = 0;
    uint32_t pid = 0;      // the program's process id; 0 when the window does not tell
    bool visible = false;  // shown or minimised, not hidden
};

// One connection; use it on one thread.
class DesktopWindows {
public:
    virtual ~DesktopWindows() = default;
    // Every top-level window, in the window manager's order.
    virtual std::vector<DesktopWindow> list() = 0;
    // Asks the window's program to close the window; false when the window offers no way to ask.
    // A window that vanished meanwhile is no error.
    virtual bool request_close(uint64_t window) = 0;
};

// A connection to the desktop's windows; none when there is no display.
std::unique_ptr<DesktopWindows> open_desktop_windows();

// Tests give their own windows; an empty function restores the real desktop.
using DesktopWindowsSource = std::function<std::unique_ptr<DesktopWindows>()>;
void set_desktop_windows_source(DesktopWindowsSource source);
