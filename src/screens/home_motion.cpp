// The home row as each frame draws it: tweens, the bump at the ends, the visit of the tiles with
// their entrance, lift, bob and distance fade, the halo behind the focused tile, and the focus
// effects (shine, ring, running light, sparkles). Faces are never re-rendered for motion: the
// cached pixels are moved and faded.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/app.h"
#include "gfx/page_layer.h"
#include "ui/widgets.h"
#include "screens/home.h"

namespace {

bool animated(const App& app) { return app.backdrop.anim_level <= 1; }
bool full(const App& app) { return app.backdrop.anim_level == 0; }

float distance_opacity(size_t d) {
    float a = d <= 1 ? 1.f : d == 2 ? 0.92f : 0.82f;
    if (d >= 4) a *= 0.88f;
    return a;
}

// What every placed tile of one frame shares.
struct RowFrame {
    MonoTime now;
    float bob = 0;
    float pulse = 0;
    int entrance = 0;  // how many tiles have started their entrance this frame
    std::optional<Rect> focused;
};

// Device pixel under a layout point, rounded.
int64_t device_x(const Canvas& c, float x) { return int64_t(std::lround(x * c.transform().sx + c.transform().tx)); }
int64_t device_y(const Canvas& c, float y) { return int64_t(std::lround(y * c.transform().sy + c.transform().ty)); }

void place_tile(App& app, Canvas& canvas, const HomeTile& tile, size_t index, float x, float row_y, RowFrame& frame) {
    const HomeState& home = app.home;
    const float s = current_tile_scale();
    const float w = home_tile_width(tile);
    const float slot_h = 340 * s + 50;

    float a = 1;
    if (animated(app)) {
        size_t sel = home.selected_tile;
        a = distance_opacity(index > sel ? index - sel : sel - index);
    }
    float y_off = 0;
    if (home.row_intro_at) {
        float elapsed = std::max(0.f, float(seconds_between(*home.row_intro_at, frame.now)));
        float tt = std::clamp((elapsed - 0.035f * float(frame.entrance)) / 0.4f, 0.f, 1.f);
        a *= std::clamp(1.8f * tt, 0.f, 1.f);
        float u = tt - 1;
        y_off += (1 - (1 + 2.9f * u * u * u + 1.9f * u * u)) * 70;
        ++frame.entrance;
    }
    if (animated(app)) y_off += std::clamp((tile.scale - 0.92f) / 0.08f, -0.3f, 1.6f) * -12;
    if (full(app) && tile.focused) y_off += frame.bob;
    const float y = row_y + y_off;

    // The focused tile bobs and its halo pulses: redrawn every frame, the others kept.
    std::optional<LivePart> live;
    if (tile.focused) live.emplace(canvas);
    if (tile.focused) {
        Rect t{x + (w + 40 - tile.scale * w) / 2, y + (slot_h - tile.scale * 340 * s) / 2, tile.scale * w,
               tile.scale * 340 * s};
        frame.focused = t;
        if (app.backdrop.anim_level != 2 && !home.focused_tile_launching) {
            const Rgbf& sec = app.backdrop.palette.secondary;
            CanvasSave keep(canvas);
            canvas.set_opacity(std::clamp(a, 0.f, 1.f));
            fill_rounded_rect(canvas, t.x - 40, t.y - 40, t.w + 80, t.h + 80, 29, with_alpha(sec, 6 * frame.pulse));
            fill_rounded_rect(canvas, t.x - 28, t.y - 28, t.w + 56, t.h + 56, 23, with_alpha(sec, 9 * frame.pulse));
            fill_rounded_rect(canvas, t.x - 17, t.y - 17, t.w + 34, t.h + 34, 17.5f,
                              with_alpha(sec, 13 * frame.pulse));
        }
    }
    if (tile.render_cache)
        blit_pixmap(canvas, *tile.render_cache, device_x(canvas, x), device_y(canvas, y), std::clamp(a, 0.f, 1.f),
                    tile.render_stamp);
}

// The arrival shine and ring, the idle shine, the running light and the sparkles' birth.
void focus_effects_on(App& app, Canvas& canvas, MonoTime now, const Rect& t) {
    HomeState& home = app.home;
    const Rgbf& accent = app.backdrop.palette.accent;
    const Rgbf& secondary = app.backdrop.palette.secondary;
    const float e = home.focus_changed_at ? float(seconds_between(*home.focus_changed_at, now)) : 1e9f;

    if (animated(app) && e < 0.5f) {
        draw_shine_band(canvas, t.x, t.y, t.w, t.h, (e - 0.03f) / 0.4f, 1);
        if (e / 0.4f < 1) {
            float p = e / 0.4f;
            float spread = (1 - std::pow(1 - p, 3.f)) * 52 + 6;
            stroke_rounded_rect(canvas, t.x - spread, t.y - spread, t.w + 2 * spread, t.h + 2 * spread,
                                spread + 9, with_alpha(accent, std::pow(1 - p, 1.6f) * 210), (1 - p) * 3 + 0.8f, false);
        }
    }
    if (!full(app)) return;

    if (e >= 0.5f) draw_shine_band(canvas, t.x, t.y, t.w, t.h, std::fmod(home.home_clock, 5.5f) / 0.9f, 0.5f);

    float phase = std::fmod(home.home_clock / 3.6f, 1.f);
    OutlinePoint head = outline_point(t.x, t.y, t.w, t.h, phase);
    OutlinePoint prev = head;
    for (int i = 1; i <= 64; ++i) {
        float f = float(i) / 64;
        OutlinePoint p = outline_point(t.x, t.y, t.w, t.h, phase - 0.2f * f);
        float fade = std::pow(1 - f, 1.5f) * 0.9f;
        draw_line(canvas, prev.x, prev.y, p.x, p.y, with_alpha(accent, fade * 70), (1 - 0.5f * f) * 10, false);
        Rgba core{255 + f * (secondary.r - 255), 255 + f * (secondary.g - 255), 255 + f * (secondary.b - 255),
                  fade * 255};
        draw_line(canvas, prev.x, prev.y, p.x, p.y, core, (1 - 0.6f * f) * 4.2f, false);
        prev = p;
    }
    fill_circle_with(canvas, head.x, head.y, 14, 14,
                     RadialGradient{{head.x, head.y},
                                    14,
                                    {{0, Rgba{255, 255, 255, 189}}, {0.4f, with_alpha(accent, 108)}, {1, with_alpha(accent, 0)}}});

    if (home.sparkle_until && now < *home.sparkle_until) {
        const float amount = 75 * home.frame_dt;
        int n = int(std::floor(amount));
        if (amount - std::floor(amount) > sparkle_random(home.sparkle_rng)) ++n;
        for (int i = 0; i < n && home.home_particles.size() <= 119; ++i) {
            float r[7];
            for (float& v : r) v = sparkle_random(home.sparkle_rng);
            OutlinePoint p = outline_point(t.x, t.y, t.w, t.h, r[0]);
            float speed = 30 + 110 * r[1];
            home.home_particles.push_back(Sparkle{p.x, p.y, (r[2] - 0.5f) * 30 + p.nx * speed,
                                                  p.ny * speed - 25 - 35 * r[3], 0, 0.55f + 0.55f * r[4],
                                                  1.1f + 2 * r[5], r[6] < 0.35f});
        }
    }
}

}  // namespace

