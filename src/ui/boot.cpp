/*
 * Draws the start-up animation: a sunset with sea, palms and sparkles, then the wordmark, a
 * progress bar and notices. What is drawn depends on the size and the time t alone, with nothing
 * kept from frame to frame, so any moment can be drawn on its own. draw_boot_scene turns t into
 * progress values, puts them in a Scene and calls the draw functions from back to front. Opacity
 * is canvas state that outlives a call, so each of them sets its own before painting. Scattered
 * elements take their places from boot_hash, which gives the same number for the same seed and
 * salt.
 */
#include "ui/boot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/unicode.h"
#include "core/utf8.h"
#include "core/version.h"
#include "gfx/easing.h"
#include "gfx/text.h"

namespace {

// Salts of the hashed properties, one per property of each kind of element, so that sparkle i
// neither sits in star i's column nor twinkles with it; any fixed values give the same kind of
// scene.
constexpr uint32_t kSaltX = 0x68E31DA4, kSaltY = 0xB5297A4D, kSaltTwinkle = 0x1B56C4E9, kSaltSize = 0x7F4A7C15;
constexpr uint32_t kSaltDepth = 0x2545F491, kSaltSparkleX = 0x3C6EF372, kSaltSparkleY = 0xA54FF53A,
                   kSaltSparkleTwinkle = 0x510E527F;
constexpr uint32_t kSaltLength = 0x9E485565, kSaltAngle = 0xC2B2AE35, kSaltCurl = 0x27D4EB2F;

float clamp_unit(float x) { return std::clamp(x, 0.f, 1.f); }

Rgba hex(std::string_view s) { return parse_hex_colour(s); }
// f is not clamped here: 0 gives c, 1 gives k, and alpha is mixed like the colours.
Rgba mix_colours(const Rgba& c, const Rgba& k, float f) {
    return {c.r + (k.r - c.r) * f, c.g + (k.g - c.g) * f, c.b + (k.b - c.b) * f, c.a + (k.a - c.a) * f};
}

struct BootPalette {
    Rgba c0 = hex("#05030f"), c1 = hex("#2b0b4d"), c2 = hex("#8e1566"), c3 = hex("#ff3f86"), c4 = hex("#ff6b57"),
         c5 = hex("#ff9d3d"), c6 = hex("#ffd36e"), c7 = hex("#fff1c9"), c8 = hex("#0b0314");
    Rgba ground_top = hex("#3a0c46"), ground_mid = hex("#1a0628");
    Rgba magenta = hex("#c4167a"), violet = hex("#7a2bd9");
};
// Built on first use, so the hex strings are parsed once. logo_shine_colour keeps pointers into
// it, so it has to stay in one place for the life of the program.
const BootPalette& boot_palette() {
    static const BootPalette p;
    return p;
}

const Rgba kBlack{0, 0, 0, 255};

// The multiplier is odd, so modulo 2^32 different indices always give different seeds.
uint32_t element_seed(uint32_t i) { return i * 0x9E3779B1u; }

// Runs in canvas coordinates from the top to the horizon. draw_sun paints its bands with the same
// gradient, which makes them look like gaps through which the sky shows.
LinearGradient sky_gradient(float hz) {
    const BootPalette& P = boot_palette();
    return {{0, 0}, {0, hz}, {{0, P.c0}, {0.42f, P.c1}, {0.72f, P.c2}, {0.9f, P.c3}, {1, P.c5}}};
}

// Callers pass products and eased values without checking them; the clamp keeps the canvas opacity
// within 0 to 1.
void set_opacity(Canvas& c, float o) { c.set_opacity(clamp_unit(o)); }

// An ellipse from four cubic quarters.
Path ellipse(float cx, float cy, float rx, float ry) {
    // The handle length, 4/3 * (sqrt(2) - 1), with which a cubic comes very close to a quarter
    // circle.
    constexpr float k = 0.5522848f;
    Path p;
    p.move_to(cx + rx, cy);
    p.cubic_to(cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx, cy + ry);
    p.cubic_to(cx - k * rx, cy + ry, cx - rx, cy + k * ry, cx - rx, cy);
    p.cubic_to(cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx, cy - ry);
    p.cubic_to(cx + k * rx, cy - ry, cx + rx, cy - k * ry, cx + rx, cy);
    p.close();
    return p;
}

// Lives for one draw_boot_scene call, which fills the first fields by position; a new field in the
// middle would shift the values after it.
struct Scene {
    Canvas& c;
    float W, H, t;
    // m is the shorter side of the canvas, hz the y of the horizon.
    float m, hz;
    float a, fade;  // veil progress and scene factor
    float s1;       // sky
    float R;        // sun radius
    float e;        // sun rise
};

void draw_sky(Scene& s) {
    const BootPalette& P = boot_palette();
    set_opacity(s.c, s.s1 * s.fade);
    fill_rect_with(s.c, 0, 0, s.W, s.hz, sky_gradient(s.hz));
    for (uint32_t i = 0; i < kBootStars; ++i) {
        const BootDot d = boot_star(i, s.W, s.hz, s.t);
        fill_circle(s.c, d.x, d.y, d.r, d.r, with_alpha(P.c7, d.alpha));
    }
}

void draw_sun(Scene& s) {
    const BootPalette& P = boot_palette();
    float R = s.R, cx = s.W / 2;
    // The centre rises from 0.95 R below the horizon at e = 0 to 0.18 R above it at e = 1. With R
    // = 270 that is from hz + 256.5 to hz - 48.6.
    float ys = (s.hz + 0.95f * R) + ((s.hz - 0.18f * R) - (s.hz + 0.95f * R)) * s.e;
    // The floor of 0.3 keeps the sun visible while the sky is still fading in.
    set_opacity(s.c, std::max(s.s1, 0.3f) * s.fade);
    // The glow fades to nothing at its rim, so its square paints exactly the glow's circle.
    RadialGradient glow{{cx, ys}, 2.8f * R, {{0, with_alpha(P.c5, 130)}, {0.35f, with_alpha(P.c3, 60)}, {1, with_alpha(P.c3, 0)}}};
    fill_rect_with(s.c, cx - 2.8f * R, ys - 2.8f * R, 5.6f * R, 5.6f * R, glow);
    LinearGradient disc{{0, ys - R}, {0, ys + R}, {{0, P.c7}, {0.28f, P.c6}, {0.55f, P.c5}, {0.8f, P.c4}, {1, P.c3}}};
    fill_circle_with(s.c, cx, ys, R, R, disc);

    // Bands of sky cut through the sun and scroll down it.
    float f = 0.35f * s.t - std::floor(0.35f * s.t);
    LinearGradient sky = sky_gradient(s.hz);
    for (int g = 0; g < 8; ++g) {
        float v = 0.125f * (f + float(g));
        float y = ys + R * (v - 0.02f);
        float d = std::min(std::abs(y - ys), R);
        // Half the width of the disc at this height, by Pythagoras; the max keeps rounding from
        // giving sqrt a negative number. The band is then 1 to 10 pixels thick, thicker further
        // down, and cut at the horizon.
        float hw = std::sqrt(std::max(R * R - d * d, 0.f));
        if (hw > 1 && y < s.hz) fill_rect_with(s.c, cx - hw - 1, y, 2 * hw + 2, std::min(1 + 9 * v * v, s.hz - y), sky);
    }
    // Hides the part of the sun and its glow below the horizon. It does not wait for s1 as the sea
    // does, so the sun cannot shine through a sea that is still half transparent.
    set_opacity(s.c, s.fade);
    fill_rect(s.c, 0, s.hz, s.W, s.H - s.hz, kBlack);
}

void draw_sea(Scene& s) {
    const BootPalette& P = boot_palette();
    set_opacity(s.c, s.s1 * s.fade);
    LinearGradient sea{{0, s.hz}, {0, s.H}, {{0, P.ground_top}, {0.25f, P.ground_mid}, {1, P.c8}}};
    fill_rect_with(s.c, 0, s.hz, s.W, s.H - s.hz, sea);
    float r = ease_smooth(s.t - 0.9f);
    if (!(r > 0)) return;
    // The sun's reflection: 18 strips that narrow and fade with distance from the horizon. Two
    // sines with different speeds vary width and position so that the strips do not move as one,
    // and the power of 1.4 widens the gaps towards the viewer.
    for (int i = 0; i < 18; ++i) {
        float fi = float(i), v = fi / 18;
        float w = s.R * (1.05f - 0.75f * v) * (0.7f + 0.3f * std::sin(1.3f * fi + 2.2f * s.t));
        float shift = 0.06f * s.R * std::sin(fi + 1.6f * s.t);
        float x0 = s.W / 2 - w + shift, x1 = s.W / 2 + w + shift;
        float y = s.hz + 3 + 0.55f * (s.H - s.hz) * std::pow(v, 1.4f);
        Rgba col = mix_colours(P.c6, P.c3, v);
        LinearGradient across{{x0, 0}, {x1, 0}, {{0, with_alpha(col, 0)}, {0.5f, with_alpha(col, (1 - v) * 170 * r * s.e)}, {1, with_alpha(col, 0)}}};
        fill_rect_with(s.c, x0, y, x1 - x0, 1.5f + 2.5f * (1 - v), across);
    }
}

void draw_horizon(Scene& s, float q) {
    const BootPalette& P = boot_palette();
    set_opacity(s.c, s.fade);
    // Dims the line from t = 0.65 on, down towards 0.4 of its first strength, so that it does not
    // outshine the risen sun.
    float k = 1 - 0.6f * ease_smooth((s.t - 0.65f) / 1.6f);
    // q widens the line from the centre outwards; at q = 1 it spans the whole canvas.
    float hw = q * s.W / 2, x = s.W / 2 - hw;
    LinearGradient glow{{0, s.hz - 14}, {0, s.hz + 14}, {{0, with_alpha(P.c3, 0)}, {0.5f, with_alpha(P.c3, 70 * k)}, {1, with_alpha(P.c3, 0)}}};
    fill_rect_with(s.c, x, s.hz - 14, 2 * hw, 28, glow);
    LinearGradient line{{x, 0},
                        {x + 2 * hw, 0},
                        {{0, with_alpha(P.c7, 0)},
                         {0.3f, with_alpha(P.c6, 200 * k)},
                         {0.5f, with_alpha(kWhite, 255 * k)},
                         {0.7f, with_alpha(P.c6, 200 * k)},
                         {1, with_alpha(P.c7, 0)}}};
    fill_rect_with(s.c, x, s.hz - 0.75f, 2 * hw, 1.5f, line);
}

void draw_palms(Scene& s, float sp) {
    const BootPalette& P = boot_palette();
    set_opacity(s.c, sp * s.fade);
    // Palms start 5% of the width further out at t = 1.05 and are in place at 2.45. The fifth
    // power makes them arrive fast and settle slowly; the left ones subtract the slide and the
    // right one adds it.
    float slide = std::pow(1 - clamp_unit((s.t - 1.05f) / 1.4f), 5.f) * 0.05f * s.W;
    float w = std::sin(0.9f * s.t);
    float W = s.W, H = s.H;
    // One sway value, with other signs and strengths, moves all three palms. The number before the
    // colour selects the set of fronds, so that no two palms are alike.
    draw_palm_silhouette(s.c, 0.03f * W - slide, 1.03f * H, 0.115f * W - slide, 0.33f * H, 0.95f * H, w, 1, P.c8);
    draw_palm_silhouette(s.c, 0.2f * W - slide, 1.05f * H, 0.175f * W - slide, 0.58f * H, 0.58f * H, -0.8f * w, 2, P.c8);
    draw_palm_silhouette(s.c, 0.975f * W + slide, 1.03f * H, 0.885f * W + slide, 0.37f * H, 0.9f * H, -w, 3, P.c8);
}

void draw_sparkles(Scene& s, float sk) {
    const BootPalette& P = boot_palette();
    set_opacity(s.c, sk * s.fade);
    const Rgba* colours[3] = {&P.c6, &P.c3, &P.c7};
    for (uint32_t i = 0; i < kBootSparkles; ++i) {
        const BootDot d = boot_sparkle(i, s.W, s.H, s.t);
        const Rgba& col = *colours[i % 3];
        // Only near sparkles have a halo, and it goes under the dot so that the dot stays crisp.
        if (d.halo) {
            RadialGradient halo{{d.x, d.y}, 5 * d.r, {{0, with_alpha(col, 0.3f * d.alpha)}, {1, with_alpha(col, 0)}}};
            fill_circle_with(s.c, d.x, d.y, 5 * d.r, 5 * d.r, halo);
        }
        fill_circle(s.c, d.x, d.y, d.r, d.r, with_alpha(col, d.alpha));
    }
}

void draw_wordmark(Scene& s) {
    const BootPalette& P = boot_palette();
    Canvas& c = s.c;
    if (!c.fonts) return;
    FontSet& fonts = *c.fonts;
    set_opacity(c, s.fade);
    const float S = std::clamp(0.3f * s.m, 110.f, 360.f);
    const TextStyle style{S, 0.035f * S, 900};
    const std::string_view word = "URVO";
    // Takes off the spacing after the last letter, which would push the word off centre.
    const float lw = measure_text(fonts, word, style) - style.spacing;
    const float x0 = s.W / 2 - lw / 2;
    const float hc = 0.74f * S;
    // The baseline sits 0.2 S above the horizon, or where the word is centred on the canvas if
    // that is higher. At 1920x1080 S is 324 and hz 691, so the choice is between 626.2 and 659.9
    // and the first wins.
    const float yb = std::min(s.hz - 0.2f * S, s.H / 2 + hc / 2);
    const float yt = yb - hc, yc = yb + 0.015f * S;
    const float t = s.t;

    if (t > 1.75f) {
        float g = ease_smooth((t - 1.75f) / 0.8f);
        float cx = s.W / 2, cy = yb - hc / 2;
        RadialGradient glow{{cx, cy}, 0.85f * lw, {{0, with_alpha(P.c3, 70 * g)}, {0.6f, with_alpha(P.c2, 30 * g)}, {1, with_alpha(P.c2, 0)}}};
        // Painting the glow's gradient through an elliptic clip costs a fraction of filling the
        // ellipse with it and gives the same pixels.
        float rx = 0.85f * lw, ry = 1.1f * hc;
        // Keeps the clip inside this block; the letters below must not be cut by the ellipse.
        CanvasSave clipped(c);
        clip_path(c, ellipse(cx, cy, rx, ry));
        fill_rect_with(c, cx - rx, cy - ry, 2 * rx, 2 * ry, glow);
    }

    LogoShade shade{t, x0, lw, yt, hc, yc, 0, std::max(0.028f * S, 3.f), 1};
    float x = x0;
    for (size_t i = 0; i < word.size(); ++i) {
        std::string_view letter = word.substr(i, 1);
        // Letters start 0.09 s apart: the first at t = 1.75, the fourth at 2.02, each taking 0.8 s
        // to land.
        float o = (t - 1.75f - 0.09f * float(i)) / 0.8f;
        if (o > 0) {
            float rest = 1 - std::min(o, 1.f);
            // A letter starts 1.05 hc too low. That puts its top 0.037 S under the baseline, below
            // the cut at 0.015 S, so it rises out of an invisible edge.
            shade.dy = rest * rest * rest * rest * rest * 1.05f * hc;
            shade.fa = ease_smooth(2.2f * o);
            // The shadow is drawn first, ds to the right and down, so that the letter covers it.
            // Each lambda holds its own copy of shade with this letter's dy and fa.
            draw_text_shaded(c, x + shade.ds, yb + shade.dy + shade.ds, letter, style,
                             [shade](float px, float py) { return logo_shadow_colour(shade, px, py); });
            draw_text_shaded(c, x, yb + shade.dy, letter, style,
                             [shade](float px, float py) { return logo_shine_colour(shade, px, py); });
        }
        // Advances for letters that have not started as well, so that every letter has its final
        // column from the start.
        x += measure_text(fonts, letter, style);
    }

    float q2 = ease_out_quint((t - 2.55f) / 0.8f);
    if (q2 > 0) {
        float uw = q2 * lw, ux = s.W / 2 - uw / 2;
        LinearGradient under{{ux, 0},
                             {ux + uw, 0},
                             {{0, with_alpha(P.c3, 0)}, {0.25f, P.c3}, {0.5f, P.c6}, {0.75f, P.c3}, {1, with_alpha(P.c3, 0)}}};
        fill_rect_with(c, ux, yb + 0.09f * S, uw, 2, under);
    }

    float o2 = (t - 2.55f) / 0.9f;
    if (o2 > 0) {
        set_opacity(c, ease_smooth(1.5f * o2) * s.fade);
        // With S = 324 the size is 24.3, capped to 24, then times 4/3 gives 32. The letter spacing
        // closes from 26 towards 14 while the line fades in.
        TextStyle tag{std::min(std::max(0.075f * S, 11.f), 24.f) * 4.f / 3.f, 26 - 12 * ease_out_quint(o2), 300};
        draw_text_box(c, 0, yb + 0.12f * S, s.W, 0.16f * S, "VARNEL", tag, Rgba{255, 255, 255, 235}, true, HAlign::Centre);
        // Starts 0.35 of the way into o2, about 0.3 s after the line above it.
        set_opacity(c, ease_smooth((o2 - 0.35f) * 1.8f) * s.fade);
        TextStyle credit{std::min(std::max(0.04f * S, 8.f), 13.f) * 4.f / 3.f, 4.5f, 600};
        draw_text_box(c, 0, yb + 0.28f * S, s.W, 0.1f * S, upper_each("The PC as a console, by the URVO team"), credit,
                      with_alpha(P.c6, 225), true, HAlign::Centre);
    }
}

void draw_boot_progress(Scene& s, float k3) {
    const BootPalette& P = boot_palette();
    set_opacity(s.c, k3 * s.fade);
    // The bar follows the clock and not any real loading: it fills from t = 2.95 to 4.55, just
    // before the scene starts to fade at 4.6.
    float p = clamp_unit((s.t - 2.95f) / 1.6f);
    float bw = std::clamp(0.22f * s.W, 160.f, 320.f);
    // At least 96 pixels are kept free below. The stage text then ends at H - 64, two pixels above
    // the first notice.
    float xb = s.W / 2 - bw / 2, yb = std::min(0.84f * s.H, s.H - 96);
    fill_rounded_rect(s.c, xb, yb, bw, 3, 1.5f, Rgba{255, 255, 255, 35});
    // Never narrower than its own height, so the rounded ends fit even at the start. The gradient
    // spans the full bar, so growth uncovers new colours instead of stretching them.
    float fw = std::max(bw * ease_smooth(p), 3.f);
    LinearGradient bar{{xb, 0}, {xb + bw, 0}, {{0, P.c3}, {0.5f, P.c5}, {1, P.c6}}};
    fill_rounded_rect_with(s.c, xb, yb, fw, 3, 1.5f, bar);
    RadialGradient head{{xb + fw, yb + 1.5f}, 9, {{0, with_alpha(P.c7, 200)}, {1, with_alpha(P.c6, 0)}}};
    fill_circle_with(s.c, xb + fw, yb + 1.5f, 9, 9, head);
    draw_text_box(s.c, 0, yb + 10, s.W, 22, upper_each(boot_stage_text(p)), TextStyle{10.666667f, 2.6f, 600},
                  Rgba{255, 255, 255, 175}, true, HAlign::Centre);
}

void draw_notices(Scene& s, float k4) {
    set_opacity(s.c, k4 * s.fade);
    const float W = s.W, H = s.H;
    draw_text_box(s.c, 0, H - 62, W, 18, "URVO Varnel  -  made by the URVO team for playing on the couch",
                  TextStyle{11.333333f, 0.4f, 600}, Rgba{255, 255, 255, 200}, true, HAlign::Centre);
    draw_text_box(s.c, 0, H - 48, W, 18,
                  "Built-in emulators: RPCS3 (PlayStation 3) and Xenia Canary (Xbox 360)  -  all credit to their "
                  "developers   |   NVIDIA GeForce graphics detected automatically and used for PS3 and Xbox 360 games",
                  TextStyle{9.333333f, 0.3f, 400}, Rgba{255, 255, 255, 140}, true, HAlign::Centre);
    draw_text_box(s.c, 0, H - 35, W, 18,
                  "URVO Varnel is free software provided as is, without warranty   |   Not affiliated with Microsoft, "
                  "Sony, Valve, Epic Games or NVIDIA. All trademarks, games and game artwork belong to their owners.",
                  TextStyle{9.333333f, 0.3f, 400}, Rgba{255, 255, 255, 115}, true, HAlign::Centre);
    // The absolute sine beats about once a second and moves the alpha between 90 and 140.
    float pulse = std::min(90 + 50 * std::abs(std::sin(3 * s.t)), 140.f);
    draw_text_box(s.c, 0, H - 21, W, 18, "URVO " + std::string(kVersion) + "   |   PRESS ANY BUTTON TO SKIP",
                  TextStyle{8.666667f, 1.6f, 600}, Rgba{255, 255, 255, pulse}, true, HAlign::Centre);
}

}  // namespace

