// The home page as drawn: the top bar's recorded rectangles at three window sizes (with pictures
// for a person to look at), the crowded top bar, the clock, the heading and detail texts, the
// vertical layout, the row pass and its animation levels, the status icons and the prompts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "shell/input.h"
#include "shell/frame.h"
#include "gfx/gfx_util.h"
#include "gfx/imgutil.h"
#include "gfx/text.h"
#include "screens/home_rig.h"

namespace {

using namespace home_test;

// A cover picture: a diagonal blend between two colours with a light band, as box art tends to be.
RgbaImage home_draw_cover_picture(uint8_t hue_shift) {
    RgbaImage img(120, 160);
    for (uint32_t y = 0; y < 160; ++y)
        for (uint32_t x = 0; x < 120; ++x) {
            uint8_t* p = &img.pixels[(size_t(y) * 120 + x) * 4];
            float t = float(x + y) / 280.f;
            bool band = y > 40 && y < 70;
            p[0] = uint8_t(std::min(255.f, (1 - t) * float(hue_shift) + t * 30 + (band ? 60 : 0)));
            p[1] = uint8_t(std::min(255.f, (1 - t) * 60 + t * float(255 - hue_shift) + (band ? 60 : 0)));
            p[2] = uint8_t(std::min(255.f, (1 - t) * 200 + t * 90 + (band ? 60 : 0)));
            p[3] = 255;
        }
    return img;
}

const char* kTitles[] = {"Moon Walker", "Starfield Drift", "The Lighthouse", "Crimson Tide Racing",
                         "Hollow Knightfall", "Pixel Farm", "Ocean Deep", "Zero Gravity", "Arcane Tower", "Nightjar"};

// A library of 40 games, a few with covers beside them, the first one played last.
struct Library40 {
    TempDir dir;
    std::vector<GameEntry> games;
    Library40() {
        for (int i = 0; i < 40; ++i) {
            std::string folder = dir / fmt::format("game{:02}", i);
            (void)create_dirs(folder);
            write_text(folder + "/game.exe", "MZ");
            GameEntry g = game(fmt::format("id{:02}", i), i < 10 ? kTitles[i] : fmt::format("Adventure {:02}", i),
                               i < 6 ? 1741370000.0 - i * 86400 : 0, i * 1500.0, 1600000000 + i);
            g.path = folder + "/game.exe";
            g.favourite = i % 7 == 0;
            if (i == 3) g.kind = "ps3";
            if (i == 5) g.kind = "xbox360";
            if (i % 4 == 1) g.source = "steam";
            if (i % 3 == 0 && i != 3) {
                auto png = encode_png(home_draw_cover_picture(uint8_t(40 + i * 23)));
                if (png) write_text(folder + "/cover.png", *png);
            }
            games.push_back(std::move(g));
        }
    }
};

Profile signed_in(std::string gamertag) {
    Profile p;
    p.id = 1;
    p.gamertag = std::move(gamertag);
    p.credits = 12450;
    p.total_seconds = 3 * 3600 + 25 * 60;
    p.colour = 2;
    return p;
}

void set_status(App& app, std::array<uint8_t, 6> bytes) {
    app.status.bytes = bytes;
    app.status.received = true;
}

// Renders the whole frame (backdrop included) twice, a second apart, so the focus has settled.
void settle_frames(HomeRig& rig) {
    render_frame(rig.app());
    rig.clock.advance(1s);
    render_frame(rig.app());
}

TEST(HomeDraw, TopBarRectanglesAtThreeWindowSizes) {
    Library40 lib;
    // Chips and the profile button go compact as the bar gets crowded. A 960 x 540 window shows the
    // 1280 x 720 page smaller: no page is narrower, since below about 890 units even the compact
    // chips would reach under the clock.
    const struct {
        uint32_t w, h;
        bool compact, compact_button, fits;
    } sizes[] = {{960, 540, true, true, true}, {1280, 720, true, true, true}, {1920, 1080, false, false, true}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.w);
        HomeRig rig(home_config(lib.games));
        App& app = rig.app();
        rig.t.window->width = size.w;
        rig.t.window->height = size.h;
        app.profile = signed_in("Ana");
        app.pads.summary = "Xbox controller";
        set_status(app, {1, 55, 0, 0, 76, 1});
        scroll_home_row(app, false);
        settle_frames(rig);
        ASSERT_TRUE(app.kept_canvas);
        save_artifact_png(app.kept_canvas->pixmap, fmt::format("home_{}x{}.png", size.w, size.h));

        FontSet& fonts = *app.fonts;
        const auto& chips = app.home.tab_chip_rects;
        ASSERT_EQ(chips.size(), 7u);
        const float m = size.compact ? 10 : 14, gap = size.compact ? 30 : 46;
        const TextStyle chip = size.compact ? TextStyle{14.666667f, 0.8f, 600} : TextStyle{17.333334f, 1.5f, 600};
        // The wordmark is measured with its letter spacing; each chip's label with its spacing
        // and once more the spacing of each letter.
        const float ww = measure_text(fonts, "URVO", TextStyle{34.666668f, 8, 300});
        EXPECT_FLOAT_EQ(chips[0].rect.x, 124 + ww + 40 + 4 - m);
        const char* labels[] = {"HOME", "RECENT", "FAVOURITES", "NEW", "CONSOLES", "LIBRARY", "SETTINGS"};
        for (size_t i = 0; i < chips.size(); ++i) {
            EXPECT_EQ(chips[i].index, i);
            EXPECT_FLOAT_EQ(chips[i].rect.y, 37);
            EXPECT_FLOAT_EQ(chips[i].rect.h, 40);
            const float tw = measure_text(fonts, labels[i], chip) + chip.spacing * float(std::strlen(labels[i]));
            EXPECT_NEAR(chips[i].rect.w, tw + 2 * m, 0.01) << labels[i];
            if (i > 0) {
                EXPECT_NEAR(chips[i].rect.x, chips[i - 1].rect.x + chips[i - 1].rect.w - 2 * m + gap, 0.01) << i;
            }
        }
        if (size.w == 1280) {
            EXPECT_NEAR(chips[0].rect.x + m, 292, 0.5) << "HOME";
            EXPECT_NEAR(chips[6].rect.x + m, 888, 0.5) << "SETTINGS";
        }

        // The profile button ends 24 before the clock, which ends 70 from the right edge.
        ASSERT_TRUE(app.home.profile_button_rect);
        const Rect& button = *app.home.profile_button_rect;
        const float cw = measure_text(fonts, clock_text(), TextStyle{16, 0, 400});
        const float W = float(size.w) / ui_scale(app);
        EXPECT_FLOAT_EQ(W, std::max(float(size.w), 1280.f));
        EXPECT_FLOAT_EQ(button.x + button.w, W - 70 - cw - 24);
        EXPECT_FLOAT_EQ(button.y, 33);
        EXPECT_FLOAT_EQ(button.h, 48);
        EXPECT_EQ(button.w == 48, size.compact_button);
        if (size.fits) {
            EXPECT_GT(button.x, chips.back().rect.x + chips.back().rect.w) << "nothing overlaps";
        }

        // The recorded rectangles are what clicks hit.
        home_click(app, chips[1].rect.x + chips[1].rect.w / 2, chips[1].rect.y + chips[1].rect.h / 2, MouseButton::Left);
        EXPECT_EQ(app.home.home_tab, "recent");
        home_click(app, button.x + 2, button.y + 24, MouseButton::Left);
        ASSERT_TRUE(app.modal);
        EXPECT_EQ(app.modal->purpose.tag, ModalPurpose::ProfileMenu);
    }
}

