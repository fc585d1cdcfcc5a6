// The library browser's page as drawn offscreen at 1280 x 720: the recorded tile and chip
// rectangles of both layouts, the count and caption texts, the empty pages and the state marks,
// with pictures left for a person to look at.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "gfx/gfx_util.h"
#include "gfx/imgutil.h"
#include "gfx/text.h"
#include "screens/browse.h"
#include "screens/home_rig.h"
#include "support/pictures.h"
#include "shell/frame.h"

namespace {

using namespace home_test;

RgbaImage cover_picture(uint8_t shift) {
    RgbaImage img(90, 120);
    for (uint32_t y = 0; y < 120; ++y)
        for (uint32_t x = 0; x < 90; ++x) {
            uint8_t* p = &img.pixels[(size_t(y) * 90 + x) * 4];
            p[0] = uint8_t(shift + x);
            p[1] = uint8_t(40 + y);
            p[2] = uint8_t(200 - x);
            p[3] = 255;
        }
    return img;
}

// Twelve games in folders of their own; every third has a cover beside it, some are console or
// store games, some favourites.
struct Library12 {
    TempDir dir;
    std::vector<GameEntry> games;
    Library12() {
        const char* names[] = {"Moon Walker", "Starfield Drift", "The Lighthouse", "Crimson Tide Racing",
                               "Hollow Knightfall", "Pixel Farm", "Ocean Deep", "Zero Gravity",
                               "Arcane Tower", "Nightjar", "Echoes of the Deep Blue Sea", "Quiet Harbour"};
        for (int i = 0; i < 12; ++i) {
            std::string folder = dir / fmt::format("game{:02}", i);
            (void)create_dirs(folder);
            write_text(folder + "/game.exe", "MZ");
            GameEntry g = game(fmt::format("id{:02}", i), names[i], 0, 0, 1600000000 + i);
            g.path = folder + "/game.exe";
            g.favourite = i % 5 == 0;
            if (i == 3) g.kind = "ps3";
            if (i == 5) g.kind = "xbox360";
            if (i == 7) g.source = "epic";
            if (i % 3 == 0 && i != 3)
                if (auto png = encode_png(cover_picture(uint8_t(i * 20)))) write_text(folder + "/cover.png", *png);
            games.push_back(std::move(g));
        }
    }
};

struct PageRig : HomeRig {
    explicit PageRig(Config config) : HomeRig(std::move(config)) {
        open_browse(app());
        app().browse.chips_focused = false;
    }
    // The whole frame, twice a second apart so the page has settled.
    void frame(const std::string& png = "") {
        render_frame(app());
        clock.advance(1s);
        render_frame(app());
        if (!png.empty()) save_artifact_png(app().kept_canvas->pixmap, png);
    }
};

TEST(BrowseDraw, GridTilesAndChips) {
    Library12 lib;
    PageRig rig(home_config(lib.games));
    App& app = rig.app();
    app.missing = {{"id04", "file"}};
    select_browse_item(app, 1);
    rig.frame("browse_grid_1280x720.png");

    const auto& tiles = app.browse.tile_rects;
    ASSERT_EQ(tiles.size(), 12u) << "two rows of six are in view";
    for (size_t i = 0; i < tiles.size(); ++i) {
        EXPECT_EQ(tiles[i].index, i);
        EXPECT_NEAR(tiles[i].rect.x, 70 + float(i % 6) * 187, 0.01) << i;
        EXPECT_NEAR(tiles[i].rect.y, 172 + float(i / 6) * (224.4f + 56), 0.01) << i;
        EXPECT_NEAR(tiles[i].rect.w, 165, 0.01);
        EXPECT_NEAR(tiles[i].rect.h, 258.4, 0.01);
    }

    const auto& chips = app.browse.chip_rects;
    ASSERT_EQ(chips.size(), 5u);
    FontSet& fonts = *app.fonts;
    const TextStyle chip_style{15.333333f, 0.2f, 600};
    EXPECT_FLOAT_EQ(chips[0].rect.x, 70);
    EXPECT_NEAR(chips[0].rect.w, measure_text(fonts, "Search", chip_style) + 58, 0.01);
    EXPECT_NEAR(chips[4].rect.w, measure_text(fonts, "Sort: Name", chip_style) + 40, 0.01);
    for (size_t i = 0; i < chips.size(); ++i) {
        EXPECT_EQ(chips[i].index, i);
        EXPECT_FLOAT_EQ(chips[i].rect.y, 102);
        EXPECT_FLOAT_EQ(chips[i].rect.h, 42);
        if (i > 0) {
            EXPECT_NEAR(chips[i].rect.x, chips[i - 1].rect.x + chips[i - 1].rect.w + 10, 0.01);
        }
    }

    // Scrolled to the third row, the first row is out of view and gets no rectangle.
    app.config.games.insert(app.config.games.end(), lib.games.begin(), lib.games.begin() + 6);
    for (size_t i = 12; i < 18; ++i) app.config.games[i].id = fmt::format("ex{:02}", i);
    rebuild_browse(app);
    select_browse_item(app, 16);
    EXPECT_FLOAT_EQ(app.browse.scroll_target, 2) << "one row is kept in view";
    app.browse.scroll = app.browse.scroll_target;
    rig.frame();
    ASSERT_FALSE(tiles.empty());
    EXPECT_EQ(tiles.front().index, 12u);
    EXPECT_NEAR(tiles.front().rect.y, 172, 0.01);
}

TEST(BrowseDraw, RowLayoutTilesAreCentredInTheirBand) {
    Library12 lib;
    Config config = home_config(lib.games);
    config.layout = "row";
    PageRig rig(config);
    App& app = rig.app();
    rig.frame("browse_row_1280x720.png");
    const auto& tiles = app.browse.tile_rects;
    ASSERT_EQ(tiles.size(), 6u) << "five fit and the sixth is cut by the edge";
    const float th = 340 * 0.86f;
    for (size_t i = 0; i < tiles.size(); ++i) {
        EXPECT_NEAR(tiles[i].rect.x, 70 + float(i) * (215 + 22), 0.01);
        EXPECT_NEAR(tiles[i].rect.w, 215, 0.01);
        EXPECT_NEAR(tiles[i].rect.h, th + 34, 0.01);
        // The tile with its caption band sits in the middle between 172 and H - 80.
        EXPECT_NEAR(tiles[i].rect.y - 172, (720 - 80) - (tiles[i].rect.y + tiles[i].rect.h), 0.01);
    }
}

TEST(BrowseDraw, CountsAndMarks) {
    EXPECT_EQ(browse_count_text(3, 3), "3 games");
    EXPECT_EQ(browse_count_text(1, 1), "1 game");
    EXPECT_EQ(browse_count_text(0, 0), "0 games");
    EXPECT_EQ(browse_count_text(3, 12), "3 of 12 games");
    EXPECT_EQ(browse_count_text(1, 12), "1 of 12 games");

    // A missing store game and a missing game without a store id look different; a game that is
    // there has neither mark.
    std::vector<GameEntry> games = numbered_games(3);
    games[0].uri = "steam://rungameid/440";
    games[0].source = "steam";
    PageRig rig(home_config(games));
    App& app = rig.app();
    auto mark_pixels = [&](size_t tile) {
        const PageHit r = app.browse.tile_rects[tile];
        const Pixmap& px = app.kept_canvas->pixmap;
        int n = 0;
        for (uint32_t y = uint32_t(r.rect.y + 0.4f * 224.4f); y < uint32_t(r.rect.y + 0.4f * 224.4f + 30); ++y)
            for (uint32_t x = uint32_t(r.rect.x); x < uint32_t(r.rect.x + r.rect.w); ++x) {
                Rgba c = px.pixel(x, y);
                if (c.r > 140 && c.b < c.r - 60 && c.g > c.b) ++n;
            }
        return n;
    };
    app.missing = {{"g01", "file"}, {"g02", "file"}};
    app.browse.chips_focused = true;  // no focus glow over the marks
    rig.frame("browse_missing_marks.png");
    const int installed = mark_pixels(0), found = mark_pixels(1), there = mark_pixels(2);
    EXPECT_GT(installed, 0);
    EXPECT_GT(found, 0);
    EXPECT_GT(installed, found) << "\"NOT INSTALLED\" is the longer text";
    EXPECT_EQ(there, 0);
}

TEST(BrowseDraw, EmptyPagesHaveNoTiles) {
    {
        PageRig rig(home_config({}));
        rig.frame("browse_empty_library.png");
        EXPECT_TRUE(rig->browse.tile_rects.empty());
        EXPECT_EQ(rig->browse.chip_rects.size(), 5u);
    }
    PageRig rig(home_config(numbered_games(4)));
    App& app = rig.app();
    app.browse.install = "missing";
    rebuild_browse(app);
    rig.frame("browse_no_match.png");
    EXPECT_TRUE(app.browse.tile_rects.empty());
    EXPECT_TRUE(app.browse.chips_focused);
}

TEST(BrowseDraw, WideChipLabelsAreCutAt260) {
    std::vector<GameEntry> games = numbered_games(2);
    games[0].categories = {"An extraordinarily long genre name that keeps going"};
    PageRig rig(home_config(games));
    App& app = rig.app();
    app.browse.query = "a search that is far too long to fit in its chip at all";
    app.browse.genre = games[0].categories[0];
    rebuild_browse(app);
    app.browse.chips_focused = true;
    app.browse.chip = 2;
    rig.frame("browse_wide_chips.png");
    const auto& chips = app.browse.chip_rects;
    ASSERT_EQ(chips.size(), 5u);
    EXPECT_FLOAT_EQ(chips[0].rect.w, 318);
    EXPECT_FLOAT_EQ(chips[2].rect.w, 300);
}

// A label is cut only when it is wider than 260. Up to that, the room it gets holds its whole
// width wherever its chip stands: fit_text compares exactly, so room a float step short of the
// width would cut the label's last letter to "...".
TEST(BrowseDraw, ChipLabelsUpTo260WideShowWhole) {
    for (bool search : {true, false})
        for (float x : {70.f, 398.f, 517.37f, 1043.9f})
            for (int k = 64; k <= 260 * 64; ++k) {
                const float m = float(k) / 64;
                for (float width : {m, std::nextafter(m, 0.f), std::nextafter(m, 1e9f)}) {
                    if (width > 260) continue;
                    const BrowseChipPlace place = browse_chip_place(x, width, search);
                    ASSERT_GE(place.room, width) << "x " << x << (search ? " search" : "");
                    ASSERT_LE(place.text_x + place.room, x + place.w - 13.99f);
                }
            }

    // The same through the page as drawn, for searches from one letter to wider than the chip.
    PageRig rig(home_config(numbered_games(2)));
    App& app = rig.app();
    FontSet& fonts = *app.fonts;
    const TextStyle chip{15.333333f, 0.2f, 600};
    const std::string letters = "holiday lighthouse keeper mmmwww iiijjj fifty-five WWWWWWWWWWWWWWWWWWWW";
    for (size_t n = 1; n <= letters.size(); ++n) {
        if (letters[n - 1] == ' ') continue;  // queries are kept trimmed
        app.browse.query = letters.substr(0, n);
        const std::string label = browse_chip_label(app, ChipSearch);
        const float width = measure_text(fonts, label, chip);
        Canvas canvas = make_canvas(1280, 720);
        DrawnTextLog log;
        draw_browse(app, canvas, 1280, 720);
        const bool drawn = std::any_of(log.lines.begin(), log.lines.end(), [&](const DrawnText& t) {
            return t.text == label;
        });
        EXPECT_EQ(drawn, width <= 260) << label << " is " << width << " wide";
    }
    EXPECT_GT(measure_text(fonts, browse_chip_label(app, ChipSearch), chip), 260) << "the last search is cut";
}

// n times the same character, as text.
std::string times(std::string_view character, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += character;
    return out;
}

// A library of five games, newest first, with the one under test in the middle of the row, where
// the page has room on both sides for a caption wider than its tile.
struct CaptionRig {
    std::vector<GameEntry> games;
    explicit CaptionRig(const std::string& name) {
        for (int i = 0; i < 5; ++i) {
            const std::string shown = i == 2 ? name : fmt::format("Game {}", i);
            games.push_back(game(fmt::format("g{}", i), shown, 0, 0, 1700000000 - i));
        }
    }
    // The caption's lines as drawn, from a frame of the page with the focus on the chips, or on
    // the tile.
    std::vector<DrawnText> drawn(float& tile_x, float& tile_y, bool focused = false) {
        Config config = home_config(games);
        config.sort = "added";
        PageRig rig(config);
        App& app = rig.app();
        app.browse.chips_focused = !focused;
        app.browse.selected = 2;
        rig.frame();
        DrawnTextLog log;
        render_frame(app);
        const PageHit tile = app.browse.tile_rects.at(2);
        tile_x = tile.rect.x;
        tile_y = tile.rect.y;
        std::vector<DrawnText> out;
        for (const DrawnText& t : log.lines)
            if (t.source == games[2].name) out.push_back(t);
        return out;
    }
};

// The text of the lines, and a text, without blanks: a word broken over two lines joins up again.
std::string without_blanks(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c != ' ') out += c;
    return out;
}
std::string joined(const std::vector<DrawnText>& lines) {
    std::string out;
    for (const DrawnText& t : lines) out += without_blanks(t.text);
    return out;
}

