/* What bench/responsiveness measures of the running launcher.
 *
 *   urvo_ui_watch busy PID OUT
 *       Samples the launcher's main thread (the UI thread, whose id is the process id) every 2 ms
 *       until SIGTERM or SIGINT, and writes to OUT one line "start_ms end_ms cpu_ms" per busy
 *       stretch of 5 ms or more (wall-clock milliseconds since the epoch; cpu_ms is the time it
 *       ran on a CPU, which on a crowded machine is less than the time it wanted one). A stretch is a run of
 *       sampling intervals in each of which the thread was on a CPU or waiting for one (its
 *       schedstat) for at least 90 % of the time, or that it began and ended running, runnable or
 *       in an uninterruptible wait (a disk).
 *
 *   urvo_ui_watch keys KEY COUNT [GAP_MS] [--no-still]
 *       On the X display of $DISPLAY, COUNT times: waits until the screen has not changed for
 *       300 ms (at most 10 s; with --no-still not at all), presses KEY (an X key name such as
 *       Right or Return, or keys held together joined by "+", such as Control_L+f) through XTest
 *       and times until the screen first differs (at most 10 s).
 *       Prints one line "key MS" per press ("key timeout" when nothing changed, "key busy" after
 *       the press when the screen never stood still before it), then waits GAP_MS (200).
 *
 * The screen is read whole through shared memory when the server offers it, else with
 * XGetImage; how long one read takes is the resolution of the key times and is printed first. */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>

static double now_ms(clockid_t clock) {
    struct timespec ts;
    clock_gettime(clock, &ts);
    return (double)ts.tv_sec * 1000.0 + (double)ts.tv_nsec / 1e6;
}

