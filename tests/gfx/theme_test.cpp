#include "gfx/theme.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "gfx_util.h"

namespace {

void paint(RgbaImage& img, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, Rgb8 c, uint8_t a = 255) {
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x) {
            uint8_t* p = &img.pixels[(size_t(y) * img.width + x) * 4];
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = a;
        }
}

// The bin colours are float sums divided back and truncated, so a channel may come out one lower.
bool close_to(Rgb8 got, Rgb8 want) {
    return std::abs(got.r - want.r) <= 1 && std::abs(got.g - want.g) <= 1 && std::abs(got.b - want.b) <= 1;
}

TEST(Theme, TablesAndLookup) {
    EXPECT_EQ(THEMES.front().key, "urvo");
    EXPECT_EQ(THEMES.front().label, "URVO Blue");
    EXPECT_EQ(THEMES.back().key, "sakura");
    ASSERT_TRUE(find_theme("ember"));
    EXPECT_EQ(find_theme("ember")->primary, (Rgb8{255, 112, 54}));
    EXPECT_EQ(find_theme("ember")->secondary, (Rgb8{255, 190, 90}));
    EXPECT_FALSE(find_theme("Ember"));  // exact keys only
    EXPECT_FALSE(find_theme(""));
    EXPECT_EQ(ACCENTS.size(), 9u);
    EXPECT_EQ(ACCENTS.front().label, "From the game");
    EXPECT_EQ(ACCENTS.front().colour, (Rgb8{0, 0, 0}));
    ASSERT_TRUE(find_accent("gold"));
    EXPECT_EQ(find_accent("gold")->colour, (Rgb8{240, 196, 50}));
    EXPECT_EQ(parse_hex_colour("#9664ff"), (Rgba{float(find_accent("purple")->colour.r), 100, 255, 255}));
    EXPECT_FALSE(find_accent("teal"));
}

