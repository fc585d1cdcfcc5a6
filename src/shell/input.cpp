/*
 * Each kind of input takes two steps: a route function, which only reads the App, names a target,
 * and a handler then acts on it. Keys that route_key leaves to the key map become an action and go
 * on through dispatch_action. A click carries no position of its own, so it uses the one
 * handle_pointer_moved stored last. For actions, clicks and wheel steps a launch under way is
 * tested first and the open dialog next, so the page gets only what both let through.
 */
#include "shell/input.h"

#include <algorithm>

#include "app/app.h"
#include "app/toast.h"
#include "ui/modal_result.h"
#include "ui/textfield.h"
#include "system/quick.h"
#include "system/sounds.h"

// While a game is launching, every test here fails and the key goes to the key map; route_action
// then drops the action, so no key gets past a launch.
KeyRoute route_key(const App& app, const KeyEvent& key) {
    const bool launching = app.launch.launching();
    if (app.modal && !launching) return KeyRoute::Dialog;
    if (app.screen == Screen::Profiles && !launching) return KeyRoute::Profiles;
    // Only the first press counts: the repeats of a held P go on to the key map, and so do those
    // of L below.
    if (app.screen == Screen::Home && !launching && key.physical == KeyCode::P && !key.repeat)
        return KeyRoute::ProfileMenu;
    // With the quick menu open, L is left to the key map, so the library doesn't open under the
    // menu.
    if (key.physical == KeyCode::L && !key.repeat && !launching && !app.quick.open &&
        (app.screen == Screen::Home || app.screen == Screen::Details))
        return KeyRoute::Library;
    return KeyRoute::KeyMap;
}

namespace {

// Needs app.modal to be set, which route_key has checked. A dialog with a text field gets the key
// itself, so that letters can be typed; other dialogs get an action, and a key without one leads
// only to a redraw.
void dialog_keys(App& app, const KeyEvent& key) {
    if (const TextInputKind* input = text_input_of(*app.modal)) {
        std::optional<std::string> pasted;
        // The clipboard is read only for a paste key. For other keys pasted stays empty, which
        // tells the dialog that this is no paste.
        if (is_paste_key(key, app.modifiers)) pasted = clipboard_text();
        ModalResult result = text_dialog_input(*app.modal, key, app.modifiers, pasted);
        // input came from *app.modal, so masked is read here, before apply_modal_result gets the
        // whole App. The local copy of text pasted into a masked field is wiped once the dialog
        // has had it.
        if (pasted && input->masked) wipe_string(*pasted);
        apply_modal_result(app, result);
    } else if (auto action = dialog_key_action(key)) {
        modal_handle_action(app, *action);
    }
    request_redraw(app);
}

}  // namespace

// Acts on the press; releases are ignored. The first press after controller use also clears
// app.pads.used and redraws, even if the key itself leads nowhere.
void handle_key(App& app, const KeyEvent& key) {
    if (!key.pressed) return;
    if (app.pads.used) {
        app.pads.used = false;
        request_redraw(app);
    }
    switch (route_key(app, key)) {
        case KeyRoute::Dialog: dialog_keys(app, key); break;
        case KeyRoute::Profiles:
            auth_key_input(app, key, app.modifiers);
            request_redraw(app);
            break;
        case KeyRoute::ProfileMenu:
            open_profile_menu(app);
            request_redraw(app);
            break;
        case KeyRoute::Library: open_browse(app); break;
        case KeyRoute::KeyMap:
            // A key without an action ends here without a redraw; dispatch_action asks for its
            // own.
            if (auto action = key_action(key, app.modifiers)) dispatch_action(app, *action);
            break;
    }
}

// ---- Actions ----

namespace {

// The page's own handler, used once nothing lies over the page. A new Screen value needs a case
// here, or its actions and left clicks go to Nobody and are dropped.
InputTarget screen_target(Screen screen) {
    switch (screen) {
        case Screen::Splash: return InputTarget::Boot;
        case Screen::Welcome: return InputTarget::Welcome;
        case Screen::Profiles: return InputTarget::Profiles;
        case Screen::Home: return InputTarget::Home;
        case Screen::Settings: return InputTarget::Settings;
        case Screen::Library: return InputTarget::Library;
        case Screen::Details: return InputTarget::Details;
    }
    return InputTarget::Nobody;
}

// On the other screens Action::QuickMenu isn't a toggle and goes to the page like any other
// action.
bool has_quick_menu(Screen screen) {
    return screen == Screen::Home || screen == Screen::Settings || screen == Screen::Library ||
           screen == Screen::Details;
}

}  // namespace

