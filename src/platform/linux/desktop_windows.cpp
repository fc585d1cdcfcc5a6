/*
 * Lists the desktop's managed windows with their process ids and asks single windows to close,
 * over an X11 connection of its own. open_desktop_windows gives the source set by
 * set_desktop_windows_source the first say, and otherwise connects to the display named by
 * DISPLAY. Both the window list and the process ids are read as window properties through one
 * helper, which gives an empty result when a property can't be read.
 */
#include "platform/desktop_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/env.h"
#include "platform/linux/x11_front.h"

namespace {

std::mutex g_source_lock;
// Allocated and never deleted, so it stays usable while other static objects are destroyed at
// exit. Read and written under g_source_lock.
DesktopWindowsSource& g_source = *new DesktopWindowsSource;

class XDesktopWindows : public DesktopWindows {
public:
    // A window that closes while the list is walked raises BadWindow on this connection: such
    // errors are its own and dropped. A server that goes away under it ends only its work.
    explicit XDesktopWindows(std::unique_ptr<X11Connection> connection)
        : connection_(std::move(connection)), display_(connection_->display()) {
        // False makes the server create a name that no client has used yet, so these atoms can be
        // looked up once here and kept.
        client_list_ = XInternAtom(display_, "_NET_CLIENT_LIST", False);
        wm_pid_ = XInternAtom(display_, "_NET_WM_PID", False);
        wm_protocols_ = XInternAtom(display_, "WM_PROTOCOLS", False);
        wm_delete_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
    }

    std::vector<DesktopWindow> list() override {
        std::vector<DesktopWindow> out;
        if (connection_->gone()) return out;
        for (unsigned long window : longs(DefaultRootWindow(display_), client_list_, XA_WINDOW)) {
            if (connection_->lost()) break;
            DesktopWindow w;
            w.id = window;
            w.visible = true;  // the client list holds managed windows: shown or minimised
            auto pid = longs(Window(window), wm_pid_, XA_CARDINAL);
            // A window without the property, or one that closed meanwhile, is still listed, with
            // pid left at its default.
            if (!pid.empty()) w.pid = uint32_t(pid[0]);
            out.push_back(w);
        }
        // What a lost connection listed is only part of the list: as good as none.
        if (connection_->lost()) out.clear();
        return out;
    }

    // True means that the request was sent, not that the window closed: its program may ask the
    // user first or ignore it.
    bool request_close(uint64_t window) override {
        if (connection_->gone()) return false;
        Atom* protocols = nullptr;
        int count = 0;
        bool can_ask = false;
        if (XGetWMProtocols(display_, Window(window), &protocols, &count)) {
            can_ask = std::find(protocols, protocols + count, wm_delete_) != protocols + count;
            XFree(protocols);
        }
        // Only a window that lists WM_DELETE_WINDOW among its protocols understands the message;
        // one that has vanished ends here too.
        if (!can_ask) return false;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = Window(window);
        event.xclient.message_type = wm_protocols_;
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(wm_delete_);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, Window(window), False, NoEventMask, &event);
        // XSendEvent only queues the event, and no reply is awaited here that would push it out.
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
        // The length counts 32-bit units, so at most 65536 items are read.
        if (XGetWindowProperty(display_, window, property, 0, 1 << 16, False, type, &actual, &format, &items, &after,
                               &data) == Success &&
            data) {
            // On a type mismatch the call still succeeds but reports the actual type and no items,
            // hence this check.
            if (actual == type && format == 32) {
                auto* values = reinterpret_cast<unsigned long*>(data);
                out.assign(values, values + items);
            }
            XFree(data);
        }
        return out;
    }

    // Must stay declared before display_, which the constructor initialises from it.
    std::unique_ptr<X11Connection> connection_;
    Display* display_;
    Atom client_list_, wm_pid_, wm_protocols_, wm_delete_;
};

}  // namespace

std::unique_ptr<DesktopWindows> open_desktop_windows() {
    DesktopWindowsSource source;
    {
        std::lock_guard lock(g_source_lock);
        // Copied so that the source runs without the lock held: one that calls
        // set_desktop_windows_source would otherwise deadlock.
        source = g_source;
    }
    if (source) return source();
    auto display_name = env_var("DISPLAY");
    if (!display_name || display_name->empty()) return nullptr;
    auto connection = X11Connection::open(display_name->c_str());
    if (!connection) return nullptr;
    return std::make_unique<XDesktopWindows>(std::move(connection));
}

// An empty source brings back the X11 connection.
void set_desktop_windows_source(DesktopWindowsSource source) {
    std::lock_guard lock(g_source_lock);
    g_source = std::move(source);
}
