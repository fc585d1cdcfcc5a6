/*
 * Acts on a test's X server from outside the program under test, as a desktop user or another
 * client would: it sets resources and the monitor mode, finds, moves and focuses windows, fakes
 * keys and clicks, and counts pixels. The helpers that take an XServer connect to it by display
 * name for the one call and report a failed connection through their empty result, or do nothing.
 * The last part makes X errors on purpose and notes which connection each came from. Xlib has one
 * error handler for the whole process, so code that swaps it here puts the former one back.
 */
#include "integration/x_desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "integration/harness.h"
#include "platform/linux/x11_front.h"

// The connection is kept for the object's life: an X server may reset when its last client leaves,
// and properties on the root window go with that.
XResources::XResources(const XServer& x) : display_(XOpenDisplay(x.display().c_str())) {}

XResources::~XResources() {
    if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

// Replaces the whole property, so resources set earlier are gone unless repeated in the string.
// After the sync the server has the new text, and a program started next reads it as it connects.
bool XResources::set(const std::string& resources) {
    auto* display = static_cast<Display*>(display_);
    if (!display) return false;
    XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, "RESOURCE_MANAGER", False), XA_STRING, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(resources.data()), int(resources.size()));
    XSync(display, False);
    return true;
}

bool set_monitor_mode(const XServer& x, int width, int height) {
    Display* display = XOpenDisplay(x.display().c_str());
    if (!display) return false;
    const ::Window root = DefaultRootWindow(display);
    bool done = false;
    if (XRRScreenResources* resources = XRRGetScreenResources(display, root)) {
        RRMode mode = None;
        for (int i = 0; i < resources->nmode && mode == None; ++i)
            if (resources->modes[i].width == unsigned(width) && resources->modes[i].height == unsigned(height))
                mode = resources->modes[i].id;
        // A mode the server doesn't list is made, then added to the first output, as a controller
        // only takes modes its outputs have.
        if (mode == None && resources->noutput > 0) {
            std::string name = "test " + std::to_string(width) + "x" + std::to_string(height);
            XRRModeInfo info;
            std::memset(&info, 0, sizeof info);
            info.width = unsigned(width);
            info.height = unsigned(height);
            info.hTotal = unsigned(width);
            info.vTotal = unsigned(height);
            // The totals equal the visible size, with no blanking, so this clock gives 60 frames a
            // second: 1280x720 needs 60 * 1280 * 720 = 55296000.
            info.dotClock = 60ul * unsigned(width) * unsigned(height);
            info.name = name.data();
            info.nameLength = unsigned(name.size());
            mode = XRRCreateMode(display, root, &info);
            XRRAddOutputMode(display, resources->outputs[0], mode);
        }
        if (mode != None && resources->noutput > 0 && resources->ncrtc > 0) {
            done = XRRSetCrtcConfig(display, resources, resources->crtcs[0], CurrentTime, 0, 0, mode, RR_Rotate_0,
                                    resources->outputs, 1) == Success;
        }
        XRRFreeScreenResources(resources);
    }
    XSync(display, False);
    XCloseDisplay(display);
    return done;
}

PlainXConnection::PlainXConnection(const XServer& x) : display_(XOpenDisplay(x.display().c_str())) {}

PlainXConnection::~PlainXConnection() {
    if (display_) XCloseDisplay(display_);
}

namespace {

// Questions about windows that close meanwhile get errors; those are answers too.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

}  // namespace

uint64_t find_window(const XServer& x, const std::string& title) {
    PlainXConnection c(x);
    if (!c.get()) return 0;
    auto previous = XSetErrorHandler(ignore_errors);
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    uint64_t found = 0;
    if (XQueryTree(c.get(), DefaultRootWindow(c.get()), &root, &parent, &children, &count)) {
        // The tree lists children from bottom to top, so counting down finds the topmost match.
        // Only direct children of the root are looked at. With a count of 0 the loop ends before
        // its first step.
        for (unsigned int i = count; i-- > 0 && !found;) {
            XWindowAttributes attrs{};
            if (XGetWindowAttributes(c.get(), children[i], &attrs) && attrs.map_state == IsViewable &&
                x11_window_title(c.get(), children[i]) == title)
                found = children[i];
        }
    }
    if (children) XFree(children);
    // Errors still on their way must arrive while they are being ignored, so the sync comes before
    // the former handler returns.
    XSync(c.get(), False);
    XSetErrorHandler(previous);
    return found;
}

