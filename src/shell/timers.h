#pragma once
// Running the timers that are due, the watch of the running game and its end, and how the
// periodic jobs start their workers.
#include <cstdint>
#include <functional>
#include <optional>

#include "app/timers.h"
#include "app/workers.h"

struct App;

// Runs every due timer once, in list order; timers added meanwhile wait for a later call.
void run_timers(App& app);
// The watch of the running game: again in a second while it runs, else its end.
void game_exit_watch(App& app);
// The end of the running game, whose exit code is known or not: play time, the signed-in
// profile's session and credits, and the launcher's return to the front.
void finish_game(App& app, std::optional<int32_t> exit_code);
