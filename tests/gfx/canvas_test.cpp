/*
 * Exercises the canvas by drawing on small pixmaps and reading back pixels, clip masks, paths and
 * resolved paints. Sizes given to make_canvas are in pixels, while drawing calls take units that
 * the current transform scales. Clip, transform and opacity form the state that save and restore
 * stack, and much of the code checks how that state nests and what it does to later drawing.
 * Faster painting routes are compared with a slower or plainer way of getting the same pixels,
 * either exactly or within a small rounding tolerance.
 */
#include "gfx/canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "gfx/imgutil.h"
#include "gfx/easing.h"
#include "gfx/text.h"
#include "gfx_util.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Leading '#' signs and one '+' are skipped, and the rest has to be a hexadecimal number that fits
// 32 bits. Text that fails this gives opaque black, not an error. Of 12ff00ee only ff00ee is kept,
// which is 255, 0, 238.
TEST(Canvas, ParsesHexColours) {
    struct Case {
        const char* text;
        Rgba want;
    } cases[] = {
        {"#2e8cff", {46, 140, 255, 255}},
        {"##2e8cff", {46, 140, 255, 255}},
        {"#2E8CFF", {46, 140, 255, 255}},
        {"2e8cff", {46, 140, 255, 255}},
        {"#+0000ff", {0, 0, 255, 255}},
        {"#2e8cfg", {0, 0, 0, 255}},
        {"#", {0, 0, 0, 255}},
        {"", {0, 0, 0, 255}},
        {"#+", {0, 0, 0, 255}},
        {"#-", {0, 0, 0, 255}},
        {"#-2e8cff", {0, 0, 0, 255}},
        {"# 2e8cff", {0, 0, 0, 255}},
        {"#12ff00ee", {255, 0, 238, 255}},    // only the low 24 bits are colour
        {"#1000000000", {0, 0, 0, 255}},       // does not fit a 32-bit number
    };
    for (const auto& c : cases) EXPECT_EQ(parse_hex_colour(c.text), c.want) << c.text;
}

// Read as a native word, a pixel holds alpha in the top byte, then red, green and blue: 10, 20, 30
// are 0A, 14, 1E. Code that handles pixels as uint32_t, such as the blit test further down,
// depends on this layout.
TEST(Canvas, PixelsAreTheWordsThePresenterShows) {
    Canvas c = make_canvas(4, 4);
    fill_rect(c, 0, 0, 4, 4, Rgba{10, 20, 30, 255});
    uint32_t word;
    std::memcpy(&word, c.pixmap.data.data(), 4);
    EXPECT_EQ(word & 0x00FFFFFFu, 0x000A141Eu);
    EXPECT_EQ(word >> 24, 255u);
}

// The last case has finite members, but 3.0e38 + 3.0e38 exceeds the largest float, so its right
// edge is infinite. Finite x and w alone are therefore not enough for a rectangle to be accepted.
TEST(Canvas, RefusedRectanglesDrawAndClipNothing) {
    struct Case {
        float x, y, w, h;
    } refused[] = {
        {kNaN, 0, 10, 10}, {0, kNaN, 10, 10}, {kInf, 0, 10, 10},   {0, -kInf, 10, 10},
        {0, 0, kInf, 10},  {0, 0, 10, kInf},  {3.0e38f, 0, 3.0e38f, 10},
    };
    for (const auto& r : refused) {
        Canvas c = make_canvas(16, 16);
        fill_rect(c, r.x, r.y, r.w, r.h, Rgba{255, 0, 0, 255});
        fill_rounded_rect(c, r.x, r.y, r.w, r.h, 4, Rgba{255, 0, 0, 255});
        fill_circle(c, r.x, r.y, r.w, r.h, Rgba{255, 0, 0, 255});
        EXPECT_EQ(max_alpha(c), 0) << r.x << " " << r.y << " " << r.w << " " << r.h;
        clip_rect(c, r.x, r.y, r.w, r.h);
        // A refused clip leaves no mask at all. An empty mask would instead hide everything drawn
        // afterwards.
        EXPECT_FALSE(c.clip_mask().has_value());
    }
    // Zero or NaN sizes become 0.001 wide: practically invisible, but not refused.
    Canvas c = make_canvas(16, 16);
    fill_rect(c, 4, 4, 0, 8, Rgba{255, 0, 0, 255});
    fill_rect(c, 4, 4, kNaN, 8, Rgba{255, 0, 0, 255});
    // A width of 0.001 covers a thousandth of a pixel, about 0.26 of 255, so rounding may leave an
    // alpha of 1 at most.
    EXPECT_LE(max_alpha(c), 1);
    clip_rect(c, 4, 4, 0, 8);
    // Unlike a refused rectangle, a zero-width one does install a mask.
    EXPECT_TRUE(c.clip_mask().has_value());
    // A finite rectangle far larger than the frame still covers it.
    Canvas big = make_canvas(8, 8);
    // The far edges lie at -1e30 + 3e30 = 2e30, still finite, so the rectangle is drawn and has to
    // be cut to the frame without overflowing.
    fill_rect(big, -1e30f, -1e30f, 3e30f, 3e30f, Rgba{0, 0, 255, 255});
    EXPECT_EQ(px(big, 4, 4), (Px{0, 0, 255, 255}));
}

