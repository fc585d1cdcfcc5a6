#pragma once
// What a desktop session changes on the X server under a running launcher: the X resources, and
// the screen's mode. Apart from the tests that use them: Xlib's names clash with the launcher's own.
#include <string>

class XServer;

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
