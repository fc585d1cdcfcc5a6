// The window on an X server with no window manager (a couch PC started straight into the launcher
// by xinit): its place over the screen, and the keyboard handed to other programs' windows and back.
#include "platform/linux/sdl_window.h"

void BareX::set_fullscreen(bool on) {
    if (on) {
        auto screen = fullscreen_area();
        if (!screen) return;
        SDL_SetWindowPosition(window_, screen->x, screen->y);
        SDL_SetWindowSize(window_, screen->w, screen->h);
        SDL_RaiseWindow(window_);
        SDL_SetWindowInputFocus(window_);  // nobody else gives it the keyboard
    } else {
        SDL_SetWindowSize(window_, width_, height_);
        SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
    fullscreen_ = on;
}

void BareX::follow_screen() {
    if (!fullscreen_) return;
    auto screen = fullscreen_area();
    if (!screen) return;
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(window_, &x, &y);
    SDL_GetWindowSize(window_, &w, &h);
    if (x == screen->x && y == screen->y && w == screen->w && h == screen->h) return;
    SDL_SetWindowPosition(window_, screen->x, screen->y);
    SDL_SetWindowSize(window_, screen->w, screen->h);
    x11_sync(window_);
}

void BareX::hand_keyboard(X11Desktop::Handing how) {
    if (desktop_) desktop_->hand_keyboard(how);
    handed_ = handed_ || how != X11Desktop::Handing::Off;
}

void BareX::take_keyboard() {
    hand_keyboard(X11Desktop::Handing::Off);
    SDL_RaiseWindow(window_);
    SDL_SetWindowInputFocus(window_);
    handed_ = false;
}

void BareX::hand_keyboard_over() { hand_keyboard(X11Desktop::Handing::AllWindows); }

void BareX::hand_keyboard_to_new_windows() { hand_keyboard(X11Desktop::Handing::NewWindows); }

void BareX::step_back() {
    x11_step_back(window_);
    stepped_back_ = true;
    hand_keyboard(X11Desktop::Handing::AllWindows);
}

void BareX::stop_handing() { hand_keyboard(X11Desktop::Handing::Off); }

void BareX::focus_after_front() {
    // The window another program had it from may be gone, leaving the keyboard to nobody.
    if (fullscreen_ || stepped_back_ || handed_) SDL_SetWindowInputFocus(window_);
    stepped_back_ = handed_ = false;
}

std::optional<SDL_Rect> BareX::fullscreen_area() const {
    if (desktop_)
        if (auto area = desktop_->monitor_at_corner()) return SDL_Rect{area->x, area->y, area->width, area->height};
    SDL_Rect screen{};
    if (SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(window_), 0), &screen) != 0) return std::nullopt;
    return screen;
}
