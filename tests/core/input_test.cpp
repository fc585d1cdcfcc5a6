/*
 * Exercises the path from raw key, pointer, click and wheel events to the part of the launcher
 * that takes them. The route functions choose a target from the screen, an open dialog, the quick
 * menu and a running launch, and the handlers act on that choice. Tables pin the routing, while
 * shorter tests drive the handlers of a test app and watch its state, redraw count and sounds. The
 * dialog tests at the end mostly do without the app: they call the dialog functions directly, and
 * where state is involved they pass pointers to it and check what was written back.
 */
#include "core/input.h"

#include <gtest/gtest.h>

#include "core/app.h"
#include "heard_sounds.h"
#include "support/app_fixture.h"
#include "support/fixtures.h"

namespace {

// Builds a press of a key at a given position, with the character the layout types there. The two
// are independent, which lets a case put "a" on the Q position. The pressed flag keeps its
// default, so a test for a release must clear it.
KeyEvent physical(KeyCode code, std::string character = "", bool repeat = false) {
    KeyEvent k;
    k.physical = code;
    k.character = std::move(character);
    // Copied from the field and not from the parameter, which has just been moved from.
    k.text = k.character;
    k.repeat = repeat;
    return k;
}

// Builds a press of a key known by its meaning, such as Enter or an arrow. Position, character and
// text stay at their defaults, so a match on those cannot be what makes a case pass.
KeyEvent named(NamedKey key, bool repeat = false) {
    KeyEvent k;
    k.named = key;
    k.repeat = repeat;
    return k;
}

// Turns the result into text so that a failed comparison prints action names, and a missing action
// reads as "nothing" instead of an unreadable optional.
std::string describe(std::optional<Action> a) { return a ? std::string(action_name(*a)) : "nothing"; }

// The order of the members matters. The clock and the data folder are in place before the app is
// made, and because members are destroyed in reverse, the app is gone before either of them.
class Input : public ::testing::Test {
protected:
    FakeClock clock;
    ScopedDataDir data;
    TestApp t = make_test_app();
    HeardSounds sounds;

    App& app() { return *t; }
    // Reads the counter of the test window, which only grows. Tests compare it with a fixed number
    // from a fresh app, or with a value taken beforehand when earlier steps may have drawn.
    int redraws() const { return t.window->redraws; }
};

// ---- The key map ----

TEST_F(Input, KeyMapTable) {
    // A case gives the key event, the modifiers held and the expected action, where an empty
    // optional means that the key does nothing. Modifiers are passed apart from the event, so the
    // same F event yields Favourite alone and Search with Ctrl.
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
    for (const Case& c : cases) EXPECT_EQ(describe(key_action(c.key, c.modifiers)), describe(c.want)) << c.what;
}

TEST_F(Input, KeyRoutesByScreenDialogAndLaunch) {
    // route_key() only decides which handler gets the key; it does not carry anything out. The
    // three flags and the screen are the state it looks at.
    struct Case {
        const char* what;
        Screen screen;
        bool dialog, quick_open, launching;
        KeyEvent key;
        KeyRoute want;
    };
    // A launch comes first and sends even dialog and profile keys to the key map, whose actions
    // are then dropped by route_action(). Next come an open dialog and the profile screen, which
    // take the key whole. Only after those do P and L have their own routes, on a fresh press and
    // on certain screens; a held P or L falls through to the key map.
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
        // Each case sets the whole state, including the flags that are off, because the same app
        // is used for the entire table and would otherwise carry over the previous row.
        app().screen = c.screen;
        app().modal = c.dialog ? std::optional<Modal>(Modal{}) : std::nullopt;
        app().quick.open = c.quick_open;
        app().launch.launching = c.launching;
        // The enums are compared as numbers so that a failure prints readable values; the label
        // tells which row it was.
        EXPECT_EQ(int(route_key(app(), c.key)), int(c.want)) << c.what;
    }
}

// ---- Where an action goes ----