// A name of up to 26 characters is its caption whole, a longer one its first 24 characters and
// "...", whatever the characters' width: the caption is wrapped at the tile's width, a word wider
// than the tile reaches into the gaps beside it and, wider still, goes on over the second line, so
// the lines drawn hold exactly that text, and no caption covers its neighbour's.
TEST(BrowseDraw, CaptionsFollowTheCharacterRuleForWideAndNarrowLetters) {
    const std::string ideograph = "\u6f22", e_acute = "\u00e9";
    struct Case {
        const char* what;
        std::string name, caption;
    } cases[] = {
        {"24 letters", "Wonderful Mountain Journ", "Wonderful Mountain Journ"},
        {"25 letters", "Wonderful Mountain Journe", "Wonderful Mountain Journe"},
        {"26 letters in words", "Wonderful Mountain Journey", "Wonderful Mountain Journey"},
        {"27 letters", "Wonderful Mountain Journeys", "Wonderful Mountain Journ..."},
        {"50 letters", "A very long game name that keeps going on and on!!", "A very long game name th..."},
        {"26 wide letters in one word", times("W", 26), times("W", 26)},
        {"27 wide letters", times("W", 27), times("W", 24) + "..."},
        {"26 narrow letters", times("i", 26), times("i", 26)},
        {"26 ideographs", times(ideograph, 26), times(ideograph, 26)},
        {"27 ideographs", times(ideograph, 27), times(ideograph, 24) + "..."},
        {"26 letters of two bytes", times(e_acute, 26), times(e_acute, 26)},
        {"27 letters of two bytes", times(e_acute, 27), times(e_acute, 24) + "..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(browse_caption(c.name), c.caption);
        CaptionRig rig(c.name);
        float x = 0, y = 0;
        const std::vector<DrawnText> lines = rig.drawn(x, y);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(joined(lines), without_blanks(c.caption));
        EXPECT_LE(lines.size(), 2u);
        // Centred under the tile, no further out than half of each gap beside it, and in the gap
        // before the next row.
        for (const DrawnText& t : lines) {
            EXPECT_NEAR((t.x0 + t.x1) / 2, x + 165.f / 2, 2) << t.text;
            EXPECT_GE(t.x0, x - 11 - 1) << t.text;
            EXPECT_LE(t.x1, x + 165 + 11 + 1) << t.text;
            EXPECT_GE(t.y0, y + 224.4f - 2) << t.text;
            EXPECT_LE(t.y1, y + 224.4f + 56) << t.text;
        }
    }
}

std::vector<std::string> texts_of(const std::vector<DrawnText>& lines) {
    std::vector<std::string> out;
    for (const DrawnText& t : lines) out.push_back(t.text);
    return out;
}

// A cut caption's "..." is never split and never alone on its line, and focus (the bolder
// weight) never moves a break: the lines drawn are the same on a focused tile and on the others.
TEST(BrowseDraw, CaptionBreaksKeepTheirDotsAndDoNotMoveWithFocus) {
    const std::string ideograph = "\u6f22";
    struct Case {
        const char* what;
        std::string name;
        std::vector<std::string> lines;  // as drawn, focused or not; empty: checked by the rules alone
    } cases[] = {
        {"24 characters", "Wonderful Mountain Journ", {"Wonderful Mountain", "Journ"}},
        {"25 characters", "Wonderful Mountain Journe", {"Wonderful Mountain", "Journe"}},
        {"26 characters", "Wonderful Mountain Journey", {"Wonderful Mountain", "Journey"}},
        {"27 characters", "Wonderful Mountain Journeys", {"Wonderful Mountain", "Journ..."}},
        {"50 characters", "A very long game name that keeps going on and on!!", {"A very long game name", "th..."}},
        {"a cut that ends in a space", "Hybrid Harvest: Legends of the Valley", {"Hybrid Harvest:", "Legends ..."}},
        {"a cut word", "Pneumonoultramicroscopicsilicovolcanoconiosis", {"Pneumonoultramicroscopi", "c..."}},
        {"a word of 26 characters", "Hyperdimensionalquantumcom", {"Hyperdimensionalquantum", "com"}},
        {"a word of 40 characters", "Hyperdimensionalquantumcomputationalsyst", {"Hyperdimensionalquantum", "c..."}},
        {"27 ideographs", times(ideograph, 27), {times(ideograph, 13), times(ideograph, 11) + "..."}},
        {"a short name", "Pixel Farm", {"Pixel Farm"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CaptionRig rig(c.name);
        float x = 0, y = 0;
        const std::vector<std::string> plain = texts_of(rig.drawn(x, y, false));
        const std::vector<std::string> focused = texts_of(rig.drawn(x, y, true));
        EXPECT_EQ(focused, plain) << "focus moves no break";
        if (!c.lines.empty()) {
            EXPECT_EQ(plain, c.lines);
        }
        ASSERT_FALSE(plain.empty());
        EXPECT_LE(plain.size(), 2u);
        const std::string caption = browse_caption(c.name);
        std::string together;
        for (const std::string& line : plain) together += without_blanks(line);
        EXPECT_EQ(together, without_blanks(caption));
        for (size_t i = 0; i < plain.size(); ++i) {
            const std::string& line = plain[i];
            EXPECT_NE(line.find_first_not_of(". "), std::string::npos) << "a line of dots alone: " << line;
            // The dots of a cut are on its last line, whole, after the characters before them.
            if (i + 1 < plain.size() || caption == c.name) {
                EXPECT_FALSE(line.ends_with(".")) << line;
            }
        }
        if (caption != c.name) {
            EXPECT_TRUE(plain.back().ends_with("...")) << plain.back();
        }
    }
}

// Puts the tile size back to the default for the tests after one that changes it.
struct BrowseTileScaleBack {
    ~BrowseTileScaleBack() { set_tile_scale("medium"); }
};

// The focused tile grows by 5 % around its centre and strokes a ring 3 wide on its edge. A caption
// of two lines starts below the ring: no caption ink lies in the ring's rows, at 1280 x 720 at each
// tile size in both layouts, and on a 4K screen (scale 2) with the grid's medium tiles and the
// largest tiles there are (large, in the row layout); in the grid the lines end above where the
// next row's focused ring would reach.
TEST(BrowseDraw, TwoLineCaptionsKeepClearOfTheFocusRing) {
    BrowseTileScaleBack scale_back;
    const struct {
        uint32_t w, h;
        float scale;
        const char* size;
        const char* layout;
    } pages[] = {
        {1280, 720, 1, "small", "grid"}, {1280, 720, 1, "medium", "grid"}, {1280, 720, 1, "large", "grid"},
        {1280, 720, 1, "small", "row"},  {1280, 720, 1, "medium", "row"},  {1280, 720, 1, "large", "row"},
        {3840, 2160, 2, "medium", "grid"}, {3840, 2160, 2, "large", "row"},
    };
    const std::string names[] = {
        "Hybrid Harvest: Legends of the Valley", "Hyperdimensionalquantumcomputationalsyst",
        "\u00c9lan \u00dcber \u00c5lesund: \u00c9migr\u00e9s of \u00c5ngstr\u00f6m",
        "\u30bc\u30eb\u30c0\u306e\u4f1d\u8aac \u30d6\u30ec\u30b9 \u30aa\u30d6 \u30b6 \u30ef\u30a4\u30eb\u30c9\u7b2c\u4e8c\u7ae0",
        "WWWWWW MMMMMMM WWWWWW MMMMMMM",  // two lines under the widest tile too
    };
    for (const auto& screen : pages) {
        const std::string size = screen.size, layout = screen.layout;
        size_t two_lines = 0;
        for (const std::string& name : names) {
            SCOPED_TRACE(fmt::format("{}x{} {} {} {}", screen.w, screen.h, size, layout, name));
            set_tile_scale(size);
            CaptionRig lib(name);
            Config config = home_config(lib.games);
            config.sort = "added";
            config.layout = layout;
            PageRig rig(config);
            App& app = rig.app();
            select_browse_item(app, 2);
            rig.clock.advance(1s);  // grown to its full size
            app.backdrop.palette.accent_rgb = {255, 0, 0};  // a ring without white in it
            const float W = float(screen.w) / screen.scale, H = float(screen.h) / screen.scale;
            Canvas canvas = make_canvas(screen.w, screen.h, screen.scale);
            fill_rect(canvas, 0, 0, W, H, Rgba{0, 0, 0, 255});
            DrawnTextLog log;
            draw_browse(app, canvas, W, H);
            if (name == names[0] && size == "medium" && layout == "grid")
                save_artifact_png(canvas.pixmap, fmt::format("browse_caption_{}x{}.png", screen.w, screen.h));

            const PageHit* tile = nullptr;
            for (const PageHit& r : app.browse.tile_rects)
                if (r.index == 2) tile = &r;
            ASSERT_NE(tile, nullptr);
            const float tw = tile->rect.w, th = tile->rect.h - 34, s = screen.scale;
            std::vector<DrawnText> lines;
            for (const DrawnText& t : log.lines)
                if (t.source == name) lines.push_back(t);
            ASSERT_FALSE(lines.empty());
            if (lines.size() == 2) ++two_lines;

            // The ring's lower edge, grown, and the straight part of it (the corners have a radius
            // of 10).
            const float bottom = tile->rect.y + th * 1.025f;
            const uint32_t row0 = uint32_t(std::floor((bottom - 1.5f) * s));
            const uint32_t row1 = uint32_t(std::ceil((bottom + 1.5f) * s));
            const uint32_t col0 = uint32_t(std::ceil((tile->rect.x - tw * 0.025f + 10) * s));
            const uint32_t col1 = uint32_t(std::floor((tile->rect.x + tw * 1.025f - 10) * s));
            int ink = 0;
            for (uint32_t y = row0; y < row1; ++y)
                for (uint32_t x = col0; x < col1; ++x) {
                    const Px p = px(canvas, x, y);
                    if (std::min({p.r, p.g, p.b}) > 60) ++ink;
                }
            EXPECT_EQ(ink, 0) << "caption pixels in the ring's rows " << row0 << "-" << row1;
            for (const DrawnText& t : lines) {
                EXPECT_GE(t.y0, (bottom + 1.5f) * s) << t.text;
                if (layout == "grid") {
                    EXPECT_LE(t.y1, (tile->rect.y + th + 56 - th * 0.025f - 1.5f) * s) << t.text;
                }
            }
        }
        EXPECT_GE(two_lines, layout == "grid" ? std::size(names) : 2) << size << " " << layout;
    }
}

// Every tile whose caption band is in view shows its name. The two lines of a long name start below
// the focus ring, so on the last row in view they can run past the view's end (the third row of
// the grid at 1920 x 1080 with medium tiles): that caption keeps the line that fits, cut with
// "...". Checked at each tile size in both layouts, at 1280 x 720, 1920 x 1080 and on a 4K screen.
TEST(BrowseDraw, EveryTileInViewKeepsItsName) {
    BrowseTileScaleBack scale_back;
    const struct {
        uint32_t w, h;
        float scale;
    } screens[] = {{1280, 720, 1}, {1920, 1080, 1}, {3840, 2160, 2}};
    std::vector<GameEntry> games;
    for (int i = 1; i <= 36; ++i)
        games.push_back(game(fmt::format("g{:02}", i), fmt::format("Game Number {:02} Long Titles", i)));
    ASSERT_EQ(browse_caption_lines(*test_fonts(), games[0].name, 165, 187).size(), 2u) << "two lines under a tile";
    for (const auto& screen : screens)
        for (const char* layout : {"grid", "row"})
            for (const char* size : {"small", "medium", "large"}) {
                const std::string what = fmt::format("{}x{} {} {}", screen.w, screen.h, size, layout);
                SCOPED_TRACE(what);
                set_tile_scale(size);
                Config config = home_config(games);
                config.layout = layout;
                PageRig rig(config);
                App& app = rig.app();
                app.browse.chips_focused = true;
                const float W = float(screen.w) / screen.scale, H = float(screen.h) / screen.scale, s = screen.scale;
                const float view_end = H - 80;
                Canvas canvas = make_canvas(screen.w, screen.h, screen.scale);
                fill_rect(canvas, 0, 0, W, H, Rgba{0, 0, 0, 255});
                DrawnTextLog log;
                draw_browse(app, canvas, W, H);
                if (std::string(size) == "medium" && std::string(layout) == "grid")
                    save_artifact_png(canvas.pixmap, fmt::format("browse_last_row_{}x{}.png", screen.w, screen.h));

                std::set<float> rows_named;
                size_t tiles_checked = 0;
                for (const PageHit& tile : app.browse.tile_rects) {
                    const float x = tile.rect.x, y = tile.rect.y, tw = tile.rect.w, th = tile.rect.h - 34;
                    // A tile in view with the band a caption of one line takes under it.
                    if (x < 0 || x + tw > W || y < 148 || y + th + 30 > view_end) continue;
                    ++tiles_checked;
                    const std::string name = browse_result_game(app, tile.index)->name;
                    std::vector<DrawnText> lines;
                    for (const DrawnText& t : log.lines)
                        if (t.source == name) lines.push_back(t);
                    ASSERT_FALSE(lines.empty()) << name << " is not drawn";
                    const std::string caption = without_blanks(browse_caption(name));
                    if (lines.size() == 1 && lines[0].text.ends_with("...")) {
                        const std::string head = without_blanks(lines[0].text.substr(0, lines[0].text.size() - 3));
                        EXPECT_TRUE(caption.starts_with(head)) << lines[0].text;
                        EXPECT_LT(head.size(), caption.size());
                    } else {
                        EXPECT_EQ(joined(lines), caption);
                    }
                    // Within the view, and a caption of two lines or cut from two clear of the ring.
                    const bool one_line =
                        wrap_text(*app.fonts, browse_caption(name), TextStyle{14, 0, 600}, tw).size() == 1;
                    for (const DrawnText& t : lines) {
                        EXPECT_LE(t.y1, view_end * s + 0.5f) << t.text;
                        if (!one_line) {
                            EXPECT_GE(t.y0, (y + th * 1.025f + 1.5f) * s) << t.text << " in the focus ring's rows";
                        }
                    }
                    // The name's ink under the tile.
                    int ink = 0;
                    for (uint32_t py = uint32_t((y + th) * s); py < uint32_t(view_end * s); ++py)
                        for (uint32_t px_x = uint32_t(x * s); px_x < uint32_t((x + tw) * s); ++px_x) {
                            const Px p = px(canvas, px_x, py);
                            if (std::min({p.r, p.g, p.b}) > 100) ++ink;
                        }
                    EXPECT_GT(ink, 0) << name << " has no ink under its tile";
                    if (ink > 0) rows_named.insert(y);
                }
                EXPECT_GT(tiles_checked, 0u);
                if (screen.h > 720 && std::string(size) == "medium" && std::string(layout) == "grid") {
                    EXPECT_EQ(rows_named.size(), 3u) << "three rows in view, each with its names";
                }
            }
}

// Words too wide for the reach are broken inside, and a name that needs more lines than the gap
// between two rows holds ends its second line with "...".
TEST(BrowseDraw, CaptionsKeepToTheirReachAndToTwoLines) {
    FontSet& fonts = *test_fonts();
    const TextStyle style{14, 0, 400};
    const std::string wide = times("W", 20);
    ASSERT_GT(measure_text(fonts, wide, style), 187);
    EXPECT_EQ(browse_caption_lines(fonts, wide, 165, 400), std::vector<std::string>{wide});
    const auto broken = browse_caption_lines(fonts, wide, 165, 187);
    ASSERT_EQ(broken.size(), 2u);
    EXPECT_EQ(broken[0] + broken[1], wide);
    for (const std::string& line : broken) EXPECT_LE(measure_text(fonts, line, style), 187) << line;

    // Three lines at the tile's width: two long words that share no line, then a short one.
    const std::string words = "WWWWWWW WWWWWWW WWWWWWW W";
    ASSERT_EQ(wrap_text(fonts, words, style, 165).size(), 3u);
    const auto two = browse_caption_lines(fonts, words, 165, 187);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0], "WWWWWWW");
    EXPECT_TRUE(two[1].starts_with("WWWWWWW") && two[1].ends_with("...")) << two[1];
    EXPECT_LE(measure_text(fonts, two[1], style), 165);
    // A broken word's pieces join up again when the rest is cut: no blank appears inside it.
    const auto pieces = browse_caption_lines(fonts, times("W", 26), 165, 80);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[1].find(' '), std::string::npos) << pieces[1];
    EXPECT_TRUE(pieces[1].ends_with("...")) << pieces[1];

    // Held to one line, a caption that needs two is its beginning cut with "..." by the same rule:
    // a cut caption's own dots are not doubled, and one line is left as it is.
    const TextStyle bold{14, 0, 600};
    EXPECT_EQ(browse_caption_lines(fonts, "Pixel Farm", 165, 187, 1), std::vector<std::string>{"Pixel Farm"});
    const std::vector<std::string> long_names = {"Game Number 19 Long Titles", "Hybrid Harvest: Legends of the Valley",
                                                 "Pneumonoultramicroscopicsilicovolcanoconiosis", words};
    for (const std::string& name : long_names) {
        SCOPED_TRACE(name);
        const auto one = browse_caption_lines(fonts, name, 165, 187, 1);
        ASSERT_EQ(one.size(), 1u);
        EXPECT_TRUE(one[0].ends_with("...")) << one[0];
        EXPECT_FALSE(one[0].ends_with("....") || one[0].ends_with(" ...")) << one[0];
        const std::string head = without_blanks(one[0].substr(0, one[0].size() - 3));
        EXPECT_TRUE(without_blanks(browse_caption(name)).starts_with(head)) << one[0];
        const float first_line = measure_text(fonts, browse_caption_lines(fonts, name, 165, 187)[0], bold);
        EXPECT_LE(measure_text(fonts, one[0], bold), std::max(165.f, first_line)) << one[0];
    }
}

