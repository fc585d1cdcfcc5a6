/*
 * Checks how keys, clicks, wheel steps and pointer moves travel from the raw event to an effect.
 * Table tests call the routing functions directly (key_action, route_key, route_action,
 * route_click, route_wheel) and compare the answer; other tests go through the handle_ functions
 * and look at the app, the window and the sounds played. A launch, a dialog, the quick menu and
 * the current screen decide together who gets an input. Dialog and quick menu clicks are matched
 * against rectangles stored at drawing time, so these tests either place the rectangles by hand or
 * draw first.
 */
#include "shell/input.h"

#include <gtest/gtest.h>

#include "app/app.h"
#include "gfx/gfx_util.h"
#include "ui/textfield.h"
#include "support/app_fixture.h"
#include "support/app_test.h"
#include "support/fixtures.h"

namespace {

// Builds a press of a key position together with what the layout types there. The text starts out
// equal to the character; tests that need them to differ change it afterwards.
KeyEvent physical(KeyCode code, std::string character = "", bool repeat = false) {
    KeyEvent k;
    k.physical = code;
    k.character = std::move(character);
    k.text = k.character;
    k.repeat = repeat;
    return k;
}

// Builds a press of a key known by its meaning, with no character or text set.
KeyEvent named(NamedKey key, bool repeat = false) {
    KeyEvent k;
    k.named = key;
    k.repeat = repeat;
    return k;
}

// Turns an optional action into a word, so a failed comparison prints names and a missing action
// compares like a value.
std::string action_or_nothing(std::optional<Action> a) { return a ? std::string(action_name(*a)) : "nothing"; }

class Input : public AppTest {
protected:
    // The count is the window's own and starts at 0 for each test, which is why several tests can
    // expect exact totals.
    int redraws() const { return t.window->redraws; }
    // A button event carries no position: the click lands wherever the last pointer move left it,
    // so the move has to come first.
    void click_at_quick(float x, float y) {
        handle_pointer_moved(app(), x, y);
        handle_mouse_button(app(), MouseButton::Left, true);
    }
};

// ---- The key map ----

TEST_F(Input, KeyMapTable) {
    // An empty want means that the key yields no action with those modifiers, whether it is
    // unmapped or a repeat that is not accepted.
    struct Case {
        const char* what;
        KeyEvent key;
        uint32_t modifiers;
        std::optional<Action> want;
    };
    const Case cases[] = {
        // Shortcuts sit on key positions: an AZERTY layout types "a" on the Q position.
        {"Q position typing a", physical(KeyCode::Q, "a"), 0, Action::QuickMenu},
        {"A position typing q", physical(KeyCode::A, "q"), 0, std::nullopt},
        {"F", physical(KeyCode::F, "f"), 0, Action::Favourite},
        {"Ctrl+F", physical(KeyCode::F, "f"), kModControl, Action::Search},
        {"Shift+F", physical(KeyCode::F, "F"), kModShift, Action::Favourite},
        {"held F", physical(KeyCode::F, "f", true), 0, std::nullopt},
        {"held Ctrl+F", physical(KeyCode::F, "f", true), kModControl, std::nullopt},
        {"I", physical(KeyCode::I, "i"), 0, Action::Details},
        {"O", physical(KeyCode::O, "o"), 0, Action::Options},
        {"S", physical(KeyCode::S, "s"), 0, Action::Settings},
        {"slash position typing minus", physical(KeyCode::Slash, "-"), 0, Action::Search},
        {"held slash", physical(KeyCode::Slash, "/", true), 0, std::nullopt},
        {"Z position typing y", physical(KeyCode::Z, "y"), 0, std::nullopt},
        {"L alone is not in the map", physical(KeyCode::L, "l"), 0, std::nullopt},
        // The other keys follow their meaning under the layout.
        {"Enter", named(NamedKey::Enter), 0, Action::Accept},
        {"held Enter", named(NamedKey::Enter, true), 0, std::nullopt},
        {"Space", named(NamedKey::Space), 0, Action::Accept},
        {"Tab", named(NamedKey::Tab), 0, Action::NextView},
        {"Shift+Tab", named(NamedKey::Tab), kModShift, Action::PrevView},
        {"held Tab", named(NamedKey::Tab, true), 0, std::nullopt},
        {"Backspace", named(NamedKey::Backspace), 0, Action::Back},
        {"Escape", named(NamedKey::Escape), 0, Action::Back},
        {"held Escape", named(NamedKey::Escape, true), 0, std::nullopt},
        {"Delete", named(NamedKey::Delete), 0, Action::Remove},
        {"context menu key", named(NamedKey::ContextMenu), 0, Action::Options},
        {"F1", named(NamedKey::F1), 0, Action::Settings},
        {"F11", named(NamedKey::F11), 0, Action::Fullscreen},
        {"held F11", named(NamedKey::F11, true), 0, std::nullopt},
        {"F5", named(NamedKey::F5), 0, std::nullopt},
        {"volume up", named(NamedKey::AudioVolumeUp), 0, std::nullopt},
        // Only the arrows, Home, End and the page keys act again while held.
        {"held Up", named(NamedKey::ArrowUp, true), 0, Action::Up},
        {"Down", named(NamedKey::ArrowDown), 0, Action::Down},
        {"held Left", named(NamedKey::ArrowLeft, true), 0, Action::Left},
        {"Right", named(NamedKey::ArrowRight), 0, Action::Right},
        {"held Home", named(NamedKey::Home, true), 0, Action::First},
        {"End", named(NamedKey::End), 0, Action::Last},
        {"held Page Up", named(NamedKey::PageUp, true), 0, Action::PageLeft},
        {"Page Down", named(NamedKey::PageDown), 0, Action::PageRight},
    };
    // Compared by name through action_or_nothing, which lets the rows without an action use the
    // same check.
    for (const Case& c : cases)
        EXPECT_EQ(action_or_nothing(key_action(c.key, c.modifiers)), action_or_nothing(c.want)) << c.what;
}

TEST_F(Input, KeyRoutesByScreenDialogAndLaunch) {
    // The three flags describe the app's state when the key arrives; want is the branch that takes
    // the key, not what it does there.
    struct Case {
        const char* what;
        Screen screen;
        bool dialog, quick_open, launching;
        KeyEvent key;
        KeyRoute want;
    };
    // A launch outranks both the dialog and the profile screen: those rows fall through to the key
    // map, whose actions then reach nobody. P and L are special on a first press alone, because a
    // held key goes to the key map, which has no action for them.
    const Case cases[] = {
        {"F11 with a dialog open", Screen::Home, true, false, false, named(NamedKey::F11), KeyRoute::Dialog},
        {"a dialog during a launch", Screen::Home, true, false, true, named(NamedKey::Enter), KeyRoute::KeyMap},
        {"Q on the profile screen", Screen::Profiles, false, false, false, physical(KeyCode::Q, "q"),
         KeyRoute::Profiles},
        {"profile screen during a launch", Screen::Profiles, false, false, true, physical(KeyCode::Q, "q"),
         KeyRoute::KeyMap},
        {"P on Home", Screen::Home, false, false, false, physical(KeyCode::P, "p"), KeyRoute::ProfileMenu},
        {"held P on Home", Screen::Home, false, false, false, physical(KeyCode::P, "p", true), KeyRoute::KeyMap},
        {"P on Settings", Screen::Settings, false, false, false, physical(KeyCode::P, "p"), KeyRoute::KeyMap},
        {"L on Home", Screen::Home, false, false, false, physical(KeyCode::L, "l"), KeyRoute::Library},
        {"L on Details", Screen::Details, false, false, false, physical(KeyCode::L, "l"), KeyRoute::Library},
        {"L on Settings", Screen::Settings, false, false, false, physical(KeyCode::L, "l"), KeyRoute::KeyMap},
        {"L on Library", Screen::Library, false, false, false, physical(KeyCode::L, "l"), KeyRoute::KeyMap},
        {"L on Welcome", Screen::Welcome, false, false, false, physical(KeyCode::L, "l"), KeyRoute::KeyMap},
        {"L with the quick menu open", Screen::Home, false, true, false, physical(KeyCode::L, "l"),
         KeyRoute::KeyMap},
        {"L during a launch", Screen::Home, false, false, true, physical(KeyCode::L, "l"), KeyRoute::KeyMap},
        {"held L", Screen::Home, false, false, false, physical(KeyCode::L, "l", true), KeyRoute::KeyMap},
    };
    for (const Case& c : cases) {
        // All four pieces of state are written for every row, since the rows share one app and a
        // dialog or launch left from the row before would change the route.
        app().screen = c.screen;
        app().modal = c.dialog ? std::optional<Modal>(Modal{}) : std::nullopt;
        app().quick.open = c.quick_open;
        app().launch.phase = c.launching ? LaunchPhase::Starting : LaunchPhase::Idle;
        // Cast to int so that a mismatch prints plain numbers.
        EXPECT_EQ(int(route_key(app(), c.key)), int(c.want)) << c.what;
    }
}

// ---- Where an action goes ----

TEST_F(Input, ActionRoutes) {
    // Same state flags as for keys, but the input is already an action, as it would be from a key
    // or a controller.
    struct Case {
        const char* what;
        Screen screen;
        bool dialog, quick_open, launching;
        Action action;
        InputTarget want;
    };
    using T = InputTarget;
    // The rows fix the order of precedence: a launch stops everything, then an open dialog takes
    // the action, then fullscreen, then the quick menu toggle on Home, Settings, Library and
    // Details, then the open quick menu, and last the screen. "A dialog takes quick_menu" has both
    // the dialog and the menu open and still goes to the dialog.
    const Case cases[] = {
        {"during a launch", Screen::Home, false, false, true, Action::Accept, T::Nobody},
        {"a dialog during a launch", Screen::Home, true, false, true, Action::Back, T::Nobody},
        {"none", Screen::Home, false, false, false, Action::None, T::Nobody},
        {"a dialog takes fullscreen", Screen::Home, true, false, false, Action::Fullscreen, T::Dialog},
        {"a dialog takes quick_menu", Screen::Home, true, true, false, Action::QuickMenu, T::Dialog},
        {"fullscreen on the boot splash", Screen::Splash, false, false, false, Action::Fullscreen, T::Fullscreen},
        {"fullscreen over the quick menu", Screen::Home, false, true, false, Action::Fullscreen, T::Fullscreen},
        {"quick_menu on Home", Screen::Home, false, false, false, Action::QuickMenu, T::QuickMenuToggle},
        {"quick_menu on Settings", Screen::Settings, false, true, false, Action::QuickMenu, T::QuickMenuToggle},
        {"quick_menu on Library", Screen::Library, false, false, false, Action::QuickMenu, T::QuickMenuToggle},
        {"quick_menu on Details", Screen::Details, false, false, false, Action::QuickMenu, T::QuickMenuToggle},
        {"quick_menu on Profiles", Screen::Profiles, false, false, false, Action::QuickMenu, T::Profiles},
        {"quick_menu on Welcome", Screen::Welcome, false, false, false, Action::QuickMenu, T::Welcome},
        {"quick_menu on the splash", Screen::Splash, false, false, false, Action::QuickMenu, T::Boot},
        {"the open quick menu", Screen::Home, false, true, false, Action::Down, T::QuickMenu},
        {"splash", Screen::Splash, false, false, false, Action::Back, T::Boot},
        {"welcome", Screen::Welcome, false, false, false, Action::Accept, T::Welcome},
        {"profiles", Screen::Profiles, false, false, false, Action::Left, T::Profiles},
        {"home", Screen::Home, false, false, false, Action::Favourite, T::Home},
        {"settings", Screen::Settings, false, false, false, Action::Up, T::Settings},
        {"library", Screen::Library, false, false, false, Action::Search, T::Library},
        {"details", Screen::Details, false, false, false, Action::Remove, T::Details},
    };
    for (const Case& c : cases) {
        // Set in full for each row, as the app is shared between them.
        app().screen = c.screen;
        app().modal = c.dialog ? std::optional<Modal>(Modal{}) : std::nullopt;
        app().quick.open = c.quick_open;
        app().launch.phase = c.launching ? LaunchPhase::Starting : LaunchPhase::Idle;
        EXPECT_EQ(int(route_action(app(), c.action).target), int(c.want)) << c.what;
    }
}

TEST_F(Input, F11TogglesTheWindowButNotTheSetting) {
    app().screen = Screen::Home;
    app().config.fullscreen = false;
    t.window->fullscreen = false;
    // Taken first so the later check shows that toggling fullscreen asks for no redraw of its own.
    int before = redraws();
    handle_key(app(), named(NamedKey::F11));
    EXPECT_TRUE(t.window->fullscreen);
    handle_key(app(), named(NamedKey::F11));
    EXPECT_FALSE(t.window->fullscreen);
    // The saved setting keeps its value after both toggles; the key changes the window's state
    // alone.
    EXPECT_FALSE(app().config.fullscreen);
    EXPECT_EQ(redraws(), before);
    EXPECT_TRUE(sounds.names().empty());

    // With a dialog open the key is the dialog's, which has no use for it.
    app().modal = Modal{};
    handle_key(app(), named(NamedKey::F11));
    EXPECT_FALSE(t.window->fullscreen);

    // Without a window the action is dropped.
    app().modal.reset();
    // Nothing is checked after the dispatch: the test passes if the call returns with no window to
    // act on.
    app().window.reset();
    dispatch_action(app(), Action::Fullscreen);
}

TEST_F(Input, QuickMenuKeyClosesTheOpenMenuWithTheBackSound) {
    app().screen = Screen::Home;
    app().quick.open = true;
    int before = redraws();
    // The press types "a" but sits on the Q position, so it also shows that the toggle goes by
    // position.
    handle_key(app(), physical(KeyCode::Q, "a"));
    EXPECT_FALSE(app().quick.open);
    EXPECT_TRUE(sounds.heard("back"));
    EXPECT_GT(redraws(), before);
}

TEST_F(Input, KeyPressClearsTheControllerFlagAndReleasesDoNothing) {
    app().screen = Screen::Settings;
    app().pads.used = true;
    // X has no action in the key map. Its release must leave the controller flag and the redraw
    // count alone, while the press that follows changes both.
    KeyEvent release = physical(KeyCode::X, "x");
    release.pressed = false;
    handle_key(app(), release);
    EXPECT_TRUE(app().pads.used);
    EXPECT_EQ(redraws(), 0);

    handle_key(app(), physical(KeyCode::X, "x"));  // a key without an action still counts
    EXPECT_FALSE(app().pads.used);
    // Exactly one redraw for the press, and none left over from the release.
    EXPECT_EQ(redraws(), 1);
}

TEST_F(Input, ProfileKeysClearTheFormErrorAndRedraw) {
    app().screen = Screen::Profiles;
    app().auth.error = "Wrong password.";
    // On this screen the key is routed to the profiles before the key map is asked, so Q does not
    // open the quick menu here.
    handle_key(app(), physical(KeyCode::Q, "q"));
    EXPECT_EQ(app().auth.error, "");
    EXPECT_EQ(redraws(), 1);
    EXPECT_FALSE(app().quick.open);
}

TEST_F(Input, AnyActionOrClickEndsTheBootSplashOnce) {
    // A new app starts on the boot splash. The test depends on that, so it stops at once if it is
    // not so.
    ASSERT_EQ(app().screen, Screen::Splash);
    app().config.controller_welcome = false;
    handle_key(app(), named(NamedKey::Escape));
    EXPECT_TRUE(app().boot_finished);
    EXPECT_EQ(app().screen, Screen::Profiles);  // nobody has a profile yet: the create form

    // The boot ends once per app, so each further button needs a fresh app that is still on its
    // splash.
    TestApp other = make_test_app();
    handle_mouse_button(*other, MouseButton::Right, true);
    EXPECT_TRUE(other->boot_finished);

    TestApp back = make_test_app();
    handle_mouse_button(*back, MouseButton::Back, true);
    EXPECT_TRUE(back->boot_finished);
}

// ---- Pointer ----

TEST_F(Input, PointerPositionIsStoredInLogicalUnits) {
    // The pointer goes through the scale the frame is drawn at, page-size floor included.
    struct Case {
        double ui_scale, window_scale;
        uint32_t w, h;  // 0 x 0: no window
        double x, y;
        float want_x, want_y;
    };
    // Traced: 1.25 x 2.0 is 2.5 and a 3200 x 1800 window just fits that, so 500 becomes 200. A 640
    // x 360 window limits the scale to 0.5, so 100 becomes 200. At 200 x 100 the limit would be
    // about 0.14, raised to 0.25, so 10 becomes 40.
    const Case cases[] = {
        {1.0, 1.0, 1280, 720, 640, 360, 640, 360},
        {1.25, 2.0, 3200, 1800, 500, 250, 200, 100},
        {0.8, 1.5, 1920, 1080, 120, 60, 100, 50},
        {1.5, 1.0, 1280, 720, 300, 150, 300, 150},  // 150 % would leave less than 1280 x 720 units
        {1.0, 1.0, 640, 360, 100, 50, 200, 100},    // a small window shows the 1280 x 720 page smaller
        {1.0, 1.0, 200, 100, 10, 20, 40, 80},       // ...but never below a quarter
        {0.1, 1.0, 1280, 720, 10, 20, 40, 80},
        {1.5, 3.0, 0, 0, 300, 150, 200, 100},  // without a window the factor is 1
    };
    for (const Case& c : cases) {
        TestApp a = make_test_app(default_config(), c.w > 0);
        a->config.ui_scale = c.ui_scale;
        // In the last row there is no window to take the factor of 3.0, so the setting of 1.5
        // works alone: 300 / 1.5 is 200.
        if (a.window) {
            a.window->scale = c.window_scale;
            a.window->width = c.w;
            a.window->height = c.h;
        }
        handle_pointer_moved(*a, c.x, c.y);
        EXPECT_FLOAT_EQ(a->pointer_x, c.want_x) << c.ui_scale << " x " << c.window_scale << " at " << c.w;
        EXPECT_FLOAT_EQ(a->pointer_y, c.want_y) << c.ui_scale << " x " << c.window_scale << " at " << c.w;
    }
}

TEST_F(Input, PointerMovesRedrawOnlyOverADialog) {
    // With no dialog open a move just updates the stored position, which needs no new frame.
    handle_pointer_moved(app(), 10, 10);
    EXPECT_EQ(redraws(), 0);
    app().modal = Modal{};
    handle_pointer_moved(app(), 20, 10);
    handle_pointer_moved(app(), 30, 10);
    // One redraw for each of the two moves over the dialog, and still none from the first move.
    EXPECT_EQ(redraws(), 2);
}

TEST_F(Input, ClickRoutes) {
    // The button matters as well as the state: the same screen can send left, right and Back to
    // different places.
    struct Case {
        const char* what;
        Screen screen;
        bool dialog, quick_open, launching;
        MouseButton button;
        InputTarget want;
    };
    using T = InputTarget;
    using B = MouseButton;
    // The first three rows peel the layers off one by one: a launch, then the dialog, then the
    // quick menu. Below them, Back has its own rules, the boot splash and Home accept the other
    // buttons too, and Welcome and Settings react to left alone, with right giving just a redraw.
    // Library is the screen where right has a separate target, its menu.
    const Case cases[] = {
        {"during a launch", Screen::Home, true, true, true, B::Left, T::Nobody},
        {"a dialog first", Screen::Home, true, true, false, B::Back, T::Dialog},
        {"then the quick menu", Screen::Library, false, true, false, B::Back, T::QuickMenu},
        {"back on the splash", Screen::Splash, false, false, false, B::Back, T::Boot},
        {"back on profiles", Screen::Profiles, false, false, false, B::Back, T::RedrawOnly},
        {"back on home", Screen::Home, false, false, false, B::Back, T::Back},
        {"back on details", Screen::Details, false, false, false, B::Back, T::Back},
        {"middle on the splash", Screen::Splash, false, false, false, B::Middle, T::Boot},
        {"right on home", Screen::Home, false, false, false, B::Right, T::Home},
        {"forward on home", Screen::Home, false, false, false, B::Forward, T::Home},
        {"left on library", Screen::Library, false, false, false, B::Left, T::Library},
        {"right on library", Screen::Library, false, false, false, B::Right, T::LibraryMenu},
        {"middle on library", Screen::Library, false, false, false, B::Middle, T::RedrawOnly},
        {"left on welcome", Screen::Welcome, false, false, false, B::Left, T::Welcome},
        {"right on welcome", Screen::Welcome, false, false, false, B::Right, T::RedrawOnly},
        {"left on profiles", Screen::Profiles, false, false, false, B::Left, T::Profiles},
        {"left on settings", Screen::Settings, false, false, false, B::Left, T::Settings},
        {"right on settings", Screen::Settings, false, false, false, B::Right, T::RedrawOnly},
        {"left on details", Screen::Details, false, false, false, B::Left, T::Details},
    };
    for (const Case& c : cases) {
        // The rows share one app, so no state may be left over from the row before.
        app().screen = c.screen;
        app().modal = c.dialog ? std::optional<Modal>(Modal{}) : std::nullopt;
        app().quick.open = c.quick_open;
        app().launch.phase = c.launching ? LaunchPhase::Starting : LaunchPhase::Idle;
        EXPECT_EQ(int(route_click(app(), c.button).target), int(c.want)) << c.what;
    }
}

TEST_F(Input, ClickBesideTheQuickMenuClosesIt) {
    app().screen = Screen::Home;
    app().quick.open = true;
    handle_mouse_button(app(), MouseButton::Left, false);  // releases are ignored
    EXPECT_TRUE(app().quick.open);
    // The menu was never drawn, so no row rectangles were set and the press cannot hit a row.
    handle_pointer_moved(app(), 5, 5);
    handle_mouse_button(app(), MouseButton::Left, true);
    EXPECT_FALSE(app().quick.open);
    EXPECT_TRUE(sounds.heard("back"));
    // The single redraw belongs to the press; neither the release nor the pointer move asks for
    // one.
    EXPECT_EQ(redraws(), 1);
}

TEST_F(Input, WheelRoutes) {
    // lines is the signed wheel distance, positive for up; action is what the target is expected
    // to receive.
    struct Case {
        const char* what;
        Screen screen;
        bool dialog, quick_open, launching;
        float lines;
        InputTarget want;
        Action action;
    };
    using T = InputTarget;
    using A = Action;
    // The sign alone picks the direction: 0.2 lines give Up just as a full line would, and -3.0
    // gives a single Down. Home and Profiles turn up and down into Left and Right, while Settings,
    // Library and the quick menu keep Up and Down. The quick menu comes before the screen, as the
    // Profiles row with the menu open shows.
    const Case cases[] = {
        {"no movement", Screen::Home, false, false, false, 0.0f, T::Nobody, A::None},
        {"during a launch", Screen::Home, false, false, true, 1.0f, T::Nobody, A::None},
        {"over a dialog", Screen::Home, true, false, false, 1.0f, T::Nobody, A::None},
        {"quick menu up", Screen::Home, false, true, false, 0.2f, T::QuickMenu, A::Up},
        {"quick menu down", Screen::Profiles, false, true, false, -3.0f, T::QuickMenu, A::Down},
        {"profiles up", Screen::Profiles, false, false, false, 1.0f, T::Profiles, A::Left},
        {"profiles down", Screen::Profiles, false, false, false, -1.0f, T::Profiles, A::Right},
        {"home up", Screen::Home, false, false, false, 2.0f, T::Home, A::Left},
        {"home down", Screen::Home, false, false, false, -0.5f, T::Home, A::Right},
        {"settings up", Screen::Settings, false, false, false, 1.0f, T::Settings, A::Up},
        {"settings down", Screen::Settings, false, false, false, -1.0f, T::Settings, A::Down},
        {"library up", Screen::Library, false, false, false, 1.0f, T::Library, A::Up},
        {"library down", Screen::Library, false, false, false, -1.0f, T::Library, A::Down},
        {"details", Screen::Details, false, false, false, 1.0f, T::RedrawOnly, A::None},
        {"welcome", Screen::Welcome, false, false, false, -1.0f, T::RedrawOnly, A::None},
        {"splash", Screen::Splash, false, false, false, -1.0f, T::RedrawOnly, A::None},
    };
    for (const Case& c : cases) {
        // Written anew for each row, because the app carries over between them.
        app().screen = c.screen;
        app().modal = c.dialog ? std::optional<Modal>(Modal{}) : std::nullopt;
        app().quick.open = c.quick_open;
        app().launch.phase = c.launching ? LaunchPhase::Starting : LaunchPhase::Idle;
        InputRoute r = route_wheel(app(), c.lines);
        EXPECT_EQ(int(r.target), int(c.want)) << c.what;
        // The action has a meaning where a target receives it, so it is left unchecked for the
        // rows that reach nobody or just redraw.
        if (c.want != T::Nobody && c.want != T::RedrawOnly) {
            EXPECT_EQ(r.action, c.action) << c.what;
        }
    }
}

TEST_F(Input, WheelOnDetailsOnlyRedrawsAndIsIgnoredOverADialog) {
    app().screen = Screen::Details;
    handle_wheel(app(), 1.0f);
    EXPECT_EQ(redraws(), 1);
    // The dialog is added after the first step, so the unchanged count proves that the second step
    // was dropped altogether, redraw included.
    app().modal = Modal{};
    handle_wheel(app(), 1.0f);
    EXPECT_EQ(redraws(), 1);
}

TEST_F(Input, NothingIsRoutedDuringALaunch) {
    app().screen = Screen::Home;
    app().launch.phase = LaunchPhase::Starting;
    // Starting with the menu open makes a leak visible: a Q press, a click or Back getting through
    // could close it and play a sound.
    app().quick.open = true;
    handle_key(app(), named(NamedKey::F11));
    handle_key(app(), physical(KeyCode::Q, "q"));
    handle_key(app(), physical(KeyCode::L, "l"));
    handle_key(app(), physical(KeyCode::P, "p"));
    handle_mouse_button(app(), MouseButton::Left, true);
    handle_mouse_button(app(), MouseButton::Back, true);
    handle_wheel(app(), -1.0f);
    // Dispatched directly as well, to show that the block also holds for actions that do not come
    // through a key event.
    dispatch_action(app(), Action::Back);
    EXPECT_EQ(redraws(), 0);
    EXPECT_FALSE(t.window->fullscreen);
    EXPECT_TRUE(app().quick.open);
    EXPECT_EQ(app().screen, Screen::Home);
    EXPECT_TRUE(sounds.names().empty());

    handle_pointer_moved(app(), 100, 50);  // the pointer is still followed
    EXPECT_FLOAT_EQ(app().pointer_x, 100);
    EXPECT_FLOAT_EQ(app().pointer_y, 50);
}

// ---- Dialogs ----

TEST_F(Input, KeysOfListsMessagesConfirmationsAndThePanel) {
    // There is no modifiers field, since dialog_key_action looks at the key alone.
    struct Case {
        KeyEvent key;
        std::optional<Action> want;
    };
    // The mapping differs from the one outside dialogs: Tab moves Right instead of to the next
    // view, a held Enter still accepts, and Delete, Home and F11 mean nothing here.
    const Case cases[] = {
        {named(NamedKey::Enter), Action::Accept},
        {named(NamedKey::Enter, true), Action::Accept},  // repeats count in dialogs
        {named(NamedKey::Space), Action::Accept},
        {named(NamedKey::Tab), Action::Right},
        {named(NamedKey::ArrowRight), Action::Right},
        {named(NamedKey::ArrowLeft), Action::Left},
        {named(NamedKey::ArrowUp, true), Action::Up},
        {named(NamedKey::ArrowDown), Action::Down},
        {named(NamedKey::Backspace), Action::Back},
        {named(NamedKey::Escape), Action::Back},
        {named(NamedKey::F11), std::nullopt},
        {named(NamedKey::Delete), std::nullopt},
        {named(NamedKey::Home), std::nullopt},
        {physical(KeyCode::Q, "q"), std::nullopt},
    };
    // A failure prints both key codes, as the rows have no description of their own.
    for (const Case& c : cases)
        EXPECT_EQ(action_or_nothing(dialog_key_action(c.key)), action_or_nothing(c.want))
            << int(c.key.named) << " " << int(c.key.physical);
}

TEST_F(Input, TextDialogKeys) {
    using E = TextKey;
    using R = ModalResult;
    // pasted is the clipboard's text, empty when there is none. Every key gives an edit for the
    // field and a result for the dialog; a key that merely edits leaves the result at NoAnswer.
    struct Case {
        const char* what;
        KeyEvent key;
        uint32_t modifiers;
        bool multiline;
        std::optional<std::string> pasted;
        TextKey::Edit edit;
        std::string text;
        ModalResult::Kind result;
    };
    // The character stays "v" while the text is emptied, so whatever the paste rows insert can
    // come from the clipboard alone.
    KeyEvent ctrl_v = physical(KeyCode::V, "v");
    ctrl_v.text = "";
    // Enter depends on the kind of field: it submits a single line but breaks a multi-line text,
    // where Ctrl+Enter submits. Repeats are accepted for editing and typing, and Shift leaves the
    // typed text as it is while Ctrl suppresses it.
    const Case cases[] = {
        {"Enter submits a line", named(NamedKey::Enter), 0, false, {}, E::None, "", R::TextEntered},
        {"Enter breaks a multi-line text", named(NamedKey::Enter), 0, true, {}, E::Newline, "", R::NoAnswer},
        {"Ctrl+Enter submits it", named(NamedKey::Enter), kModControl, true, {}, E::None, "", R::TextEntered},
        {"Tab", named(NamedKey::Tab), 0, false, {}, E::None, "", R::NoAnswer},
        {"Left", named(NamedKey::ArrowLeft), 0, false, {}, E::Left, "", R::NoAnswer},
        {"Right", named(NamedKey::ArrowRight, true), 0, false, {}, E::Right, "", R::NoAnswer},
        {"Up", named(NamedKey::ArrowUp), 0, true, {}, E::Up, "", R::NoAnswer},
        {"Down", named(NamedKey::ArrowDown), 0, true, {}, E::Down, "", R::NoAnswer},
        {"Home", named(NamedKey::Home), 0, false, {}, E::LineStart, "", R::NoAnswer},
        {"End", named(NamedKey::End), 0, false, {}, E::LineEnd, "", R::NoAnswer},
        {"held Backspace", named(NamedKey::Backspace, true), 0, false, {}, E::Backspace, "", R::NoAnswer},
        {"Delete", named(NamedKey::Delete), 0, false, {}, E::Delete, "", R::NoAnswer},
        {"Escape", named(NamedKey::Escape), 0, false, {}, E::None, "", R::Closed},
        {"a typed letter", physical(KeyCode::E, "é"), 0, false, {}, E::Insert, "é", R::NoAnswer},
        {"a held letter", physical(KeyCode::E, "e", true), 0, false, {}, E::Insert, "e", R::NoAnswer},
        {"Shift keeps the text", physical(KeyCode::Q, "Q"), kModShift, false, {}, E::Insert, "Q", R::NoAnswer},
        {"Ctrl swallows the text", physical(KeyCode::A, "a"), kModControl, false, {}, E::None, "", R::NoAnswer},
        {"paste on one line", ctrl_v, kModControl, false, "first\nsecond", E::Insert, "first second", R::NoAnswer},
        {"paste of CR LF on one line", ctrl_v, kModControl, false, "a\r\nb\rc", E::Insert, "a b c", R::NoAnswer},
        {"paste into many lines", ctrl_v, kModControl, true, "a\r\nb\nc", E::Insert, "a\nb\nc", R::NoAnswer},
        {"empty clipboard", ctrl_v, kModControl, false, std::nullopt, E::None, "", R::NoAnswer},
    };
    for (const Case& c : cases) {
        // Line ends in pasted text are unified. On one line each becomes a space, with CR LF
        // counting as one: "a\r\nb\rc" gives "a b c", not two spaces after the a. In a multi-line
        // field CR LF becomes a plain newline.
        TextKey k = text_dialog_key(c.key, c.modifiers, c.multiline, c.pasted);
        EXPECT_EQ(int(k.edit), int(c.edit)) << c.what;
        EXPECT_EQ(k.text, c.text) << c.what;
        EXPECT_EQ(int(k.result), int(c.result)) << c.what;
    }
}

TEST_F(Input, PasteIsCtrlWithTheKeyThatTypesV) {
    EXPECT_TRUE(is_paste_key(physical(KeyCode::V, "v"), kModControl));
    // Shift turns the character into a capital V, which still counts, and so does Control with a
    // further modifier held.
    EXPECT_TRUE(is_paste_key(physical(KeyCode::V, "V"), kModControl | kModShift));
    // The layout decides: on Dvorak the V is typed on the physical period key.
    EXPECT_TRUE(is_paste_key(physical(KeyCode::Period, "v"), kModControl));
    // The position of V is not enough when the layout types another letter there.
    EXPECT_FALSE(is_paste_key(physical(KeyCode::V, "ü"), kModControl));
    EXPECT_FALSE(is_paste_key(physical(KeyCode::V, "v"), 0));
}

TEST_F(Input, TypingHidesTheOnScreenKeyboardAndRestartsTheCaret) {
    // The last argument of with_keyboard makes the on-screen keyboard appear, so there is one to
    // hide.
    Modal dialog = with_keyboard(open_text_input(ModalPurpose::RenameGame, "Rename", "", "", false), true);
    // Without this step the dialog's opening time would equal the current time anyway, and the
    // last check would prove nothing.
    clock.advance(std::chrono::seconds(3));
    text_input_of(dialog)->max_chars = 40;

    // Escape types nothing and closes the dialog, yet it hides the keyboard and restarts the caret
    // like any other physical key.
    ModalResult r = text_dialog_input(dialog, named(NamedKey::Escape), 0, std::nullopt);
    EXPECT_EQ(r.kind, ModalResult::Closed);
    EXPECT_FALSE(text_input_of(dialog)->keyboard.has_value());
    EXPECT_EQ(dialog.opened, mono_now());
}

// Needs an open text dialog: both the modal and its text input are dereferenced without a check.
std::string field_text(const App& app) { return text_field_string(text_input_of(*app.modal)->field); }

TEST_F(Input, TypingIntoATextDialogEditsItsFieldUpToItsLimit) {
    app().screen = Screen::Home;
    app().modal = with_keyboard(open_text_input(ModalPurpose::RenameGame, "Rename", "", "ab", false), true);
    // Room for two more characters after "ab": c and d fit, and the e is dropped.
    text_input_of(*app().modal)->max_chars = 4;

    handle_key(app(), physical(KeyCode::C, "c"));
    EXPECT_FALSE(text_input_of(*app().modal)->keyboard.has_value());
    handle_key(app(), physical(KeyCode::D, "d", true));  // repeats type too
    handle_key(app(), physical(KeyCode::E, "e"));        // no room left
    EXPECT_EQ(field_text(app()), "abcd");
    // Left moves the cursor from 4 to 3, so Backspace removes the c before it and leaves "abd"
    // with the cursor at 2. The next letter goes in there, giving "abad".
    handle_key(app(), named(NamedKey::ArrowLeft));
    handle_key(app(), named(NamedKey::Backspace));
    EXPECT_EQ(field_text(app()), "abd");
    EXPECT_EQ(text_input_of(*app().modal)->field.cursor, 2u);
    handle_key(app(), physical(KeyCode::A, "a"));  // Ctrl with a letter types nothing
    EXPECT_EQ(field_text(app()), "abad");
    // handle_key takes the modifiers from the app, not from the event, so the test sets them here
    // and clears them again afterwards.
    app().modifiers = kModControl;
    handle_key(app(), physical(KeyCode::A, "a"));
    EXPECT_EQ(field_text(app()), "abad");
    app().modifiers = 0;
    // Seven keys, seven redraws: the e that found no room and the Ctrl+A that typed nothing count
    // as well.
    EXPECT_EQ(redraws(), 7);

    handle_key(app(), named(NamedKey::Escape));
    EXPECT_FALSE(app().modal.has_value());
    EXPECT_TRUE(sounds.heard("back"));
}

TEST_F(Input, EnterBreaksAMultiLineTextAndCtrlEnterSubmitsIt) {
    app().screen = Screen::Home;
    // The last argument makes the field multi-line, which is what turns Enter into a line break.
    app().modal = open_text_input(ModalPurpose::Info, "Notes", "", "one", true);
    handle_key(app(), named(NamedKey::Enter));
    handle_key(app(), physical(KeyCode::T, "t"));
    EXPECT_EQ(field_text(app()), "one\nt");
    handle_key(app(), named(NamedKey::ArrowUp));  // the same column a line up
    // After "one\nt" the cursor stands behind the t, in column 1 of the second line; Up keeps the
    // column and lands behind the o, at index 1.
    EXPECT_EQ(text_input_of(*app().modal)->field.cursor, 1u);
    app().modifiers = kModControl;
    handle_key(app(), named(NamedKey::Enter));
    // The same key that broke the line before now answers the dialog, because Control is held.
    EXPECT_FALSE(app().modal.has_value());
    EXPECT_FALSE(sounds.heard("back"));  // an answer, not a dismissal
}

// A dialog as last drawn: a panel from (100, 100) to (300, 300) with three rows and two action
// buttons, the first row overlapping the second by a pixel. Selections start at 7, which no
// pointer move sets.
enum class Kind { List, Text, Message, Confirm, Panel };
// Indexed by the enum's value, so the names must stay in the order of the enumerators.
const char* kind_name(Kind k) {
    static const char* names[] = {"list", "text input", "message", "confirmation", "firmware panel"};
    return names[int(k)];
}

// Opens a real dialog of the wanted kind, then replaces its rectangles with fixed ones, so the
// pointer tests know each coordinate without drawing. Every kind gets the same rectangles, even
// those it would not draw itself, such as rows in a message.
Modal drawn_dialog(Kind kind) {
    Modal m;
    switch (kind) {
        case Kind::List: m = open_menu(ModalPurpose::GameMenu, "", {{"A", "a"}, {"B", "b"}, {"C", "c"}}); break;
        case Kind::Text: m = open_text_input(ModalPurpose::RenameGame, "Rename", "", "", false); break;
        case Kind::Message: m = open_message("Note", {"line"}); break;
        case Kind::Confirm: m = open_confirm(ModalPurpose::RemoveGame, "Remove?", {"line"}, "Remove", true); break;
        // Two buttons while a download runs: "hide" and "cancel".
        case Kind::Panel: m = open_firmware_panel(PanelDownloading{}); break;
    }
    // After the rectangle comes the group (0 for rows, 1 and 2 for the first and second action
    // button) and then the index within it. The rows span y 110 to 131, 130 to 150 and 150 to 170;
    // the buttons span y 250 to 280.
    m.hit_rects = {
        {{110, 110, 180, 21}, 0, 0}, {{110, 130, 180, 20}, 0, 1}, {{110, 150, 180, 20}, 0, 2},
        {{110, 250, 80, 30}, 1, 0},  {{210, 250, 80, 30}, 2, 0},
    };
    m.panel_rect = {100, 100, 200, 200};
    // Set after opening, which would otherwise leave its own selection. A confirmation has a side
    // instead and keeps the one it opened with.
    if (auto* list = std::get_if<ButtonListKind>(&m.kind)) list->selection = 7;
    if (auto* panel = std::get_if<FirmwarePanelKind>(&m.kind)) panel->selection = 7;
    return m;
}

// The list's or panel's selection, the confirmation's side, or none.
std::optional<size_t> selection_of(const Modal& m) {
    if (auto* list = std::get_if<ButtonListKind>(&m.kind)) return list->selection;
    if (auto* panel = std::get_if<FirmwarePanelKind>(&m.kind)) return panel->selection;
    if (auto* confirm = std::get_if<ConfirmKind>(&m.kind)) return confirm->side;
    // Messages and text inputs have nothing to select.
    return std::nullopt;
}

TEST_F(Input, Clicks) {
    using K = Kind;
    using R = ModalResult;
    using B = MouseButton;
    // index matters for ButtonChosen and id for PanelButton; other rows leave them at their
    // defaults and they are not compared.
    struct Case {
        const char* what;
        K kind;
        float x, y;
        B button;
        ModalResult::Kind result;
        size_t index = 0;
        std::string_view id = {};
    };
    // Rectangles include their left and top edges but not the right and bottom ones: a row ends at
    // 110 + 180 = 290 and the panel at 100 + 200 = 300, so x = 290 misses the row and x = 300 is
    // already beside the menu. At y = 130.5 the first two rows overlap and the earlier one wins. A
    // press beside a menu closes it, but a confirmation or the panel stays, so those need one of
    // their buttons.
    const Case cases[] = {
        {"a row", K::List, 150, 155, B::Left, R::ButtonChosen, 2},
        {"the first of two rows under the pointer", K::List, 150, 130.5f, B::Left, R::ButtonChosen, 0},
        {"a row's right edge is outside it", K::List, 290, 155, B::Left, R::NoAnswer},
        {"beside a menu", K::List, 50, 50, B::Left, R::Closed},
        {"the panel's right edge is beside it", K::List, 300, 200, B::Left, R::Closed},
        {"inside a menu, on no row", K::List, 105, 200, B::Left, R::NoAnswer},
        {"right on a row", K::List, 150, 155, B::Right, R::NoAnswer},
        {"right beside a menu", K::List, 50, 50, B::Right, R::Closed},
        {"confirm button", K::Confirm, 150, 260, B::Left, R::Confirmed},
        {"cancel button", K::Confirm, 250, 260, B::Left, R::Closed},
        {"beside a confirmation", K::Confirm, 50, 50, B::Left, R::NoAnswer},
        {"middle on the confirm button", K::Confirm, 150, 260, B::Middle, R::NoAnswer},
        {"text input's first button", K::Text, 150, 260, B::Left, R::TextEntered},
        {"text input's second button", K::Text, 250, 260, B::Left, R::Closed},
        {"message's button", K::Message, 150, 260, B::Left, R::Closed},
        {"a row of a message", K::Message, 150, 115, B::Left, R::ButtonChosen, 0},
        {"panel button", K::Panel, 150, 135, B::Left, R::PanelButton, 0, "cancel"},
        {"panel button the state does not have", K::Panel, 150, 155, B::Left, R::PanelButton, 0, "close"},
        {"beside the panel", K::Panel, 50, 50, B::Left, R::NoAnswer},
    };
    for (const Case& c : cases) {
        // A new dialog for each row, because a click may change the one it is given.
        Modal m = drawn_dialog(c.kind);
        ModalResult r = dialog_click(m, c.x, c.y, c.button);
        EXPECT_EQ(int(r.kind), int(c.result)) << c.what;
        if (c.result == R::ButtonChosen) {
            EXPECT_EQ(r.index, c.index) << c.what;
        }
        // The panel answers with a name looked up from its state. The running download has two
        // buttons, so row 1 is "cancel", while row 2 has no button and comes back as "close".
        if (c.result == R::PanelButton) {
            EXPECT_EQ(r.panel_id, c.id) << c.what;
        }
    }
}

TEST_F(Input, ClickOnTheOnScreenKeyboardMovesItsCursorThere) {
    Modal m = with_keyboard(drawn_dialog(Kind::Text), true);
    // A reference into the dialog, so the checks below see what the clicks change.
    TextInputKind& input = *text_input_of(m);
    // Each key holds its rectangle, row and column. The point (120, 450) lies in the third one, so
    // the expected cursor is row 3, column 4, far from the other two keys.
    input.keyboard->key_rects = {{{100, 400, 40, 40}, 0, 0}, {{140, 400, 40, 40}, 0, 1}, {{100, 440, 40, 40}, 3, 4}};

    EXPECT_EQ(dialog_click(m, 120, 450, MouseButton::Left).kind, ModalResult::NoAnswer);
    EXPECT_EQ(input.keyboard->row, 3u);
    EXPECT_EQ(input.keyboard->col, 4u);
    EXPECT_EQ(text_field_string(input.field), "b");  // the fifth key of the bottom letter row
    // A click on the keyboard leaves it showing, unlike a press on the physical one.
    EXPECT_TRUE(input.keyboard.has_value());

    // Away from the keys, the dialog's own buttons answer.
    EXPECT_EQ(dialog_click(m, 150, 260, MouseButton::Left).kind, ModalResult::TextEntered);
    // The button press answered the dialog without moving the keyboard's cursor.
    EXPECT_EQ(input.keyboard->row, 3u);
}

TEST_F(Input, PointerOverARowOrPanelButtonSelectsIt) {
    struct Case {
        Kind kind;
        float x, y;
        std::optional<size_t> want;
    };
    // With the pointer at y = 155 the list's third row, from 150 to 170, is selected; y = 135
    // falls in the second. Where the answer is 7 the move hit no row and the starting selection
    // survived.
    const Case cases[] = {
        {Kind::List, 150, 155, 2},
        {Kind::Panel, 150, 135, 1},
        {Kind::List, 150, 260, 7},  // an action button is no row
        {Kind::List, 50, 50, 7},
        {Kind::Confirm, 150, 155, 1},  // the side stays on cancel
        {Kind::Confirm, 150, 260, 1},
        {Kind::Message, 150, 155, std::nullopt},
    };
    for (const Case& c : cases) {
        // Built anew, so that the starting selection of 7 is back for each row.
        Modal m = drawn_dialog(c.kind);
        dialog_pointer_moved(m, c.x, c.y);
        EXPECT_EQ(selection_of(m), c.want) << kind_name(c.kind) << " at " << c.x << "," << c.y;
    }
}

// The pointer meets what the dialog drew in the last frame, not an idea of where it might be.
class DrawnInput : public Input {
protected:
    // Drawing is what fills the dialog's hit rectangles and panel rectangle, so it must run after
    // the dialog is opened and before the pointer is used. The pixels themselves are thrown away.
    // The size is that of the test window at scale 1, which makes drawn and pointer coordinates
    // agree.
    void draw() {
        Canvas canvas = make_canvas(1280, 720);
        draw_modal(app(), canvas, 1280, 720);
    }
    // The press uses the position stored by the move, and the move itself may already select the
    // row under the pointer.
    void click_at(float x, float y, MouseButton button = MouseButton::Left) {
        handle_pointer_moved(app(), x, y);
        handle_mouse_button(app(), button, true);
    }
};

TEST_F(DrawnInput, PointerFollowsTheRowsOfTheDrawnMenu) {
    app().screen = Screen::Home;
    // An entry with an empty label is a separator: it gets no rectangle but keeps its place in the
    // numbering, so "Remove" is the second row drawn and still has index 2.
    app().modal = open_menu(ModalPurpose::Info, "Game", {{"Play", "play"}, {"", "sep"}, {"Remove", "remove"}});
    draw();
    // Copied, so the coordinates stay valid whatever later input does to the dialog.
    const std::vector<ModalHit> rows = app().modal->hit_rects;
    // Stops the test here if a row is missing, since rows[1] is read next.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].index, 2u);  // the separator is no row

    handle_pointer_moved(app(), rows[1].rect.x + 5, rows[1].rect.y + rows[1].rect.h / 2);
    EXPECT_EQ(std::get<ButtonListKind>(app().modal->kind).selection, 2u);

    // Inside the box but between rows, nothing; beside it, the menu closes.
    const Rect box = app().modal->panel_rect;
    // Two units in from the corner is within the panel but short of its first row.
    click_at(box.x + 2, box.y + 2);
    EXPECT_TRUE(app().modal.has_value());
    // One unit past the right edge, which already counts as beside the menu.
    click_at(box.x + box.w + 1, box.y);
    EXPECT_FALSE(app().modal.has_value());
    EXPECT_TRUE(sounds.heard("back"));
}

TEST_F(DrawnInput, ClicksOnTheDrawnKeyboardTypeAndItsDoneKeySubmits) {
    app().screen = Screen::Home;
    app().modal = with_keyboard(open_text_input(ModalPurpose::Info, "Name", "", "", false), true);
    draw();
    // Finds a key by row and column among the rectangles of the last drawing and returns its
    // centre. A missing key is recorded with ADD_FAILURE, since the ASSERT macros cannot be used
    // in a function that returns a value.
    auto key_centre = [&](size_t row, size_t col) {
        for (const OskKeyHit& k : text_input_of(*app().modal)->keyboard->key_rects)
            if (k.row == row && k.col == col) return std::pair(k.rect.x + k.rect.w / 2, k.rect.y + k.rect.h / 2);
        ADD_FAILURE() << "no key " << row << "," << col;
        return std::pair(0.0f, 0.0f);
    };
    auto [qx, qy] = key_centre(1, 0);
    click_at(qx, qy);
    // Shift is the first key of the bottom row. It types nothing itself but makes the next letter
    // a capital: q, Shift, w gives "qW".
    auto [shift_x, shift_y] = key_centre(4, 0);
    click_at(shift_x, shift_y);
    auto [wx, wy] = key_centre(1, 1);
    click_at(wx, wy);
    EXPECT_EQ(field_text(app()), "qW");
    // The keyboard is still there after three clicks, with its cursor on the key clicked last, the
    // w.
    EXPECT_EQ(text_input_of(*app().modal)->keyboard->row, 1u);
    EXPECT_EQ(text_input_of(*app().modal)->keyboard->col, 1u);

    // The Done key submits the text, which closes the dialog as an answer.
    auto [done_x, done_y] = key_centre(4, 4);
    click_at(done_x, done_y);
    EXPECT_FALSE(app().modal.has_value());
}

// ---- Quick menu ----

TEST_F(Input, VolumeRowIsCutInThirds) {
    // The row starts at x = 100 and is 300 wide, so each third is 100 wide: down below 200, mute
    // from 200 up to 300, and louder from there. A border belongs to the third on its right.
    const QuickHit row{{100, 200, 300, 44}, 2};
    struct Case {
        float x;
        VolumeChange want;
    };
    const Case cases[] = {
        {100, VolumeChange::Down},       {199.9f, VolumeChange::Down}, {200, VolumeChange::ToggleMute},
        {299.9f, VolumeChange::ToggleMute}, {300, VolumeChange::Up},      {399.9f, VolumeChange::Up},
    };
    // The row's rectangle is needed as well as x, because the thirds are measured from its left
    // edge.
    for (const Case& c : cases) EXPECT_EQ(int(volume_click_change(row, c.x)), int(c.want)) << c.x;
}

TEST_F(Input, ClickOnAQuickMenuRowSelectsIt) {
    app().screen = Screen::Home;
    QuickMenu& menu = app().quick;
    menu.open = true;
    // Placed by hand in place of a drawing: the panel spans x 24 to 444 and y 24 to 696.
    menu.panel_rect = {24, 24, 420, 672};
    // The volume row (list index 2 without a game) stays open when clicked.
    menu.hit_rects = {{{36, 114, 396, 44}, 0}, {{36, 162, 396, 44}, 2}, {{36, 210, 396, 44}, 40}};

    // y = 180 is within the volume row, from 162 to 206. Its thirds are 132 wide, so x = 185 falls
    // in the middle one, from 168 to 300.
    click_at_quick(185, 180);
    EXPECT_EQ(menu.selection, 2u);
    click_at_quick(30, 400);  // inside the panel, on no row
    click_at_quick(185, 230);  // a row of an item list that has changed since
    // Neither the empty spot nor the outdated row moved the selection away from the volume row.
    EXPECT_EQ(menu.selection, 2u);
    EXPECT_TRUE(menu.open);
    EXPECT_FALSE(sounds.heard("back"));
    // One redraw per press, including the two that had no effect; the pointer moves add none.
    EXPECT_EQ(redraws(), 3);

    // The pointer is still inside the panel from the last click, so it is the button and not the
    // position that closes the menu.
    handle_mouse_button(app(), MouseButton::Right, true);  // any other button closes it
    EXPECT_FALSE(menu.open);
    EXPECT_TRUE(sounds.heard("back"));
}

}  // namespace
