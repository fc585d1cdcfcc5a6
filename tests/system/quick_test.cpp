// The quick menu: its items, moving in it, the volume row, each item's effect and where it may
// open. The playback device is one the test controls.
#include "system/quick.h"

#include <gtest/gtest.h>

#include "support/app_test.h"
#include "support/system_doubles.h"
#include "ui/modal_result.h"

namespace {

using Q = QuickItem;

// Each case drives one App, on the home page, with a playback device at 47 %.
class Quick : public AppTest {
protected:
    // The members below are already built when this body runs, so the endpoint is filled in after
    // the device has been handed to ScopedVolume. A level of 0.47 is off any round step, which
    // makes rounding visible in the volume checks.
    Quick() {
        device.endpoint = EndpointVolume{0.47, false};
        app().screen = Screen::Home;
        app().boot_finished = true;
    }
    // Opening plays "select" itself. Clearing the record afterwards means a later check hears only
    // what the tested key or item played.
    void open() {
        open_quick_menu(app());
        sounds.clear();
    }
    // The index is looked up in the current list because a running game shifts every other item
    // down by one. An item that is not in the list gives the list's size, one past the last valid
    // index.
    void select(Q item) {
        const auto items = quick_menu_items(app().launch.running);
        app().quick.selection = size_t(std::find(items.begin(), items.end(), item) - items.begin());
    }
    // Null means either no dialog at all or a dialog of another kind, so callers assert on it
    // before reading its fields.
    const ConfirmKind* confirm() const {
        return t.app->modal ? std::get_if<ConfirmKind>(&t.app->modal->kind) : nullptr;
    }