TEST_F(Input, ActionRoutes) {
    struct Case {
        const char* what;
        Screen screen;
        bool dialog, quick_open, launching;
        Action action;
        InputTarget want;
    };
    using T = InputTarget;
    // The rows fix an order of precedence. A launch drops everything, then a dialog takes even
    // Fullscreen and QuickMenu. Fullscreen comes next and works on the splash too, followed by
    // QuickMenu as a toggle on Home, Settings, Library and Details. An open quick menu takes other
    // actions, and only then does the screen get its turn. On Settings with the menu open,
    // QuickMenu is therefore a toggle and not input for the menu.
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
        app().screen = c.screen;
        app().modal = c.dialog ? std::optional<Modal>(Modal{}) : std::nullopt;
        app().quick.open = c.quick_open;
        app().launch.launching = c.launching;
        EXPECT_EQ(int(route_action(app(), c.action).target), int(c.want)) << c.what;
    }
}

TEST_F(Input, F11TogglesTheWindowButNotTheSetting) {
    app().screen = Screen::Home;
    app().config.fullscreen = false;
    t.window->fullscreen = false;
    // The count is taken first because the toggle itself must not ask for a redraw: the two
    // presses below have to leave it unchanged.
    int before = redraws();
    handle_key(app(), named(NamedKey::F11));
    EXPECT_TRUE(t.window->fullscreen);
    handle_key(app(), named(NamedKey::F11));
    EXPECT_FALSE(t.window->fullscreen);
    EXPECT_FALSE(app().config.fullscreen);
    EXPECT_EQ(redraws(), before);
    EXPECT_TRUE(sounds.names().empty());

    // With a dialog open the key is the dialog's, which has no use for it.
    app().modal = Modal{};
    handle_key(app(), named(NamedKey::F11));
    EXPECT_FALSE(t.window->fullscreen);

    // Without a window the action is dropped.
    app().modal.reset();
    // Only the app's own window is taken away. There is nothing to compare afterwards; the call
    // has to return without touching the missing window.
    app().window.reset();
    dispatch_action(app(), Action::Fullscreen);
}

TEST_F(Input, QuickMenuKeyClosesTheOpenMenuWithTheBackSound) {
    app().screen = Screen::Home;
    app().quick.open = true;
    int before = redraws();
    // The event types "a" but sits on the Q position, so this also shows that the whole path
    // through handle_key() goes by position.
    handle_key(app(), physical(KeyCode::Q, "a"));
    EXPECT_FALSE(app().quick.open);
    EXPECT_TRUE(sounds.heard("back"));
    EXPECT_GT(redraws(), before);
}

TEST_F(Input, KeyPressClearsTheControllerFlagAndReleasesDoNothing) {
    app().screen = Screen::Settings;
    app().pads.used = true;
    KeyEvent release = physical(KeyCode::X, "x");
    // A release must be turned away before the controller flag is cleared. Otherwise letting go of
    // a key would count as keyboard use, and the check after it would find the flag false.
    release.pressed = false;
    handle_key(app(), release);
    EXPECT_TRUE(app().pads.used);
    EXPECT_EQ(redraws(), 0);

    handle_key(app(), physical(KeyCode::X, "x"));  // a key without an action still counts
    EXPECT_FALSE(app().pads.used);
    // Exactly one: the release before it drew nothing, and this press draws once although it has
    // no action.
    EXPECT_EQ(redraws(), 1);
}

TEST_F(Input, ProfileKeysClearTheFormErrorAndRedraw) {
    app().screen = Screen::Profiles;
    app().auth.error = "Wrong password.";
    // On this screen the key goes to the profile form before the key map is asked, so Q, which
    // elsewhere toggles the quick menu, must leave that menu closed.
    handle_key(app(), physical(KeyCode::Q, "q"));
    EXPECT_EQ(app().auth.error, "");
    EXPECT_EQ(redraws(), 1);
    EXPECT_FALSE(app().quick.open);
}

TEST_F(Input, AnyActionOrClickEndsTheBootSplashOnce) {
    // The remaining steps depend on a new app starting on the splash, so the test stops here if
    // that changes.
    ASSERT_EQ(app().screen, Screen::Splash);
    handle_key(app(), named(NamedKey::Escape));
    EXPECT_TRUE(app().boot_finished);
    EXPECT_EQ(app().screen, Screen::Home);

    // A separate app is needed for each kind of input, since the boot has already finished in the
    // first one. Right and Back are both tried because route_click() treats the back button apart
    // from the others.
    TestApp other = make_test_app();
    handle_mouse_button(*other, MouseButton::Right, true);
    EXPECT_TRUE(other->boot_finished);

    TestApp back = make_test_app();
    handle_mouse_button(*back, MouseButton::Back, true);
    EXPECT_TRUE(back->boot_finished);
}

