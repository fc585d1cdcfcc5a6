/*
 * Tests the switch into and out of game mode: what enter_game_mode frees, how it changes the
 * scheduling of the launcher's threads, what it logs, and what leave_game_mode puts back. Each
 * test builds a GameModeRig, fills caches or starts a ParkedThread where it needs one, then makes
 * the switch and reads the app's state directly. Priority belongs to the whole process rather than
 * to the app object, so the rig resets it around each test.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "gfx/canvas.h"
#include "gfx/fonts.h"
#include "gfx/text.h"
#include "launch/launch_support.h"
#include "launch/runner.h"
#include "platform/priority.h"
#include "profiles/avatar_draw.h"
#include "support/app_fixture.h"

namespace {

// Searching resumes one character past each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Another thread of the launcher, parked until the test lets it go, so its policy can be read.
class ParkedThread {
public:
    // Waits for the thread to publish its id, because policy() with a tid of 0 would read the
    // calling thread instead.
    ParkedThread()
        : thread_([this] {
              tid_ = int(::syscall(SYS_gettid));
              while (!release_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }) {
        while (tid_ == 0) std::this_thread::yield();
    }
    // The release must come before the join, or the join would wait forever on the parked loop.
    ~ParkedThread() {
        release_ = true;
        thread_.join();
    }
    int policy() const { return ::sched_getscheduler(tid_); }

private:
    // Both atomics are declared before thread_ because members initialise in declaration order and
    // the new thread uses them at once.
    std::atomic<int> tid_{0};
    std::atomic<bool> release_{false};
    std::thread thread_;
};

struct GameModeRig {
    ScopedDataDir data;
    TestApp app = make_test_app();
    // Set on entry and again on exit, so a test that stops at a failed ASSERT still leaves normal
    // priority for the next one.
    GameModeRig() { set_own_priority(PriorityClass::Normal); }
    ~GameModeRig() { set_own_priority(PriorityClass::Normal); }
    void fill_caches() {
        app->kept_canvas = std::make_unique<Canvas>(64, 64, app->fonts, 1.0f);
        TextStyle style;
        style.size = 20;
        measure_text(*app->fonts, "Fill the glyph cache", style);
    }
};

TEST(GameMode, MemorySaverOffChangesNothing) {
    GameModeRig rig;
    rig.app->config.memory_saver = false;
    rig.fill_caches();
    enter_game_mode(*rig.app);
    EXPECT_FALSE(rig.app->launch.game_mode);
    EXPECT_NE(rig.app->kept_canvas, nullptr);
    EXPECT_FALSE(rig.app->fonts->glyph_cache.empty());
    EXPECT_EQ(current_priority(), PriorityClass::Normal);
    EXPECT_EQ(launcher_log().find("Game mode"), std::string::npos);
}

TEST(GameMode, EnterFreesCachesLowersEveryThreadAndLogsOnce) {
    GameModeRig rig;
    rig.fill_caches();
    ASSERT_FALSE(rig.app->fonts->glyph_cache.empty());
    ParkedThread other;
    // Checks the starting policy, so the later SCHED_BATCH reading proves that the switch reached
    // a thread already running.
    ASSERT_EQ(other.policy(), SCHED_OTHER);

    enter_game_mode(*rig.app);
    EXPECT_TRUE(rig.app->launch.game_mode);
    EXPECT_EQ(rig.app->kept_canvas, nullptr);
    EXPECT_TRUE(rig.app->fonts->glyph_cache.empty());
    EXPECT_EQ(::sched_getscheduler(0), SCHED_BATCH);
    EXPECT_EQ(other.policy(), SCHED_BATCH);
    EXPECT_EQ(count_of(launcher_log(), " INFO Game mode: launcher memory released"), 1);

    // A second call while game mode is on does nothing at all.
    rig.fill_caches();
    enter_game_mode(*rig.app);
    EXPECT_NE(rig.app->kept_canvas, nullptr);
    EXPECT_EQ(count_of(launcher_log(), "Game mode: launcher memory released"), 1);
}

TEST(GameMode, EnterEmptiesEveryPictureCacheAndTheyFillAgainWhenDrawn) {
    GameModeRig rig;
    App& app = *rig.app;
    auto picture = std::make_shared<const Pixmap>(8, 8);
    for (HomeTile& tile : app.home.home_tiles) tile.render_cache = Pixmap(8, 8);
    HomeTile game_tile;
    game_tile.id = "aaaaaaaaaaaa";
    game_tile.cover_image = game_tile.inset_image = picture;
    game_tile.art_requested = true;
    // Moved rather than copied, so the local tile keeps no reference that would upset the use
    // count checked below.
    app.home.home_tiles.push_back(std::move(game_tile));
    app.browse.cover_cache["aaaaaaaaaaaa"] = TileArt{picture, picture};
    app.details.details_cover = DetailsCover{"aaaaaaaaaaaa", TileArt{picture, picture}};
    app.backdrop.art_cache.push_back({});
    app.backdrop.thumb_cache.push_back({});
    app.backdrop.base_render = Pixmap(8, 8);
    Profile ana;
    ana.gamertag = "Ana";
    Canvas canvas(64, 64, app.fonts, 1.0f);
    draw_avatar(canvas, app.avatars, ana, 32, 32, 20, std::nullopt);
    ASSERT_FALSE(app.avatars.rendered.empty());
    rig.fill_caches();

    enter_game_mode(app);
    for (const HomeTile& tile : app.home.home_tiles) {
        EXPECT_FALSE(tile.render_cache.has_value());
        EXPECT_EQ(tile.cover_image, nullptr);
        EXPECT_EQ(tile.inset_image, nullptr);
    }
    EXPECT_TRUE(app.browse.cover_cache.empty()) << "the library browser's pictures";
    EXPECT_FALSE(app.details.details_cover.has_value()) << "the details page's artwork";
    EXPECT_TRUE(app.backdrop.art_cache.empty());
    EXPECT_TRUE(app.backdrop.thumb_cache.empty());
    EXPECT_FALSE(app.backdrop.base_render.has_value());
    EXPECT_TRUE(app.avatars.rendered.empty()) << "the avatar pictures";
    EXPECT_TRUE(app.avatars.pictures.empty());
    EXPECT_TRUE(app.fonts->glyph_cache.empty());
    EXPECT_EQ(app.kept_canvas, nullptr);
    // Before the switch there were seven owners: this local, two in the tile, two in cover_cache
    // and two in details_cover. Only the local may remain.
    EXPECT_EQ(picture.use_count(), 1) << "nothing else holds the picture";

    // The next drawing makes what it needs again.
    draw_avatar(canvas, app.avatars, ana, 32, 32, 20, std::nullopt);
    EXPECT_EQ(app.avatars.rendered.size(), 1u);
}

TEST(GameMode, LeavingRestoresNormalPriority) {
    GameModeRig rig;
    ParkedThread other;
    enter_game_mode(*rig.app);
    // Without this lowered state, the restored policies below would prove nothing.
    ASSERT_EQ(current_priority(), PriorityClass::BelowNormal);
    leave_game_mode(*rig.app);
    EXPECT_FALSE(rig.app->launch.game_mode);
    EXPECT_EQ(::sched_getscheduler(0), SCHED_OTHER);
    EXPECT_EQ(other.policy(), SCHED_OTHER);

    // Leaving when it was never entered keeps whatever the launcher runs at.
    set_own_priority(PriorityClass::BelowNormal);
    leave_game_mode(*rig.app);
    EXPECT_EQ(current_priority(), PriorityClass::BelowNormal);
}

}  // namespace