TEST(Canvas, RoundedRectGeometry) {
    auto pill = rounded_rect_path(0, 0, 100, 20, 50);
    ASSERT_TRUE(pill);
    const auto& s = pill->segments();
    // Ten segments are the move, four edges, four corner curves and the close.
    ASSERT_EQ(s.size(), 10u);
    EXPECT_EQ(s[0].verb, Path::Verb::Move);
    EXPECT_FLOAT_EQ(s[0].p[0].x, 10);  // radius limited to half the height
    EXPECT_FLOAT_EQ(s[1].p[0].x, 90);
    EXPECT_FLOAT_EQ(s[2].p[2].x, 100);
    EXPECT_FLOAT_EQ(s[2].p[2].y, 10);
    // A corner is one cubic curve. Its first control point lies 0.5522848 of the radius beyond the
    // edge's end, the usual constant for a quarter circle, so here x is about 95.52.
    EXPECT_FLOAT_EQ(s[2].p[0].x, 90 + 0.5522848f * 10);

    // A NaN radius ends up at the upper limit, half the shorter side, just as the oversized 50
    // did.
    auto nan_radius = rounded_rect_path(0, 0, 100, 20, kNaN);
    ASSERT_TRUE(nan_radius);
    EXPECT_FLOAT_EQ(nan_radius->segments()[0].p[0].x, 10);

    // Radii this small, zero or negative give a plain rectangle without curves: five segments, the
    // third of which reaches the bottom edge at 3 + 20 = 23.
    for (float r : {0.01f, 0.f, -5.f}) {
        auto plain = rounded_rect_path(2, 3, 10, 20, r);
        ASSERT_TRUE(plain);
        ASSERT_EQ(plain->segments().size(), 5u) << r;
        EXPECT_FLOAT_EQ(plain->segments()[0].p[0].x, 2);
        EXPECT_FLOAT_EQ(plain->segments()[2].p[0].y, 23);
    }
    // Shapes that cannot be built come back empty, so callers have to test the result before
    // dereferencing it.
    EXPECT_FALSE(rounded_rect_path(kNaN, 0, 10, 10, 0));
    EXPECT_FALSE(polygon_path({}));
    EXPECT_FALSE(polygon_path({{0, 0}, {kInf, 1}, {2, 2}}));
}

TEST(Canvas, ClipNarrowsUntilRestore) {
    Canvas c = make_canvas(20, 20);
    restore(c);  // nothing to pop: no change
    EXPECT_FALSE(c.clip_mask());
    EXPECT_EQ(c.transform(), Transform::scale(1));

    save(c);
    // The two clips cover 0 to 8 and 12 to 20 on both axes. Clips intersect and never add up, so
    // the second one leaves no visible pixel, for shapes and text alike.
    clip_rect(c, 0, 0, 8, 8);
    clip_rect(c, 12, 12, 8, 8);  // disjoint: nothing is visible any more
    fill_rect(c, 0, 0, 20, 20, Rgba{255, 255, 255, 255});
    draw_text_box(c, 0, 0, 20, 20, "W", TextStyle{18, 0, 700}, Rgba{255, 255, 255, 255}, false, HAlign::Left);
    EXPECT_EQ(max_alpha(c), 0);
    restore(c);
    EXPECT_FALSE(c.clip_mask());
    fill_rect(c, 0, 0, 20, 20, Rgba{255, 255, 255, 255});
    // This pixel lay outside the first clip, so its full alpha shows that restore lifted the
    // clipping itself and not just the mask's report.
    EXPECT_EQ(px(c, 15, 15).a, 255);
}

