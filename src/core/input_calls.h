#pragma once
// What the key and pointer handling call in the dialog, quick-menu and home modules but their
// headers do not declare yet. The text-field and keyboard operations, the dialog's answer and
// the volume control keep the names and shapes those modules give them; the two *_parts views
// are how input reaches into the dialog and the quick menu, which keep the rectangles they last
// drew. The definitions in input_calls.cpp are stand-ins with the least behaviour, to be dropped
// once the owning modules provide the real ones.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gfx/modal.h"
#include "platform/clock.h"
#include "platform/window.h"

struct App;

// An area in logical units; it contains a point when x lies in [x, x + w) and y in [y, y + h).
struct InputRect {
    float x = 0, y = 0, w = 0, h = 0;
    bool contains(float px, float py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// A text dialog's characters and its insertion point (0 is before the first character).
struct TextField {
    std::vector<char32_t> chars;
    size_t cursor = 0;
};

struct OskKeyRect {
    float x = 0, y = 0, w = 0, h = 0;
    uint64_t row = 0, col = 0;
};

// The on-screen keyboard of a text dialog.
struct OskState {
    std::vector<OskKeyRect> key_rects;  // as last drawn
    size_t row = 1, col = 0;
    bool shift = false, symbols = false, multiline = false;
};

struct OskOutcome {
    enum Kind : uint8_t { Insert, Nothing, Backspace, Done };
    Kind kind = Nothing;
    std::string text;  // for Insert
};

// A clickable area of the open dialog as last drawn. target 0: a row or panel button (index is
// its number); 1: the first action button of a confirmation or text input; 2: the second.
struct ModalHitRect {
    float x = 0, y = 0, w = 0, h = 0;
    uint64_t target = 0;
    uint64_t index = 0;
};

// What the open dialog answered.
struct ModalResult {
    enum Kind : uint8_t { NoAnswer, Closed, ButtonChosen, TextEntered, Confirmed, PanelButton };
    Kind kind = NoAnswer;
    size_t index = 0;            // ButtonChosen: the chosen row
    std::string_view button_id;  // PanelButton: the chosen button's id (a static text)
};

void text_insert(TextField& field, std::string_view text);
void modal_insert_text(TextField& field, std::string_view text, size_t max_chars);
void text_backspace(TextField& field);
void text_delete(TextField& field);
void text_cursor_left(TextField& field);
void text_cursor_right(TextField& field);
void text_cursor_up(TextField& field);
void text_cursor_down(TextField& field);
void text_cursor_line_start(TextField& field);
void text_cursor_line_end(TextField& field);
uint32_t osk_key_at_cursor(const OskState& osk);
OskOutcome osk_press_key(OskState& osk, uint32_t code);
void apply_modal_result(App& app, ModalResult result);

// The parts of the open dialog that keys and clicks read and change. Pointers point into the
// dialog and are valid until it changes hands; a part the dialog's kind lacks is null or empty.
struct ModalInputParts {
    ModalKind kind = ModalKind::Message;
    MonoTime* opened = nullptr;
    const std::vector<ModalHitRect>* hit_rects = nullptr;
    InputRect panel_rect;
    size_t* selection = nullptr;                // ButtonList rows, FirmwarePanel buttons
    std::vector<std::string_view> panel_buttons;  // FirmwarePanel: the current state's button ids
    TextField* field = nullptr;                 // TextInput
    std::optional<OskState>* keyboard = nullptr;  // TextInput
    size_t max_chars = 0;
    bool multiline = false;
};
ModalInputParts modal_input_parts(Modal& modal);

// The open quick menu as last drawn.
struct QuickMenuParts {
    InputRect panel_rect;
    std::vector<InputRect> item_rects;  // one per item, in item order
    std::vector<uint8_t> items;         // the items' ids (the volume row is 3)
    size_t* selection = nullptr;
    uint32_t* volume = nullptr;  // what the menu shows
    bool* muted = nullptr;
};
QuickMenuParts quick_menu_parts(App& app);
inline constexpr uint8_t kQuickVolumeItem = 3;

// how: 0 down, 1 up, 2 mute on or off. Returns the new volume and mute state.
std::pair<uint32_t, bool> change_volume(uint8_t how);
void activate_quick_item(App& app);

// A click on the home page with the button that made it (right opens the game menu).
void home_click(App& app, float x, float y, MouseButton button);
