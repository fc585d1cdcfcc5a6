/* A file dialog for the tests, put on PATH under the name of a dialog program: an ordinary
 * top-level window, filled with magenta so that a screenshot tells where it is, titled and sized by
 * the --title=, --width= and --height= arguments, and naming its process as toolkits do. Beside its
 * own executable (its path with these endings appended) it writes its arguments, one a line, to
 * ".args", its process id and the GDK_SCALE it was given to ".env", a line for each time it started
 * to ".runs", and the name of each key it receives, one a line, to ".keys". Return prints the text
 * of ".answer" and ends it with code 0; Escape ends it with code 1; so does a minute and a half
 * gone by. It never asks for the keyboard itself: what it receives is what the server gives it. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "x_keys.h"

static char g_base[4096];

static FILE* beside(const char* ending, const char* mode) {
    char path[4200];
    snprintf(path, sizeof path, "%s%s", g_base, ending);
    return fopen(path, mode);
}

static int number_after(const char* arg, const char* prefix, int fallback) {
    size_t n = strlen(prefix);
    if (strncmp(arg, prefix, n) != 0) return fallback;
    int value = atoi(arg + n);
    return value > 0 ? value : fallback;
}

int main(int argc, char** argv) {
    ssize_t len = readlink("/proc/self/exe", g_base, sizeof g_base - 1);
    if (len <= 0) return 2;
    g_base[len] = '\0';

    const char* title = "Dialog";
    int width = 400, height = 300;
    FILE* args = beside(".args", "w");
    for (int i = 1; i < argc; ++i) {
        if (args) fprintf(args, "%s\n", argv[i]);
        if (strncmp(argv[i], "--title=", 8) == 0) title = argv[i] + 8;
        width = number_after(argv[i], "--width=", width);
        height = number_after(argv[i], "--height=", height);
    }
    if (args) fclose(args);
    FILE* env = beside(".env", "w");
    if (env) {
        const char* scale = getenv("GDK_SCALE");
        fprintf(env, "pid=%d\nGDK_SCALE=%s\n", (int)getpid(), scale ? scale : "");
        fclose(env);
    }

    FILE* runs = beside(".runs", "a");
    if (runs) {
        fprintf(runs, "%d\n", (int)getpid());
        fclose(runs);
    }

    Display* display = XOpenDisplay(NULL);
    if (!display) return 3;
    int screen = DefaultScreen(display);
    XColor magenta = {0};
    magenta.red = 0xffff;
    magenta.blue = 0xffff;
    unsigned long fill = XAllocColor(display, DefaultColormap(display, screen), &magenta) ? magenta.pixel
                                                                                           : WhitePixel(display, screen);
    Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, (unsigned)width, (unsigned)height, 0,
                                        BlackPixel(display, screen), fill);
    XStoreName(display, window, title);
    /* As the toolkits of real dialog programs say whose their windows are. */
    long pid = (long)getpid();
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    (unsigned char*)&pid, 1);
    XSelectInput(display, window, KeyPressMask);
    XMapWindow(display, window);
    XFlush(display);

    const time_t end = time(NULL) + 90;
    char keys[4200];
    snprintf(keys, sizeof keys, "%s.keys", g_base);
    int code = 1;
    for (KeySym sym = next_key(display, end, keys); sym != NoSymbol && sym != XK_Escape;
         sym = next_key(display, end, keys)) {
        if (sym != XK_Return) continue;
        FILE* answer = beside(".answer", "r");
        char buf[4096];
        size_t n;
        while (answer && (n = fread(buf, 1, sizeof buf, answer)) > 0) fwrite(buf, 1, n, stdout);
        if (answer) fclose(answer);
        fflush(stdout);
        code = 0;
        break;
    }
    XCloseDisplay(display);
    return code;
}