BootDot boot_star(uint32_t i, float w, float hz, float t) {
    const uint32_t seed = element_seed(i);
    const float ux = boot_hash(seed, kSaltX), uy = boot_hash(seed, kSaltY);
    const float ut = boot_hash(seed, kSaltTwinkle), us = boot_hash(seed, kSaltSize);
    BootDot d;
    d.x = ux * w;
    // The power crowds stars towards the top: uy = 0.5 gives 0.33, so y is about 0.2 hz. No star
    // lies below 0.62 hz.
    d.y = std::pow(uy, 1.6f) * hz * 0.62f;
    d.r = 0.5f + us;
    const float twinkle = 0.45f + 0.55f * std::abs(std::sin((2 * ut + 1.2f) * t + 1.7f * float(i)));
    // Stars dim towards the horizon. As y stays under 0.62 hz, the last factor stays above 0.11
    // and alpha cannot turn negative.
    d.alpha = twinkle * 170 * (1 - d.y / (0.7f * hz));
    return d;
}

BootDot boot_sparkle(uint32_t i, float w, float h, float t) {
    const uint32_t seed = element_seed(i);
    const float ud = boot_hash(seed, kSaltDepth), ux = boot_hash(seed, kSaltSparkleX);
    const float uy = boot_hash(seed, kSaltSparkleY), ut = boot_hash(seed, kSaltSparkleTwinkle);
    const float fi = float(i);
    // Depth, from 0.3 for far to 1 for near; near sparkles are larger, brighter and faster.
    const float z = 0.3f + 0.7f * ud;
    BootDot d;
    d.x = ux * w + 10 * std::sin(fi + 0.7f * z * t);
    // Sparkles drift upwards and wrap. fmod keeps the sign of its input, hence the correction: uy
    // = 0.5, z = 1 and t = 30 give -0.3, then 0.9, so y = 0.8 h. The range from -0.1 h to 1.1 h
    // puts the wrap outside the canvas.
    float yy = std::fmod(1.2f * uy - 0.03f * z * t, 1.2f);
    if (yy < 0) yy += 1.2f;
    d.y = h * yy - 0.1f * h;
    d.r = 0.6f + 1.7f * z;
    d.alpha = 160 * z * (0.5f * std::sin(fi + (2 * ut + 1.3f) * t) + 0.5f);
    d.halo = z > 0.8f;
    return d;
}

