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
#include "support/app_fixture.h"

namespace {

int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Another thread of the launcher, parked until the test lets it go, so its policy can be read.
class ParkedThread {
public:
    ParkedThread()
        : thread_([this] {
              tid_ = int(::syscall(SYS_gettid));
              while (!release_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }) {
        while (tid_ == 0) std::this_thread::yield();
    }
    ~ParkedThread() {
        release_ = true;
        thread_.join();
    }
    int policy() const { return ::sched_getscheduler(tid_); }

private:
    std::atomic<int> tid_{0};
    std::atomic<bool> release_{false};
    std::thread thread_;
};

struct GameModeRig {
    ScopedDataDir data;
    TestApp app = make_test_app();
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

TEST(GameMode, LeavingRestoresNormalPriority) {
    GameModeRig rig;
    ParkedThread other;
    enter_game_mode(*rig.app);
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