// Pixels of the top bar's rectangle (logical units at scale 1) close to a colour.
int pixels_like(const Pixmap& p, float x, float y, float w, float h, Px colour) {
    int n = 0;
    for (uint32_t py = uint32_t(std::max(0.f, y)); py < uint32_t(y + h) && py < p.height; ++py)
        for (uint32_t px_ = uint32_t(std::max(0.f, x)); px_ < uint32_t(x + w) && px_ < p.width; ++px_) {
            const uint8_t* d = &p.data[(size_t(py) * p.width + px_) * 4];
            if (std::abs(d[2] - colour.r) < 12 && std::abs(d[1] - colour.g) < 12 && std::abs(d[0] - colour.b) < 12) ++n;
        }
    return n;
}

TEST(HomeDraw, At1440UnitsTheChipsGoCompactAndTheControllerIndicatorShows) {
    HomeRig rig(home_config(numbered_games(3)));
    App& app = rig.app();
    rig.t.window->width = 1440;
    rig.t.window->height = 810;
    settle_frames(rig);
    ASSERT_TRUE(app.kept_canvas);
    save_artifact_png(app.kept_canvas->pixmap, "home_1440x810.png");
    FontSet& fonts = *app.fonts;

    // The large chips would run into the clock's side of the bar.
    const TextStyle compact{14.666667f, 0.8f, 600};
    ASSERT_EQ(app.home.tab_chip_rects.size(), 7u);
    EXPECT_NEAR(app.home.tab_chip_rects[0].rect.w, measure_text(fonts, "HOME", compact) + 4 * 0.8f + 20, 0.01);

    // "○  No controller" right-aligned where the bar ends, in its grey-blue.
    const float cw = measure_text(fonts, clock_text(), TextStyle{16, 0, 400});
    const float right = 1440 - 70 - cw - 24;
    const float tw = measure_text(fonts, "\u25CB  No controller", TextStyle{16, 0, 400});
    EXPECT_GT(pixels_like(app.kept_canvas->pixmap, right - tw - 4, 30, tw + 8, 54, Px{0x8f, 0xa3, 0xc4, 255}), 20);
}

