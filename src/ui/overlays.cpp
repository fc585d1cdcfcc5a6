/*
 * Draws the layers that lie over a page: the cover's flight between its tile and full screen, the
 * launching overlay, the dialog title band and the toast. Each draw function returns at once when
 * the App holds nothing for it to show, and otherwise works out the whole picture from the App,
 * the screen size and, for the launch pair, the time passed in. Nothing is remembered between
 * frames. Splash and overlay share one clock: while the cover flies up, the overlay takes its own
 * growth from the splash's start time.
 */
#include "ui/overlays.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/app.h"
#include "gfx/easing.h"
#include "gfx/text.h"
#include "gfx/theme.h"

namespace {

const Rgba kDeepBlue{2, 8, 24, 255};

float clamp01(float x) { return std::clamp(x, 0.f, 1.f); }
// The alpha comes out as 255 whatever c and k carry, so callers that want a see-through blend wrap
// the result in with_alpha. f is not clamped here: 0 gives c and 1 gives k.
Rgba mix(const Rgba& c, const Rgba& k, float f) {
    return {c.r + (k.r - c.r) * f, c.g + (k.g - c.g) * f, c.b + (k.b - c.b) * f, 255};
}

// The interface's accent (A), and the accent and secondary colour in whole numbers (Aw, Bw).
struct OverlayColours {
    Rgba a, aw, bw;
};

// The interface's colours follow the backdrop's eased pair.
OverlayColours overlay_colours(const App& app) {
    const BackdropPalette& p = app.backdrop.palette;
    Rgba a{p.accent.r, p.accent.g, p.accent.b, 255};
    Rgba aw{float(p.accent_rgb.r), float(p.accent_rgb.g), float(p.accent_rgb.b), 255};
    Rgba bw{float(p.secondary_rgb.r), float(p.secondary_rgb.g), float(p.secondary_rgb.b), 255};
    return {a, aw, bw};
}

const TextStyle kToastStyle{17.333334f, 0, 400};

}  // namespace

float launch_splash_progress(const LaunchSplash& splash, MonoTime t0) {
    // A start that still lies ahead counts as zero seconds, so a closing splash waits at full
    // screen and an opening one at the tile.
    float e = float(std::max(seconds_between(splash.start, t0), 0.0));
    // Opening takes 0.46 s; closing takes 0.55 s and runs backwards, so 0.275 s into it the result
    // is 1 - 0.5 = 0.5. After that time the value rests at its end.
    return splash.returning ? 1 - clamp01(e / 0.55f) : clamp01(e / 0.46f);
}

