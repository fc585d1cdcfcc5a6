#include "core/input_calls.h"

#include "core/app.h"

// Stand-ins until the dialog module provides text fields, the on-screen keyboard and answers:
// nothing is edited and no answer is applied.
void text_insert(TextField&, std::string_view) {}
void modal_insert_text(TextField&, std::string_view, size_t) {}
void text_backspace(TextField&) {}
void text_delete(TextField&) {}
void text_cursor_left(TextField&) {}
void text_cursor_right(TextField&) {}
void text_cursor_up(TextField&) {}
void text_cursor_down(TextField&) {}
void text_cursor_line_start(TextField&) {}
void text_cursor_line_end(TextField&) {}
uint32_t osk_key_at_cursor(const OskState&) { return 0; }
OskOutcome osk_press_key(OskState&, uint32_t) { return {}; }
void apply_modal_result(App&, ModalResult) {}

// The dialog record holds only its kind and opening time so far.
ModalInputParts modal_input_parts(Modal& modal) {
    ModalInputParts parts;
    parts.kind = modal.kind;
    parts.opened = &modal.opened;
    return parts;
}

// The quick menu records no rectangles so far: every click lands outside it.
QuickMenuParts quick_menu_parts(App& app) {
    QuickMenuParts parts;
    parts.selection = &app.quick.selection;
    return parts;
}

std::pair<uint32_t, bool> change_volume(uint8_t) { return {0, false}; }
void activate_quick_item(App&) {}

void home_click(App& app, float x, float y, MouseButton button) {
    if (button == MouseButton::Left) home_click(app, x, y);
}