TEST(HomeDraw, ACrowdedTopBarShrinksTheProfileButtonToItsAvatar) {
    HomeRig rig(home_config(numbered_games(3)));
    App& app = rig.app();
    rig.t.window->width = 960;
    rig.t.window->height = 540;
    app.profile = signed_in("TheLongestGamertagAnyoneEverChose");
    settle_frames(rig);
    ASSERT_TRUE(app.home.profile_button_rect);
    EXPECT_FLOAT_EQ(app.home.profile_button_rect->w, 48);
    save_artifact_png(app.kept_canvas->pixmap, "home_960x540_crowded.png");

    // Without a profile there is no button to click.
    app.profile.reset();
    render_frame(app);
    EXPECT_FALSE(app.home.profile_button_rect);
    home_click(app, 800, 57, MouseButton::Left);
    EXPECT_FALSE(app.modal);
}

TEST(HomeDraw, ClockText) {
    const struct {
        int hour, minute;
        const char* text;
    } cases[] = {{21, 5, "9:05 PM"}, {22, 5, "10:05 PM"}, {0, 7, "12:07 AM"},
                 {9, 30, "9:30 AM"}, {12, 0, "12:00 PM"}, {11, 59, "11:59 AM"}};
    for (const auto& c : cases) {
        LocalTime t;
        t.hour = c.hour;
        t.minute = c.minute;
        EXPECT_EQ(clock_text_of(t), c.text);
    }
    FakeClock clock;  // 21:00 local
    EXPECT_EQ(clock_text(), "9:00 PM");
}

TEST(HomeDraw, HeadingLine) {
    const struct {
        const char* tab;
        int games;
        MissingMap missing;
        const char* text;
    } cases[] = {
        {"all", 0, {}, "MY GAMES   |   0 games   |   0 installed"},
        {"all", 1, {}, "MY GAMES   |   1 game   |   1 installed"},
        {"all", 3, {{"g02", "file"}}, "MY GAMES   |   3 games   |   2 installed"},
        {"new", 2, {}, "RECENTLY ADDED   |   2 games"},
        {"consoles", 2, {}, "PS3 & XBOX 360   |   0 games"},
        {"recent", 2, {}, "RECENTLY PLAYED   |   0 games"},
        {"favourites", 2, {}, "FAVOURITES   |   0 games"},
    };
    for (const auto& c : cases) {
        HomeRig rig(home_config(numbered_games(c.games)));
        rig->home.home_tab = c.tab;
        set_missing_games(rig.app(), c.missing);
        rebuild_home_tiles(rig.app(), std::nullopt);
        EXPECT_EQ(home_heading_text(rig.app()), c.text);
    }
}

