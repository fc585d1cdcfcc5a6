#pragma once
// The boot splash that plays before the first page.
struct App;
class Canvas;

void draw_boot_splash(App& app, Canvas& canvas, float w, float h);
