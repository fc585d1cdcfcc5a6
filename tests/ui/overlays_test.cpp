#include "ui/overlays.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "app/app.h"
#include "shell/frame.h"
#include "gfx/text.h"
#include "gfx/gfx_util.h"
#include "support/app_fixture.h"
#include "support/fixtures.h"

namespace {

using std::chrono::duration_cast;
using std::chrono::microseconds;

MonoTime ago(MonoTime t0, double seconds) { return t0 - duration_cast<MonoTime::duration>(std::chrono::duration<double>(seconds)); }

struct Overlay : ::testing::Test {
    ScopedDataDir data;
    TestApp app = make_test_app();
    MonoTime t0 = mono_now();

    // 1280 x 720 over a plain grey page.
    Canvas page() {
        Canvas c = make_canvas(1280, 720);
        fill_rect(c, 0, 0, 1280, 720, Rgba{100, 100, 100, 255});
        return c;
    }
    void save_png(const Canvas& c, const std::string& name) {
        auto png = encode_png(pixmap_to_image(c.pixmap));
        ASSERT_TRUE(png);
        ASSERT_TRUE(write_file(artifact_path(name), *png));
    }
    void show_toast_text(std::string text) { app->toast = Toast{std::move(text), t0 + std::chrono::seconds(3)}; }
};

const Px kGrey{100, 100, 100, 255};
const Px kToastFill{int(5 * 242 / 255.f + 100 * 13 / 255.f + 0.5f), int(14 * 242 / 255.f + 100 * 13 / 255.f + 0.5f),
                    int(30 * 242 / 255.f + 100 * 13 / 255.f + 0.5f), 255};

bool overlays_near(Px a, Px b, int tol = 2) {
    return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol && a.a == b.a;
}

TEST_F(Overlay, ShortToastBoxGeometryAndPixels) {
    FontSet& fonts = *test_fonts();
    show_toast_text("Saved");
    ToastBox b = toast_box(fonts, "Saved", 1280, 720);
    float lh = line_height(fonts, TextStyle{17.333334f, 0, 400});
    // Narrower than 150: the box is 220 wide, centred, its bottom 100 above the screen's.
    EXPECT_FLOAT_EQ(b.w, 220);
    EXPECT_FLOAT_EQ(b.x, 530);
    EXPECT_EQ(b.lines.size(), 1u);
    EXPECT_FLOAT_EQ(b.h, lh + 36);
    EXPECT_FLOAT_EQ(b.y + b.h, 620);

    Canvas c = page();
    draw_toast(*app, c, 1280, 720);
    save_png(c, "overlay_toast_short.png");
    int top = int(std::ceil(b.y)), bottom = int(std::floor(b.y + b.h));
    EXPECT_TRUE(overlays_near(px(c, 540, uint32_t(top + 4)), kToastFill)) << px(c, 540, top + 4).r;
    // The outline in the accent colour on the box's left edge, nothing outside the box.
    Px edge = px(c, 530, uint32_t((top + bottom) / 2));
    EXPECT_GT(edge.b, 200);
    EXPECT_GT(edge.g, 110);
    EXPECT_TRUE(overlays_near(px(c, 528, uint32_t((top + bottom) / 2)), kGrey, 0));
    EXPECT_TRUE(overlays_near(px(c, 640, uint32_t(bottom + 2)), kGrey, 0));
    EXPECT_TRUE(overlays_near(px(c, 640, uint32_t(top - 2)), kGrey, 0));
    // White text inside, left-aligned 16 in.
    int brightest = 0;
    for (uint32_t x = 546; x < 600; ++x)
        for (uint32_t y = uint32_t(top + 16); y < uint32_t(bottom - 16); ++y) brightest = std::max(brightest, px(c, x, y).r);
    EXPECT_GT(brightest, 200);
}

TEST_F(Overlay, LongToastsWrapInsideSeventyPercent) {
    FontSet& fonts = *test_fonts();
    std::string text =
        "Could not start the game because its program is missing. Check that the drive is connected and that the "
        "game is still installed, then try again from the library or the details page. If it keeps failing, "
        "look in launcher.log for the details.";
    ToastBox b = toast_box(fonts, text, 1280, 720);
    EXPECT_FLOAT_EQ(b.w, 0.7f * 1280);
    ASSERT_EQ(b.lines.size(), 3u);
    for (const auto& line : b.lines) EXPECT_LE(measure_text(fonts, line, TextStyle{17.333334f, 0, 400}), b.w - 32);
    float lh = line_height(fonts, TextStyle{17.333334f, 0, 400});
    EXPECT_FLOAT_EQ(b.h, 3 * lh + 36);
    EXPECT_FLOAT_EQ(b.y + b.h, 620);

    show_toast_text(text);
    Canvas c = page();
    draw_toast(*app, c, 1280, 720);
    save_png(c, "overlay_toast_long.png");
    EXPECT_TRUE(overlays_near(px(c, uint32_t(b.x + 6), uint32_t(b.y + 6)), kToastFill));

    // 0.7 x 300 = 210 is less than 220: the floor wins on a narrow screen.
    ToastBox narrow = toast_box(fonts, text, 300, 720);
    EXPECT_FLOAT_EQ(narrow.w, 220);
    EXPECT_FLOAT_EQ(narrow.x, 40);
    EXPECT_GT(narrow.lines.size(), 5u);
}

TEST_F(Overlay, LaunchingOverlayAtFullStrength) {
    app->launch.overlay = LaunchOverlay{"Starting Moon Walker", "Getting ready...", 0};
    Canvas c = page();
    draw_launch_overlay(*app, c, 1280, 720, t0);
    save_png(c, "overlay_launching.png");
    EXPECT_FLOAT_EQ(c.opacity(), 1);

    // The screen is covered: the corners are almost the deep blue-black of the gradient's edge.
    Px corner = px(c, 2, 2);
    EXPECT_LT(corner.r, 10);
    EXPECT_LT(corner.b, 35);
    // Orb centred at (640, 310): the body is lit in the accent colour.
    Px orb = px(c, 640, 310);
    EXPECT_GT(orb.b, 180);
    // At phase 0 the arc's head points along +x: (686, 310) carries the accent head.
    Px head = px(c, 686, 310);
    EXPECT_GT(head.b, 230);
    EXPECT_GT(head.g, 120);
    // The arc trails 252 degrees behind the head (angles decreasing): drawn at -36 degrees,
    // missing at +54 degrees (in the gap between the tail and the head).
    auto on_arc = [&](float deg) {
        float a = deg * 3.14159265f / 180;
        return px(c, uint32_t(std::lround(640 + 46 * std::cos(a))), uint32_t(std::lround(310 + 46 * std::sin(a))));
    };
    EXPECT_GT(on_arc(-36).b, 150);
    EXPECT_LT(on_arc(54).b, 100);
    EXPECT_LT(on_arc(-250).b, 100);  // the tail has faded out
    // Title (white, 300 weight) in the box from y = 388, 50 high; subtitle from 440.
    auto brightest_in = [&](uint32_t y0, uint32_t y1) {
        int m = 0;
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = 440; x < 840; ++x) m = std::max(m, px(c, x, y).g);
        return m;
    };
    EXPECT_GT(brightest_in(388, 438), 220);
    EXPECT_GT(brightest_in(440, 476), 120);
    EXPECT_LT(brightest_in(360, 385), 60);
}