TEST(HomeDraw, DetailBlockTexts) {
    // Stored in the program's form, shown in the system's: the length rule counts what is shown.
    std::string path59 = "\\" + std::string(52, 'a') + "\\g.exe";
    std::string path60 = "\\" + std::string(53, 'b') + "\\g.exe";
    const std::string shown59 = "/" + std::string(52, 'a') + "/g.exe";
    ASSERT_EQ(path59.size(), 59u);
    ASSERT_EQ(path60.size(), 60u);
    GameEntry a = game("a", "Alpha", 0, 59);
    a.path = path59;
    GameEntry b = game("b", "Beta", 1741330000, 4000);  // the afternoon before the fake clock's evening
    b.path = path60;
    b.favourite = true;
    GameEntry s = game("s", "Store Game");
    s.uri = "steam://rungameid/70";
    s.source = "steam";
    HomeRig rig(home_config({a, b, s}));
    App& app = rig.app();
    auto detail_of = [&](const char* id) {
        for (size_t i = 0; i < app.home.home_tiles.size(); ++i)
            if (app.home.home_tiles[i].id == id) select_home_tile(app, i, false, false);
        return home_detail_text(app);
    };
    EXPECT_EQ(detail_of("a").info, "PC   |   Never played   |   " + shown59);
    EXPECT_EQ(detail_of("b").info, "PC   |   Played today   |   1h 06m played   |   \u2605 Favourite   |   ..." +
                                       std::string(51, 'b') + "/g.exe");
    EXPECT_EQ(detail_of("b").title, "Beta");
    EXPECT_EQ(detail_of("s").info, "Steam   |   Never played") << "a store game shows no path";
    set_missing_games(app, {{"s", "file"}, {"a", "file"}});
    EXPECT_EQ(detail_of("s").info, "Steam   |   Not installed  -  install it from Steam");
    EXPECT_EQ(detail_of("a").info, "PC   |   File not found   |   " + shown59);
    // A drive path is shown where the drive's folder puts it.
    app.config.games[0].path = "C:\\Games\\a.exe";
    set_missing_games(app, {{"a", "drive"}});
    EXPECT_EQ(detail_of("a").info, "PC   |   Drive C: is not connected   |   " + rig.data / "drives/c/Games/a.exe");

    // The + tile, a tile whose game has gone, and a selection past the row.
    select_home_tile(app, app.home.home_tiles.size() - 1, false, false);
    EXPECT_EQ(home_detail_text(app).title, "Add games");
    EXPECT_EQ(home_detail_text(app).info.substr(0, 46), "Pick programs or shortcuts, or a folder full o");
    app.home.home_tiles[0].id = "gone";
    app.home.home_tiles[0].name = "Gone Game";
    select_home_tile(app, 0, false, false);
    EXPECT_EQ(home_detail_text(app).title, "Gone Game");
    EXPECT_EQ(home_detail_text(app).info, "");
    app.home.selected_tile = 99;
    EXPECT_EQ(home_detail_text(app).title, "");

    HomeRig empty;
    EXPECT_EQ(home_detail_text(empty.app()).title, "Add your first game");
}

TEST(HomeDraw, AShortWindowPutsTheHeadingAt90AndTheRowUnderIt) {
    for (uint32_t h : {540u, 1080u}) {
        HomeRig rig(home_config(numbered_games(2)));
        Canvas canvas(1280, h, rig->fonts, 1);
        draw_home(rig.app(), canvas, 1280, float(h), mono_now());
        const float lh = line_height(*rig->fonts, TextStyle{14.666667f, 3, 600});
        ASSERT_FALSE(rig->home.tile_hit_rects.empty());
        const float row_y = rig->home.tile_hit_rects[0].rect.y;
        if (h == 540)
            EXPECT_FLOAT_EQ(row_y, 90 + lh + 6);
        else
            EXPECT_GT(row_y, 90 + lh + 6 + 100) << "spare height goes two fifths above the heading";
    }
}