TEST(Canvas, ClipMasksMultiplyWithRounding) {
    Canvas c = make_canvas(20, 4);
    clip_rect(c, 0, 0, 10.5f, 4);
    // The clip ends at 10.5, so column 10 is half covered and its mask byte is near 128. The
    // bounds leave room for the rasteriser's precision.
    uint32_t edge = c.clip_mask()->at(10, 1);
    EXPECT_GT(edge, 100u);
    EXPECT_LT(edge, 156u);
    EXPECT_EQ(c.clip_mask()->at(3, 1), 255);
    EXPECT_EQ(c.clip_mask()->at(15, 1), 0);
    clip_rect(c, 0, 0, 10.5f, 4);
    // This is the rounded division by 255 done with shifts. With edge 128, p is 16512 and the
    // result is 64; with 255 it is 255 again, so fully covered pixels do not fade however many
    // clips are stacked.
    uint32_t p = edge * edge + 128;
    EXPECT_EQ(c.clip_mask()->at(10, 1), (p + (p >> 8)) >> 8);
    EXPECT_EQ(c.clip_mask()->at(3, 1), 255);
}

// Mask buffers are reused between clips; a reused one must hold nothing of its former clip, and
// every byte outside a mask's box is 0.
TEST(Canvas, ReusedClipMasksStartClean) {
    // The shapes overlap from x 40 to 90.5 and y 20 to 48, which is where the box and centre
    // checks at the end get their numbers. The fractional edge puts partial coverage into the mask
    // as well.
    auto final_clips = [](Canvas& c) {
        clip_rounded_rect(c, 30.5f, 8, 60, 40, 9);
        clip_rect(c, 40, 20, 70, 30);
    };
    Canvas fresh = make_canvas(120, 60);
    final_clips(fresh);

    Canvas reused = make_canvas(120, 60);
    // Each round releases masks of another position and shape, so the buffers taken up later carry
    // old coverage that would show if they were not cleared.
    for (int i = 0; i < 6; ++i) {
        save(reused);
        clip_rect(reused, float(i * 7), float(i * 3), 50, 30);
        clip_rounded_rect(reused, 0, 0, 120, 60, 20);
        restore(reused);
    }
    save(reused);
    final_clips(reused);
    const ClipMask& a = *fresh.clip_mask();
    const ClipMask& b = *reused.clip_mask();
    for (uint32_t y = 0; y < 60; ++y)
        for (uint32_t x = 0; x < 120; ++x) {
            ASSERT_EQ(a.at(x, y), b.at(x, y)) << x << "," << y;
            // Readers may skip everything outside the box, so stale bytes there could go unnoticed
            // until a later clip uses the buffer differently.
            if (x < b.x0 || x >= b.x1 || y < b.y0 || y >= b.y1) {
                ASSERT_EQ(b.at(x, y), 0) << x << "," << y;
            }
        }
    EXPECT_GT(b.at(60, 30), 250);
    EXPECT_LE(b.x0, 40u);
    EXPECT_GE(b.x1, 90u);
}

TEST(Canvas, SaveRestoresClipTransformAndOpacity) {
    Canvas c = make_canvas(10, 10, 2);
    save(c);
    clip_rect(c, 0, 0, 2, 2);
    // The address of the mask bytes is kept so that restore can be held to returning the very same
    // buffer, not a rebuilt one. The inner clip therefore has to put its result elsewhere.
    const auto* narrowed = c.clip_mask()->bytes.get();
    save(c);
    c.set_opacity(0.25f);
    Transform moved = c.transform();
    moved.tx = 5;
    c.set_transform(moved);
    clip_rect(c, 1, 1, 4, 4);
    restore(c);
    EXPECT_EQ(c.clip_mask()->bytes.get(), narrowed);
    EXPECT_EQ(c.opacity(), 1.f);
    EXPECT_EQ(c.transform(), Transform::scale(2));
    restore(c);
    EXPECT_FALSE(c.clip_mask());
}

