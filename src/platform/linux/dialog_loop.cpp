// The event loop under a file dialog: the UI thread waits for the dialog program in rounds of the
// loop, which go on drawing the window and following the screen while the window's input is
// dropped.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "platform/linux/sdl_window.h"

namespace {

// The loop under one file dialog, from its first wait to its close.
class LoopDialogHost final : public DialogHost {
public:
    explicit LoopDialogHost(DialogLoop* loop) : loop_(loop) {}
    ~LoopDialogHost() override { closed(); }
    LoopDialogHost(const LoopDialogHost&) = delete;
    LoopDialogHost& operator=(const LoopDialogHost&) = delete;

    void titled(const std::string& title) override { title_ = title; }
    bool wait(std::chrono::milliseconds most) override {
        if (!open_) {
            open_ = true;
            loop_->dialog_opened(title_);
        }
        return loop_->dialog_round(most);
    }
    void closed() override {
        if (!std::exchange(open_, false)) return;
        loop_->dialog_closed();
    }

private:
    DialogLoop* loop_;
    std::string title_;
    bool open_ = false;
};

}  // namespace

std::shared_ptr<DialogHost> loop_dialog_host(DialogLoop* loop) { return std::make_shared<LoopDialogHost>(loop); }

void EventLoop::Impl::dialog_opened(const std::string& title) {
    close_pending = false;
    redraw = true;  // the page as the dialog finds it: the menu that opened it has closed
    dialog_bare = !x11_window_manager_running();
    // The dialog's window gets the keyboard when it shows, as a game's does.
    if (auto w = window.lock(); w && dialog_bare) w->hand_keyboard_over();
    if (!handler) return;
    WindowEvent opened(WindowEvent::DialogOpened);
    // With no window manager nobody draws title bars: the question the dialog asks would be lost.
    if (dialog_bare) opened.dialog_title = title;
    LoopControl control;
    Delivery{*handler, control}(std::move(opened));
}

bool EventLoop::Impl::dialog_round(std::chrono::milliseconds most) {
    if (!handler) return true;
    LoopControl control;
    const Delivery deliver{*handler, control};
    // Without its display the launcher closes: the dialog is ended at once, and nothing more is
    // sent to the server that is gone.
    if (!x11_hung_up(x_connection())) SDL_PumpEvents();
    if (x11_connection_lost()) {
        close_pending = true;
        return false;
    }
    const Uint32 posted = shared->event_type;
    SDL_Event e;
    auto take = [&](Uint32 first, Uint32 last) { return SDL_PeepEvents(&e, 1, SDL_GETEVENT, first, last) > 0; };
    while (take(SDL_FIRSTEVENT, posted - 1) || take(posted + 1, SDL_LASTEVENT)) {
        if (e.type == SDL_QUIT) {
            close_pending = true;
        } else if (e.type == SDL_WINDOWEVENT) {
            if (e.window.event == SDL_WINDOWEVENT_CLOSE)
                close_pending = true;
            else if (e.window.event == SDL_WINDOWEVENT_MOVED || e.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED)
                rescale_due = true;
            else
                translate_window_event(e.window, redraw, deliver);
        }
        // Keys, clicks, the wheel and the pads' events go: nothing done while the dialog is
        // open acts on the launcher afterwards.
    }
    if (desktop_fd >= 0 && desktop->has_read_events()) desktop_told = true;
    if (desktop_told || rescale_due) follow_desktop(deliver);
    if (redraw && !x11_connection_lost()) {
        redraw = false;
        deliver(simple(WindowEvent::RedrawRequested));
    }
    if (control.exiting() || x11_connection_lost()) close_pending = true;
    if (close_pending) return false;
    dialog_sleep(most);
    return true;
}

void EventLoop::Impl::dialog_sleep(std::chrono::milliseconds most) {
    const int timeout = int(std::clamp<int64_t>(most.count(), 0, 1000));
    const int x = x_connection();
    if (x11_hung_up(x)) return;
    if (x < 0) {
        SDL_Delay(Uint32(std::min(timeout, 10)));
        return;
    }
    SDL_PumpEvents();
    const Uint32 posted = shared->event_type;
    SDL_Event e;
    if (SDL_PeepEvents(&e, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, posted - 1) > 0 ||
        SDL_PeepEvents(&e, 1, SDL_PEEKEVENT, posted + 1, SDL_LASTEVENT) > 0)
        return;
    if (desktop_fd >= 0 && desktop->has_read_events()) return;
    pollfd fds[3] = {{x, POLLIN, 0}, {shared->wake_fd, POLLIN, 0}, {desktop_fd, POLLIN, 0}};
    ::poll(fds, desktop_fd >= 0 ? 3 : 2, timeout);
    if (fds[1].revents & POLLIN) {
        uint64_t count = 0;
        (void)!::read(shared->wake_fd, &count, sizeof count);
    }
    x11_note_socket_state(fds[0].revents);
    if (desktop_fd >= 0) {
        if (fds[2].revents & POLLIN) desktop_told = true;
        if (fds[2].revents & (POLLERR | POLLHUP | POLLNVAL)) desktop_fd = -1;  // the watch alone is gone
    }
}

void EventLoop::Impl::dialog_closed() {
    // What SDL queued by the close goes too.
    if (!x11_hung_up(x_connection())) SDL_PumpEvents();
    SDL_FlushEvents(SDL_KEYDOWN, SDL_MULTIGESTURE);
    if (auto w = window.lock(); w && dialog_bare) w->take_keyboard();
    redraw = true;  // the page over where the dialog was, at once
    if (handler) {
        LoopControl control;
        Delivery{*handler, control}(simple(WindowEvent::DialogClosed));
    }
    // The close the dialog gave way to is the loop's to handle now, as any other.
    if (std::exchange(close_pending, false)) {
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    }
}