void draw_launch_splash(const App& app, Canvas& canvas, float W, float H, MonoTime t0) {
    if (!app.launch.splash) return;
    const LaunchSplash& splash = *app.launch.splash;
    OverlayColours col = overlay_colours(app);
    const float m = std::min(W, H);
    const float p = launch_splash_progress(splash, t0);

    // A closing cover lands where the focused tile is now, if the home page has one; the place
    // recorded at launch is the fallback.
    const Rect tile = splash.returning && app.home.focused_tile_rect ? *app.home.focused_tile_rect : splash.tile;
    const float rx = tile.x, ry = tile.y, rw = tile.w, rh = tile.h;
    const float s = ease_smooth(p);
    // a drives the size and b the position. At s = 0.5 they are about 0.31 and 0.57, so the cover
    // is past halfway to the centre before a third of its growth is done.
    const float a = std::pow(s, 1.7f), b = std::pow(s, 0.8f);

    CanvasSave keep(canvas);
    canvas.set_opacity(1);
    fill_rect(canvas, 0, 0, W, H, Rgba{2, 6, 16, 236 * ease_smooth(clamp01(p / 0.7f))});

    const float c0x = rx + rw / 2, c0y = ry + rh / 2;
    const float cx = c0x + (W / 2 - c0x) * b, cy = c0y + (H / 2 - c0y) * b;

    if (p > 0.04f) {
        const float wave = std::sin(kPi * p);
        for (int i = 0; i < 22; ++i) {
            // The fractional part of a large sine gives each ray a fixed, random-looking r from 0
            // up to 1. It depends on i alone, so a ray keeps its angle and proportions from frame
            // to frame instead of flickering.
            float v = std::sin(12.9898f * float(i)) * 43758.547f;
            float r = std::abs(v - std::trunc(v));
            float angle = r + float(i) / 22 * 2 * kPi;
            float ri = (0.55f * p * p + 0.1f) * m + 30 * r;
            float ro = ri + (0.6f + 0.8f * r) * (0.35f * p + 0.05f) * m;
            Rgba ray = i % 3 == 0 ? with_alpha(col.bw, 150 * wave) : Rgba{255, 255, 255, 120 * wave};
            float dx = std::cos(angle), dy = std::sin(angle);
            draw_line(canvas, cx + ri * dx, cy + ri * dy, cx + ro * dx, cy + ro * dy, ray, 1.6f, true);
        }
    }

    if (splash.cover && !splash.cover->empty()) {
        // The cover is solid up to p = 0.6 and gone at p = 1. A closing splash passes this the
        // other way, so there the cover fades in first.
        float o = clamp01(1 - ease_smooth(clamp01((p - 0.6f) / 0.4f)));
        // Grows from 1 at the tile to a quarter more than the larger side ratio. For a 250 x 340
        // tile on 1920 x 1080 the ratios are 7.68 and about 3.18, so the zoom ends at 9.6. The
        // floors of 1 keep an empty tile from dividing by zero.
        float zoom = (std::max(W / std::max(rw, 1.f), H / std::max(rh, 1.f)) * 1.25f - 1) * a + 1;
        float scale = canvas.scale > 0 ? canvas.scale : 1;
        float cw = float(splash.cover->width) / scale * zoom, ch = float(splash.cover->height) / scale * zoom;
        if (o > 0) {
            CanvasSave fade(canvas);
            canvas.set_opacity(o);
            draw_image(canvas, splash.cover, cx - cw / 2, cy - ch / 2, cw, ch, ImageSampling::Bilinear);
        }
    }

    // A flash that peaks at p = 0.4 and is zero at p = 0 and from p = 0.8 on. Squaring sharpens
    // it: at p = 0.6 the 0.5 becomes 0.25.
    float k = std::max(1 - std::abs(p - 0.4f) / 0.4f, 0.f);
    k *= k;
    if (k > 0) {
        float radius = 0.15f * m + (0.8f * m - 0.15f * m) * p;
        RadialGradient glow{{cx, cy},
                            radius,
                            {{0, Rgba{255, 255, 255, 190 * k}}, {0.3f, with_alpha(mix(col.aw, kWhite, 0.7f), 110 * k)}, {1, with_alpha(col.aw, 0)}}};
        fill_circle_with(canvas, cx, cy, radius, radius, glow);
    }

    if (p > 0.02f) {
        float d = 1 - p;
        // The ring shoots out and then slows, from 0.12 m to 1.02 m. At p = 0.5 it already stands
        // at about 0.91 m, while its stroke thins and fades with d.
        float radius = ((1 - d * d * d) * 0.9f + 0.12f) * m;
        stroke_circle(canvas, cx, cy, radius, radius, with_alpha(col.aw, 160 * d), 1.5f + 4 * d);
    }
}

