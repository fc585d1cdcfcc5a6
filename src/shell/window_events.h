#pragma once
// The event loop's one handler: it creates the window on the first resume and turns window
// events, worker results and the wake-ups into the launcher's reactions.
#include "platform/window.h"

struct App;

void handle_app_event(App& app, WindowEvent& event, LoopControl& control, EventLoop* loop);
// What the guarded paths do with an unexpected internal error: log it, give up a launch that was
// under way, tell the user, and keep running.
void recover_from_error(App& app, const char* what);
