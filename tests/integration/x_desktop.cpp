#include "integration/x_desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstring>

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
        if (mode == None && resources->noutput > 0) {
            std::string name = "test " + std::to_string(width) + "x" + std::to_string(height);
            XRRModeInfo info;
            std::memset(&info, 0, sizeof info);
            info.width = unsigned(width);
            info.height = unsigned(height);
            info.hTotal = unsigned(width);
            info.vTotal = unsigned(height);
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
