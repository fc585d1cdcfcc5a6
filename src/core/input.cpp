/*
 * Turns key, pointer and wheel events into calls on the dialog, menu or screen that should receive
 * them. Most events take two steps: a route function reads the App without changing it and names
 * one target, then a handler calls that target and asks for a redraw where one is due. Keys that
 * no dialog, profile screen or direct shortcut takes become an Action, which dispatch_action
 * routes once more. While a game is launching no target receives anything; otherwise an open
 * dialog comes first. Button presses carry no position, so they rely on the one stored by the last
 * pointer move.
 */
#include "core/input.h"

#include <algorithm>

#include "core/app.h"
#include "core/toast.h"
#include "gfx/modal_result.h"
#include "gfx/textfield.h"
#include "system/quick.h"
#include "system/sounds.h"

float ui_scale(const App& app) {
    // Before there is a window, its factor counts as 1.
    double factor = app.window ? app.window->scale_factor() : 1.0;
    // The lower limit keeps the scale above zero, because handle_pointer_moved divides by it. A
    // configured scale of 1.5 on a window with factor 2 gives 3, so a pointer at 600 lands at 200.
    return std::max(0.25f, float(app.config.ui_scale) * float(factor));
}

// ---- Keys ----

namespace {

struct NamedKeyAction {
    NamedKey key;
    Action action;
    bool repeats;  // whether a held key acts again on each automatic repeat
};

// The keys by their meaning under the layout (Tab, which depends on Shift, apart).
constexpr NamedKeyAction kNamedKeys[] = {
    {NamedKey::Enter, Action::Accept, false},     {NamedKey::Space, Action::Accept, false},
    {NamedKey::Backspace, Action::Back, false},   {NamedKey::Escape, Action::Back, false},
    {NamedKey::Delete, Action::Remove, false},    {NamedKey::ContextMenu, Action::Options, false},
    {NamedKey::F1, Action::Settings, false},      {NamedKey::F11, Action::Fullscreen, false},
    {NamedKey::ArrowUp, Action::Up, true},        {NamedKey::ArrowDown, Action::Down, true},
    {NamedKey::ArrowLeft, Action::Left, true},    {NamedKey::ArrowRight, Action::Right, true},
    {NamedKey::Home, Action::First, true},        {NamedKey::End, Action::Last, true},
    {NamedKey::PageUp, Action::PageLeft, true},   {NamedKey::PageDown, Action::PageRight, true},
};

}  // namespace

std::optional<Action> key_action(const KeyEvent& key, uint32_t modifiers) {
    const bool control = modifiers & kModControl;
    const bool shift = modifiers & kModShift;

    // The letter shortcuts stay on their key positions whatever the layout types there.
    std::optional<Action> shortcut;
    // Only F looks at Control; the other shortcuts act the same with it held.
    switch (key.physical) {
        case KeyCode::F: shortcut = control ? Action::Search : Action::Favourite; break;
        case KeyCode::I: shortcut = Action::Details; break;
        case KeyCode::O: shortcut = Action::Options; break;
        case KeyCode::Q: shortcut = Action::QuickMenu; break;
        case KeyCode::S: shortcut = Action::Settings; break;
        case KeyCode::Slash: shortcut = Action::Search; break;
        default: break;
    }
    // A shortcut acts once per press. Its automatic repeats end here instead of being tried as
    // named keys below.
    if (shortcut) return key.repeat ? std::nullopt : shortcut;

    if (key.named == NamedKey::Tab) {
        if (key.repeat) return std::nullopt;
        return shift ? Action::PrevView : Action::NextView;
    }
    // A held ArrowUp answers Up again at each repeat, while a held Enter answers nothing after its
    // first press.
    for (const NamedKeyAction& k : kNamedKeys)
        if (k.key == key.named) return key.repeat && !k.repeats ? std::nullopt : std::optional(k.action);
    return std::nullopt;
}

// Unlike key_action, this does not look at key.repeat, so a held key acts again each time. No
// modifiers are passed either: Tab moves right with or without Shift.
std::optional<Action> dialog_key_action(const KeyEvent& key) {
    switch (key.named) {
        case NamedKey::Enter:
        case NamedKey::Space: return Action::Accept;
        case NamedKey::Tab:
        case NamedKey::ArrowRight: return Action::Right;
        case NamedKey::ArrowLeft: return Action::Left;
        case NamedKey::ArrowUp: return Action::Up;
        case NamedKey::ArrowDown: return Action::Down;
        case NamedKey::Backspace:
        case NamedKey::Escape: return Action::Back;
        default: return std::nullopt;
    }
}