// Large tiles leave a page 720 high no room for the credit footer: it is left out rather than run
// off the bottom edge, on a 1280 x 720 screen and on a 1920 x 1080 one at 150 %. With medium tiles
// it stands where it always did, its line whole on the page.
TEST(HomeDraw, TheFooterIsLeftOutWhereThePageCannotHoldIt) {
    struct ScaleBack {
        ~ScaleBack() { set_tile_scale("medium"); }
    } scale_back;
    const struct {
        const char* size;
        uint32_t w, h;
        float scale;
        bool footer;
    } cases[] = {
        {"large", 1280, 720, 1, false},
        {"large", 1920, 1080, 1.5f, false},
        {"medium", 1280, 720, 1, true},
        {"medium", 1920, 1080, 1.5f, true},
        {"large", 1920, 1080, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} tiles at {}x{}, scale {}", c.size, c.w, c.h, c.scale));
        Config config = home_config(numbered_games(3));
        config.tile_size = c.size;
        HomeRig rig(config);
        const float W = float(c.w) / c.scale, H = float(c.h) / c.scale;
        Canvas canvas = make_canvas(c.w, c.h, c.scale);
        fill_rect(canvas, 0, 0, W, H, Rgba{0, 0, 0, 255});
        DrawnTextLog log;
        draw_home(rig.app(), canvas, W, H, mono_now());
        if (c.scale == 1 && c.h == 720)
            save_artifact_png(canvas.pixmap, fmt::format("home_footer_{}_1280x720.png", c.size));

        // Where the footer goes by the layout: under the prompts, from the page's spare height.
        FontSet& fonts = *rig->fonts;
        const float s = tile_scale(c.size);
        const float lh_foot = line_height(fonts, TextStyle{12, 0.5f, 400});
        const float above_foot = 90 + line_height(fonts, TextStyle{14.666667f, 3, 600}) + 6 + (340 * s + 50) + 16 +
                                 line_height(fonts, TextStyle{34.666668f, 0, 300}) + 6 +
                                 line_height(fonts, TextStyle{16, 0, 400}) + 6 + 48 + 6;
        const float free = std::max(0.f, H - (above_foot + lh_foot + 18));
        const float foot_y = above_foot + free, hint_end = foot_y - 6;
        std::vector<DrawnText> footer;
        for (const DrawnText& t : log.lines)
            if (t.source.starts_with("URVO made by")) footer.push_back(t);
        int ink = 0;  // below the prompts
        for (uint32_t y = uint32_t(std::ceil(hint_end * c.scale)); y < c.h; ++y)
            for (uint32_t x = 0; x < c.w; ++x)
                if (px(canvas, x, y).r > 20) ++ink;
        if (c.footer) {
            ASSERT_EQ(footer.size(), 1u);
            EXPECT_NEAR(footer[0].box_y0, foot_y * c.scale, 0.01f);
            EXPECT_LE(footer[0].y1, float(c.h));
            EXPECT_GT(ink, 0);
        } else {
            EXPECT_GT(foot_y + lh_foot, H) << "the layout puts it across the edge";
            EXPECT_TRUE(footer.empty());
            EXPECT_EQ(ink, 0) << "no ink under the prompts";
        }
    }
}

TEST(HomeDraw, TheRowPassRecordsVisibleSlotsAndReleasesFarArtwork) {
    Config config = home_config(numbered_games(400));
    config.animation = "light";
    HomeRig rig(config);
    App& app = rig.app();
    Canvas canvas(1920, 1080, app.fonts, 1);
    rig.t.window->width = 1920;
    rig.t.window->height = 1080;
    scroll_home_row(app, false);
    auto frame = [&] {
        reset_canvas(canvas, 1);
        draw_home(app, canvas, 1920, 1080, mono_now());
    };
    frame();
    const auto& hits = app.home.tile_hit_rects;
    ASSERT_FALSE(hits.empty());
    for (size_t i = 0; i < hits.size(); ++i) {
        EXPECT_EQ(hits[i].index, i) << "the slots in view, in order";
        EXPECT_LE(hits[i].rect.x, 1920);
        EXPECT_GE(hits[i].rect.x + hits[i].rect.w, 0);
    }
    const size_t in_view = hits.size();
    EXPECT_LT(in_view, 10u);
    for (size_t i = 0; i < in_view; ++i) EXPECT_TRUE(app.home.home_tiles[i].art_requested);
    EXPECT_FALSE(app.home.home_tiles[in_view + 1].art_requested) << "tiles out of view are not loaded";

    // Far along the row, the first tiles let go of their faces; those near the view keep them.
    select_home_tile(app, 200, false, false);
    rig.clock.advance(1s);
    frame();
    const size_t first = size_t(hits.front().index);
    EXPECT_GT(first, 190u);
    for (size_t i = 0; i < in_view; ++i) {
        EXPECT_FALSE(app.home.home_tiles[i].render_cache) << i;
        EXPECT_FALSE(app.home.home_tiles[i].art_requested) << i;
    }
    select_home_tile(app, 195, false, false);
    frame();
    EXPECT_GT(hits.back().index, 200u);
    EXPECT_LT(hits.back().index, 205u);
    EXPECT_TRUE(app.home.home_tiles[205].render_cache) << "out of view but inside the keep window";

    // The focused rectangle: lifted 12 at full size, with light animations no bob.
    const PageHit slot = hits[195 - size_t(hits.front().index)];
    rig.clock.advance(1s);
    frame();
    ASSERT_TRUE(app.home.focused_tile_rect);
    const Rect& t = *app.home.focused_tile_rect;
    EXPECT_FLOAT_EQ(t.x, slot.rect.x + 20);
    EXPECT_FLOAT_EQ(t.y, slot.rect.y - 12 + 25);
    EXPECT_FLOAT_EQ(t.w, 250);
    EXPECT_FLOAT_EQ(t.h, 340);
    EXPECT_TRUE(app.home.home_particles.empty()) << "sparkles only with every effect on";
}