float boot_hash(uint32_t seed, uint32_t salt) {
    uint32_t x = seed ^ salt;
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    x ^= x >> 12;
    x *= 0x297A2D39u;
    x ^= x >> 15;
    // A float holds 24-bit whole numbers exactly, so the result is at least 0 and never rounds up
    // to 1.
    return float(x & 0xFFFFFFu) / 16777216.f;
}

// Tested from the highest limit down, so the first match wins: p = 0.5 gives the controller text.
std::string_view boot_stage_text(float p) {
    if (p >= 0.93f) return "Welcome";
    if (p >= 0.72f) return "Checking your graphics card";
    if (p >= 0.48f) return "Looking for controllers";
    if (p >= 0.22f) return "Loading your library";
    return "Starting up";
}

Rgba logo_shadow_colour(const LogoShade& s, float, float y) {
    // The shadow is drawn ds lower than its letter, so its cut lies ds lower too.
    if (y > s.yc + s.ds) return Rgba{};
    return with_alpha(boot_palette().c8, 225 * s.fa);
}

Rgba logo_shine_colour(const LogoShade& s, float x, float y) {
    if (y > s.yc) return Rgba{};
    const BootPalette& P = boot_palette();
    // Runs from 0 at the top of the letters to 1 at the bottom, with a slight slant to the right.
    // Subtracting dy lets the colours travel with a rising letter, while the cut at yc stays where
    // it is.
    float n = clamp_unit(0.85f * (y - s.yt - s.dy) / s.hc + 0.15f * (x - s.x0) / s.lw);
    static const std::array<std::pair<float, const Rgba*>, 6> stops{{{0.f, &P.c7},
                                                                     {0.22f, &P.c6},
                                                                     {0.48f, &P.c5},
                                                                     {0.72f, &P.c3},
                                                                     {0.9f, &P.magenta},
                                                                     {1.f, &P.violet}}};
    Rgba col = *stops.back().second;
    for (size_t i = 1; i < stops.size(); ++i) {
        // Finds the pair of stops around n. For n = 0.35 that is 0.22 and 0.48, so f = 0.5,
        // halfway between c6 and c5.
        if (n <= stops[i].first) {
            float f = (n - stops[i - 1].first) / (stops[i].first - stops[i - 1].first);
            col = mix_colours(*stops[i - 1].second, *stops[i].second, clamp_unit(f));
            break;
        }
    }
    // Both bells are below 1e-13 beyond six widths; skipping them there changes no pixel.
    float hl = (n - 0.47f) / 0.018f;
    if (std::abs(hl) < 6) col = mix_colours(col, P.c7, 0.55f * std::exp(-hl * hl));
    // A slanted streak of light crosses the word from t = 2.75 to 3.5. It starts a quarter of the
    // word's width before the first letter and ends as far past the last, so it enters and leaves
    // unseen.
    float u = (s.t - 2.75f) / 0.75f;
    if (u > 0 && u < 1) {
        float bp = -0.25f * s.lw + 1.5f * s.lw * ease_smooth(u);
        float d = ((x - s.x0) - 0.45f * (y - s.yt) - bp) / (0.05f * s.lw);
        if (std::abs(d) < 6) col = mix_colours(col, kWhite, 0.85f * std::exp(-d * d));
    }
    // Set last, because the mixes above also blended the alpha.
    col.a = 255 * s.fa;
    return col;
}

