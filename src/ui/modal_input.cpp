// Actions inside the open dialog: movement changes the dialog, accepting and cancelling answer it.
#include "app/app.h"
#include "core/keymap.h"
#include "ui/modal.h"
#include "ui/modal_result.h"
#include "system/sounds.h"

namespace {

bool is_direction(Action a) {
    return a == Action::Up || a == Action::Down || a == Action::Left || a == Action::Right;
}

// Up and Down change the selection in place and answer nothing, so the dialog stays open. Accept
// hands on only the index; apply_modal_result looks the button up and checks the range.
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
        // Side 0 confirms, side 1 closes. The clamp comes before the subtraction because the
        // arithmetic is unsigned: 0 gives 1, 1 gives 0, and a stray 3 counts as 1, where 1 - 3
        // would wrap to a huge number.
        confirm.side = 1 - std::min<size_t>(confirm.side, 1);
        play_sound("move");
        return ModalResult::NoAnswer;
    }
    if (action == Action::Accept) return confirm.side == 0 ? ModalResult::Confirmed : ModalResult::Closed;
    if (action == Action::Back) return ModalResult::Closed;
    return ModalResult::NoAnswer;
}

// The selection is an index into the buttons of the present state, but the answer carries the
// button's id, so it does not depend on positions.
ModalResult panel_action(FirmwarePanelKind& panel, Action action) {
    auto buttons = firmware_panel_buttons(panel.state);
    const size_t n = buttons.size();
    switch (action) {
        case Action::Up:
        case Action::Left:
            // Adding n before taking 1 keeps the unsigned sum from going below zero. With three
            // buttons, 0 becomes (0 + 3 - 1) % 3 = 2, so moving back from the first lands on the
            // last.
            panel.selection = (panel.selection + n - 1) % n;
            play_sound("move");
            return ModalResult::NoAnswer;
        case Action::Down:
        case Action::Right:
            panel.selection = (panel.selection + 1) % n;
            play_sound("move");
            return ModalResult::NoAnswer;
        // A selection left over from a longer button list counts as the last button: with two
        // buttons, 4 reads as index 1.
        case Action::Accept: return ModalResult::panel_button(buttons[std::min(panel.selection, n - 1)].id);
        // Back does not close the panel by itself: the state decides which button id it stands
        // for, and that id is applied like a pressed button.
        case Action::Back: return ModalResult::panel_button(firmware_panel_back_id(panel.state));
        default: return ModalResult::NoAnswer;
    }
}

OskDirection osk_direction(Action a) {
    switch (a) {
        case Action::Up: return OskDirection::Up;
        case Action::Down: return OskDirection::Down;
        case Action::Left: return OskDirection::Left;
        default: return OskDirection::Right;
    }
}