bool is_paste_key(const KeyEvent& key, uint32_t modifiers) {
    // Goes by the character the layout gives, not by the key's position, so the shortcut follows
    // the letter V. Both cases are accepted because Shift or Caps Lock changes the character.
    return (modifiers & kModControl) && (key.character == "v" || key.character == "V");
}

// Brings line breaks to the form the field can hold. The text a, CR LF, b becomes a, LF, b in a
// multi-line field and "a b" in a single-line one.
std::string pasted_text_for_field(std::string_view text, bool multiline) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // The bound is tested before the next character is read, so a carriage return at the very
        // end counts as a lone one.
        bool pair = c == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
        if (multiline) {
            // A lone carriage return is left for the field, which drops control characters.
            if (pair) {
                out += '\n';
                ++i;
            } else {
                out += c;
            }
        } else if (c == '\r' || c == '\n') {
            // One blank per line break, whether it came as CR LF or alone.
            out += ' ';
            if (pair) ++i;
        } else {
            out += c;
        }
    }
    return out;
}

// Only decides, without touching the dialog: result carries an answer that ends it, edit names a
// change to the field, and text is what an insertion puts in. Keys with a fixed meaning return
// before their text is looked at, so they insert none.
TextKey text_dialog_key(const KeyEvent& key, uint32_t modifiers, bool multiline,
                        const std::optional<std::string>& pasted) {
    const bool control = modifiers & kModControl;
    TextKey k;
    switch (key.named) {
        case NamedKey::Enter:
            // A multi-line field needs plain Enter for its line breaks, so there only
            // Control+Enter confirms. In a single-line field both do.
            if (control || !multiline)
                k.result = ModalResult::TextEntered;
            else
                k.edit = TextKey::Newline;
            return k;
        // Swallowed here, so that no tab character reaches the field through key.text.
        case NamedKey::Tab: return k;
        case NamedKey::ArrowLeft: k.edit = TextKey::Left; return k;
        case NamedKey::ArrowRight: k.edit = TextKey::Right; return k;
        case NamedKey::ArrowUp: k.edit = TextKey::Up; return k;
        case NamedKey::ArrowDown: k.edit = TextKey::Down; return k;
        case NamedKey::Home: k.edit = TextKey::LineStart; return k;
        case NamedKey::End: k.edit = TextKey::LineEnd; return k;
        case NamedKey::Backspace: k.edit = TextKey::Backspace; return k;
        case NamedKey::Delete: k.edit = TextKey::Delete; return k;
        case NamedKey::Escape: k.result = ModalResult::Closed; return k;
        default: break;
    }
    // Pasted text takes the place of the key's own. With Control held and nothing pasted, no text
    // is taken at all, so a Control combination does not type its letter.
    if (pasted)
        k.text = pasted_text_for_field(*pasted, multiline);
    else if (!control)
        k.text = key.text;
    // A key that types nothing, or an empty clipboard, leaves edit as it was, and the field stays
    // unchanged.
    if (!k.text.empty()) k.edit = TextKey::Insert;
    return k;
}

ModalResult text_dialog_input(Modal& dialog, const KeyEvent& key, uint32_t modifiers,
                              const std::optional<std::string>& pasted) {
    TextInputKind* input = text_input_of(dialog);
    // Dialogs without a text field are not handled here; dialog_keys sends their keys through
    // dialog_key_action.
    if (!input) return ModalResult::NoAnswer;
    // A key press means a physical keyboard is in use.
    input->keyboard.reset();
    dialog.opened = mono_now();
    TextKey k = text_dialog_key(key, modifiers, input->multiline, pasted);
    TextField& f = input->field;
    switch (k.edit) {
        case TextKey::None: break;
        case TextKey::Newline: text_insert(f, "\n"); break;
        case TextKey::Left: text_cursor_left(f); break;
        case TextKey::Right: text_cursor_right(f); break;
        case TextKey::Up: text_cursor_up(f); break;
        case TextKey::Down: text_cursor_down(f); break;
        case TextKey::LineStart: text_cursor_line_start(f); break;
        case TextKey::LineEnd: text_cursor_line_end(f); break;
        case TextKey::Backspace: text_backspace(f); break;
        case TextKey::Delete: text_delete(f); break;
        case TextKey::Insert: modal_insert_text(f, k.text, input->max_chars); break;
    }
    // A password pasted into a masked field leaves no copy of ours behind.
    if (input->masked) wipe_string(k.text);
    return k.result;
}

