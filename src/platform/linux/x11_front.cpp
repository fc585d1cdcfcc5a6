#include "platform/linux/x11_front.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <initializer_list>
#include <string_view>

namespace {

// The window a WINDOW-typed property of the window names; 0 when it names none.
::Window window_property(Display* display, ::Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    ::Window named = 0;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
            Success &&
        type == XA_WINDOW && format == 32 && count == 1 && data)
        named = *reinterpret_cast<::Window*>(data);
    if (data) XFree(data);
    return named;
}

bool is_child_of(Display* display, ::Window parent, ::Window window) {
    ::Window root = 0, up = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count)) return false;
    bool found = false;
    for (unsigned int i = 0; i < count && !found; ++i) found = children[i] == window;
    if (children) XFree(children);
    return found;
}

}  // namespace

void x11_activate(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    Display* display = info.info.x11.display;
    if (!display) return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = info.info.x11.window;
    event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
}

void x11_set_minimum_size(SDL_Window* window, int width, int height) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    Display* display = info.info.x11.display;
    if (!display) return;
    XSizeHints* hints = XAllocSizeHints();
    if (!hints) return;
    long supplied = 0;
    XGetWMNormalHints(display, info.info.x11.window, hints, &supplied);
    hints->min_width = width;
    hints->min_height = height;
    hints->flags |= PMinSize;
    XSetWMNormalHints(display, info.info.x11.window, hints);
    XFree(hints);
    XFlush(display);
}

void x11_sync(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display) return;
    XSync(info.info.x11.display, False);
}

void x11_step_back(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    Display* display = info.info.x11.display;
    if (!display) return;
    XLowerWindow(display, info.info.x11.window);
    XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
}

bool x11_window_manager_running() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::string_view(driver) != "x11") return true;
    // A connection of its own: asking on SDL's would mix our replies into its event handling.
    auto connection = X11Connection::open();
    if (!connection) return true;
    const bool running = x11_window_manager_on(connection->display());
    // A server that went away meanwhile told nothing: the window is left to the system's own ways.
    return running || connection->lost();
}

bool x11_window_manager_on(Display* display) {
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    ::Window root = DefaultRootWindow(display);
    ::Window named = window_property(display, root, check);
    // A manager that ended leaves the root's property behind, naming a window that is gone;
    // it is looked for among the root's children before it is asked anything.
    return named && is_child_of(display, root, named) && window_property(display, named, check) == named;
}

std::string x11_window_title(Display* display, ::Window window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 1024, False, utf8, &type,
                           &format, &count, &after, &data) == Success &&
        type == utf8 && format == 8 && data)
        title.assign(reinterpret_cast<const char*>(data), count);
    if (data) XFree(data);
    if (!title.empty()) return title;
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) title = name;
    if (name) XFree(name);
    return title;
}

// ---- the desktop watch ----

// Its connection asks about windows that may vanish at any moment (a game's window closes between
// its map and our focus request): X11Connection drops those errors. A server that goes away under
// it ends the watch alone; the window then goes on as without one.
struct X11Desktop::State {
    std::unique_ptr<X11Connection> connection;
    Display* display = nullptr;
    ::Window root = 0;
    ::Window own = 0;  // the launcher's window
    Atom resource_manager = None;
    int randr_event_base = -1;  // -1: the server has no RandR 1.5 monitors
    Handing handing = Handing::Off;

    void select_root_events() {
        long mask = PropertyChangeMask | StructureNotifyMask;
        if (handing != Handing::Off) mask |= SubstructureNotifyMask;
        XSelectInput(display, root, mask);
    }

    // A window another program shows at the top level, that can take the keyboard.
    bool takes_keyboard(::Window window) {
        if (window == own || window == root || window == None) return false;
        XWindowAttributes attrs{};
        if (!XGetWindowAttributes(display, window, &attrs)) return false;
        return attrs.map_state == IsViewable && !attrs.override_redirect && attrs.c_class == InputOutput;
    }

