#include "ui/widgets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/app.h"
#include "core/unicode.h"
#include "gfx/text.h"
#include "gfx/gfx_util.h"
#include "support/pictures.h"
#include "support/fixtures.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

struct Widgets : ::testing::Test {
    TempDir dir;
    ~Widgets() override { set_tile_scale("medium"); }
    std::string write_picture(const std::string& name, const RgbaImage& img) {
        auto png = encode_png(img);
        EXPECT_TRUE(png);
        std::string path = dir / name;
        EXPECT_TRUE(write_file(path, *png));
        return path;
    }
};

// Saved over a dark page, as the launcher shows these (white labels vanish on a light viewer).
void widgets_save_png(const Canvas& c, const std::string& name) {
    Canvas page = make_canvas(c.pixmap.width, c.pixmap.height);
    fill_rect(page, 0, 0, float(c.pixmap.width), float(c.pixmap.height), Rgba{12, 22, 44, 255});
    draw_image(page, c.pixmap, 0, 0, float(c.pixmap.width), float(c.pixmap.height), ImageSampling::Nearest);
    auto png = encode_png(pixmap_to_image(page.pixmap));
    ASSERT_TRUE(png);
    ASSERT_TRUE(write_file(artifact_path(name), *png));
}

// The first column at or after x0 in row y that something was drawn in.
int first_drawn_column(const Canvas& c, int x0, int y) {
    for (int x = x0; x < int(c.pixmap.width); ++x)
        if (px(c, uint32_t(x), uint32_t(y)).a > 0) return x;
    return -1;
}
bool column_blank(const Canvas& c, int x, int y0, int y1) {
    for (int y = y0; y < y1; ++y)
        if (px(c, uint32_t(x), uint32_t(y)).a > 0) return false;
    return true;
}

TEST_F(Widgets, HintRowPlacesLabelsAndItems) {
    Canvas c = make_canvas(600, 60);
    FontSet& fonts = *test_fonts();
    const HintItem items[] = {{"A", "Play"}, {"Enter", "Search"}};
    draw_hint_row(c, 0, 0, items);
    widgets_save_png(c, "widgets_hint_row.png");

    const float w_play = measure_text(fonts, "Play", TextStyle{16, 0, 400});
    const float w_enter = measure_text(fonts, "Enter", TextStyle{40.f / 3.f, 0, 600});
    const float cap_x = 38 + w_play + 34;
    const int second = int(std::ceil(cap_x));

    // The disc: Xbox green at the centre line, clear beyond its radius.
    Px centre = px(c, 15, 14);
    EXPECT_GT(centre.g, 100);
    EXPECT_LT(centre.r, 40);
    EXPECT_EQ(px(c, 15, 7).a, 0);  // above the disc (radius 15 around y = 24)
    // The label begins near 38 (a glyph's side bearing away), not under the disc.
    int label_start = first_drawn_column(c, 31, 24);
    EXPECT_GE(label_start, 38);
    EXPECT_LE(label_start, 41);
    // The second item's key cap starts at 38 + w(Play) + 34 and spans its text plus 20.
    for (int x = int(38 + w_play) + 2; x < int(cap_x - 1); ++x) EXPECT_TRUE(column_blank(c, x, 0, 60)) << x;
    EXPECT_GT(px(c, uint32_t(second + 4), 12).a, 0);  // cap top edge at y + 10
    EXPECT_EQ(px(c, uint32_t(second + 4), 8).a, 0);
    const float search_x = cap_x + w_enter + 20 + 8;
    int search_start = first_drawn_column(c, int(cap_x + w_enter + 20) + 2, 24);
    EXPECT_GE(search_start, int(search_x));
    EXPECT_LE(search_start, int(search_x) + 3);
}