KeyRoute route_key(const App& app, const KeyEvent& key) {
    // Each direct route below requires that no launch is under way. During one, a key falls
    // through to the key map, and route_action then answers Nobody for its action.
    const bool launching = app.launch.launching;
    if (app.modal && !launching) return KeyRoute::Dialog;
    if (app.screen == Screen::Profiles && !launching) return KeyRoute::Profiles;
    // P and L go by key position, like the letters in key_action. A held one falls through to the
    // key map, which has no shortcut for either letter, so the menu or library is not opened over
    // and over.
    if (app.screen == Screen::Home && !launching && key.physical == KeyCode::P && !key.repeat)
        return KeyRoute::ProfileMenu;
    // Works from Home and Details only, and not underneath an open quick menu.
    if (key.physical == KeyCode::L && !key.repeat && !launching && !app.quick.open &&
        (app.screen == Screen::Home || app.screen == Screen::Details))
        return KeyRoute::Library;
    return KeyRoute::KeyMap;
}

namespace {

void dialog_keys(App& app, const KeyEvent& key) {
    if (const TextInputKind* input = text_input_of(*app.modal)) {
        std::optional<std::string> pasted;
        // The clipboard is read for the paste key alone; other presses pass no pasted text, which
        // text_dialog_key takes as a sign to use the key's own.
        if (is_paste_key(key, app.modifiers)) pasted = clipboard_text();
        ModalResult result = text_dialog_input(*app.modal, key, app.modifiers, pasted);
        // Has to come before the answer is applied: input points into app.modal, which that answer
        // may close. text_dialog_input wipes only its own converted copy, so this one needs wiping
        // as well.
        if (pasted && input->masked) wipe_string(*pasted);
        apply_modal_result(app, result);
    } else if (auto action = dialog_key_action(key)) {
        modal_handle_action(app, *action);
    }
    request_redraw(app);
}

}  // namespace

void handle_key(App& app, const KeyEvent& key) {
    // Releases are dropped, so one press and release of a key acts once.
    if (!key.pressed) return;
    // The flag goes with the first key press after pad use, even when that key has no action. The
    // redraw is asked for only when the flag changes.
    if (app.pads.used) {
        app.pads.used = false;
        request_redraw(app);
    }
    switch (route_key(app, key)) {
        case KeyRoute::Dialog: dialog_keys(app, key); break;
        case KeyRoute::Profiles:
            // The old message goes before the key is handled, so an error caused by this very key
            // stays on screen.
            app.auth.error.clear();
            auth_key_input(app, key, app.modifiers);
            request_redraw(app);
            break;
        case KeyRoute::ProfileMenu:
            open_profile_menu(app);
            request_redraw(app);
            break;
        case KeyRoute::Library: open_browse(app); break;
        case KeyRoute::KeyMap:
            // No redraw is asked for here, because dispatch_action does so itself where one is
            // due.
            if (auto action = key_action(key, app.modifiers)) dispatch_action(app, *action);
            break;
    }
}

// ---- Actions ----

namespace {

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

// On the other screens the QuickMenu action is passed to the screen itself, like any ordinary
// action.
bool has_quick_menu(Screen screen) {
    return screen == Screen::Home || screen == Screen::Settings || screen == Screen::Library ||
           screen == Screen::Details;
}

}  // namespace