TEST(HomeDraw, AnimationLevelsDecideLiftBobEntranceAndSparkles) {
    for (const char* level : {"off", "light", "full"}) {
        SCOPED_TRACE(level);
        Config config = home_config(numbered_games(6));
        config.animation = level;
        HomeRig rig(config);
        App& app = rig.app();
        Canvas canvas(1280, 720, app.fonts, 1);
        auto frame = [&] {
            reset_canvas(canvas, 1);
            draw_home(app, canvas, 1280, 720, mono_now());
        };
        frame();
        move_home_selection(app, 1, 1);
        const std::string lvl = level;
        EXPECT_EQ(app.home.sparkle_until.has_value(), lvl != "off");
        std::vector<float> ys;
        size_t most_sparkles = 0;
        for (int i = 0; i < 40; ++i) {
            rig.clock.advance(16ms);
            frame();
            most_sparkles = std::max(most_sparkles, app.home.home_particles.size());
            if (i > 25) ys.push_back(app.home.focused_tile_rect->y);
        }
        const float row_y = app.home.tile_hit_rects[0].rect.y;
        if (lvl == "full") {
            EXPECT_GT(most_sparkles, 5u);
            EXPECT_LE(most_sparkles, 120u);
            EXPECT_GT(*std::max_element(ys.begin(), ys.end()) - *std::min_element(ys.begin(), ys.end()), 0.1f)
                << "the focused tile bobs";
        } else {
            EXPECT_EQ(most_sparkles, 0u);
            for (float y : ys) EXPECT_FLOAT_EQ(y, row_y + 25 - (lvl == "light" ? 12 : 0));
        }

        // A tab switch slides the row in, except with animations off.
        switch_home_tab(app, "new");
        EXPECT_EQ(app.home.row_intro_at.has_value(), lvl != "off");
        if (lvl == "light") {
            rig.clock.advance(200ms);
            frame();
            // Half way: the overshoot 1 - (1 + 2.9u^3 + 1.9u^2) with u = -0.5, times 70, on top of
            // the lift of the newly focused tile as far as it has grown.
            const float scale = app.home.home_tiles[app.home.selected_tile].scale;
            const float lift = std::clamp((scale - 0.92f) / 0.08f, -0.3f, 1.6f) * -12;
            EXPECT_NEAR(app.home.focused_tile_rect->y, row_y - 7.875f + lift + (390 - scale * 340) / 2, 0.01);
            rig.clock.advance(800ms);
            frame();
            EXPECT_FALSE(app.home.row_intro_at) << "the entrance ends by itself";
        }
    }
}

TEST(HomeDraw, ALongPauseAdvancesAtMostATenthOfASecond) {
    HomeRig rig(home_config(numbered_games(2)));
    Canvas canvas(1280, 720, rig->fonts, 1);
    draw_home(rig.app(), canvas, 1280, 720, mono_now());
    const float clock = rig->home.home_clock;
    rig.clock.advance(5s);
    reset_canvas(canvas, 1);
    draw_home(rig.app(), canvas, 1280, 720, mono_now());
    EXPECT_NEAR(rig->home.home_clock - clock, 0.1f, 1e-6);
    EXPECT_NEAR(rig->home.frame_dt, 0.1f, 1e-6);
}

