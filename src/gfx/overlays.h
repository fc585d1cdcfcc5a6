#pragma once
// The launch splash (the cover flying up from its tile), the launching overlay and the toast.
#include <memory>
#include <optional>
#include <string>

#include "gfx/canvas.h"
#include "platform/clock.h"

struct App;

struct LaunchSplash {
    std::string game_id;
    MonoTime start{};
    std::shared_ptr<const Pixmap> cover;
    float x = 0, y = 0, w = 0, h = 0;  // the tile's rectangle on screen
    bool returning = false;            // closing direction, after the game ended
};

struct LaunchOverlay {
    std::string title;
    std::string subtitle;
    float phase = 0;
};

void draw_launch_splash(App& app, Canvas& canvas, float w, float h, MonoTime t0);
void draw_launch_overlay(App& app, Canvas& canvas, float w, float h);
void draw_toast(App& app, Canvas& canvas, float w, float h);
