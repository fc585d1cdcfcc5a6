/*
 * Stores deadlines, not delays; adding one kind twice keeps both.
 */
#include "app/timers.h"

#include "app/app.h"

void add_timer(App& app, std::chrono::milliseconds delay, TimerKind kind) {
    app.timers.push_back(Timer{mono_now() + delay, kind});
}
