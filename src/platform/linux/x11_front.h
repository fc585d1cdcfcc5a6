#pragma once
// Asking the window manager to activate an SDL window on X11. Kept apart from the window code:
// the X11 headers' names clash with the platform layer's own.
struct SDL_Window;

// Sends _NET_ACTIVE_WINDOW for the window as a pager would (source indication 2): window managers
// refuse an application's own activation request when it had no recent input, as while a game
// runs. Nothing happens off X11.
void x11_activate(SDL_Window* window);

// Gives the window manager the window's minimum size without asking for any size. SDL's own call
// also resizes the window to the size it last knew, which, right after leaving full screen,
// can still be the screen's and undoes the window manager's restore.
void x11_set_minimum_size(SDL_Window* window, int width, int height);

// Whether a window manager runs on the window's X server: the root window names a window that
// names itself as the manager's (_NET_SUPPORTING_WM_CHECK), as a running manager keeps it. True off
// X11 and when the server cannot be asked: leave the window to the system's own ways then.
bool x11_window_manager_running();

// Steps the window back with no window manager to iconify it: lowered under the other windows,
// and the keyboard going to the window under the pointer again (the server's own way).
void x11_step_back(SDL_Window* window);
