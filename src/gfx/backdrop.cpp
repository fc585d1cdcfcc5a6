/*
 * Paints the frame with one gradient between two opaque dark blues, running from corner (0, 0) to
 * (w, h). refresh_backdrop only marks the backdrop stale, and the next draw clears that mark.
 */
#include "gfx/backdrop.h"

#include "core/app.h"
#include "gfx/canvas.h"

Backdrop make_backdrop(uint8_t anim_level) {
    Backdrop b;
    b.anim_level = anim_level;
    b.last_tick = mono_now();
    return b;
}

void refresh_backdrop(App& app, const std::optional<std::string>&) { app.backdrop.stale = true; }
void tick_backdrop(Backdrop&) {}

void draw_backdrop(App& app, Canvas& canvas, float w, float h) {
    LinearGradient g{{0, 0}, {w, h}, {{0, Rgba{10, 18, 40, 255}}, {1, Rgba{6, 10, 24, 255}}}};
    fill_rect_with(canvas, 0, 0, w, h, g);
    app.backdrop.stale = false;
}

const Pixmap* backdrop_cached_image(const Backdrop&) { return nullptr; }