float sparkle_random(uint64_t& state) {
    Wyrand rng{state};
    float u = rng.unit();
    state = rng.state;
    return u;
}

void advance_home_tweens(App& app, MonoTime now) {
    HomeState& home = app.home;
    if (home.scroll_tween.start) {
        home.home_scroll = tween_value(home.scroll_tween, now);
        if (tween_done(home.scroll_tween, now)) home.scroll_tween.start.reset();
    }
    std::erase_if(home.tweening_tiles, [&](size_t i) {
        if (i >= home.home_tiles.size()) return true;
        HomeTile& tile = home.home_tiles[i];
        if (!tile.focus_tween.start) return true;
        tile.scale = tween_value(tile.focus_tween, now);
        if (!tween_done(tile.focus_tween, now)) return false;
        tile.focus_tween.start.reset();
        // While the tile grows or shrinks its face is redrawn only when the scale has moved by a
        // thousandth, so the face of the last step can be a little off the resting scale: at rest
        // the face is drawn at its exact scale, as a fresh drawing has it, and kept.
        tile.scale = tile.focus_tween.to;
        tile.render_key = TileRenderKey{};
        return true;
    });
}

void draw_home_row(App& app, Canvas& canvas, MonoTime now, float row_y, float view_w) {
    HomeState& home = app.home;
    float dt = home.home_drawn_at ? std::clamp(float(seconds_between(*home.home_drawn_at, now)), 0.f, 0.1f) : 0.f;
    home.home_drawn_at = now;
    home.home_clock += dt;
    home.frame_dt = dt;

    float bump = 0;
    if (home.bump_at) {
        float t = float(seconds_between(*home.bump_at, now)) / 0.35f;
        if (t >= 1)
            home.bump_at.reset();
        else
            bump = -34 * home.bump_direction * (1 - t) * std::sin(kPi * std::max(t, 0.f));
    }
    const float row_x = home.home_scroll + bump;

    RowFrame frame;
    frame.now = now;
    frame.bob = 3 * std::sin(1.9f * home.home_clock);
    frame.pulse = (0.5f * std::sin(2.2f * home.home_clock) + 0.5f) * 0.8f + 0.6f;

    const size_t n = home.home_tiles.size();
    if (home.tile_offsets.size() != n) home_tile_offsets(app);
    home.tile_hit_rects.clear();
    const float s = current_tile_scale();
    const std::vector<float>& off = home.tile_offsets;

    // The offsets grow along the row, so the tiles in view are found by halving, not by a walk
    // over a row that may be a hundred thousand tiles long.
    auto index_where = [&](auto before) {
        return size_t(std::partition_point(off.begin(), off.begin() + ptrdiff_t(n), before) - off.begin());
    };
    size_t first = index_where([&](float o) { return o + row_x + 250 * s + 40 < 0; });
    if (first == n) first = 0;
    const size_t ends = index_where([&](float o) { return o + row_x <= view_w; });
    const std::optional<size_t> last = ends > 0 ? std::optional(ends - 1) : std::nullopt;
    const size_t keep_from = first >= 8 ? first - 8 : 0;
    const size_t keep_to = last ? *last + 8 : 8;
    // The widest tile (the featured one) may be in view from further left.
    const size_t view_from = index_where([&](float o) { return o + row_x + 2 * 250 * s + 26 + 40 < 0; });

    // A tile in view is drawn; one out of view keeps its face near the view and lets it go further
    // away. Only tiles in view and tiles that held art before need a look.
    const float ui = canvas.scale > 0 ? canvas.scale : 1;
    auto visit = [&](size_t i) {
        HomeTile& tile = home.home_tiles[i];
        const float x = off[i] + row_x;
        const float w = home_tile_width(tile);
        if (!(x <= view_w && x + w + 40 >= 0)) {
            if (i < keep_from || i > keep_to) release_tile_art(tile);
            return;
        }
        home.tile_hit_rects.push_back(PageHit{{x, row_y, w + 40, 340 * s + 50}, i});
        tile_face(app, tile, ui);
        place_tile(app, canvas, tile, i, x, row_y, frame);
    };
    const size_t art_to = std::min(home.art_to, n);
    for (size_t i = std::min(home.art_from, art_to); i < art_to; ++i)
        if (i < view_from || i >= ends) visit(i);
    for (size_t i = view_from; i < ends; ++i) visit(i);
    // What may hold art now: what was kept of the old range, and the tiles in view.
    size_t from = std::max(std::min(home.art_from, art_to), keep_from), to = std::min(art_to, keep_to + 1);
    if (from >= to) from = to = view_from;
    home.art_from = std::min(from, view_from);
    home.art_to = std::max(to, ends);

    if (home.row_intro_at && float(seconds_between(*home.row_intro_at, now)) > 0.95f) home.row_intro_at.reset();
    home.focused_tile_rect = frame.focused;
}

