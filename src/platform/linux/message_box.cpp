// Message boxes in a window of the program's own on the X server, showing the face its caller drew.
// - The window is this process's: it goes with the process however that ends. A box drawn by a
//   helper process would stay on screen, orphaned, after its launcher was killed.
// - The signals that ask a program to end close the box, and the caller then ends the program its
//   own way.
// - On the couch a box must still be answered: with no window manager nobody gives a new window
//   the keyboard, and a controller is often all there is. So the box takes the keyboard itself
//   when it shows (and the window that had the keyboard gets it back after), and a controller's A
//   or B closes it as Return and Escape do.
// - The face is drawn at the scale of the screen the box shows on, as the launcher's pages are: a
//   box drawn in a fixed number of pixels is a speck on a 4K television.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "platform/display_scale.h"
#include "platform/gamepad.h"
#include "platform/linux/message_box.h"
#include "platform/linux/x11_front.h"

namespace {

// ---- the signals that close a box ----

constexpr std::array<int, 4> kBoxClosingSignals{SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// A pipe the signal handler writes to and the box's wait reads; made once and kept for the
// process's life, so that a handler still running on another thread never writes to a descriptor
// that was closed and given to something else.
std::atomic<int> g_box_signal_write{-1};
int g_box_signal_read = -1;

void note_box_signal(int) {
    const int saved = errno;
    if (const int fd = g_box_signal_write.load(); fd >= 0) {
        const char byte = 1;
        (void)!::write(fd, &byte, 1);
    }
    errno = saved;
}

// While it lives, the closing signals are noted on the pipe instead of doing what they did.
class BoxSignals {
public:
    BoxSignals() {
        if (g_box_signal_read < 0) {
            int fds[2];
            if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
            g_box_signal_read = fds[0];
            g_box_signal_write = fds[1];
        }
        drain();  // a signal noted for an earlier box is not this one's
        struct sigaction action {};
        action.sa_handler = note_box_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (size_t i = 0; i < kBoxClosingSignals.size(); ++i)
            installed_[i] = ::sigaction(kBoxClosingSignals[i], &action, &previous_[i]) == 0;
    }
    ~BoxSignals() {
        for (size_t i = 0; i < kBoxClosingSignals.size(); ++i)
            if (installed_[i]) ::sigaction(kBoxClosingSignals[i], &previous_[i], nullptr);
    }
    BoxSignals(const BoxSignals&) = delete;
    BoxSignals& operator=(const BoxSignals&) = delete;

    int fd() const { return g_box_signal_read; }
    // True when a signal came since the last look.
    bool drain() const {
        bool any = false;
        char bytes[64];
        while (g_box_signal_read >= 0 && ::read(g_box_signal_read, bytes, sizeof bytes) > 0) any = true;
        return any;
    }

private:
    std::array<bool, kBoxClosingSignals.size()> installed_{};
    std::array<struct sigaction, kBoxClosingSignals.size()> previous_{};
};

// Whether A or B is held on any controller.
bool answer_button_held(ControllerLayers& pads) {
    if (pads.generic) {
        pads.generic->drain_events();
        for (const GenericPad& pad : pads.generic->pads())
            if (pad.is_pressed(GenericControl::South) || pad.is_pressed(GenericControl::East)) return true;
    }
    if (pads.xinput)
        for (uint32_t slot = 0; slot < 4; ++slot)
            if (auto state = pads.xinput->get_state(slot); state && (state->buttons & (kXInputA | kXInputB)))
                return true;
    return false;
}

struct BoxScreen {
    int x = 0, y = 0, width = 0, height = 0;
};

// The monitor under the pointer (where the user looks), else the first one, else the whole screen.
BoxScreen box_screen(Display* display) {
    const ::Window root = DefaultRootWindow(display);
    ::Window root_back = 0, child = 0;
    int px = 0, py = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    const bool pointer = XQueryPointer(display, root, &root_back, &child, &px, &py, &wx, &wy, &mask);
    std::optional<BoxScreen> found;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (XRRQueryExtension(display, &event_base, &error_base) && XRRQueryVersion(display, &major, &minor) &&
        (major > 1 || (major == 1 && minor >= 5))) {
        int count = 0;
        if (XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count)) {
            for (int i = 0; i < count && !found && pointer; ++i) {
                const XRRMonitorInfo& m = monitors[i];
                if (px >= m.x && px < m.x + m.width && py >= m.y && py < m.y + m.height)
                    found = BoxScreen{m.x, m.y, m.width, m.height};
            }
            if (!found && count > 0) found = BoxScreen{monitors[0].x, monitors[0].y, monitors[0].width, monitors[0].height};
            XRRFreeMonitors(monitors);
        }
    }
    if (found && found->width > 0 && found->height > 0) return *found;
    return BoxScreen{0, 0, DisplayWidth(display, DefaultScreen(display)), DisplayHeight(display, DefaultScreen(display))};
}

// One channel of a 0x00RRGGBB word into the visual's mask.
unsigned long box_channel(uint32_t value8, unsigned long mask) {
    if (!mask) return 0;
    const int shift = std::countr_zero(mask);
    const unsigned long top = mask >> shift;
    return ((value8 * top + 127) / 255) << shift;
}

class MessageBoxWindow {
public:
    MessageBoxWindow(std::string title, const MessageBoxPainter& paint) : title_(std::move(title)), paint_(paint) {}
    ~MessageBoxWindow() { close(); }
    MessageBoxWindow(const MessageBoxWindow&) = delete;
    MessageBoxWindow& operator=(const MessageBoxWindow&) = delete;

