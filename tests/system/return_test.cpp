// The way back from a game with the controller: the per-wake poll of a launcher minimised over a
// running game, XInput pads the test holds, and the window it brings back.
#include <gtest/gtest.h>

#include "app/app.h"
#include "platform/priority.h"
#include "shell/poll.h"
#include "shell/window_events.h"
#include "support/app_test.h"
#include "support/system_doubles.h"
#include "system/fake_pads.h"
#include "system/pad_print.h"

namespace {

using std::chrono::milliseconds;

constexpr const char* kReturnLine = " INFO Back to URVO from the game (controller)";

size_t return_count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

XInputGamepad held(uint16_t buttons) {
    XInputGamepad g;
    g.buttons = buttons;
    return g;
}

class Return : public AppTest {
protected:
    Return() {
        auto x = std::make_unique<FakeXInput>();
        xinput = x.get();
        init_controllers(app(), ControllerLayers{std::move(x), nullptr, "none"});
        app().timers.clear();
        app().screen = Screen::Home;
        app().boot_finished = true;
        app().pads.observer = [this](Action a) { dispatched.push_back(a); };
        start_game();
    }
    ~Return() override { set_own_priority(PriorityClass::Normal); }

    // A game runs and the launcher is minimised behind it.
    void start_game() {
        app().launch.running = RunningGame{FolderWatch{}};
        t.window->minimized = true;
        app().poll.active = false;
    }
    // One wake-up of the loop, `step` after the last one.
    void wake(milliseconds step = milliseconds(100)) {
        clock.advance(step);
        LoopControl control;
        poll(app(), control);
    }
    size_t returns() const { return return_count_of(read_text(data / "launcher.log"), kReturnLine); }
    bool back() const { return !t.window->minimized && t.app->quick.open; }