    // Declared before the object that points to it: members are destroyed in reverse order, so the
    // device outlives that pointer.
    FakeVolume device;
    ScopedVolume scoped{&device};
};

TEST_F(Quick, TheWayBackIntoAGameLeadsTheItemsOnlyWhileOneRuns) {
    // The comparison covers order as well as content. These twelve items give the indices 0 to 11
    // that the wrap-around test relies on.
    const std::vector<Q> rest = {Q::Home,     Q::Library, Q::Volume,  Q::Fullscreen, Q::DisplaySettings, Q::ControllerSettings,
                                 Q::Settings, Q::Minimise, Q::Sleep, Q::Restart,    Q::ShutDown,        Q::Exit};
    EXPECT_EQ(quick_menu_items(std::nullopt), rest);

    std::vector<Q> with_game = rest;
    with_game.insert(with_game.begin(), Q::BackToGame);
    EXPECT_EQ(quick_menu_items(RunningGame{FolderWatch{}}), with_game);
}

TEST_F(Quick, OpensOverThePagesButNotOnBootOrProfiles) {
    for (Screen s : {Screen::Splash, Screen::Profiles}) {
        app().screen = s;
        open_quick_menu(app());
        EXPECT_FALSE(app().quick.open) << int(s);
    }
    EXPECT_FALSE(sounds.heard("select"));

    app().screen = Screen::Welcome;
    app().modal = open_message("Hello", {"a dialog"});
    // A leftover selection and the dialog above give the opening something to reset. On a fresh
    // menu the checks for 0 and for no dialog would prove nothing.
    app().quick.selection = 7;
    open_quick_menu(app());
    const QuickMenu& m = app().quick;
    EXPECT_TRUE(m.open);
    EXPECT_TRUE(m.hit_rects.empty());
    EXPECT_EQ(m.selection, 0u);
    // Exact equality works because the fixture's clock moves only when a test advances it.
    EXPECT_EQ(m.opened, mono_now());
    EXPECT_EQ(m.volume, 47);
    EXPECT_EQ(m.mute, VolumeReading::NotMuted);
    EXPECT_FALSE(app().modal) << "an open dialog is dropped without an answer";
    EXPECT_TRUE(sounds.heard("select"));
}

TEST_F(Quick, MovingWrapsAroundWithTheMoveSound) {
    open();
    quick_menu_input(app(), Action::Up);
    EXPECT_EQ(app().quick.selection, 11u);
    EXPECT_TRUE(sounds.heard("move"));
    quick_menu_input(app(), Action::Down);
    EXPECT_EQ(app().quick.selection, 0u);

    // With a game there are thirteen items, so 12 is the last index and Down wraps to 0.
    app().launch.running = RunningGame{FolderWatch{}};
    app().quick.selection = 12;
    quick_menu_input(app(), Action::Down);
    EXPECT_EQ(app().quick.selection, 0u);
    // A selection left from a longer list is brought inside the shorter one first.
    app().launch.running.reset();
    // The list is back to twelve items, so 12 is first cut to 11 and Up then gives 10. Moving
    // without the cut would end on 11.
    app().quick.selection = 12;
    quick_menu_input(app(), Action::Up);
    EXPECT_EQ(app().quick.selection, 10u);
}

TEST_F(Quick, LeftAndRightChangeOnlyTheVolume) {
    open();
    select(Q::Home);
    quick_menu_input(app(), Action::Right);
    quick_menu_input(app(), Action::Left);
    EXPECT_TRUE(sounds.names().empty());
    EXPECT_EQ(device.level_calls, 0);

    select(Q::Volume);
    // From 47 one step up lands on 50, not 52. Two steps down from there reach 40, and the device
    // holds the same value as the fraction 0.40.
    quick_menu_input(app(), Action::Right);
    EXPECT_EQ(app().quick.volume, 50);
    EXPECT_TRUE(sounds.heard("move"));
    quick_menu_input(app(), Action::Left);
    quick_menu_input(app(), Action::Left);
    EXPECT_EQ(app().quick.volume, 40);
    EXPECT_DOUBLE_EQ(device.endpoint->level, 0.40);

    // Confirm toggles mute, and the menu stays open.
    sounds.clear();
    quick_menu_input(app(), Action::Accept);
    EXPECT_EQ(app().quick.mute, VolumeReading::Muted);
    EXPECT_TRUE(device.endpoint->muted);
    EXPECT_TRUE(app().quick.open);
    EXPECT_TRUE(sounds.heard("select"));

    // Without a device the row shows it cannot read, and the keys stand in.
    device.endpoint.reset();
    // The failed reading shows up in the mute state, and one press sends exactly one volume key.
    quick_menu_input(app(), Action::Right);
    EXPECT_EQ(app().quick.mute, VolumeReading::Unreadable);
    EXPECT_EQ(device.keys, std::vector{VolumeKey::Up});
}

TEST_F(Quick, BackAndQuickMenuClose) {
    for (Action a : {Action::Back, Action::QuickMenu}) {
        // Reopening also clears the sounds, so the "back" heard in the first round cannot satisfy
        // the second.
        open();
        quick_menu_input(app(), Action::Search);  // nothing
        EXPECT_TRUE(app().quick.open);
        quick_menu_input(app(), a);
        EXPECT_FALSE(app().quick.open);
        EXPECT_TRUE(sounds.heard("back"));
    }
    quick_menu_input(app(), Action::Down);  // closed: nothing happens
    EXPECT_FALSE(app().quick.open);
}

TEST_F(Quick, ItemsThatCloseTheMenu) {
    struct Case {
        Q item;
        bool minimised;
        bool game_mode;
    };
    // This stays on for all the cases, and a game runs in each. The false in the Minimise row
    // therefore shows that minimising alone does not enter game mode.
    app().config.memory_saver = true;
    for (const Case& c : {Case{Q::BackToGame, true, true}, Case{Q::Minimise, true, false}, Case{Q::Home, false, false},
                          Case{Q::Library, false, false}, Case{Q::ControllerSettings, false, false},
                          Case{Q::Settings, false, false}}) {
        app().launch.running = RunningGame{FolderWatch{}};
        app().launch.game_mode = false;
        // Starting from Details means the Home case has to change the screen to pass.
        app().screen = Screen::Details;
        t.window->minimized = false;
        open();
        // Taken after opening, so the higher count below must come from the item itself.
        const int redraws = t.window->redraws;
        activate_quick_item(app(), c.item);
        EXPECT_FALSE(app().quick.open) << int(c.item);
        EXPECT_TRUE(sounds.names().empty()) << int(c.item) << ": closed without a sound";
        EXPECT_EQ(t.window->minimized, c.minimised) << int(c.item);
        EXPECT_EQ(app().launch.game_mode, c.game_mode) << int(c.item);
        EXPECT_GT(t.window->redraws, redraws) << int(c.item);
        if (c.item == Q::Home) {
            EXPECT_EQ(app().screen, Screen::Home);
        }
        // Entering game mode lowers the priority of the whole test process, which resetting the
        // flag at the top of the loop would not undo.
        leave_game_mode(app());
    }
}

TEST_F(Quick, FullscreenAndDisplaySettingsKeepTheMenuOpen) {
    open();
    // The item switches the window only: both the setting in memory and the saved file must come
    // out unchanged.
    const std::string config_before = read_saved(data / "config.json");
    const bool setting = app().config.fullscreen;
    activate_quick_item(app(), Q::Fullscreen);
    EXPECT_TRUE(t.window->fullscreen);
    EXPECT_TRUE(app().quick.open);
    EXPECT_TRUE(sounds.heard("select"));
    EXPECT_EQ(app().config.fullscreen, setting);
    EXPECT_EQ(read_saved(data / "config.json"), config_before);

    sounds.clear();
    activate_quick_item(app(), Q::DisplaySettings);
    ASSERT_TRUE(app().toast);
    // This text is the answer of a build for another platform, so the test expects to run outside
    // Windows. The menu stays open, silent and in front.
    EXPECT_EQ(app().toast->text, "Display settings are only available on Windows.");
    EXPECT_EQ(app().toast->deadline, mono_now() + std::chrono::milliseconds(3000));
    EXPECT_TRUE(sounds.names().empty());
    EXPECT_TRUE(app().quick.open);
    EXPECT_FALSE(t.window->minimized);
}

TEST_F(Quick, PowerAndExitAsk) {
    struct Case {
        Q item;
        const char* title;
        const char* line;
        const char* confirm;
        bool danger;
        // Also the expected value for the "warn" sound: the power questions play it over the open
        // menu, while Exit closes the menu without it.
        bool stays_open;
    };
    const Case cases[] = {
        {Q::Sleep, "Sleep?", "The PC goes to sleep. Press the power button or a key to wake it.", "Sleep", false, true},
        {Q::Restart, "Restart?",
         "The PC restarts now. Save your game first: anything unsaved in open programs is lost.", "Restart", true, true},
        {Q::ShutDown, "Shut down?",
         "The PC shuts down now. Save your game first: anything unsaved in open programs is lost.", "Shut down", true,
         true},
        {Q::Exit, "Exit URVO?", "URVO closes. Your games, settings and play time are kept.", "Exit", true, false},
    };
    for (const Case& c : cases) {
        // Opening again drops the question left by the previous case, so each case starts with no
        // dialog and no recorded sounds.
        open();
        activate_quick_item(app(), c.item);
        ASSERT_TRUE(confirm()) << c.title;
        EXPECT_EQ(app().modal->title, c.title);
        EXPECT_EQ(confirm()->lines, std::vector<std::string>{c.line});
        EXPECT_EQ(confirm()->confirm_label, c.confirm);
        EXPECT_EQ(confirm()->danger, c.danger);
        EXPECT_EQ(app().quick.open, c.stays_open) << c.title;
        EXPECT_EQ(sounds.heard("warn"), c.stays_open) << c.title;
        EXPECT_EQ(app().modal->purpose.tag, c.item == Q::Exit ? ModalPurpose::ExitLauncher : ModalPurpose::PowerAction);
    }
    // Cancel on a power question goes back to the menu; confirming the exit ends the launcher.
    open();
    activate_quick_item(app(), Q::Sleep);
    apply_modal_result(app(), ModalResult::Closed);
    EXPECT_FALSE(app().modal);
    EXPECT_TRUE(app().quick.open);
    // The cancelled question left the menu open, so the exit is asked from there without
    // reopening.
    activate_quick_item(app(), Q::Exit);
    apply_modal_result(app(), ModalResult::Confirmed);
    // Confirming only raises a request flag, so the test process carries on and can check it.
    EXPECT_TRUE(app().exit_requested);
}

}  // namespace