// The scoped save hands back what the caller had, not a fixed default, and also unwinds saves
// made inside it and left unrestored (an early return between save and restore).
TEST(Canvas, ScopedSaveHandsBackTheCallersState) {
    Canvas c = make_canvas(10, 10, 2);
    c.set_opacity(0.6f);
    clip_rect(c, 0, 0, 4, 4);
    const auto* callers_clip = c.clip_mask()->bytes.get();
    // The extra offset makes this differ from the plain scale of 2 a new canvas starts with, so a
    // reset to the default would be noticed.
    const Transform callers_transform{2, 0, 0, 2, 3, 1};
    c.set_transform(callers_transform);
    {
        CanvasSave outer(c);
        c.set_opacity(1);
        clip_rect(c, 1, 1, 1, 1);
        {
            CanvasSave inner(c);
            c.set_opacity(0.2f);
            c.set_transform(Transform::scale(1));
            save(c);  // never restored by hand
            // Ending the scope drops two levels, the manual save and the scope's own, and leaves
            // the one level that belongs to outer.
            inner.end();
            EXPECT_EQ(c.opacity(), 1.f);
            EXPECT_EQ(c.transform(), callers_transform);
            EXPECT_EQ(c.save_depth(), 1u);
        }
        // The destructor of inner has run by now and must do nothing after end(). A second restore
        // would pop outer's level and bring back the opacity of 0.6.
        EXPECT_EQ(c.opacity(), 1.f) << "ended early: nothing more to restore";
        // This save is also left open, so that outer's destructor, and not only end(), has to
        // unwind it.
        save(c);
        c.set_opacity(0.1f);
    }
    EXPECT_EQ(c.opacity(), 0.6f);
    EXPECT_EQ(c.transform(), callers_transform);
    EXPECT_EQ(c.clip_mask()->bytes.get(), callers_clip);
    EXPECT_EQ(c.save_depth(), 0u);
}

TEST(Canvas, ClipAppliesToEveryKindOfDrawing) {
    Canvas c = make_canvas(40, 40);
    clip_rounded_rect(c, 10, 10, 20, 20, 4);
    fill_rect(c, 0, 0, 40, 40, Rgba{255, 0, 0, 255});
    draw_line(c, 0, 20, 40, 20, Rgba{0, 255, 0, 255}, 4, false);
    fill_rect_with(c, 0, 0, 40, 40, LinearGradient{{0, 0}, {40, 0}, {{0, {0, 0, 255, 255}}, {1, {255, 255, 0, 255}}}});
    Pixmap pic = premultiply(solid_image(2, 2, 9, 9, 9));
    draw_image(c, pic, 0, 0, 40, 40);
    // The image is drawn a second time at half opacity, so that drawing with and without opacity
    // are both held to the clip.
    c.set_opacity(0.5f);
    draw_image(c, pic, 0, 0, 40, 40);
    stroke_circle(c, 20, 20, 19, 19, Rgba{255, 255, 255, 255}, 3);
    draw_text_box(c, 0, 0, 40, 40, "WWW", TextStyle{30, 0, 900}, Rgba{255, 255, 255, 255}, false, HAlign::Left);
    for (uint32_t y = 0; y < 40; ++y)
        for (uint32_t x = 0; x < 40; ++x)
            if (x < 9 || x > 30 || y < 9 || y > 30) {
                ASSERT_EQ(px(c, x, y).a, 0) << x << "," << y;
            }
    // The first fill made the centre opaque, and painting over an opaque pixel cannot lower its
    // alpha.
    EXPECT_EQ(px(c, 20, 20).a, 255);
}

TEST(Canvas, AlphaAndOpacity) {
    Canvas c = make_canvas(4, 4);
    fill_rect(c, 0, 0, 2, 4, Rgba{255, 255, 255, 300});  // clamped to opaque
    c.set_opacity(0.5f);
    fill_rect(c, 2, 0, 2, 4, Rgba{255, 255, 255, 255});
    EXPECT_EQ(px(c, 0, 0).a, 255);
    EXPECT_NEAR(px(c, 3, 0).a, 128, 1);
    Canvas n = make_canvas(4, 4);
    fill_rect(n, 0, 0, 4, 4, Rgba{kNaN, 0, 0, 255});  // a NaN colour is transparent
    EXPECT_EQ(max_alpha(n), 0);
}