    FakeXInput* xinput = nullptr;
    std::vector<Action> dispatched;
};

TEST_F(Return, GuideReturnsAtTheFirstCheckWithTheMenuOnTheGame) {
    wake();
    EXPECT_EQ(returns(), 0u);
    xinput->slots[2] = held(kXInputGuide);
    wake();
    EXPECT_EQ(returns(), 1u);
    EXPECT_TRUE(back());
    EXPECT_EQ(t.window->fronts, 1);
    EXPECT_TRUE(sounds.heard("select"));
    const auto items = quick_menu_items(app().launch.running);
    EXPECT_EQ(items[app().quick.selection], QuickItem::BackToGame);
    EXPECT_FALSE(app().pads.return_hold_start);
}

TEST_F(Return, ViewAndMenuTogetherAfterSevenTenthsOfASecond) {
    xinput->slots[0] = held(kXInputStart | kXInputBack);
    wake();  // first seen: the hold starts
    const MonoTime first_seen = mono_now();
    for (int i = 0; i < 6; ++i) {
        wake();
        EXPECT_EQ(returns(), 0u) << mono_now() - first_seen;
    }
    wake();  // 0.7 s after the first check that saw both
    EXPECT_EQ(returns(), 1u);
    EXPECT_TRUE(back());
}

TEST_F(Return, LettingGoRestartsTheWait) {
    xinput->slots[0] = held(kXInputStart | kXInputBack);
    for (int i = 0; i < 6; ++i) wake();
    xinput->slots[0] = held(kXInputStart);  // View let go at 0.5 s
    wake();
    xinput->slots[0] = held(kXInputStart | kXInputBack);
    for (int i = 0; i < 7; ++i) wake();
    EXPECT_EQ(returns(), 0u);
    wake();
    EXPECT_EQ(returns(), 1u);
}

TEST_F(Return, ViewAndMenuOnTwoPadsDoNotCount) {
    xinput->slots[0] = held(kXInputStart);
    xinput->slots[1] = held(kXInputBack);
    for (int i = 0; i < 20; ++i) wake();
    EXPECT_EQ(returns(), 0u);
    EXPECT_TRUE(t.window->minimized);
}

TEST_F(Return, ChecksEveryTenthOfASecondAndOnlyWhenAllowed) {
    xinput->asked.clear();
    wake(milliseconds(50));
    EXPECT_EQ(xinput->asked.size(), 4u) << "all four slots";
    wake(milliseconds(50));
    EXPECT_EQ(xinput->asked.size(), 4u) << "not yet due";
    wake(milliseconds(50));
    EXPECT_EQ(xinput->asked.size(), 8u);

    // With home_combo off the pads are not even read.
    app().config.home_combo = false;
    xinput->slots[0] = held(kXInputGuide);
    xinput->asked.clear();
    for (int i = 0; i < 5; ++i) wake();
    EXPECT_TRUE(xinput->asked.empty());
    EXPECT_EQ(returns(), 0u);

    // Nor without a running game.
    app().config.home_combo = true;
    app().launch.running.reset();
    wake();
    EXPECT_TRUE(xinput->asked.empty());
}

TEST_F(Return, TheWindowComesBackAsTheSettingsSay) {
    struct Case {
        bool fullscreen, console, want;
    };
    for (const Case c : {Case{true, false, true}, Case{false, true, true}, Case{false, false, false}}) {
        app().config.fullscreen = c.fullscreen;
        app().console_flag = c.console;
        t.window->fullscreen = !c.want;
        app().quick.open = false;
        start_game();
        xinput->slots[0] = held(kXInputGuide);
        wake();
        EXPECT_TRUE(back());
        EXPECT_EQ(t.window->fullscreen, c.want) << c.fullscreen << c.console;
        xinput->slots[0].reset();
        wake();
    }
}

TEST_F(Return, GameModeEndsAndPriorityIsNormalAgain) {
    app().config.memory_saver = true;
    enter_game_mode(app());
    ASSERT_TRUE(app().launch.game_mode);
    ASSERT_EQ(current_priority(), PriorityClass::BelowNormal);
    xinput->slots[0] = held(kXInputGuide);
    wake();
    EXPECT_FALSE(app().launch.game_mode);
    EXPECT_EQ(current_priority(), PriorityClass::Normal);
    EXPECT_TRUE(app().launch.running) << "the game keeps running";
}

TEST_F(Return, OnceAPressAndTheHeldButtonsDoNotReachTheMenu) {
    // Guide with View and Menu held too: the return fires once, however long they are held.
    xinput->slots[0] = held(kXInputGuide | kXInputStart | kXInputBack);
    wake();
    ASSERT_TRUE(back());
    t.window->minimized = true;  // say the window manager kept the game in front
    for (int i = 0; i < 10; ++i) wake();
    EXPECT_EQ(returns(), 1u);

    // Back in front, still held: the menu stays open and nothing reaches it.
    t.window->minimized = false;
    for (int i = 0; i < 10; ++i) wake(milliseconds(20));
    EXPECT_TRUE(app().quick.open);
    EXPECT_TRUE(dispatched.empty()) << ::testing::PrintToString(dispatched);

    // Let go, then Menu alone: an ordinary press that closes the menu.
    xinput->slots[0] = held(0);
    wake(milliseconds(20));
    xinput->slots[0] = held(kXInputStart);
    wake(milliseconds(20));
    EXPECT_EQ(dispatched, std::vector{Action::QuickMenu});
    EXPECT_FALSE(app().quick.open);

    // A new press while the launcher is behind the game again returns again.
    xinput->slots[0] = held(0);
    start_game();
    wake();
    xinput->slots[0] = held(kXInputGuide);
    wake();
    EXPECT_EQ(returns(), 2u);
}

TEST_F(Return, AButtonHeldThroughAFileDialogCountsOnceLetGo) {
    app().launch.running.reset();
    t.window->minimized = false;
    xinput->slots[0] = held(0);  // connected, nothing pressed
    const auto wake_active = [&] {
        clock.advance(milliseconds(20));
        LoopControl control;
        poll(app(), control);
    };
    wake_active();
    // A pressed while the dialog was open, still held when it closes: it was meant for the dialog.
    xinput->slots[0] = held(kXInputA);
    WindowEvent closed(WindowEvent::DialogClosed);
    LoopControl control;
    handle_app_event(app(), closed, control, nullptr);
    for (int i = 0; i < 30; ++i) wake_active();
    EXPECT_TRUE(dispatched.empty()) << ::testing::PrintToString(dispatched);

    xinput->slots[0] = held(0);
    wake_active();
    xinput->slots[0] = held(kXInputA);
    wake_active();
    EXPECT_EQ(dispatched, std::vector{Action::Accept});
}

}  // namespace