// ---- Pointer ----

TEST_F(Input, PointerPositionIsStoredInLogicalUnits) {
    // The stored position is the window position divided by ui_scale times the window's scale. In
    // the second row 1.25 * 2.0 = 2.5, so 500 becomes 200 and 250 becomes 100. With a ui_scale of
    // 0.1 the divisor is 0.25, which turns 10 into 40.
    struct Case {
        double ui_scale, window_scale;
        bool window;
        double x, y;
        float want_x, want_y;
    };
    const Case cases[] = {
        {1.0, 1.0, true, 640, 360, 640, 360},
        {1.25, 2.0, true, 500, 250, 200, 100},
        {0.8, 1.5, true, 120, 60, 100, 50},
        {0.1, 1.0, true, 10, 20, 40, 80},  // the scale never drops below 0.25
        {1.5, 3.0, false, 300, 150, 200, 100},  // without a window the factor is 1
    };
    for (const Case& c : cases) {
        TestApp a = make_test_app(default_config(), c.window);
        a->config.ui_scale = c.ui_scale;
        // Without a window there is nothing to set the scale on. The 3.0 in the last row is thus
        // never applied, and 300 / 1.5 gives 200.
        if (c.window) a.window->scale = c.window_scale;
        handle_pointer_moved(*a, c.x, c.y);
        EXPECT_FLOAT_EQ(a->pointer_x, c.want_x) << c.ui_scale << " x " << c.window_scale;
        EXPECT_FLOAT_EQ(a->pointer_y, c.want_y) << c.ui_scale << " x " << c.window_scale;
    }
}

TEST_F(Input, PointerMovesRedrawOnlyOverADialog) {
    handle_pointer_moved(app(), 10, 10);
    EXPECT_EQ(redraws(), 0);
    app().modal = Modal{};
    // With a dialog open, a move may change the selected row, so each move asks for a redraw;
    // without one, the position is only stored.
    handle_pointer_moved(app(), 20, 10);
    handle_pointer_moved(app(), 30, 10);
    EXPECT_EQ(redraws(), 2);
}

TEST_F(Input, ClickRoutes) {
    struct Case {
        const char* what;
        Screen screen;
        bool dialog, quick_open, launching;
        MouseButton button;
        InputTarget want;
    };
    using T = InputTarget;
    using B = MouseButton;
    // Launch, dialog and quick menu are asked in that order, which the first three rows show by
    // switching on several at once. After them the back button has its own rules: it ends the
    // splash, goes back from Home or Details, and only redraws on Profiles. For other buttons,
    // Home also takes Right and Forward, Library answers Right with its menu, and Welcome and
    // Settings react to Left alone.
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
        app().screen = c.screen;
        app().modal = c.dialog ? std::optional<Modal>(Modal{}) : std::nullopt;
        app().quick.open = c.quick_open;
        app().launch.launching = c.launching;
        EXPECT_EQ(int(route_click(app(), c.button).target), int(c.want)) << c.what;
    }
}

TEST_F(Input, ClickBesideTheQuickMenuClosesIt) {
    app().screen = Screen::Home;
    app().quick.open = true;
    handle_mouse_button(app(), MouseButton::Left, false);  // releases are ignored
    EXPECT_TRUE(app().quick.open);
    // A button event carries no position, so the click uses the one stored by the last move. The
    // move has to come first, and (5, 5) must lie outside the menu.
    handle_pointer_moved(app(), 5, 5);
    handle_mouse_button(app(), MouseButton::Left, true);
    EXPECT_FALSE(app().quick.open);
    EXPECT_TRUE(sounds.heard("back"));
    // The release and the move draw nothing while no dialog is open, so the single redraw comes
    // from the click.
    EXPECT_EQ(redraws(), 1);
}