TEST(Canvas, PaintRules) {
    // Paint channels run from 0 to 1, and the canvas opacity is already multiplied into alpha
    // here, giving 0.5.
    EXPECT_EQ(make_paint(Rgba{255, 0, 0, 255}, 0.5f).solid, (PaintStop{0, 1, 0, 0, 0.5}));
    EXPECT_EQ(make_paint(Rgba{300, -5, 0, 255}, 1).solid, (PaintStop{0, 1, 0, 0, 1}));
    // One NaN channel discards the whole colour, including the valid ones, and leaves the default
    // stop.
    EXPECT_EQ(make_paint(Rgba{10, kNaN, 0, 255}, 1).solid, PaintStop{});

    // Offsets are brought into 0 to 1, with NaN becoming 0, but the stops are neither sorted nor
    // dropped. A NaN colour keeps its offset and turns transparent.
    auto stops = gradient_stops({{kNaN, {255, 0, 0, 255}}, {kInf, {0, 0, 0, 0}}, {-kInf, {0, 0, 0, 0}}, {0.5f, {0, kNaN, 0, 255}}},
                                1);
    ASSERT_EQ(stops.size(), 4u);
    EXPECT_EQ(stops[0].offset, 0);
    EXPECT_EQ(stops[1].offset, 1);
    EXPECT_EQ(stops[2].offset, 0);
    EXPECT_EQ(stops[3], (PaintStop{0.5, 0, 0, 0, 0}));

    Rgba red{255, 0, 0, 255}, blue{0, 0, 255, 255};
    // Degenerate gradients fall back to one colour.
    Paint same = make_paint(LinearGradient{{5, 5}, {5, 5}, {{0, red}, {1, blue}}}, 1);
    EXPECT_EQ(same.kind, Paint::Kind::Solid);
    EXPECT_EQ(same.solid.b, 1);
    Paint one = make_paint(RadialGradient{{0, 0}, 10, {{0.3f, red}}}, 1);
    EXPECT_EQ(one.kind, Paint::Kind::Solid);
    EXPECT_EQ(one.solid.r, 1);
    Paint none = make_paint(LinearGradient{{0, 0}, {10, 0}, {}}, 1);
    EXPECT_EQ(none.kind, Paint::Kind::Solid);
    EXPECT_EQ(none.solid.a, 0);
    Paint far = make_paint(LinearGradient{{0, 0}, {kInf, 0}, {{0, red}, {1, blue}}}, 0.5f);
    EXPECT_EQ(far.kind, Paint::Kind::Solid);
    EXPECT_EQ(far.solid, (PaintStop{0, 1, 0, 0, 0.5}));
    // A radius that is not positive is raised to 0.01 and the paint stays radial, unlike the
    // linear cases that collapse to a solid colour.
    Paint tiny = make_paint(RadialGradient{{0, 0}, -3, {{0, red}, {1, blue}}}, 1);
    EXPECT_EQ(tiny.kind, Paint::Kind::Radial);
    EXPECT_FLOAT_EQ(float(tiny.radius), 0.01f);
}

TEST(Canvas, GradientsWithEqualEndsOrFewStops) {
    Rgba red{255, 0, 0, 255}, blue{0, 0, 255, 255};
    Canvas c = make_canvas(30, 10);
    fill_rect_with(c, 0, 0, 10, 10, LinearGradient{{3, 3}, {3, 3}, {{0, red}, {1, blue}}});
    fill_rect_with(c, 10, 0, 10, 10, RadialGradient{{15, 5}, 10, {{0.5f, red}}});
    fill_rect_with(c, 20, 0, 10, 10, LinearGradient{{20, 0}, {30, 0}, {}});
    EXPECT_EQ(px(c, 5, 5), (Px{0, 0, 255, 255}));
    EXPECT_EQ(px(c, 15, 5), (Px{255, 0, 0, 255}));
    EXPECT_EQ(px(c, 25, 5).a, 0);
}

// Full-rectangle gradients are painted without the rasteriser; they must match what it paints.
TEST(Canvas, DirectGradientRectanglesMatchTheRasteriser) {
    std::vector<GradientStop> stops{{0, {255, 40, 0, 255}}, {0.4f, {20, 200, 90, 160}}, {1, {0, 60, 255, 0}}};
    Fill fills[] = {LinearGradient{{5, 8}, {70, 40}, stops}, RadialGradient{{30, 20}, 35, stops},
                    LinearGradient{{0, 50}, {0, 0}, stops}};
    for (const Fill& f : fills) {
        for (float opacity : {1.f, 0.6f}) {
            Canvas direct = make_canvas(64, 48, 1.5f), raster = make_canvas(64, 48, 1.5f);
            for (Canvas* c : {&direct, &raster}) {
                fill_rect(*c, 0, 0, 64, 48, Rgba{30, 30, 60, 255});
                c->set_opacity(opacity);
            }
            fill_rect_with(direct, 2.3f, 1.7f, 36.4f, 27.1f, f);
            auto path = polygon_path({{2.3f, 1.7f}, {38.7f, 1.7f}, {38.7f, 28.8f}, {2.3f, 28.8f}});
            fill_path_with(raster, *path, f);
            int worst = 0;
            for (size_t i = 0; i < direct.pixmap.data.size(); ++i)
                worst = std::max(worst, std::abs(int(direct.pixmap.data[i]) - int(raster.pixmap.data[i])));
            EXPECT_LE(worst, 3) << f.index() << " " << opacity;
        }
    }
}

