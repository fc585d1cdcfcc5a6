#include "ui/boot.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "gfx/gfx_util.h"
#include "support/app_fixture.h"
#include "support/fixtures.h"
#include "shell/poll.h"

namespace {

// The scene over a known backdrop colour (opaque mid grey), as the frame draws it.
Canvas scene(float t, uint32_t w = 640, uint32_t h = 360, float scale = 0.5f) {
    Canvas c = make_canvas(w, h, scale);
    fill_rect(c, 0, 0, float(w) / scale, float(h) / scale, Rgba{128, 128, 128, 255});
    draw_boot_scene(c, float(w) / scale, float(h) / scale, t);
    return c;
}

void boot_save_png(const Canvas& c, const std::string& name) {
    auto png = encode_png(pixmap_to_image(c.pixmap));
    ASSERT_TRUE(png);
    ASSERT_TRUE(write_file(artifact_path(name), *png));
}

TEST(Boot, HashMatchesItsDefinition) {
    // Expected values worked out separately from the hash's definition.
    EXPECT_EQ(boot_hash(0, 0), 0.f);
    EXPECT_FLOAT_EQ(boot_hash(0x9E3779B1u, 0x68E31DA4u), 8064209.f / 16777216.f);
    EXPECT_FLOAT_EQ(boot_hash(5u * 0x9E3779B1u, 0x1B56C4E9u), 6452566.f / 16777216.f);
    EXPECT_FLOAT_EQ(boot_hash(0xFFFFFFFFu, 0), 3284228.f / 16777216.f);
    for (uint32_t i = 0; i < 1000; ++i) {
        float v = boot_hash(i * 0x9E3779B1u, 0x1234567u);
        EXPECT_GE(v, 0.f);
        EXPECT_LT(v, 1.f);
    }
}

TEST(Boot, StageTextByProgress) {
    struct Case {
        float t;
        const char* text;
    };
    // p = (t - 2.95) / 1.6
    const Case cases[] = {{3.0f, "Starting up"},           {3.3f, "Starting up"},
                          {3.35f, "Loading your library"}, {2.95f + 0.48f * 1.6f + 1e-4f, "Looking for controllers"},
                          {2.95f + 0.72f * 1.6f + 1e-4f, "Checking your graphics card"},
                          {4.5f, "Welcome"},               {9.0f, "Welcome"}};
    for (const Case& k : cases) EXPECT_EQ(boot_stage_text(std::clamp((k.t - 2.95f) / 1.6f, 0.f, 1.f)), k.text) << k.t;
    EXPECT_EQ(boot_stage_text(0.2199f), "Starting up");
    EXPECT_EQ(boot_stage_text(0.22f), "Loading your library");
    EXPECT_EQ(boot_stage_text(0.93f), "Welcome");
}

TEST(Boot, BlackAtTheStartAndGoneAtTheEnd) {
    Canvas start = scene(0);
    for (size_t i = 0; i < start.pixmap.data.size(); i += 4) {
        ASSERT_EQ(start.pixmap.data[i], 0);
        ASSERT_EQ(start.pixmap.data[i + 1], 0);
        ASSERT_EQ(start.pixmap.data[i + 2], 0);
    }
    // At 5.2 s the scene has faded out; only the veil (alpha trunc(255 / 6) = 42) and the equally
    // dark letterbox remain over the backdrop.
    Canvas late = scene(5.2f);
    Px mid = px(late, 320, 180);
    int veiled = 128 * (255 - 42) / 255;
    EXPECT_NEAR(mid.r, veiled, 2);
    EXPECT_EQ(mid.r, mid.g);
    EXPECT_EQ(mid.g, mid.b);
    // From 5.35 s the backdrop shows untouched.
    Canvas end = scene(5.36f);
    for (size_t i = 0; i < end.pixmap.data.size(); i += 4) ASSERT_EQ(end.pixmap.data[i], 128) << i;
}

// The scene sets its own opacities layer by layer and hands the caller's back at the end.
TEST(Boot, SceneKeepsTheCallersOpacity) {
    for (float t : {0.f, 2.f, 3.2f, 5.f}) {
        Canvas c = make_canvas(320, 180, 0.5f);
        c.set_opacity(0.4f);
        draw_boot_scene(c, 640, 360, t);
        EXPECT_FLOAT_EQ(c.opacity(), 0.4f) << t;
        EXPECT_EQ(c.save_depth(), 0u) << t;
    }
}

TEST(Boot, SceneLayoutMidway) {
    // 1280 x 720 logical: horizon at 461, letterbox fully open (43.2 high), sun risen.
    Canvas c = scene(3.2f, 1280, 720, 1);
    boot_save_png(c, "boot_3.2s.png");
    EXPECT_EQ(px(c, 640, 20), (Px{0, 0, 0, 255}));   // letterbox bar
    EXPECT_EQ(px(c, 640, 700), (Px{0, 0, 0, 255}));  // letterbox bar
    Px sky = px(c, 80, 120);  // upper sky: deep violet
    EXPECT_GT(sky.b, sky.g);
    EXPECT_LT(sky.r + sky.g + sky.b, 200);
    Px sun = px(c, 640, 461 - 100);  // the sun's lower half over the horizon: warm
    EXPECT_GT(sun.r, 200);
    EXPECT_GT(sun.r, sun.b);
    Px sea = px(c, 640, 600);  // dark sea below the horizon, darker than the sun by far
    EXPECT_LT(sea.r + sea.g + sea.b, 150);
    // The backdrop grey never shows through before the veil lifts.
    for (uint32_t y = 0; y < 720; y += 7)
        for (uint32_t x = 0; x < 1280; x += 7) ASSERT_NE(px(c, x, y), (Px{128, 128, 128, 255})) << x << "," << y;
}

TEST(Boot, SparklesAreTheirOwnDotsNotTheStars) {
    // At 0.44 s the letterbox has opened a band around the middle; the sky, sun and horizon are
    // not there yet, so whatever shines in the band is a sparkle.
    const float W = 1280, H = 720, t = 0.44f;
    Canvas c = scene(t, 1280, 720, 1);
    boot_save_png(c, "boot_sparkles_0.44s.png");
    const float s = (t - 0.1f) / 1.3f, open = s * s * (3 - 2 * s);
    const float hb = H / 2 + (0.06f * H - H / 2) * open;
    const float k = (t - 0.05f) / 1.2f, shown = k * k * (3 - 2 * k);  // the sparkles' fade-in

    std::vector<BootDot> dots;
    for (uint32_t i = 0; i < kBootSparkles; ++i) dots.push_back(boot_sparkle(i, W, H, t));
    int lit = 0;
    for (const BootDot& d : dots) {
        if (d.y < hb + 4 || d.y > H - hb - 4 || d.x < 4 || d.x > W - 4 || d.alpha * shown < 12) continue;
        Px p = px(c, uint32_t(d.x), uint32_t(d.y));
        EXPECT_GT(std::max({p.r, p.g, p.b}), 3) << "a sparkle at " << d.x << "," << d.y;
        ++lit;
    }
    EXPECT_GT(lit, 0) << "the band holds sparkles to look at";
    // Away from every sparkle the band is black.
    for (uint32_t y = uint32_t(hb) + 2; y < uint32_t(H - hb) - 2; y += 3)
        for (uint32_t x = 0; x < 1280; x += 3) {
            bool near = std::any_of(dots.begin(), dots.end(), [&](const BootDot& d) {
                return std::hypot(d.x - float(x), d.y - float(y)) < 5 * d.r + 3;
            });
            if (!near) {
                ASSERT_EQ(px(c, x, y), (Px{0, 0, 0, 255})) << x << "," << y;
            }
        }

    // Each property has its own salt: sparkle i does not sit in star i's column (a sparkle sways
    // up to 10 units about its column).
    int shared_columns = 0;
    for (uint32_t i = 0; i < kBootSparkles; ++i)
        if (std::abs(boot_sparkle(i, W, H, 0).x - boot_star(i, W, 461, 0).x) <= 12) ++shared_columns;
    EXPECT_LE(shared_columns, 4);
}

TEST(Boot, ProgressBarWidthIsClamped) {
    // A 400 x 300 window: the bar is 160 wide (not 0.22 x 400 = 88), from x = 120, top at 204.
    Canvas small = scene(4.6f, 400, 300, 1);
    boot_save_png(small, "boot_small_window.png");
    Px in_bar = px(small, 124, 205);
    EXPECT_GT(in_bar.r, 200);  // the bar's pink start
    Px left_of_bar = px(small, 112, 205);
    EXPECT_LT(left_of_bar.r, 120);
    Px right_end = px(small, 276, 205);  // the yellow end under the head's glow
    EXPECT_GT(right_end.g, 180);
}

TEST(Boot, WordmarkColours) {
    LogoShade s{4.0f, 100, 400, 200, 148, 350, 0, 6, 1};
    // Below the cut line the face is clear, above it opaque.
    EXPECT_EQ(logo_shine_colour(s, 300, 351).a, 0);
    EXPECT_EQ(logo_shine_colour(s, 300, 300).a, 255);
    // The shadow's cut line is lower by its offset.
    EXPECT_EQ(logo_shadow_colour(s, 300, 355).a, 225);
    EXPECT_EQ(logo_shadow_colour(s, 300, 357).a, 0);
    EXPECT_EQ(logo_shadow_colour(s, 300, 355).r, 0x0b);
    // The top left corner is the lightest stop (#fff1c9); the fixed highlight line near n = 0.47
    // pulls towards it too.
    Rgba top = logo_shine_colour(s, 100, 200);
    EXPECT_EQ(top, (Rgba{255, 0xf1, 0xc9, 255}));
    float y_line = 200 + 0.47f * 148 / 0.85f;
    Rgba line = logo_shine_colour(s, 100, y_line), beside = logo_shine_colour(s, 100, y_line + 8);
    EXPECT_GT(line.g, beside.g + 40);
    // A letter still rising carries its alpha factor.
    s.fa = 0.5f;
    EXPECT_FLOAT_EQ(logo_shine_colour(s, 300, 300).a, 127.5f);
    // The shine sweeps only between 2.75 s and 3.5 s: at 3.125 s the band's centre is white-ish.
    s.fa = 1;
    s.t = 3.125f;
    Rgba swept = logo_shine_colour(s, 100 + 0.5f * 400 + 0.45f * 100, 300);
    s.t = 4.0f;
    Rgba after = logo_shine_colour(s, 100 + 0.5f * 400 + 0.45f * 100, 300);
    EXPECT_GT(swept.b, after.b + 60);
}

TEST(Boot, PalmStaysAroundItsCrown) {
    Canvas c = make_canvas(400, 400);
    draw_palm_silhouette(c, 100, 400, 200, 150, 300, 0, 1, Rgba{11, 3, 20, 255});
    boot_save_png(c, "boot_palm.png");
    EXPECT_EQ(px(c, 199, 160).a, 255);  // the coconuts under the crown
    EXPECT_EQ(px(c, 105, 398).a, 255);  // the foot of the trunk
    EXPECT_EQ(px(c, 399, 399).a, 0);
    EXPECT_EQ(px(c, 200, 5).a, 0);  // fronds hang down and out, never far up
}

TEST(Boot, FramesForInspection) {
    for (float t : {0.6f, 1.0f, 2.0f, 3.0f, 4.0f, 4.9f}) {
        Canvas c = scene(t, 1280, 720, 1);
        boot_save_png(c, fmt::format("boot_{:.1f}s.png", t));
        EXPECT_GT(max_alpha(c), 0);
    }
}

// The poll drives the boot clock with the time between its steps, at most 0.1 s a step, and
// leaves the splash once the clock reaches 5.4 s.
TEST(Boot, PollEndsTheSplashAfterItsTime) {
    ScopedDataDir data;
    FakeClock clock;
    TestApp app = make_test_app();
    LoopControl control;
    app->boot_last_tick = mono_now();
    poll(*app, control);
    ASSERT_EQ(app->screen, Screen::Splash);

    // A stall of 3 s moves the clock by 0.1 s only.
    clock.advance(std::chrono::seconds(3));
    poll(*app, control);
    EXPECT_NEAR(app->boot_clock, 0.1f, 1e-4);

    int steps = 0;
    while (app->screen == Screen::Splash && steps < 1000) {
        clock.advance(std::chrono::milliseconds(16));
        poll(*app, control);
        ++steps;
    }
    EXPECT_NE(app->screen, Screen::Splash);
    EXPECT_TRUE(app->boot_finished);
    EXPECT_GE(app->boot_clock, kBootSplashSeconds);
    EXPECT_LT(app->boot_clock, kBootSplashSeconds + 0.02f);
    EXPECT_NEAR(float(steps) * 0.016f, kBootSplashSeconds - 0.1f, 0.02f);
}

}  // namespace
