/* What the test windows share: the keys the X server gives a window, each written down. */
#pragma once
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <stdio.h>
#include <time.h>

/* Waits for the next key pressed in the display's windows, appends its name, one a line, to the
 * file, and returns its keysym; NoSymbol once the end time has passed. */
static KeySym next_key(Display* display, time_t end, const char* record) {
    while (time(NULL) < end) {
        if (!XPending(display)) {
            struct pollfd fd = {ConnectionNumber(display), POLLIN, 0};
            poll(&fd, 1, 200);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != KeyPress) continue;
        KeySym sym = XLookupKeysym(&event.xkey, 0);
        const char* name = XKeysymToString(sym);
        FILE* out = fopen(record, "a");
        if (out) {
            fprintf(out, "%s\n", name ? name : "?");
            fclose(out);
        }
        return sym;
    }
    return NoSymbol;
}
