#pragma once
// Keys, pointer and wheel become actions and clicks for the open dialog, the quick menu or the
// page on show. Nothing is routed while a launch is under way; pointer moves are still stored.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/action.h"
#include "core/keymap.h"
#include "platform/window.h"
#include "system/quick.h"
#include "ui/modal.h"

struct App;

// Called by the window-event handler for each event.
void handle_key(App& app, const KeyEvent& key);
void handle_pointer_moved(App& app, double x, double y);  // window pixels
void handle_mouse_button(App& app, MouseButton button, bool pressed);
void handle_wheel(App& app, float lines);  // only the sign counts; positive scrolls up
// An action from a key or a controller button: to the open dialog, else the quick menu, else
// the page on show.
void dispatch_action(App& app, Action action);

// Which handling a key press gets, by the App's state.
enum class KeyRoute : uint8_t {
    Dialog,       // the open dialog's keys
    Profiles,     // the profile screen's keys
    ProfileMenu,  // P on the home page
    Library,      // L opens the library browser
    KeyMap,       // the key map, then dispatch_action
};
KeyRoute route_key(const App& app, const KeyEvent& key);

// Who receives an action, a click or a wheel step, by the App's state.
enum class InputTarget : uint8_t {
    Nobody,           // dropped
    RedrawOnly,       // no handler; the frame is drawn again
    Dialog,           // the open dialog
    Fullscreen,       // the window's full-screen mode
    QuickMenuToggle,  // opens the quick menu, or closes it
    QuickMenu,        // the open quick menu
    Boot,             // ends the boot splash
    Back,             // the mouse's back button: the action back
    Welcome,
    Profiles,
    Home,
    Settings,
    Library,
    LibraryMenu,  // a right click on the library browser: the click, then its options
    Details,
};
struct InputRoute {
    InputTarget target = InputTarget::Nobody;
    Action action = Action::None;  // for the wheel: the direction the handler gets
};
InputRoute route_action(const App& app, Action action);
InputRoute route_click(const App& app, MouseButton button);
InputRoute route_wheel(const App& app, float lines);