// Without the on-screen keyboard, actions only finish or close the dialog, and typing comes
// through text_dialog_input. With it, actions move the key cursor and edit the field. The modal is
// needed for its blink time.
ModalResult text_action(Modal& modal, TextInputKind& input, Action action) {
    if (!input.keyboard) {
        if (action == Action::Back) return ModalResult::Closed;
        // In a multi-line field Accept does not finish the text, in line with plain Enter, which
        // adds a line there; text_dialog_key finishes it on Ctrl+Enter.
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
            // The key's code depends on the current shift and symbols state. osk_press_key updates
            // those flags itself but only describes the edit, so the field is changed here.
            OskOutcome out = osk_press_key(osk, osk_key_at_cursor(osk));
            switch (out.kind) {
                case OskOutcome::Insert:
                    modal_insert_text(input.field, out.text, input.max_chars);
                    play_sound("move");
                    return ModalResult::NoAnswer;
                case OskOutcome::Backspace: text_backspace(input.field); return ModalResult::NoAnswer;
                case OskOutcome::Done: return ModalResult::TextEntered;
                case OskOutcome::Nothing: return ModalResult::NoAnswer;
            }
            return ModalResult::NoAnswer;
        }
        case Action::Remove:
        case Action::Details: text_backspace(input.field); return ModalResult::NoAnswer;
        case Action::Settings:
        case Action::QuickMenu: return ModalResult::TextEntered;
        case Action::PageLeft: text_cursor_left(input.field); return ModalResult::NoAnswer;
        case Action::PageRight: text_cursor_right(input.field); return ModalResult::NoAnswer;
        // Flips the same flag as the SHIFT key, so it too lasts for one character of the letter
        // rows.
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

// Picks the handler by the type the variant holds. The last branch has no test: a new kind without
// a branch of its own would land in text_action, which takes only a TextInputKind, and fail to
// compile.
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

// The answer is worked out as a value before it is applied, because applying it may destroy or
// replace app.modal, to which the handlers hold references.
void modal_handle_action(App& app, Action action) {
    if (!app.modal) return;
    apply_modal_result(app, modal_answer(*app.modal, action));
}

// ---- Keys and pointer of an open dialog ----

TextKey text_dialog_key(const KeyEvent& key, uint32_t modifiers, bool multiline,
                        const std::optional<std::string>& pasted) {
    const bool control = modifiers & kModControl;
    TextKey k;
    switch (key.named) {
        // Plain Enter finishes a single-line text but adds a line to a multi-line one, where
        // Control must be held to finish.
        case NamedKey::Enter:
            if (control || !multiline)
                k.result = ModalResult::TextEntered;
            else
                k.edit = TextKey::Newline;
            return k;
        // Tab returns before the text step below, so no tab character gets into the field.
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
    // Pasted text takes the place of what the key itself would type. With Control held and nothing
    // pasted the text stays empty, so a shortcut does not leave its letter behind.
    if (pasted)
        k.text = pasted_text_for_field(*pasted, multiline);
    else if (!control)
        k.text = key.text;
    if (!k.text.empty()) k.edit = TextKey::Insert;
    return k;
}

ModalResult text_dialog_input(Modal& dialog, const KeyEvent& key, uint32_t modifiers,
                              const std::optional<std::string>& pasted) {
    TextInputKind* input = text_input_of(dialog);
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

namespace {

// Where rectangles overlap, the earliest wins. The pointer reaches into the list and is good only
// until that changes.
const ModalHit* first_hit(const std::vector<ModalHit>& rects, float x, float y) {
    for (const ModalHit& r : rects)
        if (r.rect.contains(x, y)) return &r;
    return nullptr;
}

// Needs input.keyboard to be set, which dialog_click checks. The key cursor moves to the clicked
// key first, because the press reads its code from there and later directional moves start from
// it.
ModalResult keyboard_click(TextInputKind& input, const OskKeyHit& key) {
    OskState& osk = *input.keyboard;
    osk.row = size_t(key.row);
    osk.col = size_t(key.col);
    OskOutcome outcome = osk_press_key(osk, osk_key_at_cursor(osk));
    switch (outcome.kind) {
        case OskOutcome::Insert: modal_insert_text(input.field, outcome.text, input.max_chars); break;
        case OskOutcome::Backspace: text_backspace(input.field); break;
        case OskOutcome::Done: return ModalResult::TextEntered;
        case OskOutcome::Nothing: break;
    }
    return ModalResult::NoAnswer;
}

// What a left click on a drawn button of the dialog answers.
ModalResult hit_answer(const Modal& dialog, const ModalHit& hit) {
    // Target 0 is one of several buttons, told apart by the index. Target 1 is the accepting
    // button, whose answer depends on the kind of dialog. Target 2 closes, and other values answer
    // nothing.
    switch (hit.target) {
        case 0:
            if (const auto* panel = std::get_if<FirmwarePanelKind>(&dialog.kind)) {
                auto buttons = firmware_panel_buttons(panel->state);
                std::string_view id;
                // An index past the end of the state's buttons leaves the id empty, which is then
                // answered as "close".
                if (hit.index < buttons.size()) id = buttons[size_t(hit.index)].id;
                return ModalResult::panel_button(id.empty() ? std::string_view("close") : id);
            }
            return ModalResult::button_chosen(size_t(hit.index));
        case 1:
            if (std::holds_alternative<ConfirmKind>(dialog.kind)) return ModalResult::Confirmed;
            if (std::holds_alternative<TextInputKind>(dialog.kind)) return ModalResult::TextEntered;
            return ModalResult::Closed;
        case 2: return ModalResult::Closed;
        default: return ModalResult::NoAnswer;
    }
}

}  // namespace

// Hovering selects the button under the pointer, so a following Accept takes that one. Moving off
// the buttons, or onto another target, keeps the last selection.
void dialog_pointer_moved(Modal& dialog, float x, float y) {
    const ModalHit* hit = first_hit(dialog.hit_rects, x, y);
    if (!hit || hit->target != 0) return;
    if (auto* list = std::get_if<ButtonListKind>(&dialog.kind))
        list->selection = size_t(hit->index);
    else if (auto* panel = std::get_if<FirmwarePanelKind>(&dialog.kind))
        panel->selection = size_t(hit->index);
}

ModalResult dialog_click(Modal& dialog, float x, float y, MouseButton button) {
    TextInputKind* input = text_input_of(dialog);
    // The keyboard's keys are tested before the dialog's buttons, so a key wins where the two
    // overlap.
    if (input && input->keyboard) {
        for (const OskKeyHit& key : input->keyboard->key_rects)
            if (key.rect.contains(x, y)) return keyboard_click(*input, key);
    }
    const ModalHit* hit = first_hit(dialog.hit_rects, x, y);
    if (button == MouseButton::Left && hit) {
        ModalResult result = hit_answer(dialog, *hit);
        if (result.kind != ModalResult::NoAnswer) return result;
    }
    // A menu closes on a click beside it; the other dialogs wait for an answer.
    if (std::holds_alternative<ButtonListKind>(dialog.kind) && !dialog.panel_rect.contains(x, y))
        return ModalResult::Closed;
    return ModalResult::NoAnswer;
}