void draw_launch_overlay(const App& app, Canvas& canvas, float W, float H, MonoTime t0) {
    if (!app.launch.overlay) return;
    const LaunchOverlay& ov = *app.launch.overlay;
    OverlayColours col = overlay_colours(app);

    // While the cover still flies up, the overlay grows in with it.
    float u = 1;
    // The 0.46 is the opening time in launch_splash_progress; the two must agree for the overlay
    // to be complete just as the cover arrives.
    if (app.launch.splash && !app.launch.splash->returning)
        u = clamp01(float(std::max(seconds_between(app.launch.splash->start, t0), 0.0)) / 0.46f);

    CanvasSave keep(canvas);
    canvas.set_opacity(1);
    RadialGradient bg{{W / 2, H / 2 - 40},
                      0.7f * std::max(W, H),
                      {{0, with_alpha(mix(col.a, kDeepBlue, 0.82f), 246 * u)}, {1, Rgba{2, 6, 16, 250 * u}}}};
    fill_rect_with(canvas, 0, 0, W, H, bg);

    // The orb, arc and texts wait until u passes 0.45, so they come in over a backdrop that is
    // already partly there.
    canvas.set_opacity(clamp01(ease_smooth(clamp01((u - 0.45f) / 0.55f))));
    if (canvas.opacity() > 0) {
        const float ox = W / 2, oy = H / 2 - 50;
        // The orb breathes between radius 13.5 and 16.5, and its halo, body and rim are all sized
        // from R, so they swell together.
        const float R = 15 + 1.5f * std::sin(4 * ov.phase);
        Rgba dim_half = mix(col.aw, kDeepBlue, 0.5f);
        RadialGradient halo{{ox, oy},
                            2.8f * R,
                            {{0, with_alpha(mix(col.aw, kWhite, 0.55f), 133)},
                             {0.35f, with_alpha(col.aw, 66.5f)},
                             {0.7f, with_alpha(dim_half, 28)},
                             {1, with_alpha(dim_half, 0)}}};
        fill_circle_with(canvas, ox, oy, 2.8f * R, 2.8f * R, halo);
        RadialGradient body{{ox - 0.32f * R, oy - 0.38f * R},
                            1.25f * R,
                            {{0, mix(col.aw, kWhite, 0.88f)},
                             {0.22f, col.aw},
                             {0.65f, mix(col.aw, kDeepBlue, 0.45f)},
                             {1, mix(col.aw, kDeepBlue, 0.9f)}}};
        fill_circle_with(canvas, ox, oy, R, R, body);
        RadialGradient rim{{ox + 0.55f * R, oy + 0.6f * R}, 0.9f * R, {{0, with_alpha(col.bw, 150)}, {1, with_alpha(col.bw, 0)}}};
        fill_circle_with(canvas, ox, oy, R, R, rim);

        // The spinning arc: 0.7 of a turn trailing the head, fading from the accent to nothing.
        float deg = std::fmod(ov.phase * 300, 360.f);
        if (deg < 0) deg += 360;
        const float head = deg * kPi / 180;
        auto on_circle = [&](float f) {
            float ang = head - 2 * kPi * f;
            return Point{ox + 46 * std::cos(ang), oy + 46 * std::sin(ang)};
        };
        for (int k = 0; k < 44; ++k) {
            // Each piece runs 0.004 of a turn into the next one, so no gap shows at the joins. Its
            // colour is taken at its middle, fm.
            float f0 = float(k) * 0.7f / 44, f1 = float(k + 1) * 0.7f / 44 + 0.004f, fm = (f0 + f1) / 2;
            Rgba piece;
            // Over the first 0.3 of a turn the colour moves from accent to secondary and the alpha
            // falls from 255 to 170; the other branch goes on from 170, so there is no jump.
            if (fm <= 0.3f) {
                float v = fm / 0.3f;
                piece = with_alpha(mix(col.aw, col.bw, v), 255 - 85 * v);
            } else {
                piece = with_alpha(col.bw, 170 - 170 * std::min((fm - 0.3f) / 0.4f, 1.f));
            }
            Path path;
            Point a = on_circle(f0), b = on_circle(fm), c = on_circle(f1);
            path.move_to(a.x, a.y);
            path.line_to(b.x, b.y);
            path.line_to(c.x, c.y);
            stroke_path(canvas, path, piece, 7.82f, false, false);
        }
        // The radius is half the arc's 7.82 stroke, which rounds off the leading end.
        fill_circle(canvas, ox + 46 * std::cos(head), oy + 46 * std::sin(head), 3.91f, 3.91f, col.aw);

        // The game's name keeps the pages' margins and its one line; the status line likewise.
        const float room = std::max(W - 140, 1.f);
        // The ink is picked against the same mix that fills the centre of the background gradient;
        // change both together or the text may lose its contrast.
        const Rgba ink = text_on_fill(mix(col.a, kDeepBlue, 0.82f));
        draw_text_fitted(canvas, 70, oy + 78, room, 50, ov.title, TextStyle{34.666668f, 0, 300}, ink, true,
                         HAlign::Centre, 1);
        draw_text_fitted(canvas, 70, oy + 130, room, 36, ov.subtitle, TextStyle{18.666666f, 0, 400}, with_alpha(ink, 170),
                         true, HAlign::Centre, 1);
    }
}