// A dash with a zero sum, a negative length or a NaN falls back to the undashed line, byte for
// byte. The valid 4, 4 pattern must differ, or the equal results would prove nothing.
TEST(Canvas, InvalidDashesDrawSolidLines) {
    auto draw = [](bool dashed, Dash d) {
        Canvas c = make_canvas(60, 6);
        Path p;
        p.move_to(2, 3);
        p.line_to(58, 3);
        stroke_path(c, p, Rgba{255, 255, 255, 255}, 2, false, dashed, d);
        return c.pixmap.data;
    };
    auto solid = draw(false, {});
    EXPECT_EQ(draw(true, {0, 0}), solid);
    EXPECT_EQ(draw(true, {-1, 4}), solid);
    EXPECT_EQ(draw(true, {4, kNaN}), solid);
    EXPECT_NE(draw(true, {4, 4}), solid);
}

TEST(Canvas, ChevronPointsWhereTheListContinues) {
    for (bool down : {true, false}) {
        Canvas c = make_canvas(40, 40);
        draw_chevron(c, 0, 40, 20, down);
        // Rows 16 and 23 mirror each other about y = 20, as columns 13 and 26 do about x = 20, so
        // both directions share the same checks with the rows swapped.
        int point_y = down ? 23 : 16, tip_y = down ? 16 : 23;
        EXPECT_GT(px(c, 20, uint32_t(point_y)).a, 60) << down;  // the point of the V
        EXPECT_EQ(px(c, 20, uint32_t(tip_y)).a, 0) << down;     // open side
        EXPECT_GT(px(c, 13, uint32_t(tip_y)).a, 30) << down;    // the tips, 14 units apart
        EXPECT_GT(px(c, 26, uint32_t(tip_y)).a, 30) << down;
        EXPECT_EQ(px(c, 10, 20).a, 0);
        EXPECT_LE(max_alpha(c), 161);  // white at alpha 160
    }
}

// The all-zero matrix has no inverse and the other holds a NaN, so both must draw nothing. The
// closing green fill shows that no broken state outlives them.
TEST(Canvas, DegenerateTransformsNeverBreakLaterDrawing) {
    Canvas c = make_canvas(10, 10);
    c.set_transform(Transform{0, 0, 0, 0, 0, 0});
    fill_rect(c, 0, 0, 10, 10, Rgba{255, 0, 0, 255});
    draw_line(c, 0, 0, 10, 10, Rgba{255, 0, 0, 255}, 2, true);
    c.set_transform(Transform{kNaN, 0, 0, 1, 0, 0});
    fill_circle(c, 5, 5, 3, 3, Rgba{255, 0, 0, 255});
    c.set_transform(Transform::scale(1));
    draw_image(c, premultiply(solid_image(2, 2, 1, 2, 3)), 0, 0, 10, 0);  // 0.001 high: tiny scale
    EXPECT_LE(max_alpha(c), 1);
    fill_rect(c, 0, 0, 10, 10, Rgba{0, 255, 0, 255});
    EXPECT_EQ(px(c, 5, 5), (Px{0, 255, 0, 255}));
}

TEST(Canvas, DrawImageScalesWithOpacity) {
    RgbaImage img(2, 1);
    img.pixels = {255, 0, 0, 255, 0, 0, 255, 255};
    Pixmap pic = premultiply(img);
    Canvas c = make_canvas(8, 4);
    draw_image(c, pic, 0, 0, 8, 4);
    // The corners are checked because they lie farthest from the boundary between the red and blue
    // source pixels, where smoothing could mix them.
    EXPECT_EQ(px(c, 0, 0), (Px{255, 0, 0, 255}));
    EXPECT_EQ(px(c, 7, 3), (Px{0, 0, 255, 255}));
    Canvas f = make_canvas(8, 4);
    f.set_opacity(0.5f);
    draw_image(f, pic, 0, 0, 8, 4);
    EXPECT_NEAR(px(f, 0, 0).a, 128, 1);
    // No pixel may be more opaque than the corner, so the opacity has to apply evenly across the
    // seam.
    EXPECT_EQ(max_alpha(f), px(f, 0, 0).a);
    Canvas n = make_canvas(8, 4);
    draw_image(n, pic, 0, 0, 8, 4, ImageSampling::Nearest);
    // Nearest sampling switches colour exactly at the middle: column 3 maps to 3.5 / 4 = 0.875, in
    // source pixel 0, and column 4 to 1.125, in pixel 1.
    EXPECT_EQ(px(n, 3, 1), (Px{255, 0, 0, 255}));
    EXPECT_EQ(px(n, 4, 1), (Px{0, 0, 255, 255}));
}

