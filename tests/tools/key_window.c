/* A game's window for the keyboard tests: an ordinary top-level window at the screen's top-left
 * corner that appends the name of each key it receives, one a line, to the file beside its own
 * executable (its path with ".keys" appended). The key "q" ends it; so does a minute gone by. It
 * never asks for the keyboard itself: what it receives is what the server gives it. */
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <string.h>
#include <time.h>
#include <unistd.h>

#include "x_keys.h"

int main(void) {
    char exe[4096];
    ssize_t len = readlink("/proc/self/exe", exe, sizeof exe - 8);
    if (len <= 0) return 2;
    exe[len] = '\0';
    strcat(exe, ".keys");

    Display* display = XOpenDisplay(NULL);
    if (!display) return 3;
    int screen = DefaultScreen(display);
    Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 320, 240, 0,
                                        BlackPixel(display, screen), WhitePixel(display, screen));
    XStoreName(display, window, "Key Window");
    XSelectInput(display, window, KeyPressMask);
    XMapWindow(display, window);
    XFlush(display);

    const time_t end = time(NULL) + 60;
    KeySym sym;
    do sym = next_key(display, end, exe);
    while (sym != NoSymbol && sym != XK_q);
    XCloseDisplay(display);
    return 0;
}