TEST_F(Overlay, LaunchingOverlayGrowsWithTheOpeningSplash) {
    app->launch.overlay = LaunchOverlay{"Starting Moon Walker", "Getting ready...", 0};
    LaunchSplash splash;
    splash.game_id = "abc";
    splash.tile = {100, 200, 250, 340};

    // Just begun: nothing of the overlay yet.
    splash.start = t0;
    app->launch.splash = splash;
    Canvas fresh = page();
    draw_launch_overlay(*app, fresh, 1280, 720, t0);
    for (uint32_t y = 0; y < 720; y += 13)
        for (uint32_t x = 0; x < 1280; x += 13) ASSERT_TRUE(overlays_near(px(fresh, x, y), kGrey, 0)) << x << "," << y;

    // 0.2 s in (u = 0.43): the dark background is half there, the content not yet.
    app->launch.splash->start = ago(t0, 0.2);
    Canvas early = page();
    draw_launch_overlay(*app, early, 1280, 720, t0);
    Px corner = px(early, 2, 2);
    EXPECT_LT(corner.r, 70);
    EXPECT_GT(corner.r, 30);
    EXPECT_TRUE(overlays_near(px(early, 686, 310), px(early, 686, 330), 3));  // no arc head

    // A closing splash does not hold the overlay back.
    app->launch.splash->returning = true;
    app->launch.splash->start = t0;
    Canvas closing = page();
    draw_launch_overlay(*app, closing, 1280, 720, t0);
    EXPECT_GT(px(closing, 686, 310).b, 230);
}

