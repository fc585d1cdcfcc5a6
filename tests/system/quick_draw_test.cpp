// The quick menu's panel as drawn over the home page: pictures for a person to look at, the rows
// it records for the pointer, the scrolled list and its chevrons.
#include <gtest/gtest.h>

#include "app/app.h"
#include "gfx/gfx_util.h"
#include "gfx/imgutil.h"
#include "shell/frame.h"
#include "support/app_test.h"
#include "support/system_doubles.h"
#include "system/quick.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kQuickDrawGameId = "0123456789ab";

Config with_a_game() {
    Config c = default_config();
    GameEntry g;
    g.id = kQuickDrawGameId;
    g.name = "Moon Walker";
    g.path = "D:\\Games\\Moon Walker\\moon.exe";
    g.kind = "pc";
    g.source = "manual";
    c.games.push_back(g);
    return c;
}

void quick_draw_save_png(const Pixmap& pixmap, const std::string& name) {
    auto png = encode_png(pixmap_to_image(pixmap));
    ASSERT_TRUE(png);
    write_text(artifact_path(name), *png);
}

int brightness(const Canvas& c, uint32_t x, uint32_t y) {
    const Px p = px(c, x, y);
    return p.r + p.g + p.b;
}

class QuickDraw : public AppTest {
protected:
    QuickDraw() : AppTest(with_a_game()) {
        device.endpoint = EndpointVolume{0.47, false};
        app().screen = Screen::Home;
        app().boot_finished = true;
    }
    void run_game() {
        app().launch.running = RunningGame{FolderWatch{}};
        app().launch.launching_id = kQuickDrawGameId;
    }
    const Canvas& frame() {
        clock.advance(1s);  // the panel has slid in
        render_frame(app());
        return *app().kept_canvas;
    }

    FakeVolume device;
    ScopedVolume scoped{&device};
};

TEST_F(QuickDraw, PicturesOverTheHomePage) {
    open_quick_menu(app());
    quick_draw_save_png(frame().pixmap, "quick_menu_home.png");
    EXPECT_EQ(app().quick.panel_rect.x, 24);
    EXPECT_EQ(app().quick.panel_rect.w, 420);
    EXPECT_EQ(app().quick.panel_rect.h, 672);

    run_game();
    device.endpoint = EndpointVolume{0.3, true};
    t.window->fullscreen = true;
    open_quick_menu(app());
    app().quick.selection = 4;  // Fullscreen, on
    quick_draw_save_png(frame().pixmap, "quick_menu_game_muted_fullscreen.png");

    device.endpoint.reset();
    open_quick_menu(app());
    app().quick.selection = 3;  // Volume, unreadable
    quick_draw_save_png(frame().pixmap, "quick_menu_volume_unreadable.png");
}

TEST_F(QuickDraw, RowsWithoutAGame) {
    open_quick_menu(app());
    frame();
    const auto& rows = app().quick.hit_rects;
    // y0 = 114; n = floor((24 + 672 - 70 - 114) / 48) = 10 of the 12 items.
    ASSERT_EQ(rows.size(), 10u);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].index, i);
        EXPECT_FLOAT_EQ(rows[i].rect.x, 36);
        EXPECT_FLOAT_EQ(rows[i].rect.y, 114 + 48 * float(i));
        EXPECT_FLOAT_EQ(rows[i].rect.w, 396);
        EXPECT_FLOAT_EQ(rows[i].rect.h, 44);
    }
    // The selection is always the last visible row once it lies below the first ten.
    app().quick.selection = 11;
    frame();
    EXPECT_EQ(app().quick.hit_rects.front().index, 2u);
    EXPECT_EQ(app().quick.hit_rects.back().index, 11u);
}

TEST_F(QuickDraw, ScrolledListWithTheGameLine) {
    run_game();
    open_quick_menu(app());
    app().quick.selection = 12;
    const Canvas& c = frame();
    quick_draw_save_png(c.pixmap, "quick_menu_scrolled.png");
    const auto& rows = app().quick.hit_rects;
    // With the game line the rows start at 138: ten rows, list indexes 3 to 12.
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows.front().index, 3u);
    EXPECT_EQ(rows.back().index, 12u);
    EXPECT_FLOAT_EQ(rows.front().rect.y, 138);
    // An up chevron at y 116, centred on the rows; none below the last row (it would be at 622).
    const uint32_t cx = 24 + 12 + 198;
    // The panel between the divider (128) and the first row.
    const int panel = brightness(c, cx, 132);
    EXPECT_GT(brightness(c, cx, 113), panel + 150);
    EXPECT_LT(brightness(c, cx, 625), panel + 30);

    // From the top, only the down chevron.
    app().quick.selection = 0;
    const Canvas& top = frame();
    EXPECT_NEAR(brightness(top, cx, 132), panel, 30);
    EXPECT_LT(brightness(top, cx, 113), panel + 30);
    EXPECT_GT(brightness(top, cx, 625), panel + 150);
}

TEST_F(QuickDraw, TheCanvasIsLeftClean) {
    run_game();
    open_quick_menu(app());
    clock.advance(100ms);  // mid-slide
    Canvas c = make_canvas(1280, 720);
    draw_quick_menu(app(), c, 1280, 720);
    EXPECT_FALSE(c.clip_mask());
    EXPECT_EQ(c.opacity(), 1.0f);
    EXPECT_EQ(c.save_depth(), 0u);
    EXPECT_LT(app().quick.panel_rect.x, 24) << "still sliding in";
}

}  // namespace