InputRoute route_action(const App& app, Action action) {
    // The order of these tests is the rule. A launch swallows everything, then a dialog takes
    // every action, fullscreen included. The fullscreen switch works even over an open quick menu.
    // The menu's own toggle is tested before quick.open, so the action that opened the menu also
    // closes it instead of being handed to it as input.
    if (app.launch.launching || action == Action::None) return {InputTarget::Nobody, action};
    if (app.modal) return {InputTarget::Dialog, action};
    if (action == Action::Fullscreen) return {InputTarget::Fullscreen, action};
    if (action == Action::QuickMenu && has_quick_menu(app.screen)) return {InputTarget::QuickMenuToggle, action};
    if (app.quick.open) return {InputTarget::QuickMenu, action};
    return {screen_target(app.screen), action};
}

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
        // Whichever action arrives here ends the boot screen.
        case InputTarget::Boot: leave_boot(app); break;
        case InputTarget::Welcome: welcome_input(app, action); break;
        case InputTarget::Profiles: auth_action(app, action); break;
        case InputTarget::Home: home_input(app, action); break;
        case InputTarget::Settings: settings_input(app, action); break;
        case InputTarget::Library: browse_input(app, action); break;
        case InputTarget::Details: details_input(app, action); break;
        // route_action does not answer these three; they come from the pointer and wheel routes.
        case InputTarget::RedrawOnly:
        case InputTarget::Back:
        case InputTarget::LibraryMenu: break;
    }
    request_redraw(app);
}

// ---- Pointer ----

namespace {

// An area contains a point when x lies in [x, x + w) and y in [y, y + h).
bool contains(float x, float y, float w, float h, float px, float py) {
    // The right and lower edges are left out, so two areas that touch never both claim a point.
    // With x at 0 and w at 10, a pointer at 10 belongs to the neighbour that begins there.
    return px >= x && px < x + w && py >= y && py < y + h;
}

// Where areas overlap, the earlier one in the list wins. The pointer leads into that list and is
// valid only until the list changes.
const ModalHitRect* first_hit(const std::vector<ModalHitRect>& rects, float x, float y) {
    for (const ModalHitRect& r : rects)
        if (contains(r.x, r.y, r.w, r.h, x, y)) return &r;
    return nullptr;
}

ModalResult keyboard_click(TextInputKind& input, const OskKeyRect& key) {
    // The keyboard has to be present; dialog_click makes sure of it before calling.
    OskState& osk = *input.keyboard;
    // The cursor moves to the clicked key before the press, because osk_key_at_cursor reads the
    // key from there. It also stays there afterwards.
    osk.row = size_t(key.row);
    osk.col = size_t(key.col);
    OskOutcome outcome = osk_press_key(osk, osk_key_at_cursor(osk));
    switch (outcome.kind) {
        // Text from the on-screen keyboard obeys the same max_chars as text typed on a physical
        // one.
        case OskOutcome::Insert: modal_insert_text(input.field, outcome.text, input.max_chars); break;
        case OskOutcome::Backspace: text_backspace(input.field); break;
        case OskOutcome::Done: return ModalResult::TextEntered;
        case OskOutcome::Nothing: break;
    }
    return ModalResult::NoAnswer;
}

// What a left click on a drawn button of the dialog answers.
ModalResult hit_answer(const Modal& dialog, const ModalHitRect& hit) {
    // Target 0 is one of several buttons, told apart by hit.index; 1 is the button that accepts, 2
    // one that closes. Any other target answers nothing, which lets dialog_click go on.
    switch (hit.target) {
        case 0:
            if (const auto* panel = std::get_if<FirmwarePanelKind>(&dialog.kind)) {
                auto buttons = firmware_panel_buttons(panel->state);
                std::string_view id;
                // The buttons are listed anew from the present state, which may have changed since
                // the areas were drawn. An index past the end leaves id empty, and the click then
                // answers "close".
                if (hit.index < buttons.size()) id = buttons[size_t(hit.index)].id;
                return ModalResult::panel_button(id.empty() ? std::string_view("close") : id);
            }
            return ModalResult::button_chosen(size_t(hit.index));
        case 1:
            // What accepting means depends on the kind of dialog; kinds with nothing to confirm or
            // enter simply close.
            if (std::holds_alternative<ConfirmKind>(dialog.kind)) return ModalResult::Confirmed;
            if (std::holds_alternative<TextInputKind>(dialog.kind)) return ModalResult::TextEntered;
            return ModalResult::Closed;
        case 2: return ModalResult::Closed;
        default: return ModalResult::NoAnswer;
    }
}

}  // namespace

