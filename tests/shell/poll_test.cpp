/*
 * Drives single passes of the poll step against a clock the tests move by hand, checking what each
 * pass changes in the app and how long the loop may then sleep. A test sets fields on the app or
 * its window, advances the clock, and calls the fixture's run(), which polls once and turns the
 * wake time into a duration. Since time stands still between advances, deadlines can be compared
 * exactly. Several cases depend on an earlier run() having armed the deadlines or recorded the
 * last tick.
 */
#include "shell/poll.h"

#include <gtest/gtest.h>

#include "app/app.h"
#include "support/app_fixture.h"
#include "support/fixtures.h"

namespace {

using std::chrono::milliseconds;

class Poll : public testing::Test {
protected:
    void SetUp() override {
        t = make_test_app();
        t->timers.clear();  // the start-up timers would only muddle the wake times
    }

    // Runs one poll and answers how long the loop would sleep.
    milliseconds run() {
        // The time is read before polling, so the answer counts from the moment of the poll. A
        // pass that sets no wake time gives -1, which no real wait in these tests equals.
        LoopControl control;
        MonoTime now = mono_now();
        poll(*t, control);
        exited = control.exiting();
        if (!control.wake()) return milliseconds(-1);
        return std::chrono::duration_cast<milliseconds>(*control.wake() - now);
    }