TEST_F(Widgets, GlyphTextsChooseTheirShape) {
    // A key cap covers (3, y + 12); a disc of radius 15 around (15, 24) does not reach it.
    struct Case {
        const char* glyph;
        bool cap;
    };
    const Case cases[] = {{"A", false},     {"Y", false},        {"Z", true},       {"a", true},
                          {"AB", true},     {"LB RB", true},     {"ps:", false},    {"ps:cross", false},
                          {"ps", true},     {"nin:", false},     {"nin:A", false},  {"nin", true},
                          {"Ctrl+F", true}, {"ps:triangle", false}};
    for (const Case& k : cases) {
        Canvas c = make_canvas(200, 50);
        const HintItem item[] = {{k.glyph, "x"}};
        draw_hint_row(c, 0, 0, item);
        EXPECT_EQ(px(c, 3, 12).a > 0, k.cap) << k.glyph;
        if (!k.cap) {
            EXPECT_EQ(px(c, 15, 24).a, 255) << k.glyph;
        }
    }
}

TEST_F(Widgets, ButtonGlyphColours) {
    auto draw = [](const char* glyph) {
        Canvas c = make_canvas(200, 50);
        const HintItem item[] = {{glyph, ""}};
        draw_hint_row(c, 0, 0, item);
        return c;
    };
    // Xbox discs by letter; sample off-centre, away from the white letter.
    EXPECT_EQ(px(draw("B"), 15, 12), (Px{0xC5, 0x0F, 0x1F, 255}));
    EXPECT_EQ(px(draw("X"), 15, 12), (Px{0x00, 0x63, 0xB1, 255}));

    // "ps:" alone and any unknown shape draw the triangle.
    Canvas bare = draw("ps:"), triangle = draw("ps:triangle"), odd = draw("ps:star");
    EXPECT_EQ(bare.pixmap.data, triangle.pixmap.data);
    EXPECT_EQ(odd.pixmap.data, triangle.pixmap.data);

    Canvas cross = draw("ps:cross");  // the two strokes meet at the centre
    Px mid = px(cross, 15, 24);
    EXPECT_GT(mid.b, 200);
    EXPECT_GT(mid.g, 130);
    Canvas circle = draw("ps:circle");  // hollow: dark inside, pink on the ring
    EXPECT_EQ(px(circle, 15, 24), (Px{0x1c, 0x22, 0x30, 255}));
    EXPECT_GT(px(circle, 21, 24).r, 150);

    // "nin:" with nothing after it: the dark disc without a letter.
    Canvas empty = draw("nin:");
    EXPECT_EQ(px(empty, 15, 24), (Px{0x2b, 0x2f, 0x38, 255}));
    Canvas letter = draw("nin:A");
    EXPECT_NE(letter.pixmap.data, empty.pixmap.data);
}

TEST_F(Widgets, ChipRowWidth) {
    FontSet& fonts = *test_fonts();
    const std::vector<std::string> none;
    EXPECT_FLOAT_EQ(measure_chip_row(fonts, none, false), 20);

    const std::vector<std::string> all{"All"};
    float w_all = measure_text(fonts, "ALL", TextStyle{52.f / 3.f, 1.5f, 600});
    EXPECT_FLOAT_EQ(measure_chip_row(fonts, all, false), w_all + 3 * 1.5f + 46 + 20);

    const std::vector<std::string> two{"Recent", "Éclair"};
    float compact = 20;
    for (const char* t : {"RECENT", "ÉCLAIR"})
        compact += measure_text(fonts, t, TextStyle{44.f / 3.f, 0.8f, 600}) + 6 * 0.8f + 30;
    EXPECT_FLOAT_EQ(measure_chip_row(fonts, two, true), compact);
}

