/*
 * Renders frames into a test window and checks what render_frame leaves behind: the kept canvas,
 * the present count, the paint and profile lines in the log, and the transition and splash state.
 * A scoped data directory gives each test its own log, so lines can be counted from zero. State
 * carries over from one render_frame call to the next, so the order of calls within a test
 * matters.
 */
#include "shell/frame.h"

#include <gtest/gtest.h>

#include <regex>

#include "app/app.h"
#include "shell/input.h"
#include "gfx/canvas.h"
#include "support/app_fixture.h"
#include "support/fixtures.h"

namespace {

using std::chrono::milliseconds;

// Counts how often the text occurs; the search resumes one character after each hit, so
// overlapping hits would count too.
int frame_count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
    return n;
}

TEST(Frame, UiScaleHasAFloor) {
    ScopedDataDir data;
    auto t = make_test_app();
    // A window with room for a 1280 x 720 page at every scale here.
    t.window->width = 3840;
    t.window->height = 2160;
    // The wanted scale is setting times window factor, but at least 0.25: 1.25 x 2.0 gives 2.5,
    // while 0.8 x 0.25 would be 0.2 and is raised to 0.25.
    struct Case {
        double setting, factor;
        float want;
    } cases[] = {{1.0, 1.0, 1.0f}, {1.25, 2.0, 2.5f}, {0.8, 0.25, 0.25f}, {0.8, 1.0, 0.8f}};
    for (const auto& c : cases) {
        t->config.ui_scale = c.setting;
        t.window->scale = c.factor;
        EXPECT_FLOAT_EQ(ui_scale(*t), c.want);
    }
}

TEST(Frame, ThePixmapIsKeptUntilSizeOrScaleChange) {
    ScopedDataDir data;
    auto t = make_test_app();
    render_frame(*t);
    // The address stands for the allocation: if it is unchanged after another frame, the pixmap
    // was reused.
    const uint8_t* first = t->kept_canvas->pixmap.data.data();
    render_frame(*t);
    EXPECT_EQ(t->kept_canvas->pixmap.data.data(), first);
    // Smaller steps: at 1280 x 720 a size above 100 % would leave less than a 1280 x 720 page.
    t->config.ui_scale = 0.9995;
    render_frame(*t);
    EXPECT_EQ(t->kept_canvas->pixmap.data.data(), first);
    // A step of 0.001 from the kept scale is taken over, whereas the 0.0005 above still counted as
    // the same scale.
    t->config.ui_scale = 0.999;
    render_frame(*t);
    EXPECT_FLOAT_EQ(t->kept_canvas->scale, 0.999f);
    t.window->width = 1000;
    render_frame(*t);
    EXPECT_EQ(t->kept_canvas->pixmap.width, 1000u);
    // The presented frame has one element per pixel, so it has to follow the new width as well.
    EXPECT_EQ(t.window->last_frame.size(), 1000u * 720u);
}

TEST(Frame, PaintLogCountsOnlyDrawnFrames) {
    ScopedDataDir data;
    auto t = make_test_app();
    t->screen = Screen::Home;
    render_frame(*t);
    t.window->minimized = true;  // minimised frames return before the log and do not count
    render_frame(*t);
    t.window->minimized = false;
    // Five frames are drawn in all, one before the minimised call and four here. The log stops
    // after paint #2 although presenting goes on, hence three lines but five presents.
    for (int i = 0; i < 4; ++i) render_frame(*t);
    std::string log = read_text(data / "launcher.log");
    EXPECT_EQ(frame_count_of(log, " INFO paint #"), 3);
    EXPECT_NE(log.find("INFO paint #0 page Home size 1280x720\n"), std::string::npos);
    EXPECT_NE(log.find("INFO paint #2 page Home size 1280x720\n"), std::string::npos);
    EXPECT_EQ(t.window->presents, 5);
}

TEST(Frame, ProfilingWritesOneLineEverySixtyFrames) {
    ScopedDataDir data;
    auto t = make_test_app();
    t->frame.profiling = true;
    // One frame more than a full period: the line covers 60 frames and the counter starts over,
    // which leaves it at 1.
    for (int i = 0; i < 61; ++i) render_frame(*t);
    std::string log = read_text(data / "launcher.log");
    EXPECT_EQ(frame_count_of(log, "PROFILE"), 1);
    std::regex line(R"(INFO PROFILE avg over 60 frames: backdrop \d+\.\d ms, page \d+\.\d ms, present \d+\.\d ms\n)");
    EXPECT_TRUE(std::regex_search(log, line)) << log;
    EXPECT_EQ(t->frame.frames, 1);
}

TEST(Frame, PageTransitionEndsAfterItsTime) {
    FakeClock clock;
    ScopedDataDir data;
    auto t = make_test_app();
    t->transition_start = mono_now();
    // The transition is still there after 170 ms and gone after 180 ms; it is cleared by the frame
    // drawn after its time, not by the clock itself.
    clock.advance(milliseconds(170));
    render_frame(*t);
    EXPECT_TRUE(t->transition_start.has_value());
    clock.advance(milliseconds(10));
    render_frame(*t);
    EXPECT_FALSE(t->transition_start.has_value());
}

TEST(Frame, AClosingSplashMatchesOnlyItsOwnFocusedTile) {
    ScopedDataDir data;
    auto t = make_test_app();
    t->home.home_tiles.resize(2);
    t->home.home_tiles[0].id = "aaa";
    t->home.home_tiles[1].id = "bbb";
    // Focus is on "bbb". A splash that is not returning matches whatever tile has focus, so "aaa"
    // passes there; a returning one needs its own tile focused.
    t->home.selected_tile = 1;
    struct Case {
        bool returning;
        const char* game;
        bool want;
    } cases[] = {{false, "aaa", true}, {true, "bbb", true}, {true, "aaa", false}};
    for (const auto& c : cases) {
        t->launch.splash = LaunchSplash{c.game, mono_now(), nullptr, 0, 0, 0, 0, c.returning};
        render_frame(*t);
        EXPECT_EQ(t->launch.splash_match, c.want) << c.game << c.returning;
    }
}

TEST(Frame, NoWindowOrNoSurfaceShowsNothing) {
    ScopedDataDir data;
    auto t = make_test_app();
    t->has_surface = false;
    render_frame(*t);
    EXPECT_EQ(t.window->presents, 0);
    EXPECT_TRUE(t->kept_canvas);  // drawn all the same
    // The second argument leaves the window out, and then no canvas is made at all, unlike the
    // missing surface above.
    auto bare = make_test_app(default_config(), false);
    render_frame(*bare);
    EXPECT_FALSE(bare->kept_canvas);
}

}  // namespace
