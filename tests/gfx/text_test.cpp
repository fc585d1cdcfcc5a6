#include "gfx/text.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/unicode.h"
#include "gfx_util.h"

namespace {

using TextLines = std::vector<std::string>;

TEST(Text, WrapsLikeTheLayoutExpects) {
    FontSet& fonts = *test_fonts();
    TextStyle st{16, 0, 400};
    float ab = measure_text(fonts, "aa bb", st);
    struct Case {
        const char* text;
        float max;
        TextLines want;
    } cases[] = {
        {"", 100, {""}},
        {"abc\n", 100, {"abc", ""}},
        {"a\n\nb", 100, {"a", "", "b"}},
        {"aa  bb", 1000, {"aa  bb"}},      // two spaces kept inside a line
        {"   aa bb", 1000, {"aa bb"}},     // leading spaces of a paragraph dropped
        {"aa bb ", 1000, {"aa bb "}},      // a trailing space stays
        {"aa bb", ab, {"aa bb"}},          // exactly as wide as the maximum still fits
        {"aa bb", ab - 0.01f, {"aa", "bb"}},
        {"aa\rbb", 1000, {"aa\rbb"}},      // carriage returns are ordinary characters
        {"Extraordinarily short", 10, {"Extraordinarily", "short"}},  // a long word stands alone
    };
    for (const auto& c : cases) EXPECT_EQ(wrap_text(fonts, c.text, st, c.max), c.want) << c.text;
}

// A text is kept whole when it fits, else cut after whole characters (never inside one), without
// the blanks before the cut, and "..." added; the result always fits.
TEST(Text, FitTextCutsWithThreeDots) {
    FontSet& fonts = *test_fonts();
    const TextStyle style{16, 0.2f, 400};
    const std::string name = "Grand Theft Auto San Andreas";
    const float whole = measure_text(fonts, name, style);
    const float dots = measure_text(fonts, "...", style);
    EXPECT_EQ(fit_text(fonts, name, style, whole), name);
    EXPECT_EQ(fit_text(fonts, "", style, 0), "");

    const std::string cut = fit_text(fonts, name, style, whole - 1);
    ASSERT_TRUE(cut.ends_with("...")) << cut;
    EXPECT_LE(measure_text(fonts, cut, style), whole - 1);
    const std::string head = cut.substr(0, cut.size() - 3);
    EXPECT_TRUE(name.starts_with(head));
    // One more character would not have fitted.
    const std::string longer = name.substr(0, head.size() + 1) + "...";
    EXPECT_GT(measure_text(fonts, longer, style), whole - 1);

    // Cut right after "Grand Theft": the blank before the cut goes.
    const float after_theft = measure_text(fonts, "Grand Theft ...", style);
    EXPECT_EQ(fit_text(fonts, name, style, after_theft), "Grand Theft...");
    // Room for the dots alone, and not even for them.
    EXPECT_EQ(fit_text(fonts, name, style, dots), "...");
    EXPECT_EQ(fit_text(fonts, name, style, dots - 0.5f), "");
    // Characters of several bytes are kept whole.
    const std::string accents = "\u00c9l\u00e9phant \u00e0 \u00e9cailles \u00e9tranges";
    const std::string fitted = fit_text(fonts, accents, style, measure_text(fonts, accents, style) / 2);
    EXPECT_TRUE(fitted.ends_with("..."));
    EXPECT_TRUE(accents.starts_with(fitted.substr(0, fitted.size() - 3)));
    EXPECT_TRUE(is_valid_utf8(fitted));
}

// Lines wrapped at blanks up to a number of lines; the last line shown ends in "..." exactly when
// text was dropped, and no line is wider than the box: a word wider than a line is broken inside it
// over as many lines as it needs.
TEST(Text, FitLinesKeepsToItsLinesAndMarksWhatItDrops) {
    FontSet& fonts = *test_fonts();
    const TextStyle style{28, 0, 600};
    const float room = measure_text(fonts, "Lighthouse Keeper", style) + 1;
    const struct {
        const char* text;
        size_t max_lines;
        std::vector<std::string> want;
    } cases[] = {
        {"", 2, {}},
        {"Lighthouse", 2, {"Lighthouse"}},
        {"Lighthouse Keeper", 2, {"Lighthouse Keeper"}},
        {"Lighthouse Keeper Remastered", 2, {"Lighthouse Keeper", "Remastered"}},
        {"Lighthouse Keeper Remastered", 1, {fit_text(fonts, "Lighthouse Keeper Remastered", style, room)}},
        {"Lighthouse Keeper Remastered Edition Deluxe", 2,
         {"Lighthouse Keeper", fit_text(fonts, "Remastered Edition Deluxe", style, room)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::vector<std::string> lines = fit_lines(fonts, c.text, style, room, c.max_lines);
        EXPECT_EQ(lines, c.want);
    }
    const std::vector<std::string> cut = fit_lines(fonts, "Lighthouse Keeper Remastered Edition Deluxe", style, room, 2);
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_TRUE(cut[1].starts_with("Remastered") && cut[1].ends_with("...")) << cut[1];

    // One word wider than the box goes on over the lines it needs, broken between characters, and
    // the text after it follows on the next line.
    const std::string word = "Supercalifragilisticexpialidocious";
    const std::vector<std::string> long_word = fit_lines(fonts, word + " Keeper", style, room, 4);
    ASSERT_GE(long_word.size(), 3u);
    EXPECT_EQ(long_word.back(), "Keeper");
    std::string joined;
    for (size_t i = 0; i + 1 < long_word.size(); ++i) joined += long_word[i];
    EXPECT_EQ(joined, word);
    for (const std::string& line : long_word) EXPECT_LE(measure_text(fonts, line, style), room) << line;
    // With fewer lines than it needs, the last one ends in "..." and still fits.
    const std::vector<std::string> two = fit_lines(fonts, word + " Keeper", style, room, 2);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0], long_word[0]);
    EXPECT_TRUE(two[1].ends_with("...")) << two[1];
    EXPECT_LE(measure_text(fonts, two[1], style), room);
    // Text without blanks (as Japanese and Chinese are written) breaks between its characters the same
    // way; a paragraph break starts a line; an empty text has no lines.
    const std::string cjk = "\u30bc\u30eb\u30c0\u306e\u4f1d\u8aac\u30d6\u30ec\u30b9\u30aa\u30d6\u30b6\u30ef\u30a4";
    const std::vector<std::string> cjk_lines = fit_lines(fonts, cjk, style, 3 * style.size, 10);
    EXPECT_GE(cjk_lines.size(), 4u);
    for (const std::string& line : cjk_lines) EXPECT_TRUE(is_valid_utf8(line)) << line;
    EXPECT_EQ(fit_lines(fonts, "Lighthouse\nKeeper", style, room, 3), (TextLines{"Lighthouse", "Keeper"}));
    EXPECT_TRUE(fit_lines(fonts, "", style, room, 3).empty());
    EXPECT_TRUE(fit_lines(fonts, "Keeper", style, room, 0).empty());
    // A box with no width at all still ends: every line holds one character at least.
    for (float none : {0.f, -5.f}) EXPECT_LE(fit_lines(fonts, "Keeper of the light", style, none, 1000).size(), 1000u);
}

// A value's key hint stays whole after a long name; the name before it is cut.
TEST(Text, FitTextBeforeKeepsTheTail) {
    FontSet& fonts = *test_fonts();
    const TextStyle style{16, 0, 400};
    const std::string tail = "  -  Del: remove";
    const std::string name = "An extraordinarily long photograph of the lighthouse at dawn.png";
    const float room = measure_text(fonts, "An extraordinarily long" + tail, style);
    const std::string fitted = fit_text_before(fonts, name, tail, style, room);
    EXPECT_TRUE(fitted.ends_with("..." + tail)) << fitted;
    EXPECT_LE(measure_text(fonts, fitted, style), room);
    EXPECT_EQ(fit_text_before(fonts, "short.png", tail, style, room), "short.png" + tail);
    // No room even for the tail: the whole is cut as one text.
    EXPECT_EQ(fit_text_before(fonts, name, tail, style, 60), fit_text(fonts, name + tail, style, 60));
}

TEST(Text, MeasuresAdvancesAndSpacing) {
    FontSet& fonts = *test_fonts();
    TextStyle plain{20, 0, 600}, spaced{20, 2.5f, 600};
    float w = measure_text(fonts, "Play", plain);
    EXPECT_GT(w, 30);
    EXPECT_FLOAT_EQ(measure_text(fonts, "Play", spaced), w + 4 * 2.5f);  // after the last glyph too
    EXPECT_FLOAT_EQ(measure_text(fonts, "Pl\uE000ay\n", plain), w);  // missing and line feeds add nothing
    EXPECT_FLOAT_EQ(measure_text(fonts, "", spaced), 0);
    // A tab missing from every face advances like a space.
    EXPECT_FLOAT_EQ(measure_text(fonts, "a\tb", plain), measure_text(fonts, "a b", plain));
    // Weight 900 is the display face, narrower than Open Sans Bold.
    EXPECT_LT(measure_text(fonts, "HEADING", TextStyle{20, 0, 900}), measure_text(fonts, "HEADING", TextStyle{20, 0, 700}));
}

TEST(Text, LineHeightFromTheFaceMetrics) {
    FontSet& fonts = *test_fonts();
    EXPECT_FLOAT_EQ(line_height(fonts, TextStyle{20, 0, 400}), 20.f * 2789 / 2048);
    EXPECT_FLOAT_EQ(line_ascent(fonts, TextStyle{20, 0, 300}), 20.f * 2189 / 2048);
    const FontFace& anton = nearest_chain(fonts, 900).faces[0];
    const LineMetrics& m = *anton.line_metrics();
    EXPECT_FLOAT_EQ(line_height(fonts, TextStyle{30, 0, 950}), 30.f / anton.units_per_em() * (m.ascent - m.descent));
}

// The blend of each covered pixel follows the program's formula exactly (truncation, the
// colour's alpha folded into the coverage).
TEST(Text, BlendsGlyphCoverageExactly) {
    Canvas c = make_canvas(60, 60);
    fill_rect(c, 0, 0, 60, 60, Rgba{10, 20, 30, 255});
    Pixmap before = c.pixmap;
    TextStyle st{30, 0, 400};
    Rgba colour{250, 200, 100, 128};
    draw_text_box(c, 10, 5, 100, 50, "A", st, colour, false, HAlign::Left);

    FontSet& fonts = *test_fonts();
    const FontChain& chain = nearest_chain(fonts, 400);
    auto g = get_glyph(fonts, chain.weight, chain.faces, U'A', 30);
    float pen_y = 5 + line_ascent(fonts, st);
    int gx = int(std::round(10.f + float(g->xmin)));
    int gy = int(std::round(pen_y - float(g->ymin + int(g->height))));
    float alpha = 128.f / 255.f;
    int covered = 0;
    for (uint32_t y = 0; y < 60; ++y) {
        for (uint32_t x = 0; x < 60; ++x) {
            Px old = {before.data[(y * 60 + x) * 4 + 2], before.data[(y * 60 + x) * 4 + 1],
                      before.data[(y * 60 + x) * 4], 255};
            int cx = int(x) - gx, cy = int(y) - gy;
            uint8_t k = 0;
            if (cx >= 0 && cy >= 0 && cx < int(g->width) && cy < int(g->height)) k = g->coverage[cy * g->width + cx];
            Px want = old;
            if (k) {
                float a = k / 255.f * alpha;
                auto mix = [a](int o, float col) { return int(std::clamp(o * (1 - a) + col * a, 0.f, 255.f)); };
                want = {mix(old.r, 250), mix(old.g, 200), mix(old.b, 100), mix(255, 255)};
                ++covered;
            }
            ASSERT_EQ(px(c, x, y), want) << x << "," << y;
        }
    }
    EXPECT_GT(covered, 100);
}

TEST(Text, InvisibleColoursLeaveThePixelsAlone) {
    Canvas c = make_canvas(40, 20);
    fill_rect(c, 0, 0, 40, 20, Rgba{50, 60, 70, 255});
    Pixmap before = c.pixmap;
    draw_text_box(c, 0, 0, 40, 20, "Hi", TextStyle{16, 0, 400}, Rgba{255, 255, 255, 0}, false, HAlign::Left);
    c.set_opacity(0);
    draw_text_box(c, 0, 0, 40, 20, "Hi", TextStyle{16, 0, 400}, Rgba{255, 255, 255, 255}, false, HAlign::Left);
    EXPECT_EQ(c.pixmap.data, before.data);
}

// Rows and columns that hold any ink.
struct Ink {
    int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
};
Ink ink_of(const Canvas& c) {
    Ink k;
    for (uint32_t y = 0; y < c.pixmap.height; ++y)
        for (uint32_t x = 0; x < c.pixmap.width; ++x)
            if (px(c, x, y).a > 40) {
                k.left = std::min(k.left, int(x));
                k.right = std::max(k.right, int(x));
                k.top = std::min(k.top, int(y));
                k.bottom = std::max(k.bottom, int(y));
            }
    return k;
}

TEST(Text, AlignmentAndVerticalCentring) {
    FontSet& fonts = *test_fonts();
    TextStyle st{20, 0, 700};
    float lh = line_height(fonts, st), asc = line_ascent(fonts, st);
    struct Case {
        HAlign align;
        bool centred;
    } cases[] = {{HAlign::Left, false}, {HAlign::Centre, true}, {HAlign::Right, true}};
    for (const auto& cs : cases) {
        Canvas c = make_canvas(200, 100);
        draw_text_box(c, 20, 10, 160, 80, "HH", st, Rgba{255, 255, 255, 255}, cs.centred, cs.align);
        Ink k = ink_of(c);
        float w = measure_text(fonts, "HH", st);
        float left = cs.align == HAlign::Left ? 20 : cs.align == HAlign::Centre ? 20 + (160 - w) / 2 : 180 - w;
        float baseline = (cs.centred ? 10 + (80 - lh) / 2 : 10) + asc;
        EXPECT_NEAR(k.left, left + 2, 2.5) << int(cs.align);  // side bearing of H
        EXPECT_NEAR(k.bottom, baseline - 1, 1.01) << int(cs.align);
        EXPECT_NEAR(k.top, baseline - 20 * 1462 / 2048.f, 1.5) << int(cs.align);
    }
    // An empty text still counts one line for centring; a line feed adds a second one.
    Canvas c = make_canvas(200, 100);
    draw_text_box(c, 0, 0, 200, 100, "X\n", st, Rgba{255, 255, 255, 255}, true, HAlign::Left);
    EXPECT_NEAR(ink_of(c).bottom, (100 - 2 * lh) / 2 + asc - 1, 1.01);
}

TEST(Text, OverflowRunsPastTheBoxOnBothSidesWhenCentred) {
    Canvas c = make_canvas(200, 40);
    draw_text_box(c, 90, 0, 20, 40, "Wonderful", TextStyle{16, 0, 400}, Rgba{255, 255, 255, 255}, false, HAlign::Centre);
    Ink k = ink_of(c);
    EXPECT_LT(k.left, 85);
    EXPECT_GT(k.right, 115);
    EXPECT_NEAR((k.left + k.right) / 2.0, 100, 3);
}

TEST(Text, ScaledCanvasRasterisesAtThePixelSize) {
    auto fonts = std::make_shared<FontSet>(build_font_set());
    Canvas c(200, 60, fonts, 2);
    TextStyle st{16, 3, 400};
    draw_text_box(c, 0, 0, 100, 30, "ab", st, Rgba{255, 255, 255, 255}, false, HAlign::Left);
    const FontChain& chain = nearest_chain(*fonts, 400);
    size_t key_a = chain.faces[0].glyph_index(U'a');
    bool at_32 = false;
    for (const auto& [key, glyph] : fonts->glyph_cache) at_32 = at_32 || (key.glyph == key_a && key.size == 256);
    EXPECT_TRUE(at_32);
    float logical = measure_text(*fonts, "ab", st);
    Ink k = ink_of(c);
    // Twice the logical width on the pixels (spacing doubled too), minus the side bearings.
    EXPECT_NEAR(k.right - k.left, 2 * logical - 2 * 3, 5);
}

TEST(Text, RespectsTheClip) {
    Canvas c = make_canvas(100, 40);
    clip_rect(c, 0, 0, 30, 40);
    draw_text_box(c, 0, 0, 100, 40, "MMMMMM", TextStyle{24, 0, 700}, Rgba{255, 255, 255, 255}, false, HAlign::Left);
    EXPECT_LE(ink_of(c).right, 30);
    EXPECT_GT(ink_of(c).right, 20);
}

void shade_by_half(Rgba& out, const void* context, float x, float) {
    float mid = *static_cast<const float*>(context);
    out = x < mid ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 255, 255};
}