TEST_F(Overlay, LaunchSplashZoomsTheCoverAndFadesIt) {
    RgbaImage red(250, 340);
    for (size_t i = 0; i < red.pixels.size(); i += 4) red.pixels[i] = 255, red.pixels[i + 3] = 255;
    LaunchSplash splash;
    splash.game_id = "abc";
    splash.cover = std::make_shared<const Pixmap>(premultiply(red));
    splash.tile = {100, 200, 250, 340};

    auto draw_at = [&](double elapsed) {
        splash.start = ago(t0, elapsed);
        app->launch.splash = splash;
        Canvas c = page();
        draw_launch_splash(*app, c, 1280, 720, t0);
        return c;
    };
    // p = 0: the cover sits exactly on its tile over the faint start of the dim.
    Canvas start = draw_at(0);
    EXPECT_NEAR(launch_splash_progress(splash, t0), 0, 1e-6);
    EXPECT_EQ(px(start, 225, 370), (Px{255, 0, 0, 255}));
    EXPECT_TRUE(overlays_near(px(start, 90, 370), kGrey, 0));
    EXPECT_TRUE(overlays_near(px(start, 360, 370), kGrey, 0));

    // p = 0.5 (0.23 s): centred between tile and screen centre, larger, still opaque; the glow
    // lightens it.
    Canvas mid = draw_at(0.23);
    save_png(mid, "overlay_launch_splash_mid.png");
    Px m = px(mid, 640, 360);
    EXPECT_GT(m.r, 200);
    EXPECT_GT(m.r, m.b + 20);
    // p = 1: the cover is gone; only the full dim (alpha 236) and the ring's end remain.
    Canvas end = draw_at(0.5);
    Px e = px(end, 640, 360);
    EXPECT_LT(e.r, 20);
    EXPECT_NEAR(e.r, int(2 + (100 - 2) * (19 / 255.f) + 0.5f), 3);

    // Closing: progress runs back from 1 to 0 over 0.55 s and zooms into the Home focus.
    splash.returning = true;
    splash.start = ago(t0, 0.55);
    EXPECT_NEAR(launch_splash_progress(splash, t0), 0, 1e-6);
    app->home.focused_tile_rect = Rect{800, 100, 250, 340};
    app->launch.splash = splash;
    Canvas back = page();
    draw_launch_splash(*app, back, 1280, 720, t0);
    EXPECT_EQ(px(back, 925, 270), (Px{255, 0, 0, 255}));
    EXPECT_TRUE(overlays_near(px(back, 225, 370), kGrey, 0));
    // A splash that starts in the future has not moved yet.
    splash.start = t0 + std::chrono::milliseconds(250);
    EXPECT_FLOAT_EQ(launch_splash_progress(splash, t0), 1);
}

TEST_F(Overlay, SplashGlowPeaksAtFortyPercent) {
    LaunchSplash splash;  // no cover: the glow alone at the centre
    splash.tile = {515, 190, 250, 340};  // centred on the screen
    auto centre_at = [&](float p) {
        splash.start = ago(t0, p * 0.46);
        app->launch.splash = splash;
        Canvas c = page();
        draw_launch_splash(*app, c, 1280, 720, t0);
        return px(c, 640, 360);
    };
    Px peak = centre_at(0.4f), none = centre_at(0.8f);
    EXPECT_GT(peak.r, 180);
    // At 0.8 only the dim covers the centre: 236 x smoothstep(0.8 / 0.7 -> 1).
    EXPECT_NEAR(none.r, int(2 + (100 - 2) * (19 / 255.f) + 0.5f), 3);
}