    // False when it could not show.
    bool open() {
        // The box asks about windows that may vanish as it asks (the one that had the keyboard):
        // those errors are its connection's own and dropped. A server that goes away under it
        // ends only the box, which went with the server anyway.
        connection_ = X11Connection::open();
        if (!connection_) return false;
        display_ = connection_->display();
        root_ = DefaultRootWindow(display_);
        managed_ = x11_window_manager_on(display_);
        int revert = 0;
        XGetInputFocus(display_, &had_keyboard_, &revert);

        const BoxScreen screen = box_screen(display_);
        const char* gdk = std::getenv("GDK_SCALE");
        MessageBoxRoom room;
        room.scale = desktop_scale_factor(x11_xft_dpi_in(XResourceManagerString(display_)),
                                          gdk ? std::optional<std::string_view>(gdk) : std::nullopt, screen.width,
                                          screen.height);
        room.screen_width = uint32_t(screen.width);
        room.screen_height = uint32_t(screen.height);
        face_ = paint_(room);
        if (face_.width == 0 || face_.height == 0 || face_.pixels.size() < size_t(face_.width) * face_.height)
            return false;
        if (!make_image()) return false;

        XSetWindowAttributes attrs{};
        attrs.background_pixel = BlackPixel(display_, DefaultScreen(display_));
        attrs.event_mask =
            ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
        const int x = screen.x + (screen.width - int(face_.width)) / 2;
        const int y = screen.y + (screen.height - int(face_.height)) / 2;
        window_ = XCreateWindow(display_, root_, x, y, face_.width, face_.height, 0, CopyFromParent, InputOutput,
                                CopyFromParent, CWBackPixel | CWEventMask, &attrs);
        if (!window_) return false;
        describe_window(x, y);
        gc_ = XCreateGC(display_, window_, 0, nullptr);
        XMapRaised(display_, window_);
        XFlush(display_);
        return true;
    }

    // Until answered, signalled, or the server is gone; false for the last: the box may have
    // gone before anyone read it.
    bool wait_for_answer(const BoxSignals& signals) {
        // Started here, on the thread that shows the box, as SDL wants it.
        ControllerLayers pads = open_controller_layers();
        bool held = answer_button_held(pads);  // a button held as the box comes up answers nothing
        while (!answered_ && !connection_->gone()) {
            while (!connection_->lost() && !answered_ && XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                handle(event);
            }
            if (answered_ || connection_->lost()) break;
            const bool now = answer_button_held(pads);
            if (now && !held) return true;
            held = now;
            pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {signals.fd(), POLLIN, 0}};
            ::poll(fds, signals.fd() >= 0 ? 2 : 1, 20);  // the controllers are read every 20 ms, as the launcher reads them
            if (signals.drain()) return true;
        }
        return answered_;
    }

private:
    bool make_image() {
        Visual* visual = DefaultVisual(display_, DefaultScreen(display_));
        const int depth = DefaultDepth(display_, DefaultScreen(display_));
        image_ = XCreateImage(display_, visual, unsigned(depth), ZPixmap, 0, nullptr, face_.width, face_.height, 32, 0);
        if (!image_) return false;
        image_bytes_.assign(size_t(image_->bytes_per_line) * face_.height, 0);
        image_->data = image_bytes_.data();
        const bool same_layout = image_->bits_per_pixel == 32 && image_->byte_order == LSBFirst &&
                                 visual->red_mask == 0xFF0000 && visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF;
        for (uint32_t row = 0; row < face_.height; ++row) {
            const uint32_t* from = face_.pixels.data() + size_t(row) * face_.width;
            if (same_layout) {
                std::memcpy(image_bytes_.data() + size_t(row) * size_t(image_->bytes_per_line), from, size_t(face_.width) * 4);
                continue;
            }
            for (uint32_t col = 0; col < face_.width; ++col) {
                const uint32_t p = from[col];
                XPutPixel(image_, int(col), int(row),
                          box_channel((p >> 16) & 0xFF, visual->red_mask) | box_channel((p >> 8) & 0xFF, visual->green_mask) |
                              box_channel(p & 0xFF, visual->blue_mask));
            }
        }
        return true;
    }