void shade_clear(Rgba& out, const void*, float, float) { out = Rgba{255, 255, 255, 0}; }

TEST(Text, ShadedTextColoursEachPixelInLogicalUnits) {
    Canvas c = make_canvas(240, 60, 2);
    float mid = 40;  // logical: pixel column 80
    draw_text_shaded(c, 4, 22, "IIIIIIIIII", TextStyle{20, 2, 700}, &mid, shade_by_half);
    int red_left = 0, blue_left = 0, red_right = 0, blue_right = 0;
    for (uint32_t y = 0; y < 60; ++y)
        for (uint32_t x = 0; x < 240; ++x) {
            Px p = px(c, x, y);
            if (p.a < 200) continue;
            bool left = x < 80;
            if (p.r > 200 && p.b == 0) (left ? red_left : red_right)++;
            if (p.b > 200 && p.r == 0) (left ? blue_left : blue_right)++;
        }
    EXPECT_GT(red_left, 50);
    EXPECT_GT(blue_right, 50);
    EXPECT_EQ(blue_left, 0);
    EXPECT_EQ(red_right, 0);
    // The baseline is y = 22 logical: 44 pixels down.
    EXPECT_NEAR(ink_of(c).bottom, 43, 1);
    Canvas clear = make_canvas(60, 30);
    draw_text_shaded(clear, 0, 20, "Hi", TextStyle{20, 0, 400}, nullptr, shade_clear);
    EXPECT_EQ(max_alpha(clear), 0);
}

}  // namespace

