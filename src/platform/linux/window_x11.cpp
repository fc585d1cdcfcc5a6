// The X11 side of SDL's window: its id, its connection, and what happens when the connection is
// lost. Apart from window_sdl.cpp because Xlib's names (Window, KeyCode) clash with the window
// layer's own.
#include "core/log.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

#include <atomic>
#include <cstdint>
#include <optional>

namespace {

std::atomic<bool> g_connection_lost{false};

// Any connection that fails says so once in the log, before anything else can end the program.
int on_connection_lost(Display*) {
    if (!g_connection_lost.exchange(true)) log_error("Lost the connection to the display");
    return 0;
}

// In place of Xlib's own ending of the program: the connection stays dead, its calls fail from
// now on, and the event loop closes the launcher.
void keep_running(Display*, void*) {}

}  // namespace

void x11_watch_connection_loss() { XSetIOErrorHandler(on_connection_lost); }

void x11_survive_connection_loss(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display)
        return;
    XSetIOErrorExitHandler(info.info.x11.display, keep_running, nullptr);
}

bool x11_connection_lost() { return g_connection_lost; }

std::optional<uint64_t> x11_window_id(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return std::nullopt;
    return uint64_t(info.info.x11.window);
}

int x11_connection_fd(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display)
        return -1;
    return ConnectionNumber(info.info.x11.display);
}
