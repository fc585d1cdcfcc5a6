#include "platform/desktop_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <mutex>

#include "platform/env.h"
#include "platform/linux/x11_front.h"

namespace {

std::mutex g_source_lock;
DesktopWindowsSource& g_source = *new DesktopWindowsSource;

// Xlib has one error handler for the whole process, and its default ends the program. A window
// that closes while we walk the list raises BadWindow on our connection, so errors on our
// connections are dropped here and every other connection's go to the handler there was before.
std::mutex g_quiet_lock;
std::vector<Display*>& g_quiet = *new std::vector<Display*>;
XErrorHandler g_former_handler = nullptr;

int quiet_error_handler(Display* display, XErrorEvent* event) {
    XErrorHandler former = nullptr;
    {
        std::lock_guard lock(g_quiet_lock);
        if (std::find(g_quiet.begin(), g_quiet.end(), display) != g_quiet.end()) return 0;
        former = g_former_handler;
    }
    return former ? former(display, event) : 0;
}

void quiet_errors_of(Display* display) {
    std::lock_guard lock(g_quiet_lock);
    g_quiet.push_back(display);
    // Set again on every connection: another library may have put its own handler in between.
    XErrorHandler former = XSetErrorHandler(quiet_error_handler);
    if (former != quiet_error_handler) g_former_handler = former;
}

// One entry only: a connection opened meanwhile may have been given the same address.
void forget_display(Display* display) {
    std::lock_guard lock(g_quiet_lock);
    if (auto it = std::find(g_quiet.begin(), g_quiet.end(), display); it != g_quiet.end()) g_quiet.erase(it);
}

class XDesktopWindows : public DesktopWindows {
public:
    explicit XDesktopWindows(Display* display) : display_(display) {
        // A server that goes away under it leaves the launcher to close in order; this connection
        // is only left alone from then on.
        x11_survive_loss(display_, &lost_);
        client_list_ = XInternAtom(display_, "_NET_CLIENT_LIST", False);
        wm_pid_ = XInternAtom(display_, "_NET_WM_PID", False);
        wm_protocols_ = XInternAtom(display_, "WM_PROTOCOLS", False);
        wm_delete_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
    }
    ~XDesktopWindows() override {
        x11_forget_connection(display_);
        // A dead connection is left as it is: closing it would only write to a server that is gone.
        if (!lost_) {
            XSync(display_, False);  // errors of the last requests still arrive while we are quiet
            XCloseDisplay(display_);
        }
        forget_display(display_);
    }

    std::vector<DesktopWindow> list() override {
        std::vector<DesktopWindow> out;
        if (lost_) return out;
        for (unsigned long window : longs(DefaultRootWindow(display_), client_list_, XA_WINDOW)) {
            if (lost_) break;
            DesktopWindow w;
            w.id = window;
            w.visible = true;  // the client list holds managed windows: shown or minimised
            auto pid = longs(Window(window), wm_pid_, XA_CARDINAL);
            if (!pid.empty()) w.pid = uint32_t(pid[0]);
            out.push_back(w);
        }
        return out;
    }

    bool request_close(uint64_t window) override {
        if (lost_) return false;
        Atom* protocols = nullptr;
        int count = 0;
        bool can_ask = false;
        if (XGetWMProtocols(display_, Window(window), &protocols, &count)) {
            can_ask = std::find(protocols, protocols + count, wm_delete_) != protocols + count;
            XFree(protocols);
        }
        if (!can_ask) return false;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = Window(window);
        event.xclient.message_type = wm_protocols_;
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(wm_delete_);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, Window(window), False, NoEventMask, &event);
        XFlush(display_);
        return true;
    }

private:
    // A property of 32-bit items, which Xlib hands over as longs; empty when missing.
    std::vector<unsigned long> longs(Window window, Atom property, Atom type) {
        std::vector<unsigned long> out;
        Atom actual = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, window, property, 0, 1 << 16, False, type, &actual, &format, &items, &after,
                               &data) == Success &&
            data) {
            if (actual == type && format == 32) {
                auto* values = reinterpret_cast<unsigned long*>(data);
                out.assign(values, values + items);
            }
            XFree(data);
        }
        return out;
    }

    Display* display_;
    bool lost_ = false;  // the server went away under this connection (set by Xlib's exit handler)
    Atom client_list_, wm_pid_, wm_protocols_, wm_delete_;
};

}  // namespace

std::unique_ptr<DesktopWindows> open_desktop_windows() {
    DesktopWindowsSource source;
    {
        std::lock_guard lock(g_source_lock);
        source = g_source;
    }
    if (source) return source();
    auto display_name = env_var("DISPLAY");
    if (!display_name || display_name->empty()) return nullptr;
    Display* display = XOpenDisplay(display_name->c_str());
    if (!display) return nullptr;
    quiet_errors_of(display);
    return std::make_unique<XDesktopWindows>(display);
}

void set_desktop_windows_source(DesktopWindowsSource source) {
    std::lock_guard lock(g_source_lock);
    g_source = std::move(source);
}
