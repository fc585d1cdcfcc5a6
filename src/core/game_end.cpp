/*
 * Leaves the app unchanged, whether or not a game is running.
 */
#include "core/app.h"

void game_exit_watch(App& app) {
    if (!app.launch.running) return;
}