TEST_F(Input, WheelRoutes) {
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
    // Only the sign of the movement counts, not its size: 0.2 gives one Up and -3.0 one Down.
    // Profiles and Home turn the wheel into Left and Right, the quick menu, Settings and Library
    // into Up and Down. A dialog swallows the wheel, and the open quick menu takes it before the
    // screen does, as its row on Profiles shows.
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
        app().screen = c.screen;
        app().modal = c.dialog ? std::optional<Modal>(Modal{}) : std::nullopt;
        app().quick.open = c.quick_open;
        app().launch.launching = c.launching;
        InputRoute r = route_wheel(app(), c.lines);
        EXPECT_EQ(int(r.target), int(c.want)) << c.what;
        // The action means something only when a target receives it, so it is not compared for
        // Nobody and RedrawOnly.
        if (c.want != T::Nobody && c.want != T::RedrawOnly) {
            EXPECT_EQ(r.action, c.action) << c.what;
        }
    }
}

TEST_F(Input, WheelOnDetailsOnlyRedrawsAndIsIgnoredOverADialog) {
    app().screen = Screen::Details;
    handle_wheel(app(), 1.0f);
    EXPECT_EQ(redraws(), 1);
    app().modal = Modal{};
    handle_wheel(app(), 1.0f);
    // Still the one redraw from before: over a dialog the wheel is dropped completely, without
    // even a redraw.
    EXPECT_EQ(redraws(), 1);
}

TEST_F(Input, NothingIsRoutedDuringALaunch) {
    app().screen = Screen::Home;
    app().launch.launching = true;
    // The quick menu is open so that a key or click that slipped through would show: Q, Back or a
    // click beside the menu would close it, and each has to leave it open.
    app().quick.open = true;
    handle_key(app(), named(NamedKey::F11));
    handle_key(app(), physical(KeyCode::Q, "q"));
    handle_key(app(), physical(KeyCode::L, "l"));
    handle_key(app(), physical(KeyCode::P, "p"));
    handle_mouse_button(app(), MouseButton::Left, true);
    handle_mouse_button(app(), MouseButton::Back, true);
    handle_wheel(app(), -1.0f);
    // Called directly as well, so the launch check has to hold for actions that do not come in
    // through handle_key().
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
    // Dialogs have their own small key table. It differs from the main map in that held keys act
    // again, Tab means Right, and F11, Delete, Home and the letter shortcuts do nothing.
    struct Case {
        KeyEvent key;
        std::optional<Action> want;
    };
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
    // The rows have no label, so a failure prints the key's two codes instead.
    for (const Case& c : cases)
        EXPECT_EQ(describe(dialog_key_action(c.key)), describe(c.want))
            << int(c.key.named) << " " << int(c.key.physical);
}

TEST_F(Input, TextDialogKeys) {
    using E = TextKey;
    using R = ModalResult;
    // A key in a text dialog has up to three effects: an edit, the text that goes with it, and an
    // answer for the dialog. The edit and the answer exclude each other here: Enter on a single
    // line gives no edit and TextEntered, while in a multi-line text it gives Newline and no
    // answer.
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
    // With Ctrl held the event carries no text, but its character is still v, and that character
    // is what marks it as a paste.
    KeyEvent ctrl_v = physical(KeyCode::V, "v");
    ctrl_v.text = "";
    // Line breaks in pasted text are made uniform first, and a CR LF pair counts as one:
    // "a\r\nb\rc" becomes "a b c" on a single line, with no double blank. A multi-line field keeps
    // the breaks as \n. An empty clipboard yields no edit at all, not an Insert of nothing.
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
        // The clipboard's content is passed in as an argument, so the cases need no real
        // clipboard.
        TextKey k = text_dialog_key(c.key, c.modifiers, c.multiline, c.pasted);
        EXPECT_EQ(int(k.edit), int(c.edit)) << c.what;
        EXPECT_EQ(k.text, c.text) << c.what;
        EXPECT_EQ(int(k.result), int(c.result)) << c.what;
    }
}

TEST_F(Input, PasteIsCtrlWithTheKeyThatTypesV) {
    EXPECT_TRUE(is_paste_key(physical(KeyCode::V, "v"), kModControl));
    EXPECT_TRUE(is_paste_key(physical(KeyCode::V, "V"), kModControl | kModShift));
    // The layout decides: on Dvorak the V is typed on the physical period key.
    EXPECT_TRUE(is_paste_key(physical(KeyCode::Period, "v"), kModControl));
    // The V position alone is not enough: when the layout types another letter there, Ctrl with it
    // is no paste.
    EXPECT_FALSE(is_paste_key(physical(KeyCode::V, "ü"), kModControl));
    EXPECT_FALSE(is_paste_key(physical(KeyCode::V, "v"), 0));
}