    void focus(::Window window) {
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XSync(display, False);
    }

    // The topmost window that can take the keyboard gets it. Where only those over the launcher's
    // count (it is at the front), the launcher's own gets it when there is none; otherwise the
    // server's pointer rule applies then, as after the step back.
    void focus_topmost(bool over_own_only) {
        ::Window root_out = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        ::Window chosen = None;
        if (XQueryTree(display, root, &root_out, &parent, &children, &count)) {
            for (unsigned int i = count; i-- > 0 && chosen == None;) {  // top of the stack first
                if (over_own_only && children[i] == own) break;
                if (takes_keyboard(children[i])) chosen = children[i];
            }
        }
        if (children) XFree(children);
        if (chosen == None && over_own_only) chosen = own;
        if (chosen != None) {
            focus(chosen);
        } else {
            XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
            XSync(display, False);
        }
    }

    // After a window went away: the focus it had fell back to the root, and goes on to the next.
    void refocus_if_lost() {
        ::Window focused = None;
        int revert = 0;
        XGetInputFocus(display, &focused, &revert);
        if (focused == None || focused == PointerRoot || focused == root)
            focus_topmost(handing == Handing::NewWindows);
    }
};

X11Desktop::X11Desktop(std::unique_ptr<State> state) : state_(std::move(state)) {}
X11Desktop::~X11Desktop() = default;

std::unique_ptr<X11Desktop> X11Desktop::open(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display)
        return nullptr;
    // The window is asked about from this connection: the server has it before the first question.
    XSync(info.info.x11.display, False);
    auto state = std::make_unique<State>();
    state->connection = X11Connection::open();
    if (!state->connection) return nullptr;
    state->display = state->connection->display();
    state->root = DefaultRootWindow(state->display);
    state->own = info.info.x11.window;
    state->resource_manager = XInternAtom(state->display, "RESOURCE_MANAGER", False);
    int error_base = 0, major = 0, minor = 0;
    if (XRRQueryExtension(state->display, &state->randr_event_base, &error_base) &&
        XRRQueryVersion(state->display, &major, &minor) && (major > 1 || (major == 1 && minor >= 5))) {
        XRRSelectInput(state->display, state->root, RRScreenChangeNotifyMask | RROutputChangeNotifyMask | RRCrtcChangeNotifyMask);
    } else {
        state->randr_event_base = -1;
    }
    XrmInitialize();
    state->select_root_events();
    XSync(state->display, False);
    return std::unique_ptr<X11Desktop>(new X11Desktop(std::move(state)));
}

int X11Desktop::fd() const { return ConnectionNumber(state_->display); }

bool X11Desktop::has_read_events() const {
    return !state_->connection->lost() && XEventsQueued(state_->display, QueuedAlready) > 0;
}

bool X11Desktop::take_events() {
    State& s = *state_;
    bool changed = false;
    if (s.connection->gone()) return false;
    while (!s.connection->lost() && XPending(s.display)) {
        XEvent event;
        XNextEvent(s.display, &event);
        if (s.randr_event_base >= 0 && event.type >= s.randr_event_base && event.type < s.randr_event_base + RRNumberEvents) {
            XRRUpdateConfiguration(&event);
            changed = true;
            continue;
        }
        switch (event.type) {
            case PropertyNotify:
                if (event.xproperty.window == s.root && event.xproperty.atom == s.resource_manager) changed = true;
                break;
            case ConfigureNotify:
                if (event.xconfigure.window == s.root) changed = true;
                break;
            case MapNotify:
                // The newest window first; one that is gone again by now only costs a dropped error.
                if (s.handing != Handing::Off && event.xmap.event == s.root && !event.xmap.override_redirect &&
                    event.xmap.window != s.own)
                    s.focus(event.xmap.window);
                break;
            case UnmapNotify:
            case DestroyNotify:
                if (s.handing != Handing::Off) s.refocus_if_lost();
                break;
            default: break;
        }
    }
    return changed;
}