// The colour of the page alone (no backdrop) at a point of the heading line's status area.
Px status_px(App& app, float x_from_right, float dy = 0) {
    Canvas canvas(1280, 720, app.fonts, 1);
    draw_home(app, canvas, 1280, 720, mono_now());
    const float lh = line_height(*app.fonts, TextStyle{14.666667f, 3, 600});
    const float cy = app.home.tile_hit_rects[0].rect.y - 6 - lh / 2;
    return px(canvas, uint32_t(1280 - 70 - x_from_right), uint32_t(std::floor(cy + dy)));
}

// Colours with the coverage of thin strokes taken out.
Px straight(Px p) {
    if (p.a == 0) return p;
    return {p.r * 255 / p.a, p.g * 255 / p.a, p.b * 255 / p.a, p.a};
}
bool orange(Px p) {
    Px c = straight(p);
    return c.a > 90 && c.r > 230 && c.g > 150 && c.g < 210 && c.b < 130;
}
bool whitish(Px p) {
    Px c = straight(p);
    return c.a > 90 && c.r > 230 && c.g > 230 && c.b > 230;
}
bool green(Px p) {
    Px c = straight(p);
    return c.a > 90 && c.g > c.r + 60 && c.g > 200;
}

TEST(HomeDraw, StatusIcons) {
    HomeRig rig(home_config(numbered_games(1)));
    App& app = rig.app();
    EXPECT_EQ(status_px(app, 22.5f).a, 0) << "nothing before the first status arrives";

    // Battery (alone): the level bar's colour by charge and power.
    const struct {
        uint8_t power, percent;
        const char* want;
    } battery[] = {{0, 20, "orange"}, {0, 21, "white"}, {1, 10, "green"}, {0, 0, "orange"}};
    for (const auto& c : battery) {
        set_status(app, {0, 0, 2, c.power, c.percent, 2});
        Px p = status_px(app, 22.5f);
        const std::string want = c.want;
        const bool ok = want == "orange" ? orange(p) : want == "white" ? whitish(p) : green(p);
        EXPECT_TRUE(ok) << int(c.percent) << " wants " << want;
    }

    // Network (alone): the globe's middle line, orange and crossed when offline.
    set_status(app, {0, 0, 2, 2, 0, 1});
    EXPECT_TRUE(whitish(status_px(app, 3)));
    set_status(app, {0, 0, 2, 2, 0, 0});
    EXPECT_TRUE(orange(status_px(app, 3)));

    // Volume (alone): arcs at 4, 7.5 and 11 from the speaker's middle, 9 left of the edge.
    const struct {
        uint8_t volume, muted;
        int arcs;
        bool cross;
    } volume[] = {{33, 0, 1, false}, {34, 0, 2, false}, {67, 0, 3, false}, {0, 0, 0, true}, {80, 1, 0, true}};
    for (const auto& c : volume) {
        set_status(app, {1, c.volume, c.muted, 2, 0, 2});
        int arcs = 0;
        for (float r : {4.f, 7.5f, 11.f}) arcs += whitish(status_px(app, 9 - r)) ? 1 : 0;
        EXPECT_EQ(arcs, c.arcs) << int(c.volume);
        EXPECT_EQ(orange(status_px(app, 3)), c.cross) << int(c.volume);
    }
}

TEST(HomeDraw, PromptsFollowTheFocusAndTheInputDevice) {
    HomeRig rig(home_config(numbered_games(1)));
    App& app = rig.app();
    auto labels = [&] {
        std::vector<std::string> out;
        for (const HintItem& item : home_hint_items(app)) out.push_back(item.label);
        return out;
    };
    using L = std::vector<std::string>;
    EXPECT_EQ(labels(), (L{"Play", "Details", "Options", "Search", "Tabs", "Quick menu", "Settings"}));
    app.profile = signed_in("Ana");
    EXPECT_EQ(labels().back(), "Settings");
    EXPECT_EQ(labels()[labels().size() - 2], "Profile");
    select_home_tile(app, 1, false, false);
    EXPECT_EQ(labels(), (L{"Add games", "Search", "Tabs", "Quick menu", "Profile", "Settings"}));
    app.pads.connected = {{"Xbox controller", ControllerFamily::Xbox}};
    app.pads.used = true;
    EXPECT_EQ(labels(), (L{"Add games", "Search", "Tabs", "Quick menu"})) << "no keyboard keys with a controller";
    set_tab_row_focus(app, true);
    EXPECT_EQ(labels(), (L{"Open", "Games", "Quick menu"}));
}

}  // namespace
