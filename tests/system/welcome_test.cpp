// The controller welcome flow: its options, moving and choosing, the Bluetooth workers it starts
// and the answers it takes in, clicks, and where it ends.
#include "system/welcome.h"

#include <gtest/gtest.h>

#include "app/events.h"
#include "app/toast.h"
#include "shell/events.h"
#include "shell/timers.h"
#include "support/app_test.h"
#include "support/system_doubles.h"
#include "system/pad_print.h"

namespace {

using std::chrono::milliseconds;
using O = WelcomeOption;
using Page = WelcomePage;

inline void PrintTo(WelcomeOption o, std::ostream* os) { *os << welcome_option_label(o); }

// Each test starts with the flow freshly opened from start-up, not from Settings, and with one
// check already out, since nothing answers it until the test calls deliver. Sounds from the
// opening are dropped, so a test hears what its own steps play.
class Welcome : public AppTest {
protected:
    Welcome() {
        app().timers.clear();
        open_welcome(app(), false);
        sounds.clear();
    }
    WelcomeState& w() { return app().welcome; }
    void press(Action a) { welcome_input(app(), a); }
    // Stands in for a finished worker: the answer goes through the app's event handler, so
    // clearing check_running, clamping the selection and setting the re-check timer are all tested
    // along the way.
    void deliver(uint8_t radio, std::vector<PairedController> paired = {}) {
        UserEvent event(BluetoothUpdate{BluetoothState{radio, std::move(paired)}});
        handle_user_event(app(), event);
    }
    // Counts by kind, so timers that other parts of the app have set do not disturb the result.
    size_t rechecks() const {
        size_t n = 0;
        for (const Timer& timer : t.app->timers) n += timer.kind == TimerKind::BluetoothRecheck;
        return n;
    }
    // Writes the fields directly instead of walking the flow, so no worker, timer or sound comes
    // from it. The message and check_running keep their old values, and a test that depends on
    // them must set them itself.
    void on_page(Page page, uint8_t radio = 0) {
        w().page = page;
        w().radio = radio;
        w().selection = 0;
    }

