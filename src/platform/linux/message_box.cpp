// Message boxes: SDL's own, which it draws itself. On the couch a box must still be answered: with
// no window manager nobody gives a new window the keyboard, and a controller is often all there
// is. So while a box is up, a watch on a connection of its own gives it the keyboard when it shows
// (and the window that had the keyboard gets it back after), and a controller's A or B closes it
// as Return and Escape do.
#include <SDL2/SDL.h>

#include <X11/Xlib.h>
#include <poll.h>

#include <atomic>
#include <string>
#include <system_error>
#include <thread>

#include "platform/gamepad.h"
#include "platform/linux/message_box.h"
#include "platform/linux/x11_front.h"

namespace {

// The watch asks about windows that may vanish as it asks; those errors are its own and dropped.
Display* g_box_watch_display = nullptr;
XErrorHandler g_box_previous_handler = nullptr;

int drop_box_watch_errors(Display* display, XErrorEvent* error) {
    if (display == g_box_watch_display || !g_box_previous_handler) return 0;
    return g_box_previous_handler(display, error);
}

// A lost server only ends the watch: the box goes with the server anyway.
void keep_box_watch_running(Display*, void*) {}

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

class BoxWatch {
public:
    explicit BoxWatch(std::string title) : title_(std::move(title)) {
        display_ = XOpenDisplay(nullptr);
        if (!display_) return;
        XSetIOErrorExitHandler(display_, keep_box_watch_running, nullptr);
        g_box_watch_display = display_;
        g_box_previous_handler = XSetErrorHandler(drop_box_watch_errors);
        root_ = DefaultRootWindow(display_);
        managed_ = x11_window_manager_on(display_);
        int revert = 0;
        XGetInputFocus(display_, &had_keyboard_, &revert);
        // Windows mapped from now on: the box is one of them, made after this.
        XSelectInput(display_, root_, SubstructureNotifyMask);
        XSync(display_, False);
        // Started here, on the thread the program began on, as SDL wants it.
        pads_ = open_controller_layers();
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            // No watch: the box is shown as SDL shows it.
        }
    }
    ~BoxWatch() {
        if (!display_) return;
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (focused_) give_keyboard_back();
        XSync(display_, False);
        XSetErrorHandler(g_box_previous_handler);
        g_box_watch_display = nullptr;
        XCloseDisplay(display_);
    }
    BoxWatch(const BoxWatch&) = delete;
    BoxWatch& operator=(const BoxWatch&) = delete;

private:
    void run() {
        bool held = answer_button_held(pads_);  // a button held as the box comes up answers nothing
        while (!stop_) {
            while (XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == MapNotify && event.xmap.event == root_ && !event.xmap.override_redirect && !box_ &&
                    x11_window_title(display_, event.xmap.window) == title_)
                    found(event.xmap.window);
            }
            const bool now = answer_button_held(pads_);
            if (now && !held && box_) close_box();
            held = now;
            pollfd fd{ConnectionNumber(display_), POLLIN, 0};
            ::poll(&fd, 1, 20);  // the controllers are read every 20 ms, as the launcher reads them
            if (fd.revents & (POLLERR | POLLHUP | POLLNVAL)) break;
        }
    }

    void found(::Window box) {
        box_ = box;
        if (managed_) return;  // the window manager gives it the keyboard
        XRaiseWindow(display_, box);
        XSetInputFocus(display_, box, RevertToPointerRoot, CurrentTime);
        XSync(display_, False);
        focused_ = true;
    }

    // As a window manager asks a window to close; the box takes it as its OK.
    void close_box() {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = box_;
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, box_, False, NoEventMask, &event);
        XFlush(display_);
    }

    void give_keyboard_back() {
        XWindowAttributes attrs{};
        if (had_keyboard_ != None && had_keyboard_ != PointerRoot &&
            XGetWindowAttributes(display_, had_keyboard_, &attrs) && attrs.map_state == IsViewable)
            XSetInputFocus(display_, had_keyboard_, RevertToPointerRoot, CurrentTime);
        else
            XSetInputFocus(display_, PointerRoot, RevertToPointerRoot, CurrentTime);
    }

    std::string title_;
    Display* display_ = nullptr;
    ::Window root_ = 0;
    ::Window had_keyboard_ = None;  // who had the keyboard before the box
    ::Window box_ = 0;
    bool managed_ = true;
    bool focused_ = false;  // the box was given the keyboard here
    ControllerLayers pads_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

bool show_answerable_message_box(bool error, const std::string& title, const std::string& text) {
    const BoxWatch watch(title);
    return SDL_ShowSimpleMessageBox(error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION, title.c_str(), text.c_str(),
                                    nullptr) == 0;
}