bool home_row_moving(const HomeState& home) {
    if (home.scroll_tween.start || home.bump_at || home.row_intro_at) return true;
    return std::ranges::any_of(home.tweening_tiles, [&](size_t i) {
        return i < home.home_tiles.size() && home.home_tiles[i].focus_tween.start.has_value();
    });
}

void draw_focus_effects(App& app, Canvas& canvas, MonoTime now) {
    const HomeState& home = app.home;
    if (!home.focused_tile_rect || home.focused_tile_launching) return;
    LivePart live(canvas);
    focus_effects_on(app, canvas, now, *home.focused_tile_rect);
}

void draw_sparkles(App& app, Canvas& canvas) {
    std::vector<Sparkle>& sparkles = app.home.home_particles;
    if (!full(app)) {
        sparkles.clear();
        return;
    }
    const float dt = app.home.frame_dt;
    for (Sparkle& p : sparkles) {
        p.age += dt;
        p.x += p.vx * dt;
        p.y += p.vy * dt;
        float damping = std::max(0.f, 1 - 2.2f * dt);
        p.vx *= damping;
        p.vy *= damping;
    }
    std::erase_if(sparkles, [](const Sparkle& p) { return p.age >= p.life; });
    const Rgbf& accent = app.backdrop.palette.accent;
    const Rgbf& secondary = app.backdrop.palette.secondary;
    LivePart live(canvas);
    for (const Sparkle& p : sparkles) {
        float fade = std::pow(1 - p.age / p.life, 1.2f);
        float twinkle = 0.65f + 0.35f * std::sin(38 * p.age + p.x);
        const Rgbf& tint = p.tinted ? secondary : accent;
        float r = 3 * p.size;
        fill_circle_with(canvas, p.x, p.y, r, r,
                         RadialGradient{{p.x, p.y}, r, {{0, with_alpha(tint, fade * 120 * twinkle)}, {1, with_alpha(tint, 0)}}});
        fill_circle(canvas, p.x, p.y, p.size, p.size, Rgba{255, 255, 255, fade * 235 * twinkle});
    }
}
