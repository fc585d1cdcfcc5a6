#include "gfx/fonts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "gfx/embedded_fonts.h"
#include "gfx/text.h"
#include "gfx_util.h"
#include "support/fixtures.h"

namespace {

std::string font_dir_file(const char* name) { return std::string(URVO_FONT_DIR) + "/" + name; }

bool has_dejavu() {
    return file_info("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf").has_value() ||
           file_info("/usr/share/fonts/dejavu/DejaVuSans.ttf").has_value();
}

TEST(Fonts, EmbeddedFacesAreTheFetchedFiles) {
    const EmbeddedFonts& e = embedded_fonts();
    EXPECT_EQ(e.open_sans_light.size(), 222412u);
    EXPECT_EQ(e.open_sans_regular.size(), 217360u);
    EXPECT_EQ(e.open_sans_semibold.size(), 221328u);
    EXPECT_EQ(e.open_sans_bold.size(), 224592u);
    auto anton = read_file(font_dir_file("Anton-Regular.ttf"), kFontFileCap);
    ASSERT_TRUE(anton);
    ASSERT_EQ(e.anton_regular.size(), anton->size());
    EXPECT_EQ(std::memcmp(e.anton_regular.data(), anton->data(), anton->size()), 0);
}

TEST(Fonts, ChainsWithoutWindowsFontsStartWithTheEmbeddedFaces) {
    TempDir empty_windows;
    ScopedEnv windir("WINDIR", empty_windows.path());
    FontSet set = build_font_set();
    ASSERT_EQ(set.chains.size(), 5u);
    const uint16_t weights[] = {300, 400, 600, 700, 900};
    size_t fallbacks = has_dejavu() ? 1 : 0;
    for (size_t i = 0; i < 5; ++i) {
        const FontChain& chain = set.chains[i];
        EXPECT_EQ(chain.weight, weights[i]);
        ASSERT_EQ(chain.faces.size(), (i == 4 ? 2 : 1) + fallbacks) << i;
    }
    // Open Sans: 2048 units, ascent 2189, descent -600; the display chain starts with Anton and
    // has Open Sans Bold behind it.
    const FontFace& regular = set.chains[1].faces[0];
    EXPECT_EQ(regular.units_per_em(), 2048);
    ASSERT_TRUE(regular.line_metrics());
    EXPECT_EQ(regular.line_metrics()->ascent - regular.line_metrics()->descent, 2789);
    const FontChain& display = set.chains[4];
    auto anton = FontFace::parse(embedded_fonts().anton_regular);
    ASSERT_TRUE(anton);
    EXPECT_EQ(display.faces[0].line_metrics()->ascent, anton->line_metrics()->ascent);
    EXPECT_NE(display.faces[0].line_metrics()->ascent, regular.line_metrics()->ascent);
    EXPECT_EQ(display.faces[1].glyph_index(U'W'), set.chains[3].faces[0].glyph_index(U'W'));
}

TEST(Fonts, WindowsFontsLeadTheirChainsAndBrokenFilesAreSkipped) {
    TempDir windows;
    ASSERT_TRUE(create_dirs(windows / "Fonts"));
    auto dejavu_bytes = read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", kFontFileCap);
    if (!dejavu_bytes) GTEST_SKIP() << "DejaVu Sans is not installed";
    // Stand-ins for the system faces: the display face's file under the regular weight's name,
    // garbage under the bold one's, and a symbol font.
    std::string anton(reinterpret_cast<const char*>(embedded_fonts().anton_regular.data()),
                      embedded_fonts().anton_regular.size());
    ASSERT_TRUE(write_file(windows / "Fonts/segoeui.ttf", anton));
    ASSERT_TRUE(write_file(windows / "Fonts/segoeuib.ttf", "not a font"));
    ASSERT_TRUE(write_file(windows / "Fonts/seguisym.ttf", *dejavu_bytes));
    ScopedEnv windir("WINDIR", windows.path());
    ScopedEnv root("SystemRoot", "/nowhere");

    FontSet set = build_font_set();
    const FontChain& regular = set.chains[1];
    ASSERT_EQ(regular.faces.size(), 4u);  // system, embedded, symbol, DejaVu
    EXPECT_EQ(regular.faces[0].line_metrics()->ascent, FontFace::parse(anton)->line_metrics()->ascent);
    EXPECT_EQ(regular.faces[1].units_per_em(), 2048);
    EXPECT_EQ(set.chains[3].faces.size(), 3u);  // the broken bold file is skipped
    EXPECT_EQ(set.chains[4].faces.size(), 4u);  // Anton, Open Sans Bold, symbol, DejaVu
    EXPECT_TRUE(load_system_font("segoeui.ttf"));
    EXPECT_FALSE(load_system_font("segoeuil.ttf"));
}

TEST(Fonts, SystemRootWhenWindirIsMissing) {
    TempDir windows;
    ASSERT_TRUE(create_dirs(windows / "Fonts"));
    std::string light(reinterpret_cast<const char*>(embedded_fonts().open_sans_light.data()),
                      embedded_fonts().open_sans_light.size());
    ASSERT_TRUE(write_file(windows / "Fonts/segoeuil.ttf", light));
    ScopedEnv windir("WINDIR", std::nullopt);
    ScopedEnv root("SystemRoot", windows.path());
    EXPECT_TRUE(load_system_font("segoeuil.ttf"));
    ScopedEnv bad("WINDIR", "\xff\xfe");  // not valid Unicode: ignored
    EXPECT_TRUE(load_system_font("segoeuil.ttf"));
}

TEST(Fonts, ChainChoiceForWeights) {
    FontSet& set = *test_fonts();
    struct Case {
        uint16_t wanted, chain;
    } cases[] = {{0, 300},   {300, 300}, {350, 300}, {351, 400}, {500, 400}, {650, 600},
                 {651, 700}, {800, 700}, {801, 900}, {900, 900}, {1000, 900}, {65535, 900}};
    for (const auto& c : cases) EXPECT_EQ(nearest_chain(set, c.wanted).weight, c.chain) << c.wanted;
}

TEST(Fonts, GlyphCacheKeyIsSizeInEighths) {
    struct Case {
        float px;
        uint32_t key;
    } cases[] = {{16.0f, 128},
                 {16.06f, 128},
                 {16.07f, 129},
                 {0.0625f, 1},  // half an eighth rounds away from zero
                 {-3, 0},
                 {std::numeric_limits<float>::quiet_NaN(), 0},
                 {1e12f, 4294967295u}};
    for (const auto& c : cases) EXPECT_EQ(glyph_size_key(c.px), c.key) << c.px;

    FontSet set = build_font_set();
    const FontChain& chain = nearest_chain(set, 400);
    auto a = get_glyph(set, chain.weight, chain.faces, U'a', 16.0f);
    auto b = get_glyph(set, chain.weight, chain.faces, U'a', 16.06f);
    auto c = get_glyph(set, chain.weight, chain.faces, U'a', 16.07f);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_NE(a.get(), c.get());
    // The same glyph of another chain is another entry.
    const FontChain& bold = nearest_chain(set, 700);
    EXPECT_NE(get_glyph(set, bold.weight, bold.faces, U'a', 16.0f).get(), a.get());
    EXPECT_EQ(set.glyph_cache.size(), 3u);
}

TEST(Fonts, GlyphCacheEmptiesWholeWhenFull) {
    FontSet set = build_font_set();
    const FontChain& chain = nearest_chain(set, 400);
    for (int i = 1; i <= 6001; ++i) get_glyph(set, chain.weight, chain.faces, U' ', float(i) / 8);
    EXPECT_EQ(set.glyph_cache.size(), 6001u);
    auto again = get_glyph(set, chain.weight, chain.faces, U' ', 1.f / 8);  // cached: no change
    EXPECT_EQ(set.glyph_cache.size(), 6001u);
    get_glyph(set, chain.weight, chain.faces, U'x', 12);
    EXPECT_EQ(set.glyph_cache.size(), 1u);
    clear_glyph_cache(set);
    EXPECT_TRUE(set.glyph_cache.empty());
    EXPECT_EQ(set.glyph_cache.bucket_count(), decltype(set.glyph_cache){}.bucket_count());
}

TEST(Fonts, MissingCharactersAndWhiteSpace) {
    FontSet& set = *test_fonts();
    const FontChain& chain = nearest_chain(set, 400);
    // A private-use character no face has is skipped.
    EXPECT_EQ(get_glyph(set, chain.weight, chain.faces, U'\uE000', 16), nullptr);
    auto space = get_glyph(set, chain.weight, chain.faces, U' ', 16);
    ASSERT_TRUE(space);
    EXPECT_GT(space->advance, 0);
    EXPECT_EQ(space->width, 0u);
    // White space that no face has draws as face 0's space.
    int missing = 0;
    for (char32_t c : {U'\t', U'\u2028', U'\u3000', U'\u1680'}) {
        bool anywhere = false;
        for (const auto& f : chain.faces) anywhere = anywhere || f.glyph_index(c) != 0;
        if (anywhere) continue;
        ++missing;
        auto g = get_glyph(set, chain.weight, chain.faces, c, 16);
        ASSERT_TRUE(g) << uint32_t(c);
        EXPECT_EQ(g.get(), space.get()) << uint32_t(c);
    }
    EXPECT_GE(missing, 1);  // the tab at least is in no face
    for (float size : {0.f, -4.f}) {
        auto blank = get_glyph(set, chain.weight, chain.faces, U'M', size);
        ASSERT_TRUE(blank);
        EXPECT_EQ(blank->advance, 0);
        EXPECT_EQ(blank->width, 0u);
        EXPECT_TRUE(blank->coverage.empty());
    }
}

TEST(Fonts, GlyphBitmapsSitOnTheBaseline) {
    FontSet& set = *test_fonts();
    const FontChain& chain = nearest_chain(set, 700);
    auto t = get_glyph(set, chain.weight, chain.faces, U'T', 40);
    auto g = get_glyph(set, chain.weight, chain.faces, U'g', 40);
    ASSERT_TRUE(t && g);
    EXPECT_EQ(t->ymin, 0);                   // the stem stands on the baseline
    EXPECT_LT(g->ymin, -5);                  // the descender reaches below it
    EXPECT_NEAR(t->height, 40 * 1462 / 2048.0, 2);  // cap height of Open Sans
    // Rows run from the top: the bar of the T fills its first row, the stem only the middle.
    auto row_ink = [&](uint32_t r) {
        int n = 0;
        for (uint32_t c = 0; c < t->width; ++c) n += t->coverage[r * t->width + c] > 128;
        return n;
    };
    EXPECT_GT(row_ink(1), int(t->width) * 3 / 4);
    EXPECT_LT(row_ink(t->height - 2), int(t->width) / 3);
    // Advances scale with the size exactly, whatever the fraction.
    auto a10 = get_glyph(set, chain.weight, chain.faces, U'W', 10);
    auto a15 = get_glyph(set, chain.weight, chain.faces, U'W', 15.5f);
    EXPECT_NEAR(a15->advance / a10->advance, 1.55, 1e-4);
}

// A character no chain has comes from the installed font the lookup names, in every chain. Each
// character is looked up once and each font file read once; a character that no installed font
// has, or whose named file cannot be read, is remembered as such and skipped.
TEST(Fonts, InstalledFontsDrawWhatTheChainsLack) {
    const char32_t xian = U'\u4ed9', jian = U'\u5251', pad = U'\U0001F3AE', unknown = U'\uE000';
    const std::optional<InstalledFont> cjk = installed_font_for(xian);
    ASSERT_TRUE(cjk) << "scripts/setup installs a CJK font";
    std::vector<char32_t> asked;
    FontSet set = build_font_set([&](char32_t c) -> std::optional<InstalledFont> {
        asked.push_back(c);
        if (c == xian || c == jian) return cjk;
        if (c == pad) return InstalledFont{"/nonexistent/emoji.ttf", 0};
        return std::nullopt;
    });
    const FontChain& regular = nearest_chain(set, 400);
    const FontChain& bold = nearest_chain(set, 700);
    auto glyph = [&](const FontChain& chain, char32_t c, float px) { return get_glyph(set, chain.weight, chain.faces, c, px); };

    for (int round = 0; round < 2; ++round) {
        auto small = glyph(regular, xian, 16), large = glyph(regular, xian, 32), other = glyph(regular, jian, 16);
        ASSERT_TRUE(small && large && other);
        EXPECT_GT(small->width, 0u);
        EXPECT_GT(large->width, small->width);
        EXPECT_NE(small.get(), other.get());
        ASSERT_TRUE(glyph(bold, xian, 16));
        EXPECT_EQ(glyph(regular, unknown, 16), nullptr);
        EXPECT_EQ(glyph(regular, pad, 16), nullptr);
        EXPECT_TRUE(glyph(regular, U'A', 16));  // the chains' own characters never ask
    }
    EXPECT_EQ(asked, (std::vector<char32_t>{xian, jian, unknown, pad}));
    EXPECT_EQ(set.installed.faces.size(), 2u);  // the CJK font, and the unreadable file's failed try

    // Without any installed font the characters are skipped and the text around them closes up.
    FontSet bare = build_font_set([](char32_t) { return std::nullopt; });
    const TextStyle style{16, 0, 400};
    EXPECT_FLOAT_EQ(measure_text(bare, "\u4ed9\u5251 Party", style), measure_text(bare, " Party", style));
    EXPECT_GT(measure_text(set, "\u4ed9\u5251 Party", style), measure_text(set, " Party", style));
}

}  // namespace