// A chip label too wide for its chip ends in "..." on its one line; it never wraps to a second.
TEST(BrowseDraw, ChipLabelsKeepToOneLine) {
    PageRig rig(home_config(numbered_games(2)));
    App& app = rig.app();
    // Wider than the 400 units the label is laid out in, so that it would wrap there.
    app.browse.query = "a search that is far too long to fit in its chip at all, however wide the window is";
    ASSERT_GT(measure_text(*app.fonts, browse_chip_label(app, 0), TextStyle{15.333333f, 0.2f, 600}), 400);
    rig.frame("browse_long_search_chip.png");
    const PageHit chip = app.browse.chip_rects.at(0);
    // The rows of the label's clip that hold the white of the text.
    const Pixmap& pm = app.kept_canvas->pixmap;
    int top = -1, bottom = -1;
    for (uint32_t y = uint32_t(chip.rect.y); y < uint32_t(chip.rect.y + chip.rect.h); ++y)
        for (uint32_t x = uint32_t(chip.rect.x + 44); x < uint32_t(chip.rect.x + chip.rect.w - 14); ++x) {
            const Rgba p = pm.pixel(x, y);
            if (std::min({p.r, p.g, p.b}) > 225) {
                if (top < 0) top = int(y);
                bottom = int(y);
                break;
            }
        }
    ASSERT_GE(top, 0) << "the label is drawn";
    EXPECT_LT(bottom - top, 22) << "one line of text";
    EXPECT_GT(bottom - top, 8);
}