    // As a member it is built before the constructor body runs, so it already records the check
    // that open_welcome starts. Counts in the tests therefore begin at 1, not 0.
    RecordedWorkers workers;
};

TEST_F(Welcome, OptionsOfEveryPage) {
    struct Case {
        Page page;
        uint8_t radio;
        std::vector<O> want;
    };
    // The radio codes as these tests use them: 0 is not known yet, 1 on, 2 off, 3 no radio. An
    // unexpected code such as 9 must give the same list as 0, and the first page must ignore the
    // code.
    const Case cases[] = {
        {Page::Choose, 0, {O::ChooseXbox, O::ChoosePlaystation, O::NoController, O::DontAskAgain}},
        {Page::Choose, 2, {O::ChooseXbox, O::ChoosePlaystation, O::NoController, O::DontAskAgain}},
        {Page::RadioCheck, 0, {O::OpenBluetoothSettings, O::UsbCable, O::GoBack}},
        {Page::RadioCheck, 1, {O::FindController, O::OpenBluetoothSettings, O::UsbCable, O::GoBack}},
        {Page::RadioCheck, 2, {O::TurnBluetoothOn, O::OpenBluetoothSettings, O::UsbCable, O::GoBack}},
        {Page::RadioCheck, 3, {O::UsbCable, O::OpenBluetoothSettings, O::GoBack}},
        {Page::RadioCheck, 9, {O::OpenBluetoothSettings, O::UsbCable, O::GoBack}},
        {Page::Pairing, 2, {O::AddDevice, O::Skip, O::GoBack}},
        {Page::Connected, 1, {O::Continue}},
    };
    // Order counts as much as content, because the selection is an index into this list. The casts
    // print numbers; a uint8_t would be streamed as a character.
    for (const Case& c : cases)
        EXPECT_EQ(welcome_options(c.page, c.radio), c.want) << int(c.page) << "/" << int(c.radio);
    EXPECT_EQ(welcome_option_label(O::AddDevice), "Open Bluetooth settings  (Add device)");
}

TEST_F(Welcome, OpeningStartsAtTheFirstPageWithOneCheck) {
    EXPECT_EQ(app().screen, Screen::Welcome);
    EXPECT_EQ(w().page, Page::Choose);
    EXPECT_EQ(w().family, ControllerFamily::Xbox);
    EXPECT_TRUE(w().check_running);
    EXPECT_EQ(workers.count(), 1u);
    // Exact equality works because the test clock stands still until a test advances it.
    EXPECT_EQ(w().opened_at, mono_now());
    // A check that has not answered keeps another from starting.
    start_bluetooth_check(app());
    EXPECT_EQ(workers.count(), 1u);
}

TEST_F(Welcome, MovingClampsAndTicksOnlyOnAChange) {
    on_page(Page::RadioCheck, 1);  // four options
    struct Step {
        Action action;
        size_t selection;
        bool tick;
    };
    // The steps run on from one another: 0, 1, 2, 3, then Down stays at 3, First jumps to 0 and
    // Left stays there. Right moves like Down and Left like Up, and Search does not move at all.
    const Step steps[] = {
        {Action::Up, 0, false},    {Action::Down, 1, true},  {Action::Right, 2, true}, {Action::Last, 3, true},
        {Action::Down, 3, false},  {Action::First, 0, true}, {Action::Left, 0, false}, {Action::Search, 0, false},
    };
    for (const Step& s : steps) {
        sounds.clear();
        const MonoTime before = w().selection_since;
        // Without this step a selection_since wrongly rewritten with the current time would equal
        // the old value, and the check below could not notice it.
        clock.advance(milliseconds(100));
        const int redraws = t.window->redraws;
        press(s.action);
        EXPECT_EQ(w().selection, s.selection) << action_name(s.action);
        EXPECT_EQ(sounds.heard("tick"), s.tick) << action_name(s.action);
        EXPECT_EQ(w().selection_since == before, !s.tick) << action_name(s.action);
        EXPECT_EQ(t.window->redraws, redraws + 1) << "every action redraws";
    }
}

TEST_F(Welcome, ThePagesAndWhatLeadsBetweenThem) {
    // choose -> radio check, with the family and a new check once the first has answered.
    deliver(3);
    // Selection 0 is Xbox, so one step down makes Accept choose PlayStation, which differs from
    // the family the flow opens with and so proves that the choice is stored.
    press(Action::Down);
    press(Action::Accept);
    EXPECT_EQ(w().page, Page::RadioCheck);
    EXPECT_EQ(w().family, ControllerFamily::PlayStation);
    EXPECT_EQ(w().selection, 0u);
    EXPECT_TRUE(sounds.heard("select"));
    EXPECT_EQ(workers.count(), 2u);

    // The radio is off: turning it on starts the switch-on even while a check is out.
    deliver(2);
    EXPECT_EQ(welcome_options(w().page, w().radio)[0], O::TurnBluetoothOn);
    start_bluetooth_check(app());
    // One from opening, one from entering the radio check, one just started by hand. The last
    // could start because the answer above had cleared check_running.
    ASSERT_EQ(workers.count(), 3u);
    press(Action::Accept);
    EXPECT_EQ(w().message, "Turning Bluetooth on...");
    // Going back to "not known" takes the switch-on option off the list at once, so a second
    // Accept cannot ask for it again.
    EXPECT_EQ(w().radio, 0);
    EXPECT_TRUE(w().check_running);
    EXPECT_EQ(workers.count(), 4u);
    EXPECT_EQ(welcome_options(w().page, w().radio),
              (std::vector{O::OpenBluetoothSettings, O::UsbCable, O::GoBack}));

    // The settings page is refused here: the message says what to do instead.
    activate_welcome_option(app(), O::OpenBluetoothSettings);
    EXPECT_EQ(w().message, "Open Windows Settings > Bluetooth & devices yourself, then come back here.");

    // USB cable -> pairing, re-checked in 2.5 s.
    app().timers.clear();
    activate_welcome_option(app(), O::UsbCable);
    EXPECT_EQ(w().page, Page::Pairing);
    EXPECT_EQ(w().message, "");
    ASSERT_EQ(rechecks(), 1u);
    EXPECT_EQ(app().timers[0].deadline, mono_now() + milliseconds(2500));

    // Back from pairing -> radio check with a check; back again -> choose. Both play "back".
    w().check_running = false;
    // The flag cleared just above had been set since the switch-on. Left set, it would keep Back
    // from starting a check and the count would not rise.
    const size_t started = workers.count();
    sounds.clear();
    press(Action::Back);
    EXPECT_EQ(w().page, Page::RadioCheck);
    EXPECT_EQ(workers.count(), started + 1);
    EXPECT_TRUE(sounds.heard("back"));
    activate_welcome_option(app(), O::GoBack);
    EXPECT_EQ(w().page, Page::Choose);
    EXPECT_TRUE(sounds.heard("select") && sounds.heard("back"));
    EXPECT_EQ(app().screen, Screen::Welcome);
}

TEST_F(Welcome, DontAskAgainTogglesAndSaves) {
    ASSERT_TRUE(app().config.controller_welcome);
    // Index 3 is DontAskAgain, the last of the four options on the first page.
    w().selection = 3;
    press(Action::Accept);
    EXPECT_FALSE(app().config.controller_welcome);
    // The file is read as well as the live config, since a toggle that never reached the disk
    // would be forgotten at the next start.
    EXPECT_NE(read_saved(data / "config.json").find("\"controller_welcome\": false"), std::string::npos);
    EXPECT_EQ(w().page, Page::Choose);
    EXPECT_EQ(w().selection, 3u);
    press(Action::Accept);
    EXPECT_TRUE(app().config.controller_welcome);
    EXPECT_NE(read_saved(data / "config.json").find("\"controller_welcome\": true"), std::string::npos);
}

TEST_F(Welcome, FinishingGoesToSignInOrBackToSettings) {
    struct Case {
        const char* what;
        bool from_settings;
        Page page;
        // None means that no key is pressed: the option is activated directly, NoController on the
        // first page and Skip on the pairing page.
        Action action;
        const char* sound;
    };
    const Case cases[] = {
        {"no controller", false, Page::Choose, Action::None, "select"},
        {"back on the first page", false, Page::Choose, Action::Back, "back"},
        {"skip", true, Page::Pairing, Action::None, "select"},
        {"continue", true, Page::Connected, Action::Accept, "select"},
        {"back on the last page", false, Page::Connected, Action::Back, "back"},
    };
    for (const Case& c : cases) {
        // Opened again for every case, because the case before has left the flow and from_settings
        // is fixed at opening.
        open_welcome(app(), c.from_settings);
        on_page(c.page, 1);
        sounds.clear();
        if (c.action == Action::None)
            activate_welcome_option(app(), c.page == Page::Choose ? O::NoController : O::Skip);
        else
            press(c.action);
        EXPECT_TRUE(sounds.heard(c.sound)) << c.what;
        if (c.from_settings) {
            EXPECT_EQ(app().screen, Screen::Settings) << c.what;
            EXPECT_TRUE(app().transition_start) << c.what;
        } else {
            // The start-up sign-in decides where to go from here.
            EXPECT_NE(app().screen, Screen::Welcome) << c.what;
            EXPECT_NE(app().screen, Screen::Settings) << c.what;
        }
    }
}

TEST_F(Welcome, TakingInAnswers) {
    struct Case {
        const char* what;
        Screen screen;
        Page page;
        uint8_t from, to;
        size_t selection_after;
        bool message, recheck;
    };
    // The selection starts at 1000 and is clamped to the last index of the new list: four options
    // give 3, three give 2. An unchanged radio skips the clamp, so 1000 stays. The message and
    // sound need off to on, 2 to 1; 0 to 1 stays silent. A re-check needs the flow on screen at
    // the radio check or pairing page.
    const Case cases[] = {
        {"off to on on the radio check", Screen::Welcome, Page::RadioCheck, 2, 1, 3, true, true},
        {"checking to on on the pairing page", Screen::Welcome, Page::Pairing, 0, 1, 2, false, true},
        {"on to no radio: the shorter list clamps", Screen::Welcome, Page::RadioCheck, 1, 3, 2, false, true},
        {"off to on on the first page", Screen::Welcome, Page::Choose, 2, 1, 3, true, false},
        {"unchanged: the selection stays", Screen::Welcome, Page::RadioCheck, 3, 3, 1000, false, true},
        {"after the flow has finished", Screen::Home, Page::Pairing, 2, 1, 2, true, false},
    };
    for (const Case& c : cases) {
        sounds.clear();
        app().timers.clear();
        app().screen = c.screen;
        on_page(c.page, c.from);
        w().selection = 1000;
        w().message.clear();
        w().check_running = true;
        const int redraws = t.window->redraws;
        deliver(c.to, {{"Wireless Controller", ControllerFamily::PlayStation}});
        EXPECT_FALSE(w().check_running) << c.what;
        EXPECT_EQ(w().radio, c.to) << c.what;
        EXPECT_EQ(w().paired, (std::vector<PairedController>{{"Wireless Controller", ControllerFamily::PlayStation}}));
        EXPECT_EQ(w().selection, c.selection_after) << c.what;
        EXPECT_EQ(w().message, c.message ? "Bluetooth is on now." : "") << c.what;
        EXPECT_EQ(sounds.heard("notify"), c.message) << c.what;
        EXPECT_EQ(rechecks(), c.recheck ? 1u : 0u) << c.what;
        EXPECT_EQ(t.window->redraws, redraws + 1) << c.what;
    }
}

TEST_F(Welcome, TheRecheckTimerChecksOnlyOnTheRadioPages) {
    for (Page page : {Page::Choose, Page::RadioCheck, Page::Pairing, Page::Connected}) {
        // A check started in the round before leaves this flag set, which would stop the pairing
        // page from starting its own.
        w().check_running = false;
        on_page(page, 1);
        const size_t before = workers.count();
        app().timers.clear();
        // With no delay the timer is already due, so run_timers fires it without moving the clock.
        add_timer(app(), milliseconds(0), TimerKind::BluetoothRecheck);
        run_timers(app());
        const bool checks = page == Page::RadioCheck || page == Page::Pairing;
        EXPECT_EQ(workers.count(), before + (checks ? 1 : 0)) << int(page);
    }
    // Away from the flow the timer does nothing.
    w().check_running = false;
    // Pairing is a page that would check, so the screen alone must be what stops it.
    on_page(Page::Pairing, 1);
    app().screen = Screen::Home;
    add_timer(app(), milliseconds(0), TimerKind::BluetoothRecheck);
    const size_t before = workers.count();
    run_timers(app());
    EXPECT_EQ(workers.count(), before);
}

TEST_F(Welcome, ClicksSelectAndActivateMissesDoNothing) {
    on_page(Page::RadioCheck, 3);  // USB cable, settings, back
    // Each row is x, y, width, height and option index. Rows are 46 high and 56 apart, which
    // leaves gaps of 10.
    w().hits = {{300, 200, 360, 46, 0}, {300, 256, 360, 46, 1}, {300, 312, 360, 46, 2}};
    const int redraws = t.window->redraws;
    welcome_click(app(), 299.9f, 260);  // left of the rows
    // The second row covers 256 up to but not including 256 + 46 = 302, so this point is just past
    // its bottom edge.
    welcome_click(app(), 500, 302);     // in the gap between two rows
    EXPECT_EQ(w().selection, 0u);
    EXPECT_EQ(t.window->redraws, redraws);
    EXPECT_TRUE(sounds.names().empty());

    welcome_click(app(), 300, 256);  // the settings row's corner
    EXPECT_EQ(w().selection, 1u);
    EXPECT_EQ(w().message, "Open Windows Settings > Bluetooth & devices yourself, then come back here.");
    // Unlike moving with the keys, selecting by click plays no tick.
    EXPECT_FALSE(sounds.heard("tick"));
    // The right edge is 300 + 360 = 660 and lies outside, so 659 is the last whole x that still
    // hits.
    welcome_click(app(), 659, 200);  // the USB row
    EXPECT_EQ(w().page, Page::Pairing);
}

TEST_F(Welcome, StartUpOpensTheFlowOnlyWithoutAController) {
    TestApp fresh = make_test_app();
    leave_boot(*fresh);
    EXPECT_EQ(fresh->screen, Screen::Welcome);
    EXPECT_FALSE(fresh->welcome.from_settings);

    TestApp with_pad = make_test_app();
    // The pad must be in place before leave_boot, which is where the choice to open the flow is
    // made.
    with_pad->pads.connected = {{"Xbox controller", ControllerFamily::Xbox}};
    leave_boot(*with_pad);
    EXPECT_NE(with_pad->screen, Screen::Welcome);
}

}  // namespace
