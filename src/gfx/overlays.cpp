/*
 * Gives the splash, overlay and toast calls empty bodies that draw nothing.
 */
#include "gfx/overlays.h"

#include "core/app.h"

void draw_launch_splash(App&, Canvas&, float, float, MonoTime) {}
void draw_launch_overlay(App&, Canvas&, float, float) {}
void draw_toast(App&, Canvas&, float, float) {}