// Each overlay draws at full strength whatever the caller had set, and hands the caller's
// opacity back afterwards instead of leaving 1 behind.
TEST_F(Overlay, OverlaysKeepTheCallersOpacity) {
    LaunchSplash splash;
    splash.cover = std::make_shared<const Pixmap>(premultiply(solid_image(25, 34, 255, 0, 0)));
    splash.tile = {100, 200, 250, 340};
    splash.start = ago(t0, 0.23);
    app->launch.splash = splash;
    app->launch.overlay = LaunchOverlay{"Starting Moon Walker", "Getting ready...", 0};
    show_toast_text("Saved");
    const struct {
        const char* name;
        std::function<void(Canvas&)> draw;
    } cases[] = {
        {"toast", [&](Canvas& c) { draw_toast(*app, c, 1280, 720); }},
        {"launching overlay", [&](Canvas& c) { draw_launch_overlay(*app, c, 1280, 720, t0); }},
        {"launch splash", [&](Canvas& c) { draw_launch_splash(*app, c, 1280, 720, t0); }},
    };
    for (const auto& k : cases) {
        Canvas c = page();
        c.set_opacity(0.4f);
        k.draw(c);
        EXPECT_FLOAT_EQ(c.opacity(), 0.4f) << k.name;
        EXPECT_EQ(c.save_depth(), 0u) << k.name;
    }
}

// A file dialog is never taller than 85 % of the screen and sits in its middle: the title stays in
// the room above it, cut with "..." where it is too long, at every size of screen.
TEST_F(Overlay, DialogTitleKeepsAboveTheDialog) {
    std::string long_title = "Choose the PS3 game folder (the one that contains PS3_GAME)";
    for (int i = 0; i < 5; ++i) long_title += " and a great deal more that no band has room for";
    const struct {
        uint32_t width, height;
        float scale;
    } screens[] = {{1280, 720, 1}, {3840, 2160, 2}};
    for (const auto& s : screens) {
        for (const std::string& title : {std::string("Choose a PS3 game (.iso)"), long_title}) {
            SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << ": " << title);
            app->dialog_title = title;
            Canvas c = make_canvas(s.width, s.height, s.scale);
            fill_rect(c, 0, 0, float(s.width) / s.scale, float(s.height) / s.scale, Rgba{100, 100, 100, 255});
            DrawnTextLog drawn;
            draw_dialog_title(*app, c, float(s.width) / s.scale, float(s.height) / s.scale);
            const float dialog_top = 0.075f * float(s.height);
            ASSERT_FALSE(drawn.lines.empty());
            for (const DrawnText& line : drawn.lines) {
                EXPECT_GT(line.y0, 0);
                EXPECT_LE(line.y1, dialog_top);
                EXPECT_GE(line.x0, 0);
                EXPECT_LE(line.x1, float(s.width));
            }
            if (title == long_title) {
                EXPECT_TRUE(drawn.lines.back().text.ends_with("...")) << drawn.lines.back().text;
            } else {
                ASSERT_EQ(drawn.lines.size(), 1u);
                EXPECT_EQ(drawn.lines[0].text, title);
            }
            // The band is dark over the whole width above the dialog; under it the page is dimmed.
            EXPECT_LT(px(c, 2, 2).r, 20);
            EXPECT_LT(px(c, s.width - 3, uint32_t(dialog_top) - 3).r, 120);
            const Px below = px(c, 2, uint32_t(dialog_top) + 2);
            EXPECT_GT(below.r, 20);
            EXPECT_LT(below.r, 100);
            if (title == long_title) save_png(c, "dialog_title_" + std::to_string(s.width) + ".png");
        }
    }
    app->dialog_title.clear();
    Canvas c = page();
    draw_dialog_title(*app, c, 1280, 720);
    EXPECT_TRUE(overlays_near(px(c, 640, 10), kGrey)) << "nothing without a title";
}

TEST_F(Overlay, FrameDrawsToastAndOverlayOverThePage) {
    app->screen = Screen::Home;
    app->launch.overlay = LaunchOverlay{"Starting Moon Walker", "Getting ready...", 0};
    show_toast_text("A game is already running");
    render_frame(*app);
    ASSERT_EQ(app.window->last_frame.size(), size_t(1280) * 720);
    auto word = [&](uint32_t x, uint32_t y) { return app.window->last_frame[size_t(y) * 1280 + x]; };
    // The overlay's arc head at (686, 310) and the toast box above the bottom.
    EXPECT_GT(word(686, 310) & 0xFF, 230u);
    FontSet& fonts = *app->fonts;
    ToastBox b = toast_box(fonts, "A game is already running", 1280, 720);
    uint32_t inside = word(uint32_t(b.x + 8), uint32_t(b.y + 8));
    EXPECT_NEAR(int((inside >> 16) & 0xFF), 5, 3);
    EXPECT_NEAR(int(inside & 0xFF), 30, 4);
}

}  // namespace
