/*
 * Leaves the canvas untouched: the splash call takes its arguments and returns.
 */
#include "gfx/boot.h"

#include "core/app.h"

void draw_boot_splash(App&, Canvas&, float, float) {}