static void sleep_ms(double ms) {
    struct timespec ts = {(time_t)(ms / 1000), (long)((ms - (double)(time_t)(ms / 1000) * 1000) * 1e6)};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

/* ---- busy ---- */

static volatile sig_atomic_t stop_sampling = 0;
static void on_stop(int sig) {
    (void)sig;
    stop_sampling = 1;
}

/* Nanoseconds on a CPU plus nanoseconds waiting for one, and the scheduler state letter. */
static int read_thread(const char* schedstat, const char* stat, unsigned long long* busy_ns,
                       unsigned long long* run_ns, char* state) {
    FILE* f = fopen(schedstat, "r");
    if (!f) return 0;
    unsigned long long run = 0, wait = 0;
    int ok = fscanf(f, "%llu %llu", &run, &wait) == 2;
    fclose(f);
    if (!ok) return 0;
    *busy_ns = run + wait;
    *run_ns = run;
    f = fopen(stat, "r");
    if (!f) return 0;
    char line[1024];
    size_t n = fread(line, 1, sizeof line - 1, f);
    fclose(f);
    line[n] = '\0';
    /* The name in parentheses may hold blanks; the state follows the last closing one. */
    char* close = strrchr(line, ')');
    *state = close && close[1] == ' ' ? close[2] : '?';
    return 1;
}

static int busy(const char* pid, const char* out_path) {
    char schedstat[128], stat[128];
    snprintf(schedstat, sizeof schedstat, "/proc/%s/task/%s/schedstat", pid, pid);
    snprintf(stat, sizeof stat, "/proc/%s/task/%s/stat", pid, pid);
    FILE* out = fopen(out_path, "w");
    if (!out) {
        perror(out_path);
        return 2;
    }
    signal(SIGTERM, on_stop);
    signal(SIGINT, on_stop);

    unsigned long long last_busy = 0, last_run = 0;
    char last_state = '?';
    if (!read_thread(schedstat, stat, &last_busy, &last_run, &last_state)) {
        fprintf(stderr, "urvo_ui_watch: no thread %s\n", pid);
        return 1;
    }
    double last_mono = now_ms(CLOCK_MONOTONIC);
    double offset = now_ms(CLOCK_REALTIME) - last_mono; /* monotonic to wall clock */
    double start = -1, cpu = 0;
    for (;;) {
        sleep_ms(2);
        unsigned long long b, r;
        char state;
        int alive = read_thread(schedstat, stat, &b, &r, &state);
        double mono = now_ms(CLOCK_MONOTONIC);
        int busy_now = 0;
        if (alive) {
            double span = mono - last_mono;
            double wanted = (double)(b - last_busy) / 1e6;
            /* The run time moves only at the scheduler's ticks, so an interval of 2 ms may show
             * none of a thread that ran all through it; running at both ends counts as well. */
            int working = state == 'R' || state == 'D', was_working = last_state == 'R' || last_state == 'D';
            busy_now = wanted >= 0.9 * span || (working && was_working);
            if (busy_now) {
                if (start < 0) start = last_mono, cpu = 0;
                cpu += (double)(r - last_run) / 1e6;
            }
            last_busy = b;
            last_run = r;
            last_state = state;
        }
        if (!busy_now && start >= 0) {
            if (last_mono - start >= 5)
                fprintf(out, "%.1f %.1f %.1f\n", start + offset, last_mono + offset, cpu), fflush(out);
            start = -1;
        }
        last_mono = mono;
        if (!alive || stop_sampling) break;
    }
    if (start >= 0 && last_mono - start >= 5) fprintf(out, "%.1f %.1f %.1f\n", start + offset, last_mono + offset, cpu);
    fclose(out);
    return 0;
}

/* ---- keys ---- */

struct Screen {
    Display* display;
    Window root;
    int width, height;
    XImage* image;
    XShmSegmentInfo shm;
    int use_shm;
};

static int open_screen(struct Screen* s) {
    memset(s, 0, sizeof *s);
    s->display = XOpenDisplay(NULL);
    if (!s->display) return 0;
    int screen = DefaultScreen(s->display);
    s->root = RootWindow(s->display, screen);
    s->width = DisplayWidth(s->display, screen);
    s->height = DisplayHeight(s->display, screen);
    if (XShmQueryExtension(s->display)) {
        s->image = XShmCreateImage(s->display, DefaultVisual(s->display, screen), (unsigned)DefaultDepth(s->display, screen),
                                   ZPixmap, NULL, &s->shm, (unsigned)s->width, (unsigned)s->height);
        if (s->image) {
            s->shm.shmid = shmget(IPC_PRIVATE, (size_t)s->image->bytes_per_line * (size_t)s->height, IPC_CREAT | 0600);
            s->shm.shmaddr = s->image->data = shmat(s->shm.shmid, NULL, 0);
            s->shm.readOnly = False;
            if (s->shm.shmaddr != (char*)-1 && XShmAttach(s->display, &s->shm)) {
                XSync(s->display, False);
                shmctl(s->shm.shmid, IPC_RMID, NULL); /* gone once both sides let go */
                s->use_shm = 1;
            }
        }
    }
    return 1;
}

/* The screen's pixels now, in buffer (which holds width * height * 4 bytes). */
static int grab(struct Screen* s, char* buffer) {
    size_t row = (size_t)s->width * 4;
    if (s->use_shm) {
        if (!XShmGetImage(s->display, s->root, s->image, 0, 0, AllPlanes)) return 0;
        for (int y = 0; y < s->height; ++y)
            memcpy(buffer + row * (size_t)y, s->image->data + (size_t)s->image->bytes_per_line * (size_t)y, row);
        return 1;
    }
    XImage* image = XGetImage(s->display, s->root, 0, 0, (unsigned)s->width, (unsigned)s->height, AllPlanes, ZPixmap);
    if (!image) return 0;
    for (int y = 0; y < s->height; ++y)
        memcpy(buffer + row * (size_t)y, image->data + (size_t)image->bytes_per_line * (size_t)y, row);
    XDestroyImage(image);
    return 1;
}

static int keys(const char* key_name, int count, double gap_ms, int wait_still) {
    struct Screen s;
    if (!open_screen(&s)) {
        fprintf(stderr, "urvo_ui_watch: no X display\n");
        return 2;
    }
    /* The keys of a chord, pressed in order and let go in reverse. */
    KeyCode codes[8];
    int chord = 0;
    char names[256];
    snprintf(names, sizeof names, "%s", key_name);
    for (char *part = names, *end; part && chord < 8; part = end) {
        end = strchr(part, '+');
        if (end) *end++ = '\0';
        KeySym sym = XStringToKeysym(part);
        codes[chord] = sym == NoSymbol ? 0 : XKeysymToKeycode(s.display, sym);
        if (!codes[chord++]) {
            fprintf(stderr, "urvo_ui_watch: unknown key %s\n", part);
            return 2;
        }
    }
    size_t size = (size_t)s.width * (size_t)s.height * 4;
    char* before = malloc(size);
    char* now = malloc(size);
    if (!before || !now) return 2;

    double t = now_ms(CLOCK_MONOTONIC);
    int reads = 0;
    while (reads < 10 && grab(&s, now)) ++reads;
    printf("screen read: %.1f ms (%s)\n", (now_ms(CLOCK_MONOTONIC) - t) / (reads ? reads : 1),
           s.use_shm ? "shared memory" : "XGetImage");
    fflush(stdout);

    for (int press = 0; press < count; ++press) {
        int still = !wait_still;
        if (!grab(&s, before)) return 1;
        double since = now_ms(CLOCK_MONOTONIC), deadline = since + 10000;
        while (!still && now_ms(CLOCK_MONOTONIC) < deadline) {
            if (!grab(&s, now)) return 1;
            if (memcmp(before, now, size) != 0) {
                char* swap = before;
                before = now;
                now = swap;
                since = now_ms(CLOCK_MONOTONIC);
            } else if (now_ms(CLOCK_MONOTONIC) - since >= 300) {
                still = 1;
            }
        }
        double sent = now_ms(CLOCK_MONOTONIC);
        for (int k = 0; k < chord; ++k) XTestFakeKeyEvent(s.display, codes[k], True, 0);
        for (int k = chord - 1; k >= 0; --k) XTestFakeKeyEvent(s.display, codes[k], False, 0);
        XFlush(s.display);
        double changed = -1;
        while (now_ms(CLOCK_MONOTONIC) - sent < 10000) {
            if (!grab(&s, now)) return 1;
            if (memcmp(before, now, size) != 0) {
                changed = now_ms(CLOCK_MONOTONIC) - sent;
                break;
            }
        }
        if (changed < 0)
            printf("key timeout\n");
        else if (!still)
            printf("key busy %.1f\n", changed);
        else
            printf("key %.1f\n", changed);
        fflush(stdout);
        sleep_ms(gap_ms);
    }
    free(before);
    free(now);
    XCloseDisplay(s.display);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 4 && strcmp(argv[1], "busy") == 0) return busy(argv[2], argv[3]);
    if (argc >= 4 && strcmp(argv[1], "keys") == 0) {
        double gap = 200;
        int wait_still = 1;
        for (int i = 4; i < argc; ++i) {
            if (strcmp(argv[i], "--no-still") == 0)
                wait_still = 0;
            else
                gap = atof(argv[i]);
        }
        return keys(argv[2], atoi(argv[3]), gap, wait_still);
    }
    fprintf(stderr, "usage: urvo_ui_watch busy PID OUT | keys KEY COUNT [GAP_MS] [--no-still]\n");
    return 2;
}