TEST(Theme, VividColour) {
    struct Case {
        Rgb8 in, out;
    } cases[] = {
        {{100, 100, 100}, {199, 76, 76}},   // grey: hue 0, value and saturation raised
        {{40, 60, 120}, {66, 99, 199}},     // value raised, saturation 0.67 kept
        {{10, 20, 200}, {10, 20, 200}},     // already vivid
        {{0, 0, 0}, {199, 76, 76}},
        {{255, 0, 0}, {255, 0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(vivid_colour(c.in), c.out) << int(c.in.r) << "," << int(c.in.g) << "," << int(c.in.b);
}

TEST(Theme, AccentFromPictures) {
    EXPECT_FALSE(accent_from_image(RgbaImage{}));
    EXPECT_FALSE(accent_from_image(solid_image(50, 50, 255, 0, 0, 0)));       // transparent
    EXPECT_FALSE(accent_from_image(solid_image(50, 50, 255, 0, 0, 127)));     // below half alpha
    RgbaImage greys(60, 30);
    paint(greys, 0, 0, 30, 30, {20, 20, 20});
    paint(greys, 30, 0, 60, 30, {220, 220, 220});
    EXPECT_FALSE(accent_from_image(greys));

    // One pure colour: no second bin, so the companion is derived (hue + 0.07, s 0.7, v 1).
    auto red = accent_from_image(solid_image(10, 10, 255, 0, 0));
    ASSERT_TRUE(red);
    EXPECT_EQ(red->primary, (Rgb8{255, 0, 0}));
    EXPECT_EQ(red->secondary, (Rgb8{255, 151, 77}));

    // Blue and orange: the heavier is primary, the other secondary.
    RgbaImage split(100, 40);
    paint(split, 0, 0, 55, 40, {30, 90, 230});
    paint(split, 55, 0, 100, 40, {240, 140, 30});
    auto pair = accent_from_image(split);
    ASSERT_TRUE(pair);
    EXPECT_PRED2(close_to, pair->primary, vivid_colour({30, 90, 230}));
    EXPECT_PRED2(close_to, pair->secondary, vivid_colour({240, 140, 30}));
    paint(split, 0, 0, 45, 40, {30, 90, 230});
    paint(split, 45, 0, 100, 40, {240, 140, 30});
    pair = accent_from_image(split);
    ASSERT_TRUE(pair);
    EXPECT_PRED2(close_to, pair->primary, vivid_colour({240, 140, 30}));

    // Neighbouring hues (one bin apart) never pair: the companion is derived instead.
    RgbaImage near(40, 40);
    paint(near, 0, 0, 24, 40, {255, 0, 0});      // hue 0, bin 0
    paint(near, 24, 0, 40, 40, {255, 153, 0});   // hue 0.1, bin 1
    auto close = accent_from_image(near);
    ASSERT_TRUE(close);
    EXPECT_EQ(close->primary, (Rgb8{255, 0, 0}));
    EXPECT_EQ(close->secondary, (Rgb8{255, 151, 77}));
}

// A small icon is enlarged to 40 x 40 first, so each of its pixels counts several times: one
// muted pixel is not enough colour on its own, but its enlarged copies are.
TEST(Theme, SmallPicturesAreEnlargedBeforeCounting) {
    RgbaImage icon(16, 16);
    paint(icon, 1, 1, 2, 2, {128, 64, 64});  // weight (0.5 + 0.35) x 0.5^2 = 0.21 per count
    auto pair = accent_from_image(icon);
    ASSERT_TRUE(pair);
    EXPECT_PRED2(close_to, pair->primary, vivid_colour({128, 64, 64}));
}

// White text stays on every fill the built-in themes and accents give, and on anything darker;
// a light fill taken from a game's colours, where white reads at less than 3:1, gets the dark ink.
TEST(Theme, TextOnAFillIsWhiteUnlessTheFillIsTooLight) {
    EXPECT_NEAR(contrast_ratio(1, 0), 21, 1e-4);
    EXPECT_NEAR(relative_luminance({255, 255, 255, 255}), 1, 1e-6);
    EXPECT_NEAR(relative_luminance({128, 128, 128, 255}), 0.2158f, 1e-3);
    const Rgba lime{169, 241, 68, 255}, mint{67, 241, 165, 255};
    EXPECT_NEAR(contrast_ratio(1, relative_luminance(lime)), 1.4, 0.05);
    EXPECT_NEAR(contrast_ratio(1, relative_luminance(mint)), 1.4, 0.1);

    auto rgba = [](Rgb8 c, float a = 255) { return Rgba{float(c.r), float(c.g), float(c.b), a}; };
    for (const ThemeDef& t : THEMES) EXPECT_EQ(text_on_fill(rgba(t.primary)), white(255)) << t.key;
    for (const AccentDef& a : ACCENTS) EXPECT_EQ(text_on_fill(rgba(a.colour)), white(255)) << a.key;
    // Halfway between two built-in accents as the interface eases from one to the other.
    const Rgb8 gold = find_accent("gold")->colour, cyan = find_accent("cyan")->colour;
    EXPECT_EQ(text_on_fill({(gold.r + cyan.r) / 2.f, (gold.g + cyan.g) / 2.f, (gold.b + cyan.b) / 2.f, 255}), white(255));

    const struct {
        Rgba fill;
        Rgba ink;
    } cases[] = {
        {lime, kDarkInk},
        {mint, kDarkInk},
        {{255, 255, 0, 255}, kDarkInk},      // yellow
        {{255, 255, 255, 255}, kDarkInk},
        {{0, 0, 0, 255}, white(255)},
        {{216, 59, 59, 255}, white(255)},    // the danger red of confirmations
        {{120, 120, 120, 255}, white(255)},  // 4.4:1
        {{169, 241, 68, 70}, white(255)},    // lime that lets the dark page through
        {{169, 241, 68, 240}, kDarkInk},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text_on_fill(c.fill), c.ink) << c.fill.r << "," << c.fill.g << "," << c.fill.b << "," << c.fill.a;
}

}  // namespace