void draw_palm_silhouette(Canvas& canvas, float x0, float y0, float crown_x, float crown_y, float G, float sway, int n,
                          const Rgba& col) {
    const Point p0{x0, y0};
    const Point p2{crown_x + sway * G * 0.035f, crown_y + std::abs(sway) * G * 0.006f};
    // The control point of a quadratic curve. It is 62% of the way up but only 12% across, so the
    // trunk leaves the ground steeply and leans over near the crown.
    const Point p1{x0 + 0.12f * (p2.x - x0), y0 + 0.62f * (p2.y - y0)};
    auto curve = [&](float v) {
        float a = (1 - v) * (1 - v), b = 2 * v * (1 - v), c = v * v;
        return Point{a * p0.x + b * p1.x + c * p2.x, a * p0.y + b * p1.y + c * p2.y};
    };

    std::vector<Point> left, right;
    for (int k = 0; k <= 22; ++k) {
        float v = float(k) / 22;
        Point b = curve(v);
        Point d;
        // The direction comes from a point slightly further along; the last point looks back
        // instead, to stay within the curve.
        if (k < 22) {
            Point b2 = curve(v + 0.01f);
            d = {b2.x - b.x, b2.y - b.y};
        } else {
            Point b0 = curve(v - 0.01f);
            d = {b.x - b0.x, b.y - b0.y};
        }
        // The floor avoids a division by zero where both points coincide.
        float len = std::max(std::hypot(d.x, d.y), 0.001f);
        Point nrm{-d.y / len, d.x / len};
        // Half the trunk's width, from 0.032 G at the foot to 0.015 G at the crown, with a ripple
        // of up to a tenth for the rings.
        float hw = (0.032f - 0.017f * v) * G * (1 + 0.1f * std::abs(std::sin(38 * v)));
        left.push_back({b.x + hw * nrm.x, b.y + hw * nrm.y});
        right.push_back({b.x - hw * nrm.x, b.y - hw * nrm.y});
    }
    // Up one side and down the other: without the reversal the outline would cross itself.
    left.insert(left.end(), right.rbegin(), right.rend());
    if (auto p = polygon_path(left)) fill_path(canvas, *p, col);

    // Frond directions in degrees. y grows downwards, so -90 is straight up and 168 points left
    // and slightly down.
    static constexpr float kBase[9] = {-172, -150, -128, -104, -78, -52, -28, -8, 168};
    for (int j = 0; j < 9; ++j) {
        // j stays below 17, so fronds of different palms never share a seed.
        uint32_t seed = uint32_t(17 * n + j) * 0x9E3779B1u;
        float ul = boot_hash(seed, kSaltLength), ua = boot_hash(seed, kSaltAngle), uc = boot_hash(seed, kSaltCurl);
        float L = (0.25f + 0.1f * ul) * G;
        float A = (kBase[j] + 10 * (ua - 0.5f)) * kPi / 180 + 0.1f * sway * (1 + 0.6f * std::sin(1.7f * float(j)));
        float k = (0.75f + 0.5f * uc) * 0.09f;
        // A growing angle bends a right-pointing frond down but a left-pointing one up, so the
        // curl is flipped for the left side.
        if (!(std::cos(A) > 0)) k = -k;
        std::vector<Point> lp, rp;
        Point spine = p2;
        for (int step = 0; step <= 20; ++step) {
            float u = float(step) / 20;
            float cs = std::cos(A), sn = std::sin(A);
            // The width is zero at root and tip. Rounding can make the sine slightly negative at u
            // = 1, which the max catches.
            float hw = 0.075f * L * std::max(std::sin(kPi * std::pow(u, 0.75f)), 0.f) *
                       (0.55f + 0.45f * std::abs(std::sin(30 * u + float(j))));
            lp.push_back({spine.x - sn * hw, spine.y + cs * hw});
            rp.push_back({spine.x + sn * 0.55f * hw, spine.y - cs * 0.55f * hw});
            spine.x += cs * L / 20;
            spine.y += sn * L / 20;
            // The turn grows with u, so the frond bends more towards its tip.
            A += (u + 0.4f) * k;
        }
        lp.insert(lp.end(), rp.rbegin(), rp.rend());
        if (auto p = polygon_path(lp)) fill_path(canvas, *p, col);
    }

    // Placed relative to the crown, so these three circles move with the sway.
    fill_circle(canvas, p2.x - 0.018f * G, p2.y + 0.022f * G, 0.016f * G, 0.016f * G, col);
    fill_circle(canvas, p2.x + 0.012f * G, p2.y + 0.026f * G, 0.019f * G, 0.019f * G, col);
    fill_circle(canvas, p2.x - 0.002f * G, p2.y + 0.034f * G, 0.022f * G, 0.022f * G, col);
}