    void describe_window(int x, int y) {
        XStoreName(display_, window_, title_.c_str());
        const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
        XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title_.data()), int(title_.size()));
        XClassHint class_hint{const_cast<char*>("urvo_launcher"), const_cast<char*>("URVO")};
        XSetClassHint(display_, window_, &class_hint);
        XWMHints wm_hints{};
        wm_hints.flags = InputHint | StateHint;
        wm_hints.input = True;
        wm_hints.initial_state = NormalState;
        XSetWMHints(display_, window_, &wm_hints);
        // A box of one size, in the middle of the screen.
        XSizeHints size{};
        size.flags = PPosition | PSize | PMinSize | PMaxSize;
        size.x = x;
        size.y = y;
        size.width = size.min_width = size.max_width = int(face_.width);
        size.height = size.min_height = size.max_height = int(face_.height);
        XSetWMNormalHints(display_, window_, &size);
        wm_delete_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(display_, window_, &wm_delete_, 1);
        Atom dialog = XInternAtom(display_, "_NET_WM_WINDOW_TYPE_DIALOG", False);
        XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&dialog), 1);
        // Over a launcher that is full screen.
        Atom above = XInternAtom(display_, "_NET_WM_STATE_ABOVE", False);
        XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&above), 1);
        const long pid = long(::getpid());
        XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
    }

    bool on_button(int x, int y) const {
        return x >= face_.button_x && x < face_.button_x + face_.button_width && y >= face_.button_y &&
               y < face_.button_y + face_.button_height;
    }

    void handle(XEvent& event) {
        switch (event.type) {
            case Expose:
                if (event.xexpose.count == 0)
                    XPutImage(display_, window_, gc_, image_, 0, 0, 0, 0, face_.width, face_.height);
                break;
            case MapNotify:
                if (event.xmap.window == window_ && !managed_) take_keyboard();
                break;
            case KeyPress:
            case KeyRelease: {
                const KeySym key = XLookupKeysym(&event.xkey, 0);
                if (key != XK_Return && key != XK_KP_Enter && key != XK_Escape) break;
                // The key's release answers: a key pressed before the box came up is not its own.
                if (event.type == KeyPress)
                    pressed_key_ = key;
                else if (key == pressed_key_)
                    answered_ = true;
                break;
            }
            case ButtonPress:
                if (event.xbutton.button == Button1) button_armed_ = on_button(event.xbutton.x, event.xbutton.y);
                break;
            case ButtonRelease:
                if (event.xbutton.button == Button1 && button_armed_ && on_button(event.xbutton.x, event.xbutton.y))
                    answered_ = true;
                break;
            case ClientMessage:
                if (event.xclient.format == 32 && Atom(event.xclient.data.l[0]) == wm_delete_) answered_ = true;
                break;
            default: break;
        }
    }

    void take_keyboard() {
        XRaiseWindow(display_, window_);
        XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
        XSync(display_, False);
        focused_ = true;
    }

    void give_keyboard_back() {
        XWindowAttributes attrs{};
        if (had_keyboard_ != None && had_keyboard_ != PointerRoot &&
            XGetWindowAttributes(display_, had_keyboard_, &attrs) && attrs.map_state == IsViewable)
            XSetInputFocus(display_, had_keyboard_, RevertToPointerRoot, CurrentTime);
        else
            XSetInputFocus(display_, PointerRoot, RevertToPointerRoot, CurrentTime);
    }

    void close() {
        if (image_) {
            image_->data = nullptr;  // the bytes are image_bytes_'s
            XDestroyImage(image_);
            image_ = nullptr;
        }
        if (!connection_) return;
        // Nothing more is sent to a server that is gone.
        if (!connection_->gone()) {
            if (gc_) XFreeGC(display_, gc_);
            if (window_) XDestroyWindow(display_, window_);
            if (focused_) give_keyboard_back();
        }
        connection_.reset();
        display_ = nullptr;
    }

    std::string title_;
    const MessageBoxPainter& paint_;
    MessageBoxFace face_;
    std::unique_ptr<X11Connection> connection_;
    Display* display_ = nullptr;
    ::Window root_ = 0;
    ::Window window_ = 0;
    GC gc_ = nullptr;
    XImage* image_ = nullptr;
    std::vector<char> image_bytes_;
    Atom wm_delete_ = None;
    ::Window had_keyboard_ = None;  // who had the keyboard before the box
    bool managed_ = true;
    bool focused_ = false;  // the box was given the keyboard here
    KeySym pressed_key_ = NoSymbol;
    bool button_armed_ = false;
    bool answered_ = false;
};

}  // namespace

bool show_x11_message_box(const std::string& title, const MessageBoxPainter& paint) {
    // First, so that a signal that comes while the box is made still closes it.
    const BoxSignals signals;
    MessageBoxWindow box(title, paint);
    // A box that could not show, or went with its server before an answer, leaves its text to
    // the caller.
    return box.open() && box.wait_for_answer(signals);
}
