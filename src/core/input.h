#pragma once
// Keys, pointer and wheel become actions and clicks for the open dialog, the quick menu or the
// page on show. Nothing is routed while a launch is under way; pointer moves are still stored.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/action.h"
#include "gfx/modal.h"
#include "platform/window.h"
#include "system/quick.h"

struct App;

// Called by the window-event handler for each event.
void handle_key(App& app, const KeyEvent& key);
void handle_pointer_moved(App& app, double x, double y);  // window pixels
void handle_mouse_button(App& app, MouseButton button, bool pressed);
void handle_wheel(App& app, float lines);  // only the sign counts; positive scrolls up
// An action from a key or a controller button: to the open dialog, else the quick menu, else
// the page on show.
void dispatch_action(App& app, Action action);
// Window pixels per logical unit: ui_scale times the window's scale factor, at least 0.25.
float ui_scale(const App& app);

// Which handling a key press gets, by the App's state.
enum class KeyRoute : uint8_t {
    Dialog,       // the open dialog's keys
    Profiles,     // the profile screen's keys
    ProfileMenu,  // P on the home page
    Library,      // L opens the library browser
    KeyMap,       // the key map, then dispatch_action
};
KeyRoute route_key(const App& app, const KeyEvent& key);

// The key map: the physical shortcut keys first, then the keys' meanings under the layout. None
// for keys without an action and for automatic repeats of keys that do not repeat.
std::optional<Action> key_action(const KeyEvent& key, uint32_t modifiers);
// Keys of an open dialog that is not a text input; repeats count.
std::optional<Action> dialog_key_action(const KeyEvent& key);

// What a key press does in a text dialog: an edit of the field and the dialog's answer.
struct TextKey {
    enum Edit : uint8_t { None, Newline, Left, Right, Up, Down, LineStart, LineEnd, Backspace, Delete, Insert };
    Edit edit = None;
    std::string text;  // for Insert
    ModalResult::Kind result = ModalResult::NoAnswer;
};
// `pasted` is the clipboard's text when the press was Ctrl+V and the clipboard held text.
TextKey text_dialog_key(const KeyEvent& key, uint32_t modifiers, bool multiline,
                        const std::optional<std::string>& pasted);
// Ctrl with the key that types "v" under the layout.
bool is_paste_key(const KeyEvent& key, uint32_t modifiers);
// Pasted text made fit for the field: line breaks become "\n" in a multi-line field, blanks in
// a single-line one.
std::string pasted_text_for_field(std::string_view text, bool multiline);

// A key press in an open text dialog: hides its on-screen keyboard, restarts its caret and edits
// its field. Returns the answer for apply_modal_result; a dialog of another kind gets no answer.
ModalResult text_dialog_input(Modal& dialog, const KeyEvent& key, uint32_t modifiers,
                              const std::optional<std::string>& pasted);
// A pointer move over an open dialog: a row or panel button under it, as last drawn, becomes the
// selection.
void dialog_pointer_moved(Modal& dialog, float x, float y);
// A mouse-button press on an open dialog, at (x, y) in logical units, tested against what was
// last drawn. Returns the answer for apply_modal_result.
ModalResult dialog_click(Modal& dialog, float x, float y, MouseButton button);

// A left click on the quick menu's volume row: its left third lowers the volume, its right third
// raises it and the middle mutes or unmutes.
VolumeChange volume_click_change(const QuickHitRect& row, float x);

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