void draw_boot_scene(Canvas& canvas, float W, float H, float t) {
    Scene s{canvas, W, H, t, std::min(W, H), std::round(0.64f * H), 0, 0, 0, 0, 0};
    // The black backing stays solid until t = 4.45 and is gone at 5.35. The scene itself fades
    // from 4.6 to 5.15, so it has vanished before the backing has.
    s.a = clamp_unit((t - 4.45f) / 0.9f);
    s.fade = 1 - clamp_unit((t - 4.6f) / 0.55f);
    s.s1 = ease_smooth((t - 0.45f) / 1.1f);
    s.R = std::clamp(0.25f * s.m, 90.f, 420.f);
    s.e = ease_out_quint((t - 0.7f) / 1.9f);

    // Keeps the opacity changes made here from reaching the caller's drawing.
    CanvasSave keep(canvas);
    set_opacity(canvas, 1);
    fill_rect(canvas, 0, 0, W, H, Rgba{0, 0, 0, std::trunc((1 - s.a) * 255)});
    if (s.s1 > 0) draw_sky(s);
    if (s.e > 0) draw_sun(s);
    if (s.s1 > 0) draw_sea(s);
    if (float q = ease_out_quint((t - 0.3f) / 0.7f); q > 0) draw_horizon(s, q);
    if (float sp = ease_smooth((t - 1.05f) / 0.9f); sp > 0) draw_palms(s, sp);
    if (float sk = ease_smooth((t - 0.05f) / 1.2f); sk > 0) draw_sparkles(s, sk);
    draw_wordmark(s);

    set_opacity(canvas, 1);
    // Two black bars open like an eyelid: each covers half the height at first and shrinks to 6%,
    // at H = 1080 from 540 to 64.8 pixels.
    float hb = H / 2 + (0.06f * H - H / 2) * ease_smooth((t - 0.1f) / 1.3f);
    Rgba bar{0, 0, 0, (1 - s.a) * 255};
    fill_rect(canvas, 0, 0, W, hb, bar);
    fill_rect(canvas, 0, H - hb, W, hb, bar);

    set_opacity(canvas, s.fade);
    // Darkens the corners only: at 1920x1080 the radius is about 1322 pixels and the shade begins
    // about 727 from the centre.
    RadialGradient vignette{{W / 2, 0.48f * H},
                            0.6f * std::sqrt(W * W + H * H),
                            {{0.55f, Rgba{0, 0, 0, 0}}, {1, Rgba{0, 0, 0, 150}}}};
    fill_rect_with(canvas, 0, 0, W, H, vignette);

    // Progress and notices come after the bars because the notices lie on the lower one and would
    // be covered by it.
    if (float k3 = ease_out_cubic((t - 2.95f) / 0.4f); k3 > 0) draw_boot_progress(s, k3);
    if (float k4 = ease_out_cubic((t - 3.05f) / 0.6f); k4 > 0) draw_notices(s, k4);
}

// The boot clock is all that the splash reads from the app.
void draw_boot_splash(const App& app, Canvas& canvas, float w, float h) { draw_boot_scene(canvas, w, h, app.boot_clock); }