ToastBox toast_box(FontSet& fonts, std::string_view text, float W, float H) {
    ToastBox box;
    float tw = measure_text(fonts, text, kToastStyle);
    // The 220 floor is applied last and wins on a narrow screen, where 0.7 W is below it.
    box.w = std::max(std::min(tw + 70, 0.7f * W), 220.f);
    // The toast stands above the prompts and below the top bar: a text longer than that room is cut.
    const float lh = line_height(fonts, kToastStyle);
    // Takes off the 100 below the box, its 36 of padding and 100 at the top. With H = 720 and a
    // line height of 24 that leaves 484, or 20 lines; at least one is kept.
    const size_t most = size_t(std::max(1.f, std::floor((H - 100 - 36 - 100) / lh)));
    // The wrap width is the box less 16 on each side, the same width draw_toast draws into; the
    // two must change together.
    box.lines = fit_lines(fonts, text, kToastStyle, box.w - 32, most);
    box.h = float(std::max<size_t>(box.lines.size(), 1)) * lh + 36;
    box.x = (W - box.w) / 2;
    box.y = H - box.h - 100;
    return box;
}

void draw_dialog_title(const App& app, Canvas& canvas, float W, float H) {
    if (app.dialog_title.empty() || !canvas.fonts) return;
    OverlayColours col = overlay_colours(app);
    // A dialog is never taller than 85 % of the screen and sits in its middle: the band fills the
    // room above it. The page under it is dimmed, as under the launcher's own dialogs.
    const float band = std::floor(0.075f * H);
    const float size = std::clamp(band * 0.4f, 14.f, 26.f);
    CanvasSave keep(canvas);
    canvas.set_opacity(1);
    fill_rect(canvas, 0, band, W, H - band, Rgba{0, 0, 0, 150});
    fill_rect(canvas, 0, 0, W, band, Rgba{5, 14, 30, 255});
    fill_rect(canvas, 0, band - 2, W, 2, col.aw);
    const float margin = 70;
    draw_text_fitted(canvas, margin, 4, std::max(W - 2 * margin, 1.f), band - 10, app.dialog_title,
                     TextStyle{size, 0, 600}, kWhite, true, HAlign::Centre);
}

void draw_toast(const App& app, Canvas& canvas, float W, float H) {
    if (!app.toast || !canvas.fonts) return;
    OverlayColours col = overlay_colours(app);
    ToastBox b = toast_box(*canvas.fonts, app.toast->text, W, H);
    CanvasSave keep(canvas);
    canvas.set_opacity(1);
    fill_rounded_rect(canvas, b.x, b.y, b.w, b.h, 6, Rgba{5, 14, 30, 242});
    // Set in by half a unit so that the one-unit stroke lies wholly inside the box's edge.
    stroke_rounded_rect(canvas, b.x + 0.5f, b.y + 0.5f, b.w - 1, b.h - 1, 6, col.aw, 1, false);
    draw_text_lines(canvas, b.x + 16, b.y + 16, b.w - 32, b.h - 32, b.lines, app.toast->text, kToastStyle, kWhite, true,
                    HAlign::Left);
}
