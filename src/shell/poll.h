#pragma once
// The launcher's only clock: run at every wake-up of the event loop, it runs the timers, ends
// toasts and the boot splash, reads controllers, ticks the backdrop, paces redraws while
// something moves and tells the loop when to wake next.
#include "platform/clock.h"
#include "platform/window.h"

struct App;

void poll(App& app, LoopControl& control);
// Whether the page moves at the frame rate (more than the backdrop's slow ticks).
bool screen_animating(const App& app, MonoTime now);
