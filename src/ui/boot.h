#pragma once
// The boot splash that plays before the first page: a retro sunset over the sea with palms, the
// wordmark rising letter by letter, a progress bar and the notice lines. Every frame is a pure
// function of the boot clock, so it looks the same at any frame rate.
#include <cstdint>
#include <string_view>

#include "gfx/canvas.h"

struct App;

// How long the splash plays, in seconds of boot clock.
inline constexpr float kBootSplashSeconds = 5.4f;

// The splash for the App's boot clock, over the whole logical size w x h.
void draw_boot_splash(const App& app, Canvas& canvas, float w, float h);
// The splash at boot time t (seconds).
void draw_boot_scene(Canvas& canvas, float w, float h, float t);

// One palm: trunk from the root (x0, y0) curving up to the crown, nine fronds and three coconuts.
void draw_palm_silhouette(Canvas& canvas, float x0, float y0, float crown_x, float crown_y, float size, float sway,
                          int n, const Rgba& colour);

// The numbers that place stars, sparkles and fronds: the same on every run.
float boot_hash(uint32_t seed, uint32_t salt);

// One star or sparkle as drawn at boot time t: centre, radius and alpha (0..255), in logical units.
struct BootDot {
    float x = 0, y = 0, r = 0, alpha = 0;
    bool halo = false;  // a near sparkle also glows around itself
};
inline constexpr uint32_t kBootStars = 80, kBootSparkles = 54;
// Star i of a sky w wide whose horizon is at hz; sparkle i of a w x h scene.
BootDot boot_star(uint32_t i, float w, float hz, float t);
BootDot boot_sparkle(uint32_t i, float w, float h, float t);
// The stage text under the progress bar for progress p (before it is put in capitals).
std::string_view boot_stage_text(float p);

// What the wordmark's colour functions need to know about the letter being drawn.
struct LogoShade {
    float t = 0;    // boot clock
    float x0 = 0;   // left edge of the word
    float lw = 1;   // width of the word
    float yt = 0;   // top of the capitals
    float hc = 1;   // cap height
    float yc = 0;   // cut line the letters rise out of
    float dy = 0;   // how far this letter still sits below its place
    float ds = 3;   // shadow offset
    float fa = 1;   // this letter's alpha factor
};
// The face and shadow colour of the wordmark at logical (x, y).
Rgba logo_shine_colour(const LogoShade& shade, float x, float y);
Rgba logo_shadow_colour(const LogoShade& shade, float x, float y);