// The order of the tests is the order of precedence. The dialog comes before Fullscreen, so an
// open dialog gets that action too; Fullscreen comes before the quick menu, so it still works
// while the menu is open.
InputRoute route_action(const App& app, Action action) {
    if (app.launch.launching() || action == Action::None) return {InputTarget::Nobody, action};
    if (app.modal) return {InputTarget::Dialog, action};
    if (action == Action::Fullscreen) return {InputTarget::Fullscreen, action};
    // Tested before quick.open so that the same action can close the menu: on Home with the menu
    // open, QuickMenu gives QuickMenuToggle, while Up gives QuickMenu.
    if (action == Action::QuickMenu && has_quick_menu(app.screen)) return {InputTarget::QuickMenuToggle, action};
    if (app.quick.open) return {InputTarget::QuickMenu, action};
    return {screen_target(app.screen), action};
}

// A case that breaks ends in a redraw; one that returns asks for none here.
void dispatch_action(App& app, Action action) {
    InputRoute route = route_action(app, action);
    switch (route.target) {
        case InputTarget::Nobody: return;
        case InputTarget::Dialog: modal_handle_action(app, action); break;
        case InputTarget::Fullscreen:
            // The fullscreen setting stays as it is; this only changes the window for now.
            if (app.window) app.window->set_fullscreen(!app.window->is_fullscreen());
            return;
        case InputTarget::QuickMenuToggle:
            if (!app.quick.open) {
                open_quick_menu(app);
                return;
            }
            close_quick_menu(app);
            play_sound("back");
            break;
        case InputTarget::QuickMenu: quick_menu_input(app, action); break;
        // The action itself isn't passed on: whichever one reaches the splash ends it.
        case InputTarget::Boot: leave_boot(app); break;
        case InputTarget::Welcome: welcome_input(app, action); break;
        case InputTarget::Profiles: auth_action(app, action); break;
        case InputTarget::Home: home_input(app, action); break;
        case InputTarget::Settings: settings_input(app, action); break;
        case InputTarget::Library: browse_input(app, action); break;
        case InputTarget::Details: details_input(app, action); break;
        // route_action doesn't return these three; they are named so that the switch covers every
        // target.
        case InputTarget::RedrawOnly:
        case InputTarget::Back:
        case InputTarget::LibraryMenu: break;
    }
    request_redraw(app);
}

// ---- Pointer ----

void handle_pointer_moved(App& app, double x, double y) {
    // Window pixels are divided by the UI scale, the units that the hit tests use: at a scale of
    // 1.5, x = 300 is stored as 200.
    float s = ui_scale(app);
    app.pointer_x = float(x) / s;
    app.pointer_y = float(y) / s;
    // The position is stored before this test, so clicks have it without a dialog too. Only a
    // dialog is told of the move and redrawn.
    if (!app.modal) return;
    dialog_pointer_moved(*app.modal, app.pointer_x, app.pointer_y);
    request_redraw(app);
}

// An empty route means Nobody. The dialog and the quick menu take every button, the back button
// included, since both are tested before it.
InputRoute route_click(const App& app, MouseButton button) {
    if (app.launch.launching()) return {};
    if (app.modal) return {InputTarget::Dialog};
    if (app.quick.open) return {InputTarget::QuickMenu};
    // The back button ends the splash, does nothing but redraw on the profile screen, and counts
    // as Action::Back on the others.
    if (button == MouseButton::Back) {
        if (app.screen == Screen::Splash) return {InputTarget::Boot};
        if (app.screen == Screen::Profiles) return {InputTarget::RedrawOnly};
        return {InputTarget::Back};
    }
    const bool left = button == MouseButton::Left;
    switch (app.screen) {
        case Screen::Splash: return {InputTarget::Boot};
        case Screen::Home: return {InputTarget::Home};
        case Screen::Library:
            // Only the right button is special on the library page. The left one falls through to
            // the page's click, and any other gives RedrawOnly.
            if (button == MouseButton::Right) return {InputTarget::LibraryMenu};
            [[fallthrough]];
        case Screen::Welcome:
        case Screen::Profiles:
        case Screen::Settings:
        case Screen::Details: return {left ? screen_target(app.screen) : InputTarget::RedrawOnly};
    }
    return {InputTarget::RedrawOnly};
}