TEST_F(Widgets, OutlinePointWalksClockwise) {
    // 100 x 60 at (10, 20): r = 9, a = 82, b = 42, q = 4.5 pi, P = 248 + 18 pi.
    const float P = 248 + 18 * kPi;
    struct Case {
        float d;  // distance along the outline
        float x, y, nx, ny;
    };
    const float s = std::sqrt(0.5f);
    const Case cases[] = {
        {0, 19, 20, 0, -1},                                      // left end of the top edge
        {41, 60, 20, 0, -1},                                      // middle of the top
        {82 + 4.5f * kPi / 2, 101 + 9 * s, 29 - 9 * s, s, -s},    // halfway round the top-right corner
        {82 + 4.5f * kPi + 21, 110, 50, 1, 0},                    // middle of the right side
        {82 + 4.5f * kPi + 42 + 4.5f * kPi / 2, 101 + 9 * s, 71 + 9 * s, s, s},
        {82 + 42 + 9 * kPi + 41, 60, 80, 0, 1},                  // middle of the bottom, walking left
        {164 + 42 + 13.5f * kPi + 21, 10, 50, -1, 0},             // middle of the left side
        {P - 4.5f * kPi / 2, 19 - 9 * s, 29 - 9 * s, -s, -s},     // top-left corner
    };
    for (const Case& k : cases) {
        OutlinePoint p = outline_point(10, 20, 100, 60, k.d / P);
        EXPECT_NEAR(p.x, k.x, 1e-3) << k.d;
        EXPECT_NEAR(p.y, k.y, 1e-3) << k.d;
        EXPECT_NEAR(p.nx, k.nx, 1e-4) << k.d;
        EXPECT_NEAR(p.ny, k.ny, 1e-4) << k.d;
    }
    // t wraps: 1.25 and -0.75 land where 0.25 does.
    OutlinePoint q = outline_point(10, 20, 100, 60, 0.25f);
    for (float t : {1.25f, -0.75f}) {
        OutlinePoint r = outline_point(10, 20, 100, 60, t);
        EXPECT_NEAR(r.x, q.x, 1e-3);
        EXPECT_NEAR(r.y, q.y, 1e-3);
    }
    // A 10 x 10 square is all corners: radius 5, and a quarter of the way is the right-hand point.
    OutlinePoint c0 = outline_point(0, 0, 10, 10, 0), c1 = outline_point(0, 0, 10, 10, 0.25f);
    EXPECT_NEAR(c0.x, 5, 1e-4);
    EXPECT_NEAR(c0.y, 0, 1e-4);
    EXPECT_NEAR(c1.x, 10, 1e-4);
    EXPECT_NEAR(c1.y, 5, 1e-4);
    EXPECT_NEAR(c1.nx, 1, 1e-4);
    // A degenerate rectangle still gives finite points.
    OutlinePoint z = outline_point(3, 4, 0, 0, 0.6f);
    EXPECT_FLOAT_EQ(z.x, 3);
    EXPECT_FLOAT_EQ(z.y, 4);
}

TEST_F(Widgets, ShineBandStaysInsideTheTile) {
    Canvas none = make_canvas(200, 140);
    draw_shine_band(none, 20, 20, 160, 100, 1.01f, 1);
    draw_shine_band(none, 20, 20, 160, 100, -0.01f, 1);
    draw_shine_band(none, 20, 20, 160, 100, 0.5f, 0);
    EXPECT_EQ(max_alpha(none), 0);

    Canvas c = make_canvas(200, 140);
    draw_shine_band(c, 20, 20, 160, 100, 0.5f, 1);
    widgets_save_png(c, "widgets_shine_band.png");
    // At phase 0.5 the band crosses the tile's centre at its brightest (alpha 120).
    EXPECT_NEAR(px(c, 100, 70).a, 120, 6);
    // Outside the rounded rectangle nothing, and at 0 or 1 the band sits wholly beside the tile.
    EXPECT_EQ(px(c, 20, 20).a, 0);
    EXPECT_EQ(px(c, 10, 70).a, 0);
    EXPECT_EQ(px(c, 100, 125).a, 0);
    Canvas start = make_canvas(200, 140);
    draw_shine_band(start, 20, 20, 160, 100, 0, 1);
    EXPECT_LT(max_alpha(start), 3);
}