std::optional<std::string> X11Desktop::xft_dpi() {
    State& s = *state_;
    if (s.connection->gone()) return std::nullopt;
    // Read fresh from the root window: the copy Xlib took when the connection opened goes stale.
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string resources;
    if (XGetWindowProperty(s.display, s.root, s.resource_manager, 0, 1 << 20, False, XA_STRING, &type, &format, &count,
                           &after, &data) == Success &&
        type == XA_STRING && format == 8 && data)
        resources.assign(reinterpret_cast<const char*>(data), count);
    if (data) XFree(data);
    if (resources.empty()) return std::nullopt;
    return x11_xft_dpi_in(resources.c_str());
}

std::optional<std::string> x11_xft_dpi_in(const char* resources) {
    if (!resources) return std::nullopt;
    XrmInitialize();
    XrmDatabase db = XrmGetStringDatabase(resources);
    if (!db) return std::nullopt;
    char* kind = nullptr;
    XrmValue value{};
    std::optional<std::string> dpi;
    if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &kind, &value) && value.addr)
        dpi = std::string(value.addr, value.size > 0 && value.addr[value.size - 1] == '\0' ? value.size - 1 : value.size);
    XrmDestroyDatabase(db);
    return dpi;
}

namespace {

// The monitor the first of the points lies on (tried in order), else the first monitor, else the
// whole screen.
std::optional<X11Desktop::Area> monitor_of(Display* display, ::Window root, bool randr,
                                           std::initializer_list<std::pair<int, int>> points) {
    std::optional<X11Desktop::Area> area;
    if (randr) {
        int count = 0;
        if (XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count)) {
            for (auto [x, y] : points)
                for (int i = 0; i < count && !area; ++i) {
                    const XRRMonitorInfo& m = monitors[i];
                    if (x >= m.x && x < m.x + m.width && y >= m.y && y < m.y + m.height)
                        area = X11Desktop::Area{m.x, m.y, m.width, m.height};
                }
            if (!area && count > 0)
                area = X11Desktop::Area{monitors[0].x, monitors[0].y, monitors[0].width, monitors[0].height};
            XRRFreeMonitors(monitors);
        }
    }
    if (!area) {
        XWindowAttributes screen{};
        if (XGetWindowAttributes(display, root, &screen)) area = X11Desktop::Area{0, 0, screen.width, screen.height};
    }
    return area;
}

}  // namespace

std::optional<X11Desktop::Area> X11Desktop::monitor_area() { return monitor_by(false); }

std::optional<std::pair<int, int>> X11Desktop::monitor_size() {
    auto area = monitor_area();
    if (!area) return std::nullopt;
    return std::pair{area->width, area->height};
}

std::optional<X11Desktop::Area> X11Desktop::monitor_at_corner() { return monitor_by(true); }

std::optional<X11Desktop::Area> X11Desktop::monitor_by(bool corner_first) {
    State& s = *state_;
    if (s.connection->gone()) return std::nullopt;
    XWindowAttributes attrs{};
    ::Window child = 0;
    int x = 0, y = 0;
    if (!XGetWindowAttributes(s.display, s.own, &attrs) ||
        !XTranslateCoordinates(s.display, s.own, s.root, 0, 0, &x, &y, &child))
        return std::nullopt;
    const std::pair<int, int> centre{x + attrs.width / 2, y + attrs.height / 2};
    if (!corner_first) return monitor_of(s.display, s.root, s.randr_event_base >= 0, {centre});
    return monitor_of(s.display, s.root, s.randr_event_base >= 0, {{x, y}, centre});
}

void X11Desktop::hand_keyboard(Handing how) {
    State& s = *state_;
    if (s.handing == how) return;
    s.handing = how;
    if (s.connection->gone()) return;
    s.select_root_events();
    if (how == Handing::AllWindows) s.focus_topmost(false);
    XSync(s.display, False);
}