std::string window_geometry(const XServer& x, uint64_t id) {
    PlainXConnection c(x);
    if (!c.get()) return {};
    auto previous = XSetErrorHandler(ignore_errors);
    XWindowAttributes attrs{};
    ::Window child = 0;
    int left = 0, top = 0;
    std::string out;
    // The attributes give a position relative to the parent, so the window's own corner is
    // translated to the root's coordinates. A 640x480 window at 10, 20 reads "640x480+10+20"; one
    // that has closed gives an empty string.
    if (XGetWindowAttributes(c.get(), ::Window(id), &attrs) &&
        XTranslateCoordinates(c.get(), ::Window(id), DefaultRootWindow(c.get()), 0, 0, &left, &top, &child))
        out = std::to_string(attrs.width) + "x" + std::to_string(attrs.height) + "+" + std::to_string(left) + "+" +
              std::to_string(top);
    XSync(c.get(), False);
    XSetErrorHandler(previous);
    return out;
}

// Besides a window's id this can be 0 for no focus, or 1 (PointerRoot) when focus follows the
// pointer.
uint64_t focused_window(const XServer& x) {
    PlainXConnection c(x);
    if (!c.get()) return 0;
    ::Window focus = None;
    int revert = 0;
    XGetInputFocus(c.get(), &focus, &revert);
    return focus;
}

// The window must be viewable, as the server refuses the focus to one that is not.
void focus_window(const XServer& x, uint64_t id) {
    PlainXConnection c(x);
    if (!c.get()) return;
    XSetInputFocus(c.get(), ::Window(id), RevertToPointerRoot, CurrentTime);
    XSync(c.get(), False);
}

void move_window(const XServer& x, uint64_t id, int left, int top) {
    PlainXConnection c(x);
    if (!c.get()) return;
    XMoveWindow(c.get(), ::Window(id), left, top);
    XSync(c.get(), False);
}

bool press_key(const XServer& x, const std::string& keysym) {
    PlainXConnection c(x);
    if (!c.get()) return false;
    const KeySym sym = XStringToKeysym(keysym.c_str());
    // Only the key is looked up, not its shift level: "A" and "a" press the same key, with no
    // modifier held.
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(c.get(), sym);
    if (code == 0) return false;
    XTestFakeKeyEvent(c.get(), code, True, CurrentTime);
    XTestFakeKeyEvent(c.get(), code, False, CurrentTime);
    XSync(c.get(), False);
    // At a typist's pace: a key pressed again right after its release reads as a held key's
    // repeat to the toolkits.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return true;
}

bool click_at(const XServer& x, int left, int top) {
    PlainXConnection c(x);
    if (!c.get()) return false;
    // Screen -1 means the one the pointer is on already.
    XTestFakeMotionEvent(c.get(), -1, left, top, CurrentTime);
    XTestFakeButtonEvent(c.get(), 1, True, CurrentTime);
    XTestFakeButtonEvent(c.get(), 1, False, CurrentTime);
    XSync(c.get(), False);
    return true;
}

size_t pixels_of_colour(const XServer& x, int left, int top, int width, int height, uint32_t rgb) {
    PlainXConnection c(x);
    if (!c.get() || width <= 0 || height <= 0) return 0;
    XImage* image = XGetImage(c.get(), DefaultRootWindow(c.get()), left, top, unsigned(width), unsigned(height), AllPlanes,
                              ZPixmap);
    if (!image) return 0;
    size_t n = 0;
    // The top byte of a pixel is masked off, so 0xFF112233 counts as 0x112233; the colour asked
    // for must have its own top byte zero.
    for (int y = 0; y < height; ++y)
        for (int xx = 0; xx < width; ++xx)
            n += (XGetPixel(image, xx, y) & 0xFFFFFF) == rgb;
    XDestroyImage(image);
    return n;
}

namespace {

// Xlib calls the handler on whichever thread reads the error, so connections used on several
// threads can add to the list at once.
std::mutex g_noted_errors_lock;
std::vector<Display*> g_noted_errors;

int note_error_connection(Display* display, XErrorEvent*) {
    std::lock_guard guard(g_noted_errors_lock);
    g_noted_errors.push_back(display);
    return 0;
}

}  // namespace

NotedXErrors::NotedXErrors() {
    {
        std::lock_guard guard(g_noted_errors_lock);
        g_noted_errors.clear();
    }
    former_ = reinterpret_cast<void*>(XSetErrorHandler(note_error_connection));
}

NotedXErrors::~NotedXErrors() { XSetErrorHandler(reinterpret_cast<XErrorHandler>(former_)); }

// A copy, with one entry for each error in order of arrival: a connection that erred 20 times is
// in it 20 times.
std::vector<Display*> NotedXErrors::connections() const {
    std::lock_guard guard(g_noted_errors_lock);
    return g_noted_errors;
}

// Mapping a window just destroyed is refused with one BadWindow error. With wait the error has
// been handled on return; without it the requests are only sent, and the error is left for a later
// read or the close.
void send_refused_request(Display* display, bool wait) {
    const ::Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow(display, window);
    XMapWindow(display, window);
    if (wait) XSync(display, False);
    else XFlush(display);
}

void sync_connection(Display* display) { XSync(display, False); }

// The atom is created when missing, so None can only mean that the request failed.
bool server_answers(Display* display) { return XInternAtom(display, "URVO_STILL_THERE", False) != None; }