    // Members are destroyed in reverse order, so the app goes before the data directory and the
    // clock it was made under.
    FakeClock clock;
    ScopedDataDir data;
    TestApp t;
    bool exited = false;
};

TEST_F(Poll, AnExitRequestEndsTheLoopBeforeAnythingElse) {
    t->exit_requested = true;
    // This toast is already 1 ms overdue, so its survival shows that the pass stopped before
    // handling toasts.
    t->toast = Toast{"old", mono_now() - milliseconds(1)};
    EXPECT_EQ(run(), milliseconds(-1));
    EXPECT_TRUE(exited);
    EXPECT_TRUE(t->toast.has_value());
}

TEST_F(Poll, AToastEndingNowIsRemoved) {
    // The end time is inclusive: a toast ending exactly now is already over.
    t->toast = Toast{"bye", mono_now()};
    int redraws = t.window->redraws;
    run();
    EXPECT_FALSE(t->toast.has_value());
    EXPECT_GT(t.window->redraws, redraws);
}

TEST_F(Poll, WakeScheduleWhileActiveAndIdle) {
    t->screen = Screen::Home;
    struct Case {
        const char* animation;
        milliseconds first, after_controller;
    } cases[] = {{"full", milliseconds(20), milliseconds(20)}, {"light", milliseconds(20), milliseconds(20)}};
    for (const auto& c : cases) {
        t->config.animation = c.animation;
        EXPECT_EQ(run(), c.first) << c.animation;  // the controller read comes first
    }
    // The backdrop ticks every 40 ms, or 80 ms with light animations (also 40 ms when off).
    for (auto [animation, interval] : {std::pair{"full", 40}, {"off", 40}, {"light", 80}}) {
        t->config.animation = animation;
        // Making the deadline due now forces this pass to set the next one, a full interval ahead.
        t->poll.backdrop_deadline = mono_now();
        run();
        EXPECT_EQ(t->poll.backdrop_deadline, mono_now() + milliseconds(interval)) << animation;
    }
}

TEST_F(Poll, InactiveWindowWakesEveryHalfSecondOrForATimer) {
    t->screen = Screen::Home;
    t->focused = false;
    EXPECT_EQ(run(), milliseconds(500));
    EXPECT_FALSE(t->poll.active);
    // The earliest deadline wins: 120 ms undercuts the idle 500 ms, then the toast's 70 ms
    // undercuts the timer.
    t->timers.push_back(Timer{mono_now() + milliseconds(120), TimerKind::ShowPendingToast});
    EXPECT_EQ(run(), milliseconds(120));
    t->toast = Toast{"x", mono_now() + milliseconds(70)};
    EXPECT_EQ(run(), milliseconds(70));
}

TEST_F(Poll, MinimisedOrZeroWidthIsInactiveAndRestoreDoesNotJump) {
    t->screen = Screen::Splash;
    run();
    EXPECT_TRUE(t->poll.active);
    t.window->minimized = true;
    run();
    EXPECT_FALSE(t->poll.active);
    // No poll runs during these three seconds, so the restoring pass must restart the tick from
    // now instead of adding the gap to the boot clock.
    clock.advance(milliseconds(3000));
    float boot = t->boot_clock;
    t.window->minimized = false;
    run();
    EXPECT_TRUE(t->poll.active);
    EXPECT_EQ(t->boot_last_tick, mono_now());
    EXPECT_LE(t->boot_clock - boot, 0.0001f);
}

TEST_F(Poll, BootClockStepsAtMostATenthAndEndsTheSplashAt5_4Seconds) {
    t->config.controller_welcome = false;
    t->screen = Screen::Splash;
    run();
    clock.advance(milliseconds(3000));  // a stall counts as one short step
    run();
    EXPECT_NEAR(t->boot_clock, 0.1f, 1e-6);
    // From 0.1 s, steps of 0.05 s need about 106 passes to reach 5.4 s. The limit of 200 stops a
    // splash that never ends from hanging the test, and the upper bound below leaves room for one
    // step of overshoot.
    for (int i = 0; i < 200 && t->screen == Screen::Splash; ++i) {
        clock.advance(milliseconds(50));
        run();
    }
    EXPECT_TRUE(t->boot_finished);
    EXPECT_EQ(t->screen, Screen::Profiles);  // nobody has a profile yet: the create form
    EXPECT_GE(t->boot_clock, 5.4f);
    EXPECT_LT(t->boot_clock, 5.46f);
}

TEST_F(Poll, UnfocusedBootStandsStill) {
    t->screen = Screen::Splash;
    t->focused = false;
    for (int i = 0; i < 10; ++i) {
        clock.advance(milliseconds(100));
        run();
    }
    EXPECT_EQ(t->boot_clock, 0.0f);
}

TEST_F(Poll, AnimatingPagesPaceFramesEvery16Ms) {
    t->screen = Screen::Welcome;
    run();
    EXPECT_EQ(t->poll.frame_deadline, mono_now() + milliseconds(16));
    // The clock has not moved, so the frame deadline is still 16 ms off and comes before the 20 ms
    // controller read.
    EXPECT_EQ(run(), milliseconds(16));
    t->screen = Screen::Settings;
    t->settings.changed = mono_now() - milliseconds(300);
    clock.advance(milliseconds(16));
    // The controller read was set 20 ms after the earlier passes, and 16 ms have gone by, leaving
    // 4 ms.
    EXPECT_EQ(run(), milliseconds(4));  // nothing moves: the controller read is next
}

TEST_F(Poll, LaunchOverlayPhaseGrowsOnEachFrameTick) {
    t->screen = Screen::Home;
    t->launch.overlay = LaunchOverlay{"Game", "", 0};
    run();
    clock.advance(milliseconds(16));
    run();
    EXPECT_NEAR(t->launch.overlay->phase, 0.032f, 1e-6);
}

TEST_F(Poll, LaunchSplashGoesAfterItsTime) {
    t->screen = Screen::Home;
    struct Case {
        bool returning;
        // The last millisecond at which the splash still shows, and the first at which it is gone.
        int keep_ms, gone_ms;
    } cases[] = {{false, 760, 761}, {true, 550, 551}};
    for (const auto& c : cases) {
        MonoTime start = mono_now();
        t->launch.splash = LaunchSplash{"g", start, nullptr, 0, 0, 0, 0, c.returning};
        clock.advance(milliseconds(c.keep_ms));
        run();
        EXPECT_TRUE(t->launch.splash.has_value()) << c.returning;
        clock.advance(milliseconds(c.gone_ms - c.keep_ms));
        run();
        EXPECT_FALSE(t->launch.splash.has_value()) << c.returning;
    }
    // A returning splash set to start 0.25 s ahead waits for its start.
    t->launch.splash = LaunchSplash{"g", mono_now() + milliseconds(250), nullptr, 0, 0, 0, 0, true};
    // 700 ms from now is 450 ms into the splash, within its 550 ms; another 110 ms makes 560 ms
    // and ends it.
    clock.advance(milliseconds(700));
    run();
    EXPECT_TRUE(t->launch.splash.has_value());
    clock.advance(milliseconds(110));
    run();
    EXPECT_FALSE(t->launch.splash.has_value());
}

}  // namespace