TEST(Canvas, EasingCurves) {
    // The spring overshoots its target to about 1.2 early on, so callers must cope with values
    // above 1. From 1 onwards it is exactly 1.
    EXPECT_NEAR(ease_spring(0.29f), 1.20f, 0.01f);
    EXPECT_EQ(ease_spring(1), 1);
    EXPECT_EQ(ease_spring(3), 1);
    EXPECT_NEAR(ease_spring(0.99f), 1.006f, 0.003f);
    EXPECT_EQ(ease_out_quint(-1), 0);
    EXPECT_EQ(ease_out_quint(2), 1);
    // At one half the remaining distance is 0.5 to the fifth power, 1/32; the cubic curve leaves
    // 1/8.
    EXPECT_FLOAT_EQ(ease_out_quint(0.5f), 1 - 1.f / 32);
    EXPECT_FLOAT_EQ(ease_out_cubic(0.5f), 0.875f);
    EXPECT_EQ(ease_out_cubic(0), 0);
}

TEST(Canvas, ResetForANewFrame) {
    Canvas c = make_canvas(6, 6, 2);
    // The save is deliberately left open, since the reset has to empty the stack as well as the
    // current state.
    save(c);
    clip_rect(c, 0, 0, 1, 1);
    c.set_opacity(0.3f);
    Transform moved = c.transform();
    moved.tx = 9;
    c.set_transform(moved);
    fill_rect(c, 0, 0, 3, 3, Rgba{255, 255, 255, 255});
    const uint8_t* pixels = c.pixmap.data.data();
    reset_canvas(c, 1.5f);
    EXPECT_EQ(c.save_depth(), 0u);
    EXPECT_FALSE(c.clip_mask());
    EXPECT_EQ(c.opacity(), 1);
    EXPECT_EQ(c.scale, 1.5f);
    EXPECT_EQ(c.transform(), Transform::scale(1.5f));
    // The pixel buffer stays where it is, so a new frame needs no new allocation.
    EXPECT_EQ(c.pixmap.data.data(), pixels);
    // At the new scale 4 units are exactly 6 pixels, so the last pixel turns blue only if the
    // scale, clip and opacity were all reset.
    fill_rect(c, 0, 0, 4, 4, Rgba{0, 0, 255, 255});
    EXPECT_EQ(px(c, 5, 5), (Px{0, 0, 255, 255}));
}

}  // namespace

namespace {

// blit_pixmap's rule for one pixel, as plain arithmetic: the opacity (times the clip's coverage)
// scales the source, which then goes over the destination with 8-bit premultiplied source-over.
uint32_t blit_rule(uint32_t dst, uint32_t src, uint32_t op, int mask) {
    auto scale = [](uint32_t p, uint32_t f) {
        // Two channels are scaled at once, each with 8 spare bits above it. The factor goes up to
        // 256, and 255 * 256 still fits 16 bits, so no channel spills into its neighbour.
        return ((((p & 0x00FF00FFu) * f) >> 8) & 0x00FF00FFu) | ((((p >> 8) & 0x00FF00FFu) * f) & 0xFF00FF00u);
    };
    // A negative mask means no clip. Otherwise the product is rounded: opacity 256 under coverage
    // 128 gives 32895 / 255 = 129, and coverage 255 leaves the opacity unchanged.
    uint32_t f = mask < 0 ? op : (op * uint32_t(mask) + 127) / 255;
    if (f == 0 || (src >> 24) == 0) return dst;
    if (f < 256) src = scale(src, f);
    // The destination keeps 256 minus the source's alpha. Premultiplied channels do not exceed
    // their alpha, so the sum stays within 8 bits and an opaque destination stays at 255.
    if ((src >> 24) != 255) src += scale(dst, 256 - (src >> 24));
    return src;
}

}  // namespace