void dialog_pointer_moved(Modal& dialog, float x, float y) {
    const ModalHitRect* hit = first_hit(dialog.hit_rects, x, y);
    // Hovering selects target 0 areas only. Anywhere else the selection stays where it was, so
    // keys go on from the last one.
    if (!hit || hit->target != 0) return;
    if (auto* list = std::get_if<ButtonListKind>(&dialog.kind))
        list->selection = size_t(hit->index);
    else if (auto* panel = std::get_if<FirmwarePanelKind>(&dialog.kind))
        panel->selection = size_t(hit->index);
}

ModalResult dialog_click(Modal& dialog, float x, float y, MouseButton button) {
    TextInputKind* input = text_input_of(dialog);
    // On-screen keys are tried before the dialog's own buttons and accept any mouse button. A
    // click between two keys falls through to the tests below.
    if (input && input->keyboard) {
        for (const OskKeyRect& key : input->keyboard->key_rects)
            if (contains(key.x, key.y, key.w, key.h, x, y)) return keyboard_click(*input, key);
    }
    const ModalHitRect* hit = first_hit(dialog.hit_rects, x, y);
    if (button == MouseButton::Left && hit) {
        ModalResult result = hit_answer(dialog, *hit);
        // An area without an answer does not end the click; the test for a click outside the panel
        // still follows.
        if (result.kind != ModalResult::NoAnswer) return result;
    }
    // A menu closes on a click beside it; the other dialogs wait for an answer.
    const ModalRect& panel = dialog.panel_rect;
    // This holds for each mouse button. A right click inside a menu's panel answers nothing, even
    // on one of its buttons.
    if (std::holds_alternative<ButtonListKind>(dialog.kind) && !contains(panel.x, panel.y, panel.w, panel.h, x, y))
        return ModalResult::Closed;
    return ModalResult::NoAnswer;
}

void handle_pointer_moved(App& app, double x, double y) {
    // Hit areas are compared in unscaled units, so the window's coordinates are divided by the
    // same scale that ui_scale computes.
    float s = ui_scale(app);
    app.pointer_x = float(x) / s;
    app.pointer_y = float(y) / s;
    // Without a dialog a move only updates the stored position, so no redraw is spent on it.
    if (!app.modal) return;
    dialog_pointer_moved(*app.modal, app.pointer_x, app.pointer_y);
    request_redraw(app);
}

InputRoute route_click(const App& app, MouseButton button) {
    if (app.launch.launching) return {};
    if (app.modal) return {InputTarget::Dialog};
    if (app.quick.open) return {InputTarget::QuickMenu};
    // The mouse's Back button leaves the splash screen, only redraws the profile screen, and
    // elsewhere acts as the Back action.
    if (button == MouseButton::Back) {
        if (app.screen == Screen::Splash) return {InputTarget::Boot};
        if (app.screen == Screen::Profiles) return {InputTarget::RedrawOnly};
        return {InputTarget::Back};
    }
    const bool left = button == MouseButton::Left;
    switch (app.screen) {
        case Screen::Splash: return {InputTarget::Boot};
        // Home receives every button, and home_click is told which one it was.
        case Screen::Home: return {InputTarget::Home};
        case Screen::Library:
            // A right click has its own meaning in the library alone. The other buttons fall
            // through to the shared rule: left reaches the screen, the rest only redraw.
            if (button == MouseButton::Right) return {InputTarget::LibraryMenu};
            [[fallthrough]];
        case Screen::Welcome:
        case Screen::Profiles:
        case Screen::Settings:
        case Screen::Details: return {left ? screen_target(app.screen) : InputTarget::RedrawOnly};
    }
    return {InputTarget::RedrawOnly};
}

VolumeChange volume_click_change(const QuickHitRect& row, float x) {
    // The row is split into thirds. For a row at x = 90 with w = 300, a click below 190 lowers the
    // volume, one from 290 on raises it, and one in between toggles mute.
    if (x < row.x + row.w / 3) return VolumeChange::Down;
    if (x >= row.x + row.w * 2 / 3) return VolumeChange::Up;
    return VolumeChange::ToggleMute;
}

