/*
 * Checks the toast on show, the way back to the home page and the end of the boot splash on an App
 * from the AppTest fixture. The fixture's clock stands still until a test advances it, so
 * deadlines are compared exactly, and the sounds and redraws it records show the side effects. A
 * pending toast travels from go_home through a timer to run_timers, which finally puts it on show.
 */
#include "app/toast.h"

#include <gtest/gtest.h>

#include "app/app.h"
#include "support/app_fixture.h"
#include "support/app_test.h"
#include "support/fixtures.h"
#include "shell/timers.h"

namespace {

using std::chrono::milliseconds;

class Toast : public AppTest {};

// The second toast counts its lifetime from its own start: shown at 2000 ms for 3500 ms, it ends
// at 5500 ms, whatever the first had left.
TEST_F(Toast, ANewerToastReplacesTheOneOnShowWithItsOwnLifetime) {
    MonoTime start = mono_now();
    show_toast(app(), "Launch options saved", 2500, "error");
    clock.advance(milliseconds(2000));
    show_toast(app(), "Removed Moon Walker from the library (your files were not touched)", 3500, "notify");

    ASSERT_TRUE(app().toast);
    EXPECT_EQ(app().toast->text, "Removed Moon Walker from the library (your files were not touched)");
    EXPECT_EQ(app().toast->deadline, start + milliseconds(2000 + 3500));
    EXPECT_EQ(sounds.names(), (std::set<std::string>{"error", "notify"}));
    EXPECT_EQ(t.window->redraws, 2);

    // A toast without a sound plays none; a lifetime of 0 is due at once.
    sounds.clear();
    show_toast(app(), "Opening Steam...", 0);
    EXPECT_EQ(app().toast->deadline, mono_now());
    EXPECT_TRUE(sounds.names().empty());
}

// show_toast asks for a redraw itself, so it must cope with an App that has no window and still
// keep the toast.
TEST_F(Toast, RedrawRequestsNeedAWindow) {
    TestApp windowless = make_test_app(default_config(), false);
    request_redraw(*windowless);
    show_toast(*windowless, "Still looking for games...", 2000);
    EXPECT_TRUE(windowless->toast);

    request_redraw(app());
    request_redraw(app());
    EXPECT_EQ(t.window->redraws, 2);  // the window merges them into one paint
}

TEST_F(Toast, GoingHomeStartsAPageTransitionOnlyFromAnotherPage) {
    struct Case {
        Screen from;
        std::string animation;
        bool transition;
    };
    // A transition needs both a page other than Home or Splash and an animation setting other than
    // "off"; "light" is enough.
    const Case cases[] = {
        {Screen::Settings, "full", true},  {Screen::Library, "light", true}, {Screen::Details, "full", true},
        {Screen::Profiles, "full", true},  {Screen::Home, "full", false},    {Screen::Splash, "full", false},
        {Screen::Settings, "off", false},
    };
    for (const Case& c : cases) {
        Config config = default_config();
        config.animation = c.animation;
        TestApp a = make_test_app(config);
        a->screen = c.from;
        go_home(*a);
        EXPECT_EQ(a->screen, Screen::Home);
        EXPECT_EQ(a->transition_start.has_value(), c.transition) << screen_name(c.from) << " " << c.animation;
        if (c.transition) {
            EXPECT_EQ(*a->transition_start, mono_now());
        }
        EXPECT_GE(a.window->redraws, 1);
    }
}

TEST_F(Toast, GoingHomeShowsThePendingToastHalfASecondLater) {
    app().screen = Screen::Profiles;
    app().pending_toast = PendingToast{"Moon Walker: played 7m  -  +7 Credits", 5000};
    // Emptied so that the one timer counted below must be the pending toast's.
    app().timers.clear();
    go_home(app());
    ASSERT_EQ(app().timers.size(), 1u);
    EXPECT_EQ(app().timers[0].kind, TimerKind::ShowPendingToast);

    // 499 ms is one short of the half second; the next millisecond makes the timer due.
    clock.advance(milliseconds(499));
    run_timers(app());
    EXPECT_FALSE(app().toast);
    clock.advance(milliseconds(1));
    run_timers(app());
    ASSERT_TRUE(app().toast);
    EXPECT_EQ(app().toast->text, "Moon Walker: played 7m  -  +7 Credits");
    // The lifetime runs from the moment the toast appears, not from the moment the home page was
    // entered.
    EXPECT_EQ(app().toast->deadline, mono_now() + milliseconds(5000));
    EXPECT_FALSE(app().pending_toast);
    EXPECT_TRUE(sounds.heard("notify"));

    // Without a pending toast no timer is armed.
    app().screen = Screen::Settings;
    go_home(app());
    EXPECT_TRUE(app().timers.empty());
}

// boot_finished guards leave_boot: the first call sets it and changes the screen, and a second
// call must leave the screen wherever the user has gone since.
TEST_F(Toast, TheBootSplashEndsOnlyOnce) {
    ASSERT_FALSE(app().boot_finished);
    app().config.controller_welcome = false;
    leave_boot(app());
    EXPECT_TRUE(app().boot_finished);
    EXPECT_EQ(app().screen, Screen::Profiles);  // nobody has a profile yet: the create form

    // A key pressed after the splash already ended by time changes nothing.
    app().screen = Screen::Settings;
    leave_boot(app());
    EXPECT_EQ(app().screen, Screen::Settings);
}

}  // namespace
