#pragma once
// The living backdrop behind every page: two eased colours, the focused game's artwork, glows,
// bands and drifting particles.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/clock.h"

struct App;
class Canvas;
struct Pixmap;

struct Backdrop {
    uint8_t anim_level = 0;  // 0 full, 1 light, 2 off
    float pulse = 0;
    float drift_target = 0;
    bool stale = true;  // the frame's cached rendering is out of date
    MonoTime last_tick{};
};

Backdrop make_backdrop(uint8_t anim_level);
void refresh_backdrop(App& app, const std::optional<std::string>& game_id);
void tick_backdrop(Backdrop& backdrop);
// Draws the backdrop over the whole frame.
void draw_backdrop(App& app, Canvas& canvas, float w, float h);
// The backdrop as last drawn at full size (without the art layers), while it is cached.
const Pixmap* backdrop_cached_image(const Backdrop& backdrop);