TEST(BrowseDraw, AResultThatLeftTheLibraryIsNotDrawn) {
    PageRig rig(home_config(numbered_games(4)));
    App& app = rig.app();
    app.config.games.erase(app.config.games.begin() + 1);  // g02, without a rebuild
    rig.frame();
    std::vector<uint64_t> drawn;
    for (const PageHit& r : app.browse.tile_rects) drawn.push_back(r.index);
    EXPECT_EQ(drawn, (std::vector<uint64_t>{0, 2, 3}));
    // Its place stays empty: the others keep their columns.
    EXPECT_NEAR(app.browse.tile_rects[1].rect.x, 70 + 2 * 187, 0.01);
}

TEST(BrowseDraw, PicturesAreMadeOnceAndDroppedWithTheirResult) {
    Library12 lib;
    PageRig rig(home_config(lib.games));
    App& app = rig.app();
    // Only finished pictures are kept: none before the picture threads have made them.
    draw_with_pictures([&] { rig.frame(); });
    ASSERT_EQ(app.browse.cover_cache.size(), 12u);
    const auto first = app.browse.cover_cache.at("id00").cover;
    ASSERT_TRUE(first) << "a cover beside the game";
    EXPECT_EQ(first->width, 165u);
    EXPECT_EQ(first->height, 224u);
    rig.frame();
    EXPECT_EQ(app.browse.cover_cache.at("id00").cover, first) << "kept between frames";
    app.browse.platform = "ps3";
    rebuild_browse(app);
    EXPECT_EQ(app.browse.cover_cache.size(), 1u);
    EXPECT_TRUE(app.browse.cover_cache.contains("id03"));
    free_tile_images(app);
    EXPECT_TRUE(app.browse.cover_cache.empty()) << "game mode frees them";
}

}  // namespace