namespace {

// A sample frame a person can look at: every weight, a heading in the display face, shapes,
// gradients, a clipped picture and shaded text. Written to build/.../test-artifacts.
TEST(Text, SampleFrameShowsEveryWeight) {
    Canvas c = make_canvas(1280, 720, 1.0f);
    fill_rect_with(c, 0, 0, 1280, 720,
                   LinearGradient{{0, 0}, {1280, 720}, {{0, {8, 22, 52, 255}}, {0.55f, {14, 40, 80, 255}}, {1, {6, 12, 28, 255}}}});
    fill_rect_with(c, 0, 0, 1280, 720, RadialGradient{{1100, 80}, 600, {{0, {84, 214, 255, 90}}, {1, {84, 214, 255, 0}}}});
    draw_text_box(c, 60, 40, 1160, 90, "URVO VARNEL", TextStyle{72, 4, 900}, Rgba{255, 255, 255, 255}, false, HAlign::Left);

    struct Line {
        uint16_t weight;
        const char* text;
    } lines[] = {
        {300, "Light 300 - The quick brown fox jumps over the lazy dog 0123456789"},
        {400, "Regular 400 - The quick brown fox jumps over the lazy dog 0123456789"},
        {600, "Semibold 600 - The quick brown fox jumps over the lazy dog 0123456789"},
        {700, "Bold 700 - The quick brown fox jumps over the lazy dog 0123456789"},
        {900, "DISPLAY 900 - THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG"},
    };
    float y = 150;
    for (const auto& l : lines) {
        draw_text_box(c, 60, y, 1160, 40, l.text, TextStyle{28, 0, l.weight}, Rgba{235, 242, 255, 255}, false, HAlign::Left);
        y += 52;
    }
    draw_text_box(c, 60, y, 700, 120,
                  "Wrapped small text at 16 pixels: the launcher lays every label out itself, word by word, and "
                  "breaks lines where the next word would pass the edge of its box. Ünïcödé: ÀÉÎÕÜ çñ ß → ★",
                  TextStyle{16, 0, 400}, Rgba{200, 215, 240, 230}, false, HAlign::Left);

    RgbaImage art(64, 64);
    for (uint32_t py = 0; py < 64; ++py)
        for (uint32_t pxl = 0; pxl < 64; ++pxl) {
            uint8_t* p = &art.pixels[(py * 64 + pxl) * 4];
            p[0] = uint8_t(pxl * 4);
            p[1] = uint8_t(py * 4);
            p[2] = 200;
            p[3] = 255;
        }
    Pixmap pic = premultiply(art);
    for (int i = 0; i < 4; ++i) {
        float tx = 820 + float(i % 2) * 200, ty = 420 + float(i / 2) * 140;
        save(c);
        clip_rounded_rect(c, tx, ty, 180, 120, 14);
        draw_image(c, pic, tx, ty, 180, 120);
        fill_rect_with(c, tx, ty + 60, 180, 60, LinearGradient{{0, ty + 60}, {0, ty + 120}, {{0, {0, 0, 0, 0}}, {1, {0, 0, 0, 200}}}});
        draw_text_box(c, tx + 12, ty + 88, 160, 24, "Game title", TextStyle{16, 0.5f, 600}, Rgba{255, 255, 255, 255}, false,
                      HAlign::Left);
        restore(c);
        stroke_rounded_rect(c, tx, ty, 180, 120, 14, Rgba{255, 255, 255, i == 0 ? 230.f : 60.f}, i == 0 ? 3.f : 1.5f,
                            i == 3, Dash{6, 4});
    }
    fill_circle(c, 100, 660, 18, 18, parse_hex_colour("#107C10"));
    draw_text_box(c, 82, 651, 36, 20, "A", TextStyle{14.67f, 0, 700}, Rgba{255, 255, 255, 255}, false, HAlign::Centre);
    draw_text_box(c, 126, 648, 200, 24, "Play", TextStyle{16, 0, 400}, Rgba{255, 255, 255, 215}, false, HAlign::Left);
    draw_chevron(c, 600, 60, 680, true);
    draw_line(c, 60, 630, 760, 630, Rgba{255, 255, 255, 60}, 1, false);

    auto shine = [](Rgba& out, const void*, float x, float) {
        float t = std::clamp((x - 820) / 380, 0.f, 1.f);
        out = Rgba{255, 200 + 55 * t, 80 + 175 * t, 255};
    };
    draw_text_shaded(c, 820, 390, "SHADED", TextStyle{56, 2, 900}, nullptr, shine);

    auto png = encode_png(pixmap_to_image(c.pixmap));
    ASSERT_TRUE(png);
    ASSERT_TRUE(write_file(artifact_path("sample_frame.png"), *png));

    // Every weight's line left ink in its own band.
    y = 150;
    for (size_t i = 0; i < 5; ++i, y += 52) {
        int bright = 0;
        for (uint32_t yy = uint32_t(y); yy < uint32_t(y + 40); ++yy)
            for (uint32_t xx = 60; xx < 700; ++xx) bright += px(c, xx, yy).r > 150;
        EXPECT_GT(bright, 500) << lines[i].weight;
    }
}

// Names in Japanese, Chinese, Korean and emoji draw ink inside their box, from the installed fonts
// (with none installed the same names draw nothing); a Latin name draws exactly the pixels it draws
// without them.
TEST(Text, NamesFromEverywhereDrawInTheirBox) {
    // Sets of their own: the shared one's glyph cache holds glyphs of sizes within an eighth of a
    // pixel of this one from other tests, which would draw the Latin name a shade differently.
    auto installed = std::make_shared<FontSet>(build_font_set());
    auto bare = std::make_shared<FontSet>(build_font_set([](char32_t) { return std::nullopt; }));
    const TextStyle style{24, 0, 600};
    struct Ink {
        size_t inside = 0, outside = 0;
    };
    // Box (20, 10, 560 x 40) on a 600 x 60 canvas.
    auto draw = [&](const std::shared_ptr<FontSet>& fonts, std::string_view name) {
        Canvas c(600, 60, fonts, 1);
        draw_text_fitted(c, 20, 10, 560, 40, name, style, white(255), true, HAlign::Left);
        return c;
    };
    auto ink = [](const Canvas& c) {
        Ink out;
        for (uint32_t y = 0; y < 60; ++y)
            for (uint32_t x = 0; x < 600; ++x)
                if (px(c, x, y).a > 0) ++(x >= 19 && x < 581 && y >= 9 && y < 51 ? out.inside : out.outside);
        return out;
    };
    for (const char* name : {"\u30bc\u30eb\u30c0\u306e\u4f1d\u8aac", "\u4ed9\u5251\u5947\u4fa0\u4f20",
                             "\ubc14\ub78c\uc758 \ub098\ub77c", "\U0001F3AE\U0001F389"}) {
        SCOPED_TRACE(name);
        const Ink with = ink(draw(installed, name));
        EXPECT_GT(with.inside, 200u);
        EXPECT_EQ(with.outside, 0u);
        EXPECT_EQ(ink(draw(bare, name)).inside, 0u);
    }
    const Canvas latin = draw(installed, "The Forgotten Lighthouse Keeper");
    EXPECT_GT(ink(latin).inside, 200u);
    EXPECT_EQ(latin.pixmap.data, draw(bare, "The Forgotten Lighthouse Keeper").pixmap.data);
    Canvas look(600, 60, installed, 1);
    fill_rect(look, 0, 0, 600, 60, Rgba{8, 20, 42, 255});
    draw_text_fitted(look, 20, 10, 560, 40, "\U0001F3AE Party Time \U0001F389 \u4ed9\u5251 \ubc14\ub78c", style,
                     white(255), true, HAlign::Left);
    save_artifact_png(look.pixmap, "text_names_from_everywhere.png");
}

}  // namespace