// Every pixel of a blit, at widths that leave each vector loop a remainder, with and without a
// clip, at opacities from nothing to full: the rule above byte for byte (the vector loops must
// agree with it, whichever the processor runs).
TEST(Canvas, BlitFollowsTheSourceOverRule) {
    uint32_t seed = 99;
    auto next = [&] {
        // The fixed seed makes a failure repeatable. The low 8 bits are dropped because in such a
        // generator they repeat after short cycles.
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    auto premultiplied = [&] {
        uint32_t a = next() & 255;
        if (a > 200) a = 255;  // many opaque pixels, as covers have
        if (a < 30) a = 0;
        // Scaling by alpha keeps every channel at or below it, which the blending rule needs to
        // avoid overflow.
        auto ch = [&] { return (next() & 255) * a / 255; };
        return (a << 24) | (ch() << 16) | (ch() << 8) | ch();
    };
    for (uint32_t width : {1u, 3u, 4u, 7u, 8u, 13u, 37u})
        for (float opacity : {0.001f, 0.3f, 0.75f, 1.f})
            for (bool clipped : {false, true}) {
                Canvas c = make_canvas(40, 3);
                auto* dst = reinterpret_cast<uint32_t*>(c.pixmap.data.data());
                for (size_t i = 0; i < 40 * 3; ++i) dst[i] = premultiplied();
                // The blit overwrites its destination, so the expected values have to be worked
                // out from a copy.
                const std::vector<uint32_t> before(dst, dst + 40 * 3);
                Pixmap picture(width, 2);
                auto* src = reinterpret_cast<uint32_t*>(picture.data.data());
                for (size_t i = 0; i < size_t(width) * 2; ++i) src[i] = premultiplied();
                if (clipped) clip_rect(c, 1.5f, 0, 20, 3);  // a soft edge at x = 1 and x = 21
                blit_pixmap(c, picture, 1, 1, opacity);
                // Opacity becomes a whole number of 256ths: 0.3 gives 77, and 0.001 gives 0, the
                // case where nothing may change.
                const uint32_t op = uint32_t(std::lround(opacity * 256));
                for (uint32_t y = 0; y < 3; ++y)
                    for (uint32_t x = 0; x < 40; ++x) {
                        uint32_t want = before[y * 40 + x];
                        if (y >= 1 && x >= 1 && x < 1 + width)
                            want = blit_rule(want, src[(y - 1) * width + x - 1], op,
                                             clipped ? int(c.clip_mask()->at(x, y)) : -1);
                        ASSERT_EQ(dst[y * 40 + x], want) << "width " << width << ", opacity " << opacity
                                                          << ", clipped " << clipped << " at " << x << "," << y;
                    }
            }
}

// A gradient rectangle under a clip path gives the pixels of the gradient filling that path, up to
// rounding: the shape's coverage is the rasteriser's in both, only the colours are mixed elsewhere.
TEST(Canvas, AGradientUnderAClipIsTheGradientFilledPath) {
    struct Case {
        const char* what;
        float scale;
        Fill fill;
    } cases[] = {
        {"across, fading at both ends", 0.25f,
         LinearGradient{{0, 0}, {400, 0}, {{0, Rgba{90, 200, 255, 0}}, {0.25f, Rgba{90, 200, 255, 70}}, {0.65f, Rgba{255, 80, 160, 70}}, {1, Rgba{255, 80, 160, 0}}}}},
        {"slanted, opaque", 1,
         LinearGradient{{0, 0}, {100, 60}, {{0, Rgba{10, 20, 30, 255}}, {1, Rgba{250, 240, 10, 255}}}}},
    };
    for (const Case& k : cases) {
        const float W = 100 / k.scale, H = 60 / k.scale;
        std::vector<Point> outline;
        // The outline follows a wavy upper edge to the right and a lower one back. Their heights
        // stay within 0.55 and from 0.6 of H, so they never cross.
        for (float x = -5; x <= W + 5; x += W / 13) outline.push_back({x, H * (0.4f + 0.15f * std::sin(x / W * 9))});
        for (float x = W + 5; x >= -5; x -= W / 11) outline.push_back({x, H * (0.7f + 0.1f * std::cos(x / W * 7))});
        const Path path = *polygon_path(outline);
        auto background = [&](Canvas& c) { fill_rect(c, 0, 0, W, H, Rgba{20, 40, 90, 255}); };

        Canvas filled = make_canvas(100, 60, k.scale), clipped = make_canvas(100, 60, k.scale);
        background(filled);
        fill_path_with(filled, path, k.fill);
        background(clipped);
        save(clipped);
        clip_path(clipped, path);
        // The rectangle reaches 20 pixels past the canvas on all sides, so its own edges stay out
        // of sight and only the clip shapes the result.
        fill_rect_with(clipped, -20 / k.scale, -20 / k.scale, W + 40 / k.scale, H + 40 / k.scale, k.fill);
        restore(clipped);
        int most = 0;
        for (size_t i = 0; i < filled.pixmap.data.size(); ++i)
            most = std::max(most, std::abs(int(filled.pixmap.data[i]) - int(clipped.pixmap.data[i])));
        EXPECT_LE(most, 2) << k.what;
    }
}