namespace {

const QuickHitRect* quick_row_at(const QuickMenu& menu, float x, float y) {
    for (const QuickHitRect& r : menu.hit_rects)
        if (contains(r.x, r.y, r.w, r.h, x, y)) return &r;
    return nullptr;
}

void quick_menu_click(App& app, MouseButton button) {
    const float x = app.pointer_x, y = app.pointer_y;
    QuickMenu& menu = app.quick;
    const QuickRect& panel = menu.panel_rect;
    // A button other than the left one closes the menu even inside the panel. A left click inside
    // it that meets no row leaves the menu open.
    if (button != MouseButton::Left || !contains(panel.x, panel.y, panel.w, panel.h, x, y)) {
        close_quick_menu(app);
        play_sound("back");
    } else if (const QuickHitRect* row = quick_row_at(menu, x, y)) {
        // A row drawn for an item list that has since changed (a game ended) is no item.
        const std::vector<QuickItem> items = quick_menu_items(app.launch.running);
        if (row->index < items.size()) {
            // The clicked row becomes the selected one before it acts, so later keys continue from
            // it.
            menu.selection = size_t(row->index);
            const QuickItem item = items[size_t(row->index)];
            if (item == QuickItem::Volume) {
                // The menu holds its own volume and mute, which would keep their old values if the
                // returned reading were not stored.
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

void handle_mouse_button(App& app, MouseButton button, bool pressed) {
    // Clicks act on the press, so the release that follows must not act a second time.
    if (!pressed) return;
    const float x = app.pointer_x, y = app.pointer_y;
    switch (route_click(app, button).target) {
        case InputTarget::Nobody: return;
        // app.modal is certain to be set here, since route_click answers Dialog only when there is
        // one.
        case InputTarget::Dialog: apply_modal_result(app, dialog_click(*app.modal, x, y, button)); break;
        // quick_menu_click asks for the redraw itself.
        case InputTarget::QuickMenu: quick_menu_click(app, button); return;
        case InputTarget::Boot: leave_boot(app); break;
        // Passes through route_action again, so the mouse button does just what a Back key does on
        // that screen.
        case InputTarget::Back: dispatch_action(app, Action::Back); break;
        case InputTarget::Welcome: welcome_click(app, x, y); break;
        case InputTarget::Profiles: auth_pointer_click(app, x, y); break;
        case InputTarget::Home: home_click(app, x, y, button); break;
        case InputTarget::Settings: settings_click(app, x, y); break;
        case InputTarget::Library: browse_click(app, x, y); break;
        case InputTarget::LibraryMenu:
            // The click has to come first, so that Options applies to the state the click leaves
            // behind.
            browse_click(app, x, y);
            browse_input(app, Action::Options);
            break;
        case InputTarget::Details: details_click(app, x, y); break;
        case InputTarget::RedrawOnly:
        case InputTarget::Fullscreen:
        case InputTarget::QuickMenuToggle: break;
    }
    request_redraw(app);
}

// ---- Wheel ----

InputRoute route_wheel(const App& app, float lines) {
    if (lines == 0 || app.launch.launching || app.modal) return {};
    // Only the direction counts: half a line and three lines both make one step per event.
    const bool up = lines > 0;
    if (app.quick.open) return {InputTarget::QuickMenu, up ? Action::Up : Action::Down};
    // Profiles and Home move sideways, so scrolling up means Left there; Settings and Library move
    // up and down.
    switch (app.screen) {
        case Screen::Profiles: return {InputTarget::Profiles, up ? Action::Left : Action::Right};
        case Screen::Home: return {InputTarget::Home, up ? Action::Left : Action::Right};
        case Screen::Settings: return {InputTarget::Settings, up ? Action::Up : Action::Down};
        case Screen::Library: return {InputTarget::Library, up ? Action::Up : Action::Down};
        // These screens take no step from the wheel; the event ends in a plain redraw.
        case Screen::Splash:
        case Screen::Welcome:
        case Screen::Details: break;
    }
    return {InputTarget::RedrawOnly};
}

void handle_wheel(App& app, float lines) {
    InputRoute route = route_wheel(app, lines);
    // The action goes straight to its receiver and not through dispatch_action, because
    // route_wheel has already settled who gets it.
    switch (route.target) {
        case InputTarget::Nobody: return;
        case InputTarget::QuickMenu: quick_menu_input(app, route.action); break;
        case InputTarget::Profiles: auth_action(app, route.action); break;
        case InputTarget::Home: home_input(app, route.action); break;
        case InputTarget::Settings: settings_input(app, route.action); break;
        // The browser takes one step per notch: up or down.
        case InputTarget::Library: browse_wheel(app, route.action == Action::Up ? 1.0f : -1.0f); break;
        default: break;
    }
    request_redraw(app);
}