TEST_F(Input, TypingHidesTheOnScreenKeyboardAndRestartsTheCaret) {
    MonoTime opened = mono_now();
    // The clock is moved on so that the old value of opened differs from the present. Only a fresh
    // write of the time can satisfy the last check.
    clock.advance(std::chrono::seconds(3));
    std::optional<OskState> keyboard = OskState{};
    TextField field;
    // The parts hold pointers to the locals above, so the dialog code changes those directly; they
    // must outlive the call.
    ModalInputParts dialog;
    dialog.kind = ModalKind::TextInput;
    dialog.opened = &opened;
    dialog.field = &field;
    dialog.keyboard = &keyboard;
    dialog.max_chars = 40;

    // Escape is used on purpose in this call: even a key that edits nothing and closes the dialog
    // takes the on-screen keyboard away and restarts the caret's time.
    ModalResult r = text_dialog_input(dialog, named(NamedKey::Escape), 0, std::nullopt);
    EXPECT_EQ(r.kind, ModalResult::Closed);
    EXPECT_FALSE(keyboard.has_value());
    EXPECT_EQ(opened, mono_now());
}

// A dialog as last drawn: a panel from (100, 100) to (300, 300) with three rows and two action
// buttons, the first row overlapping the second by a pixel.
struct DrawnDialog {
    // Each entry is x, y, width and height, then a group and an index within it. Group 0 holds the
    // rows, and groups 1 and 2 the first and second action button. The first row covers y from 110
    // to 131 and the second starts at 130, so y = 130.5 lies in both.
    std::vector<ModalHitRect> rects = {
        {110, 110, 180, 21, 0, 0},
        {110, 130, 180, 20, 0, 1},
        {110, 150, 180, 20, 0, 2},
        {110, 250, 80, 30, 1, 0},
        {210, 250, 80, 30, 2, 0},
    };
    size_t selection = 0;
    // The parts point into this object, so it has to live at least as long as they are used. The
    // on-screen keyboard, text field and panel buttons are left for the test to add.
    ModalInputParts parts(ModalKind kind) {
        ModalInputParts p;
        p.kind = kind;
        p.hit_rects = &rects;
        p.panel_rect = {100, 100, 200, 200};
        p.selection = &selection;
        return p;
    }
};

