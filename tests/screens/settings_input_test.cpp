// Moving through the settings screen with actions and the mouse, and what left, right and accept
// do to each kind of row.
#include <gtest/gtest.h>

#include <limits>

#include "gfx/gfx_util.h"
#include "screens/settings_rig.h"

namespace {

using namespace settings_test;

// Sends actions and clicks to the settings screen and checks the state they leave behind: page,
// row, whether the rows have the focus, the sounds played and the config as saved. settings_input
// sends an action to the page list or to the rows depending on in_items, so the tests set that
// first, directly or through rig.focus. Clicks are matched against the rectangles of the last
// drawn frame, so a draw has to come before them. rig.heard() empties the list of sounds as it
// returns it, so each check sees only what came since the last call.
Profile settings_input_someone() {
    Profile p;
    p.id = 1;
    p.gamertag = "Ana";
    return p;
}

TEST(SettingsInput, ThePageList) {
    using Pg = SettingsPageId;
    struct Case {
        const char* name;
        SettingsPageId page;
        bool signed_in;
        Action action;
        SettingsPageId page_after;
        bool in_items_after;
        std::set<std::string> sounds;
        // Stays on Settings unless a case says otherwise. Only left and back on the page list go
        // to Home.
        Screen screen = Screen::Settings;
    } cases[] = {
        {"up on the first page", Pg::Account, true, Action::Up, Pg::Account, false, {}},
        {"up to Account while signed out", Pg::Library, false, Action::Up, Pg::Library, false, {}},
        {"page left to Account while signed out", Pg::Library, false, Action::PageLeft, Pg::Library, false, {}},
        {"up to Account while signed in", Pg::Library, true, Action::Up, Pg::Account, false, {"move"}},
        {"up", Pg::LookAndSound, false, Action::Up, Pg::Emulators, false, {"move"}},
        {"page left", Pg::LookAndSound, false, Action::PageLeft, Pg::Emulators, false, {"move"}},
        {"down", Pg::Controller, false, Action::Down, Pg::Emulators, false, {"move"}},
        {"page right", Pg::Controller, false, Action::PageRight, Pg::Emulators, false, {"move"}},
        {"down on the last page does not wrap", Pg::System, false, Action::Down, Pg::System, false, {}},
        {"right into the rows", Pg::Emulators, false, Action::Right, Pg::Emulators, true, {"move"}},
        {"accept into the rows", Pg::Emulators, false, Action::Accept, Pg::Emulators, true, {"move"}},
        {"left goes home", Pg::Emulators, false, Action::Left, Pg::Emulators, false, {"back"}, Screen::Home},
        {"back goes home", Pg::Emulators, false, Action::Back, Pg::Emulators, false, {"back"}, Screen::Home},
        {"search does nothing", Pg::Emulators, false, Action::Search, Pg::Emulators, false, {}},
        {"favourite does nothing", Pg::Emulators, false, Action::Favourite, Pg::Emulators, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsRig rig;
        App& app = rig.app();
        if (c.signed_in) app.profile = settings_input_someone();
        rig.s().page = c.page;
        // A row other than the first, so that the reset to row 0 after a move can be told from no
        // change.
        rig.s().item = 4;
        const MonoTime before = rig.s().changed;
        // Without this a move would be stamped with the same time as before, and the comparison of
        // changed could not notice it.
        rig.clock.advance(1s);
        settings_input(app, c.action);
        EXPECT_EQ(rig.s().page, c.page_after);
        EXPECT_EQ(rig.s().in_items, c.in_items_after);
        EXPECT_EQ(rig.heard(), c.sounds);
        EXPECT_EQ(app.screen, c.screen);
        // The "move" sound stands for a changed page or a step into the rows. Going home plays
        // "back" and leaves the time stamp alone.
        const bool moved = c.sounds.contains("move");
        EXPECT_EQ(rig.s().changed != before, moved) << "a move restarts the rows' animation";
        // Stepping into the rows counts as well: right or accept on the page list always starts at
        // the first row, even though item was 4.
        if (moved) { EXPECT_EQ(rig.s().item, 0u); }
    }
}

TEST(SettingsInput, TheRowList) {
    using Pg = SettingsPageId;
    struct Case {
        const char* name;
        SettingsPageId page;
        // The Controller page has 18 rows, so 17 is the last one and 7 has neighbours on both
        // sides.
        size_t item;
        bool signed_in;
        Action action;
        SettingsPageId page_after;
        size_t item_after;
        // Changing page from the rows keeps the focus there but starts at row 0, while back and
        // left keep the row number and hand the focus to the page list.
        bool in_items_after;
        std::set<std::string> sounds;
    } cases[] = {
        {"up on the first row", Pg::Controller, 0, false, Action::Up, Pg::Controller, 0, true, {}},
        {"up", Pg::Controller, 7, false, Action::Up, Pg::Controller, 6, true, {"move"}},
        {"down", Pg::Controller, 7, false, Action::Down, Pg::Controller, 8, true, {"move"}},
        {"down on the last row does not wrap", Pg::Controller, 17, false, Action::Down, Pg::Controller, 17, true, {}},
        {"back keeps the row", Pg::Controller, 7, false, Action::Back, Pg::Controller, 7, false, {"move"}},
        {"page left keeps the rows focused", Pg::Emulators, 4, false, Action::PageLeft, Pg::Controller, 0, true, {"move"}},
        {"page left to Account while signed out", Pg::Library, 2, false, Action::PageLeft, Pg::Library, 2, true, {}},
        {"page left to Account while signed in", Pg::Library, 2, true, Action::PageLeft, Pg::Account, 0, true, {"move"}},
        {"page right", Pg::Emulators, 4, false, Action::PageRight, Pg::LookAndSound, 0, true, {"move"}},
        {"page right on the last page", Pg::System, 4, false, Action::PageRight, Pg::System, 4, true, {}},
        {"left on a list row returns to the pages", Pg::Performance, 5, false, Action::Left, Pg::Performance, 5, false, {"move"}},
        {"right on a list row does nothing", Pg::Performance, 5, false, Action::Right, Pg::Performance, 5, true, {}},
        {"left on Find installed games returns to the pages", Pg::Library, 0, false, Action::Left, Pg::Library, 0, false, {"move"}},
        {"right on Find installed games does nothing", Pg::Library, 0, false, Action::Right, Pg::Library, 0, true, {}},
        {"search does nothing", Pg::Controller, 7, false, Action::Search, Pg::Controller, 7, true, {}},
        {"quick menu does nothing here", Pg::Controller, 7, false, Action::Settings, Pg::Controller, 7, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsRig rig;
        App& app = rig.app();
        if (c.signed_in) app.profile = settings_input_someone();
        rig.s().page = c.page;
        rig.s().item = c.item;
        // Set last and by hand, so that each case starts in the rows without an action that would
        // play a sound.
        rig.s().in_items = true;
        settings_input(app, c.action);
        EXPECT_EQ(rig.s().page, c.page_after);
        EXPECT_EQ(rig.s().item, c.item_after);
        EXPECT_EQ(rig.s().in_items, c.in_items_after);
        EXPECT_EQ(rig.heard(), c.sounds);
        // From the rows no action in the table leaves the screen: back and left go only as far as
        // the page list.
        EXPECT_EQ(app.screen, Screen::Settings);
        EXPECT_FALSE(app.modal);
    }
}

TEST(SettingsInput, SortOrderStepsForwardWhicheverWay) {
    // Left takes part too, so on this row it changes the value and does not return to the page
    // list, as it does on rows without a value to step.
    for (Action a : {Action::Left, Action::Right, Action::Accept}) {
        SettingsRig rig;
        App& app = rig.app();
        rig.focus("Sort games by");
        settings_input(app, a);
        EXPECT_EQ(app.config.sort, "recent");
        settings_input(app, a);
        EXPECT_EQ(app.config.sort, "playtime");
        settings_input(app, a);
        // Two presses, the first to the value after "playtime" and the second back to "name", so
        // the cycle has four values.
        settings_input(app, a);
        EXPECT_EQ(app.config.sort, "name");
        // A word the cycle does not know is treated like "name", the starting value, so the next
        // step gives "recent".
        app.config.sort = "whatever";
        settings_input(app, a);
        EXPECT_EQ(app.config.sort, "recent");
        // Read back from what was saved, which shows that the step reached the file and not only
        // the config in memory.
        EXPECT_EQ(rig.saved()->sort, "recent");
        EXPECT_TRUE(rig.s().in_items);
    }
}

TEST(SettingsInput, AnimationsStepForwardAndTakeEffect) {
    SettingsRig rig;
    App& app = rig.app();
    rig.focus("Animations");
    settings_input(app, Action::Left);
    EXPECT_EQ(app.config.animation, "light");
    // The level follows within the same action: 0 for "full", 1 for "light" and 2 for "off". The
    // backdrop does not wait for a restart.
    EXPECT_EQ(app.backdrop.anim_level, 1);
    settings_input(app, Action::Accept);
    EXPECT_EQ(app.config.animation, "off");
    EXPECT_EQ(app.backdrop.anim_level, 2);
    EXPECT_TRUE(app.backdrop.stale);
    // The third step comes round from "off" to "full", although the first was made with left and
    // this one with right.
    settings_input(app, Action::Right);
    EXPECT_EQ(app.config.animation, "full");
    EXPECT_EQ(app.backdrop.anim_level, 0);
    EXPECT_EQ(rig.saved()->animation, "full");
}

TEST(SettingsInput, TheMemoryThresholdStaysInItsRange) {
    // The extremes of the type, which a config may hold. Adding 50 to the highest or taking 50
    // from the lowest would overflow, which is undefined for signed numbers, so the limits have to
    // be applied before the step.
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    struct Case {
        const char* name;
        int64_t before;
        Action action;
        // The step is 50 and the range 100 to 8000. Right from 7990 would give 8040 and is held at
        // 8000, while accept wraps from the top to 100. Left and right never wrap.
        int64_t after;
        const char* sound;
    } cases[] = {
        {"left at the lowest stays", 100, Action::Left, 100, "move"},
        {"left", 400, Action::Left, 350, "move"},
        {"right", 400, Action::Right, 450, "move"},
        {"right near the top stops at the top", 7990, Action::Right, 8000, "move"},
        {"accept steps up", 400, Action::Accept, 450, "select"},
        {"accept at the top wraps to the lowest", 8000, Action::Accept, 100, "select"},
        {"accept on a saturated value wraps", kMax, Action::Accept, 100, "select"},
        {"right on a saturated value gives the top", kMax, Action::Right, 8000, "move"},
        {"left on the lowest saturated value gives the bottom", kMin, Action::Left, 100, "move"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsRig rig;
        App& app = rig.app();
        app.config.threshold_mb = c.before;
        rig.focus("Close apps using more than");
        settings_input(app, c.action);
        EXPECT_EQ(app.config.threshold_mb, c.after);
        EXPECT_EQ(rig.saved()->threshold_mb, c.after);
        // The sound tells the way of stepping, not whether the value changed: left at 100 stays at
        // 100 and still plays "move".
        EXPECT_EQ(rig.heard(), std::set<std::string>{c.sound});
    }
}

TEST(SettingsInput, LeftAndRightFlipSwitchesAndStepChoices) {
    SettingsRig rig;
    App& app = rig.app();
    rig.focus("Look for new games when URVO starts");
    // Either direction flips the switch: left turns it on here and right turns it off again. Left
    // does not mean off.
    settings_input(app, Action::Left);
    EXPECT_TRUE(app.config.auto_scan);
    settings_input(app, Action::Right);
    EXPECT_FALSE(app.config.auto_scan);
    EXPECT_FALSE(rig.saved()->auto_scan);
    // The sounds come as a set, so the two flips show up as a single "select".
    EXPECT_EQ(rig.heard(), std::set<std::string>{"select"});

    rig.focus("Dashboard theme");
    settings_input(app, Action::Left);
    EXPECT_EQ(app.config.theme, "sakura");
    rig.focus("Y / Triangle");
    settings_input(app, Action::Right);
    // The row writes to the entry of its own button in the map, and right moves it one action on.
    EXPECT_EQ(app.config.button_map[PadButton::Y], Action::QuickMenu);
}

TEST(SettingsInput, RemoveOnTheWallpaperRowClearsIt) {
    SettingsRig rig;
    App& app = rig.app();
    rig.focus("Background wallpaper");
    // With no wallpaper set the action is ignored without a sound, so the silence tells it apart
    // from a removal, which plays "back".
    settings_input(app, Action::Remove);
    EXPECT_TRUE(rig.heard().empty()) << "nothing to remove";
    app.config.wallpaper = "C:\\Pictures\\sky.png";
    // Details does the same as Remove on this row, so a pad can clear the picture too.
    settings_input(app, Action::Details);
    EXPECT_EQ(app.config.wallpaper, "");
    EXPECT_EQ(rig.saved()->wallpaper, "");
    EXPECT_EQ(rig.heard(), std::set<std::string>{"back"});
    rig.focus("Sound effects");
    // On another row Remove does nothing. The earlier "back" was already taken by the last
    // heard(), so an empty set means silence.
    settings_input(app, Action::Remove);
    EXPECT_TRUE(rig.heard().empty());
}

// Draws one frame at 1280 x 720 so the click rectangles exist.
void settings_input_draw(SettingsRig& rig) {
    // The canvas is thrown away at the end; what the tests need are the rectangles the draw leaves
    // in the app.
    Canvas canvas = make_canvas(1280, 720);
    draw_settings(rig.app(), canvas, 1280, 720);
}

TEST(SettingsInput, ClicksFocusAndCarryOutRows) {
    SettingsRig rig;
    App& app = rig.app();
    rig.clock.advance(1s);
    settings_input_draw(rig);
    // The third row of Library is "Look for new games when URVO starts".
    settings_click(app, 400, 174 + 2 * 57 + 10);
    EXPECT_TRUE(rig.s().in_items);
    EXPECT_EQ(rig.s().item, 2u);
    EXPECT_TRUE(app.config.auto_scan);
    EXPECT_TRUE(rig.saved()->auto_scan);

    // The gap between two rows is no row.
    settings_input_draw(rig);
    // The first row ends at 224 and the second starts at 231, so 226 lies between them and neither
    // the focus nor the switch may change.
    settings_click(app, 400, 174 + 52);
    EXPECT_EQ(rig.s().item, 2u);
    EXPECT_TRUE(app.config.auto_scan);

    // A page entry moves to the page and gives the page list the focus.
    settings_click(app, 100, 114 + 4 * 60 + 20);
    EXPECT_EQ(rig.s().page, SettingsPageId::LookAndSound);
    EXPECT_EQ(rig.s().item, 0u);
    EXPECT_FALSE(rig.s().in_items);

    // Account while nobody is signed in only takes the focus to the page list.
    rig.s().in_items = true;
    settings_input_draw(rig);
    // Called only to throw away the sounds of the clicks so far, so that the check below hears
    // just the click on Account.
    rig.heard();
    settings_click(app, 100, 114 + 20);
    EXPECT_EQ(rig.s().page, SettingsPageId::LookAndSound);
    EXPECT_FALSE(rig.s().in_items);
    EXPECT_TRUE(rig.heard().empty());

    // With a profile it opens the page.
    app.profile = settings_input_someone();
    // No new draw is needed, as the entry has not moved. Whether someone is signed in is decided
    // at the click and not when the list was drawn.
    settings_click(app, 100, 114 + 20);
    EXPECT_EQ(rig.s().page, SettingsPageId::Account);
    EXPECT_EQ(rig.heard(), std::set<std::string>{"move"});
}

TEST(SettingsInput, OpeningResetsTheFocus) {
    SettingsRig rig;
    App& app = rig.app();
    // Starts from a used state, with a row focused and the quick menu open, so that each reset
    // below has something to undo.
    rig.s().item = 3;
    rig.s().in_items = true;
    app.quick.open = true;
    open_settings(app, SettingsPageId::Controller);
    EXPECT_EQ(app.screen, Screen::Settings);
    EXPECT_EQ(rig.s().page, SettingsPageId::Controller);
    EXPECT_EQ(rig.s().item, 0u);
    EXPECT_FALSE(rig.s().in_items);
    EXPECT_FALSE(app.quick.open);
    EXPECT_TRUE(app.transition_start);
    // Without a card list, and no check running, opening starts the graphics check.
    app.gpus.reset();
    app.gpu_probe_running = false;
    open_settings(app, SettingsPageId::Controller);
    EXPECT_TRUE(app.gpu_probe_running);
    app.config.animation = "off";
    // Config and backdrop are set together, as the Animations row would leave them: "off" goes
    // with level 2.
    app.backdrop.anim_level = 2;
    open_settings(app, SettingsPageId::Library);
    // The openings above had set a transition, so this one has to clear it and not merely leave it
    // unset.
    EXPECT_FALSE(app.transition_start) << "no page transition with animations off";
}

}  // namespace