TEST_F(Widgets, LogoMarkRingGapAndDot) {
    Canvas c = make_canvas(88, 88, 2);
    draw_logo_mark(c, Rgba{46, 140, 255, 255}, Rgba{84, 214, 255, 255}, 0, 0);
    widgets_save_png(c, "widgets_logo_mark.png");
    // Ring radius 14.96 about (22, 22): drawn on the left and at the bottom.
    EXPECT_GT(px(c, uint32_t(2 * (22 - 14.96f)), 44).a, 150);
    EXPECT_GT(px(c, 44, uint32_t(2 * (22 + 14.96f))).a, 150);
    Px dot = px(c, uint32_t(2 * (22 + 9.2103f)), uint32_t(2 * (22 - 11.7886f)));
    EXPECT_EQ(dot.a, 255);
    EXPECT_GT(dot.g, 200);  // white towards the secondary colour
    // Nothing reaches the far corner of the box.
    EXPECT_EQ(px(c, 2, 86).a, 0);

    // With a blue accent and a red secondary: the ring at 0 degrees (out of the glow's reach) is blue,
    // the gap at -40 degrees holds only the dot's red-white glow.
    Canvas coded = make_canvas(88, 88, 2);
    draw_logo_mark(coded, Rgba{0, 0, 255, 255}, Rgba{255, 0, 0, 255}, 0, 0);
    auto at = [&](float deg) {
        float th = deg * kPi / 180;
        return px(coded, uint32_t(2 * (22 + 14.96f * std::cos(th))), uint32_t(2 * (22 + 14.96f * std::sin(th))));
    };
    Px ring = at(0), gap = at(-40);
    EXPECT_GT(ring.b, ring.r + 40);
    EXPECT_GT(gap.r, gap.b);
}

// 500 x 340: red quarter, green half, blue quarter.
RgbaImage striped_picture() {
    RgbaImage img(500, 340);
    for (uint32_t y = 0; y < 340; ++y)
        for (uint32_t x = 0; x < 500; ++x) {
            uint8_t* p = &img.pixels[(size_t(y) * 500 + x) * 4];
            p[0] = x < 125 ? 255 : 0;
            p[1] = x >= 125 && x < 375 ? 255 : 0;
            p[2] = x >= 375 ? 255 : 0;
            p[3] = 255;
        }
    return img;
}

TEST_F(Widgets, CoverFillsTheTileAndCutsTheSidesEqually) {
    std::string path = write_picture("cover.png", striped_picture());
    TileArt art = make_cover_image({"pc", "", "", path, ""}, 1);
    EXPECT_FALSE(art.done) << "the picture is made on a picture thread";
    EXPECT_FALSE(art.cover);
    art = when_pictures_ready([&] { return make_cover_image({"pc", "", "", path, ""}, 1); });
    ASSERT_TRUE(art.cover);
    EXPECT_FALSE(art.icon);
    EXPECT_TRUE(art.done);
    ASSERT_EQ(art.cover->width, 250u);
    ASSERT_EQ(art.cover->height, 340u);
    // Only the green middle half is left.
    for (uint32_t x : {0u, 1u, 124u, 248u, 249u}) {
        Rgba p = art.cover->pixel(x, 170);
        EXPECT_LT(p.r, 20) << x;
        EXPECT_GT(p.g, 235) << x;
        EXPECT_LT(p.b, 20) << x;
    }

    // Tile size "large" and half the scale: round(143.75) x round(195.5).
    set_tile_scale("large");
    art = when_pictures_ready([&] { return make_cover_image({"pc", "", "", path, ""}, 0.5f); });
    ASSERT_TRUE(art.cover);
    EXPECT_EQ(art.cover->width, 144u);
    EXPECT_EQ(art.cover->height, 196u);
}

TEST_F(Widgets, NoCoverMeansIconOrNothing) {
    std::string bad = dir / "broken.png";
    ASSERT_TRUE(write_file(bad, "not a picture"));
    std::string program = dir / "game.exe";
    ASSERT_TRUE(write_file(program, "MZ"));
    struct Case {
        TileGameFields game;
        float scale;
    };
    const Case cases[] = {
        {{"ps3", "", "", "", ""}, 1},                       // console game without a cover
        {{"xbox360", program, program, bad, ""}, 1},        // console game, unreadable cover
        {{"pc", program, "", bad, ""}, 1},                  // unreadable cover, no system icon here
        {{"pc", "", "", dir / "missing.png", ""}, 1},       // chosen cover that does not exist
        {{"pc", "", "", write_picture("ok.png", striped_picture()), ""}, 0},  // zero-sized tile
    };
    for (const Case& k : cases) {
        TileArt art = when_pictures_ready([&] { return make_cover_image(k.game, k.scale); });
        EXPECT_FALSE(art.cover) << k.game.cover;
        EXPECT_FALSE(art.icon) << k.game.cover;
        EXPECT_TRUE(art.done);
    }
}

}  // namespace