namespace {

// The first row that contains the point wins. The result points into menu.hit_rects, so it must
// not be used after that list changes; null means no row was hit.
const QuickHit* quick_row_at(const QuickMenu& menu, float x, float y) {
    for (const QuickHit& r : menu.hit_rects)
        if (r.rect.contains(x, y)) return &r;
    return nullptr;
}

// A click outside the panel, or with a button other than the left, closes the menu. A left click
// inside the panel but on no row leaves it open.
void quick_menu_click(App& app, MouseButton button) {
    const float x = app.pointer_x, y = app.pointer_y;
    QuickMenu& menu = app.quick;
    if (button != MouseButton::Left || !menu.panel_rect.contains(x, y)) {
        close_quick_menu(app);
        play_sound("back");
    } else if (const QuickHit* row = quick_row_at(menu, x, y)) {
        // A row drawn for an item list that has since changed (a game ended) is no item.
        const std::vector<QuickItem> items = quick_menu_items(app.launch.running);
        // Indexes start at 0, so with five items now in the list a row of index 5 is passed over.
        if (row->index < items.size()) {
            menu.selection = size_t(row->index);
            const QuickItem item = items[size_t(row->index)];
            if (item == QuickItem::Volume) {
                // Where x falls in the row decides the change. The reading that comes back, not
                // the change asked for, is stored for the menu.
                VolumeReading reading = change_volume(volume_click_change(*row, x));
                menu.volume = reading.volume;
                menu.mute = reading.mute;
            } else {
                activate_quick_item(app, item);
            }
        }
    }
    request_redraw(app);
}

}  // namespace

// Clicks count on the press, at the position stored by the last pointer move.
void handle_mouse_button(App& app, MouseButton button, bool pressed) {
    if (!pressed) return;
    const float x = app.pointer_x, y = app.pointer_y;
    switch (route_click(app, button).target) {
        case InputTarget::Nobody: return;
        case InputTarget::Dialog: apply_modal_result(app, dialog_click(*app.modal, x, y, button)); break;
        // Returns because quick_menu_click asks for the redraw itself.
        case InputTarget::QuickMenu: quick_menu_click(app, button); return;
        case InputTarget::Boot: leave_boot(app); break;
        // Goes through route_action again; the dialog and the quick menu are already ruled out, so
        // the page gets the action.
        case InputTarget::Back: dispatch_action(app, Action::Back); break;
        case InputTarget::Welcome: welcome_click(app, x, y); break;
        case InputTarget::Profiles: auth_pointer_click(app, x, y); break;
        case InputTarget::Home: home_click(app, x, y, button); break;
        case InputTarget::Settings: settings_click(app, x, y); break;
        case InputTarget::Library: browse_click(app, x, y); break;
        case InputTarget::LibraryMenu: browse_right_click(app, x, y); break;
        case InputTarget::Details: details_click(app, x, y); break;
        case InputTarget::RedrawOnly:
        case InputTarget::Fullscreen:
        case InputTarget::QuickMenuToggle: break;
    }
    request_redraw(app);
}

// ---- Wheel ----

InputRoute route_wheel(const App& app, float lines) {
    // Zero has no direction and is dropped.
    if (lines == 0 || app.launch.launching() || app.modal) return {};
    const bool up = lines > 0;
    if (app.quick.open) return {InputTarget::QuickMenu, up ? Action::Up : Action::Down};
    switch (app.screen) {
        // Profiles and Home take the wheel sideways. Only the sign is used, so on Home 3 lines up
        // and 0.5 lines up both give a single Left.
        case Screen::Profiles: return {InputTarget::Profiles, up ? Action::Left : Action::Right};
        case Screen::Home: return {InputTarget::Home, up ? Action::Left : Action::Right};
        case Screen::Settings: return {InputTarget::Settings, up ? Action::Up : Action::Down};
        case Screen::Library: return {InputTarget::Library, up ? Action::Up : Action::Down};
        case Screen::Splash:
        case Screen::Welcome:
        case Screen::Details: break;
    }
    return {InputTarget::RedrawOnly};
}

// The route carries the direction, and the handlers are called directly, not through
// dispatch_action. RedrawOnly falls to the default and just redraws.
void handle_wheel(App& app, float lines) {
    InputRoute route = route_wheel(app, lines);
    switch (route.target) {
        case InputTarget::Nobody: return;
        case InputTarget::QuickMenu: quick_menu_input(app, route.action); break;
        case InputTarget::Profiles: auth_action(app, route.action); break;
        case InputTarget::Home: home_input(app, route.action); break;
        case InputTarget::Settings: settings_input(app, route.action); break;
        // Has a wheel handler of its own, told only whether the direction is up.
        case InputTarget::Library: browse_wheel(app, route.action == Action::Up); break;
        default: break;
    }
    request_redraw(app);
}
