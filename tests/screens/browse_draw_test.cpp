// The library browser's page as drawn offscreen at 1280 x 720: the recorded tile and chip
// rectangles of both layouts, the count and caption texts, the empty pages and the state marks,
// with pictures left for a person to look at.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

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

TEST(BrowseDraw, CountsCaptionsAndMarks) {
    EXPECT_EQ(browse_count_text(3, 3), "3 games");
    EXPECT_EQ(browse_count_text(1, 1), "1 game");
    EXPECT_EQ(browse_count_text(0, 0), "0 games");
    EXPECT_EQ(browse_count_text(3, 12), "3 of 12 games");
    EXPECT_EQ(browse_count_text(1, 12), "1 of 12 games");

    EXPECT_EQ(browse_caption("abcdefghijklmnopqrstuvwxyz"), "abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(browse_caption("abcdefghijklmnopqrstuvwxyz0"), "abcdefghijklmnopqrstuvwx...");
    EXPECT_EQ(browse_caption("\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"
                             "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"),
              "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"
              "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9...")
        << "characters, not bytes";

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

// Captions keep to their tiles' width: a 26-character name of wide letters, shown whole by the
// character rule, is cut with "..." instead of running into the gap between the tiles. The gaps
// look the same as with short names.
TEST(BrowseDraw, CaptionsStayUnderTheirTiles) {
    std::vector<GameEntry> games;
    for (int i = 1; i <= 6; ++i) games.push_back(game(fmt::format("g{}", i), fmt::format("Game {} ", i) + std::string(19, 'W')));
    ASSERT_EQ(browse_caption(games[0].name), games[0].name) << "26 characters are shown whole";
    PageRig rig(home_config(games));
    App& app = rig.app();
    app.browse.chips_focused = true;  // no focus glow reaching into the gaps
    rig.frame("browse_long_captions.png");
    const auto tiles = app.browse.tile_rects;
    ASSERT_EQ(tiles.size(), 6u);
    auto gaps = [&] {
        std::vector<Rgba> out;
        const Pixmap& pm = app.kept_canvas->pixmap;
        for (size_t i = 0; i + 1 < tiles.size(); ++i)
            for (uint32_t y = uint32_t(tiles[i].rect.y + 224.4f + 6); y < uint32_t(tiles[i].rect.y + 224.4f + 30); ++y)
                for (uint32_t x = uint32_t(std::ceil(tiles[i].rect.x + tiles[i].rect.w)); x < uint32_t(tiles[i + 1].rect.x); ++x)
                    out.push_back(pm.pixel(x, y));
        return out;
    };
    const std::vector<Rgba> with_long = gaps();
    for (size_t i = 0; i < app.config.games.size(); ++i) app.config.games[i].name = fmt::format("Game {}", i + 1);
    rebuild_browse(app);
    render_frame(app);  // at the same moment: only the captions changed
    const std::vector<Rgba> with_short = gaps();
    ASSERT_EQ(with_long.size(), with_short.size());
    size_t differ = 0;
    for (size_t i = 0; i < with_long.size(); ++i)
        if (with_long[i].r != with_short[i].r || with_long[i].g != with_short[i].g || with_long[i].b != with_short[i].b)
            ++differ;
    EXPECT_EQ(differ, 0u) << "a caption reached into the gap between two tiles";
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
