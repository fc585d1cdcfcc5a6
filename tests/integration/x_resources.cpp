/*
 * Writes a resource text into the root window's RESOURCE_MANAGER property over a connection kept
 * open from constructor to destructor; each set() replaces the former text.
 */
#include "integration/x_resources.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "integration/harness.h"

XResources::XResources(const XServer& x) : display_(XOpenDisplay(x.display().c_str())) {}

XResources::~XResources() {
    if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

bool XResources::set(const std::string& resources) {
    auto* display = static_cast<Display*>(display_);
    if (!display) return false;
    XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, "RESOURCE_MANAGER", False), XA_STRING, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(resources.data()), int(resources.size()));
    // Without this the request could still sit in Xlib's output buffer on return.
    XSync(display, False);
    return true;
}