TEST_F(Input, Clicks) {
    using K = ModalKind;
    using R = ModalResult;
    using B = MouseButton;
    // The index and the id have defaults because only some results carry them; a row gives them
    // only where they are checked.
    struct Case {
        const char* what;
        K kind;
        float x, y;
        B button;
        ModalResult::Kind result;
        size_t index = 0;
        std::string_view id = {};
    };
    // Left and top edges belong to a rectangle, right and bottom edges do not: a row ends at 110 +
    // 180 = 290 and the panel at 100 + 200 = 300, so those values already lie outside. A click
    // beside a menu closes it with Left or Right, but a confirmation and the firmware panel stay
    // open.
    const Case cases[] = {
        {"a row", K::ButtonList, 150, 155, B::Left, R::ButtonChosen, 2},
        {"the first of two rows under the pointer", K::ButtonList, 150, 130.5f, B::Left, R::ButtonChosen, 0},
        {"a row's right edge is outside it", K::ButtonList, 290, 155, B::Left, R::NoAnswer},
        {"beside a menu", K::ButtonList, 50, 50, B::Left, R::Closed},
        {"the panel's right edge is beside it", K::ButtonList, 300, 200, B::Left, R::Closed},
        {"inside a menu, on no row", K::ButtonList, 105, 200, B::Left, R::NoAnswer},
        {"right on a row", K::ButtonList, 150, 155, B::Right, R::NoAnswer},
        {"right beside a menu", K::ButtonList, 50, 50, B::Right, R::Closed},
        {"confirm button", K::Confirm, 150, 260, B::Left, R::Confirmed},
        {"cancel button", K::Confirm, 250, 260, B::Left, R::Closed},
        {"beside a confirmation", K::Confirm, 50, 50, B::Left, R::NoAnswer},
        {"middle on the confirm button", K::Confirm, 150, 260, B::Middle, R::NoAnswer},
        {"text input's first button", K::TextInput, 150, 260, B::Left, R::TextEntered},
        {"text input's second button", K::TextInput, 250, 260, B::Left, R::Closed},
        {"message's button", K::Message, 150, 260, B::Left, R::Closed},
        {"a row of a message", K::Message, 150, 115, B::Left, R::ButtonChosen, 0},
        {"panel button", K::FirmwarePanel, 150, 135, B::Left, R::PanelButton, 0, "pick"},
        {"panel button without id", K::FirmwarePanel, 150, 155, B::Left, R::PanelButton, 0, "close"},
        {"beside the panel", K::FirmwarePanel, 50, 50, B::Left, R::NoAnswer},
    };
    for (const Case& c : cases) {
        DrawnDialog d;
        ModalInputParts p = d.parts(c.kind);
        // There are two ids for three rows. The click at y = 135 hits the row with index 1 and
        // gets "pick"; the one at y = 155 hits index 2, which has no id, and falls back to
        // "close".
        p.panel_buttons = {"download", "pick"};
        ModalResult r = dialog_click(p, c.x, c.y, c.button);
        EXPECT_EQ(int(r.kind), int(c.result)) << c.what;
        // The index is compared only for a chosen button, as the expected value in the other rows
        // is just the default.
        if (c.result == R::ButtonChosen) {
            EXPECT_EQ(r.index, c.index) << c.what;
        }
        if (c.result == R::PanelButton) {
            EXPECT_EQ(r.button_id, c.id) << c.what;
        }
    }
}

TEST_F(Input, ClickOnTheOnScreenKeyboardMovesItsCursorThere) {
    DrawnDialog d;
    std::optional<OskState> keyboard = OskState{};
    // The last two numbers are the key's row and column. The third key is given 3 and 4, which
    // differ from its place in the list, so the cursor has to come from these numbers and not from
    // the position.
    keyboard->key_rects = {{100, 400, 40, 40, 0, 0}, {140, 400, 40, 40, 0, 1}, {100, 440, 40, 40, 3, 4}};
    TextField field;
    ModalInputParts p = d.parts(ModalKind::TextInput);
    p.field = &field;
    p.keyboard = &keyboard;

    // The point lies in the third key, which spans 100 to 140 across and 440 to 480 down.
    dialog_click(p, 120, 450, MouseButton::Left);
    EXPECT_EQ(keyboard->row, 3u);
    EXPECT_EQ(keyboard->col, 4u);
    EXPECT_TRUE(keyboard.has_value());

    // Away from the keys, the dialog's own buttons answer.
    EXPECT_EQ(dialog_click(p, 150, 260, MouseButton::Left).kind, ModalResult::TextEntered);
    // The click on the action button must leave the keyboard's cursor where the earlier click put
    // it.
    EXPECT_EQ(keyboard->row, 3u);
}

TEST_F(Input, PointerOverARowOrPanelButtonSelectsIt) {
    struct Case {
        ModalKind kind;
        float x, y;
        size_t want;
    };
    // Only rows in group 0 follow the pointer, and only in a button list or the firmware panel. At
    // (150, 260) the pointer is on an action button, so the selection stays, and confirmations and
    // messages ignore the pointer even over a row.
    const Case cases[] = {
        {ModalKind::ButtonList, 150, 155, 2},
        {ModalKind::FirmwarePanel, 150, 135, 1},
        {ModalKind::ButtonList, 150, 260, 7},  // an action button is no row
        {ModalKind::ButtonList, 50, 50, 7},
        {ModalKind::Confirm, 150, 155, 7},
        {ModalKind::Message, 150, 155, 7},
    };
    for (const Case& c : cases) {
        DrawnDialog d;
        // 7 is the index of no row, so an unchanged selection cannot be mistaken for one that was
        // set.
        d.selection = 7;
        ModalInputParts p = d.parts(c.kind);
        dialog_pointer_moved(p, c.x, c.y);
        EXPECT_EQ(d.selection, c.want) << int(c.kind) << " at " << c.x << "," << c.y;
    }
}

}  // namespace
