// Actions inside the open dialog: movement changes the dialog, accepting and cancelling answer it.
#include "core/app.h"
#include "gfx/modal.h"
#include "gfx/modal_result.h"
#include "system/sounds.h"

namespace {

bool is_direction(Action a) {
    return a == Action::Up || a == Action::Down || a == Action::Left || a == Action::Right;
}

// Moves through the buttons on Up and Down; Left and Right fall to the default and change nothing.
// The answer carries the index of the chosen button, not an id.
ModalResult list_action(ButtonListKind& list, Action action) {
    switch (action) {
        case Action::Up:
            modal_move_selection(list.selection, list.buttons, -1);
            play_sound("move");
            return ModalResult::NoAnswer;
        case Action::Down:
            modal_move_selection(list.selection, list.buttons, +1);
            play_sound("move");
            return ModalResult::NoAnswer;
        case Action::Accept: return ModalResult::button_chosen(list.selection);
        case Action::Back: return ModalResult::Closed;
        default: return ModalResult::NoAnswer;
    }
}

ModalResult confirm_action(ConfirmKind& confirm, Action action) {
    if (is_direction(action)) {
        // Any direction flips between the two sides, whichever way it points: 0 becomes 1 and 1
        // becomes 0. The min keeps the unsigned subtraction from wrapping if side ever holds more
        // than 1.
        confirm.side = 1 - std::min<size_t>(confirm.side, 1);
        play_sound("move");
        return ModalResult::NoAnswer;
    }
    // Side 0 is the confirming one; accepting on side 1 gives the same answer as Back.
    if (action == Action::Accept) return confirm.side == 0 ? ModalResult::Confirmed : ModalResult::Closed;
    if (action == Action::Back) return ModalResult::Closed;
    return ModalResult::NoAnswer;
}

ModalResult panel_action(FirmwarePanelKind& panel, Action action) {
    // The buttons are asked for afresh on each action, because they depend on the panel's state. A
    // selection made in an earlier state may therefore lie past the end of a shorter list. The
    // arithmetic below relies on at least one button.
    auto buttons = firmware_panel_buttons(panel.state);
    const size_t n = buttons.size();
    switch (action) {
        case Action::Up:
        case Action::Left:
            // Adding n first keeps the unsigned value from going below 0: with three buttons,
            // selection 0 gives (0 + 3 - 1) % 3 = 2, the last one. The remainder also brings a
            // stale selection back into range.
            panel.selection = (panel.selection + n - 1) % n;
            play_sound("move");
            return ModalResult::NoAnswer;
        case Action::Down:
        case Action::Right:
            panel.selection = (panel.selection + 1) % n;
            play_sound("move");
            return ModalResult::NoAnswer;
        // Accept does not go through the remainder, so a stale selection is held to the last
        // button here. The answer carries the button's id.
        case Action::Accept: return ModalResult::panel_button(buttons[std::min(panel.selection, n - 1)].id);
        // Back does not simply close this dialog: the panel's state decides which button it stands
        // for.
        case Action::Back: return ModalResult::panel_button(firmware_panel_back_id(panel.state));
        default: return ModalResult::NoAnswer;
    }
}

// Whatever is not Up, Down or Left becomes Right, so callers pass directions only, as text_action
// does.
OskDirection osk_direction(Action a) {
    switch (a) {
        case Action::Up: return OskDirection::Up;
        case Action::Down: return OskDirection::Down;
        case Action::Left: return OskDirection::Left;
        default: return OskDirection::Right;
    }
}

ModalResult text_action(Modal& modal, TextInputKind& input, Action action) {
    // Without the on-screen keyboard, Accept finishes a single-line field but does nothing in a
    // multi-line one, and the directions are ignored.
    if (!input.keyboard) {
        if (action == Action::Back) return ModalResult::Closed;
        if (action == Action::Accept && !input.multiline) return ModalResult::TextEntered;
        return ModalResult::NoAnswer;
    }
    if (action == Action::Back) return ModalResult::Closed;
    // Every input restarts the caret's blink, so it shows steadily while the user types.
    modal.opened = mono_now();
    OskState& osk = *input.keyboard;
    switch (action) {
        case Action::Up:
        case Action::Down:
        case Action::Left:
        case Action::Right:
            osk_move(osk, osk_direction(action));
            play_sound("move");
            return ModalResult::NoAnswer;
        case Action::Accept: {
            // The press only reports an outcome; the field itself is changed here, according to
            // that outcome.
            OskOutcome out = osk_press_key(osk, osk_key_at_cursor(osk));
            switch (out.kind) {
                case OskOutcome::Insert:
                    // The limit goes along with each insertion, here and for the space on Search,
                    // so both are held to the same max_chars.
                    modal_insert_text(input.field, out.text, input.max_chars);
                    play_sound("move");
                    return ModalResult::NoAnswer;
                case OskOutcome::Backspace: text_backspace(input.field); return ModalResult::NoAnswer;
                case OskOutcome::Done: return ModalResult::TextEntered;
                case OskOutcome::Nothing: return ModalResult::NoAnswer;
            }
            return ModalResult::NoAnswer;
        }
        // From here on, shortcuts edit the field or finish the entry without moving the keyboard's
        // cursor to the matching key.
        case Action::Remove:
        case Action::Details: text_backspace(input.field); return ModalResult::NoAnswer;
        case Action::Settings:
        case Action::QuickMenu: return ModalResult::TextEntered;
        case Action::PageLeft: text_cursor_left(input.field); return ModalResult::NoAnswer;
        case Action::PageRight: text_cursor_right(input.field); return ModalResult::NoAnswer;
        case Action::Favourite:
        case Action::Options: osk.shift = !osk.shift; return ModalResult::NoAnswer;
        case Action::Search:
            modal_insert_text(input.field, " ", input.max_chars);
            play_sound("move");
            return ModalResult::NoAnswer;
        case Action::First:
        case Action::Last: play_sound("move"); return ModalResult::NoAnswer;
        default: return ModalResult::NoAnswer;
    }
}

}  // namespace

// Picks the handler by the type the dialog's variant holds and returns its answer without acting
// on it. The last branch takes every type not named before it, so a new kind needs its own branch
// or it is treated as text input. Only text_action gets the whole modal, because it resets the
// opening time that the caret's blink runs from.
ModalResult modal_answer(Modal& modal, Action action) {
    return std::visit(
        [&](auto& kind) -> ModalResult {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, ButtonListKind>)
                return list_action(kind, action);
            else if constexpr (std::is_same_v<K, MessageTextKind>)
                return (action == Action::Accept || action == Action::Back) ? ModalResult::Closed : ModalResult::NoAnswer;
            else if constexpr (std::is_same_v<K, ConfirmKind>)
                return confirm_action(kind, action);
            else if constexpr (std::is_same_v<K, FirmwarePanelKind>)
                return panel_action(kind, action);
            else
                return text_action(modal, kind, action);
        },
        modal.kind);
}

void modal_handle_action(App& app, Action action) {
    // With no dialog open the action is dropped.
    if (!app.modal) return;
    // The handlers see the dialog but not the app; what an answer means for the app is left to
    // apply_modal_result, after they have returned.
    apply_modal_result(app, modal_answer(*app.modal, action));
}
