#pragma once
// Modal dialogs: menus, confirmations, messages, text input and the PS3 firmware panel. At most one
// is open, held in the App; it takes every input first and is drawn over everything else. Its
// answer is a ModalResult, carried out by apply_modal_result (ui/modal_result.h) according to the
// dialog's purpose.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/action.h"
#include "gfx/rect.h"
#include "ui/osk.h"
#include "ui/textfield.h"
#include "launch/firmware.h"
#include "platform/clock.h"
#include "platform/window.h"

struct App;
class Canvas;

// One row of a button list. The id "sep" marks a separator: no label, never selected.
struct ModalButton {
    std::string label;
    std::string_view id;  // static text
};

// A clickable area of the last drawn frame. Target 0 is a list row or panel button (index is its
// number), 1 the first action button of a confirmation or text input, 2 the second.
struct ModalHit {
    Rect rect;
    uint64_t target = 0;
    uint64_t index = 0;
};

// The firmware panel's phases.
struct PanelOffer {};
struct PanelDownloading {
    DownloadProgress progress;
};
struct PanelInstalling {
    uint64_t seconds = 0;  // how long the installer had been running when the state was made
};
struct PanelFailed {
    std::string message;
};
using FirmwarePanelState = std::variant<PanelOffer, PanelDownloading, PanelInstalling, PanelFailed>;

// A firmware-panel button: static id and label.
struct PanelButton {
    std::string_view id, label;
};

// The kinds of dialog, each with its own data.
struct ButtonListKind {
    std::vector<ModalButton> buttons;
    size_t selection = 0;
    float anchor_x = -1, anchor_y = -1;  // (-1, -1): centred on the screen
    // How far the rows are scrolled up inside a list taller than the page (set by the drawing,
    // which keeps the selected row in view).
    float scroll = 0;
    bool centred() const { return anchor_x == -1 && anchor_y == -1; }
};

struct TextInputKind {
    std::string hint;
    TextField field;
    std::optional<OskState> keyboard;  // present: the on-screen keyboard shows
    size_t max_chars = 4000;
    bool multiline = false;
    bool masked = false;  // every character shows as a bullet

    TextInputKind() = default;
    TextInputKind(const TextInputKind&) = default;
    TextInputKind(TextInputKind&&) = default;
    TextInputKind& operator=(const TextInputKind&) = default;
    TextInputKind& operator=(TextInputKind&&) = default;
    // A password must not linger in freed memory.
    ~TextInputKind() {
        if (masked) text_wipe(field);
    }
};

struct MessageTextKind {
    std::vector<std::string> lines;
};

struct ConfirmKind {
    std::vector<std::string> lines;
    std::string confirm_label;
    std::string cancel_label = "Cancel";
    size_t side = 1;  // 0: the confirm button is selected, 1: the cancel button
    bool danger = false;
};

struct FirmwarePanelKind {
    FirmwarePanelState state;
    size_t selection = 0;
};

using ModalKind = std::variant<ButtonListKind, TextInputKind, MessageTextKind, ConfirmKind, FirmwarePanelKind>;

enum class PowerAction : uint8_t { Sleep = 0, Restart = 1, ShutDown = 2 };

// What a dialog's answer applies to, with its small payload. The numbers are kept in memory only.
struct ModalPurpose {
    enum Tag : uint8_t {
        ExitLauncher = 0,
        PowerAction = 1,
        RemoveGame = 2,
        InstallGame = 3,
        ResetButtonMap = 4,
        GameMenu = 5,
        AddGamesMenu = 6,
        RenameGame = 7,
        AppListEditor = 8,
        GamesFoldersEditor = 9,
        Info = 10,
        ProfileMenu = 11,
        AuthField = 13,
        LibrarySearch = 14,
        LaunchOptions = 15,
        Genres = 16,
        GameSettingsMenu = 17,
        BrowseChip = 18,
        FirmwarePanel = 19,
    };

    Tag tag = Info;
    std::string game_id;             // RemoveGame, InstallGame, RenameGame, LaunchOptions, Genres
    std::string_view config_key;     // AppListEditor: static text
    uint8_t field = 0;               // AuthField: 0 gamertag, 1 current password, 2 new password, 3 confirm
    uint64_t chip = 0;               // BrowseChip
    ::PowerAction power = ::PowerAction::Sleep;  // PowerAction

    ModalPurpose() = default;
    ModalPurpose(Tag t) : tag(t) {}  // NOLINT: purposes without payload read as their tag

    static ModalPurpose for_game(Tag t, std::string id);
    static ModalPurpose for_power(::PowerAction action);
    static ModalPurpose for_app_list(std::string_view key);
    static ModalPurpose for_auth_field(uint8_t field);
    static ModalPurpose for_browse_chip(uint64_t chip);
};

struct Modal {
    std::string title;  // empty: no heading row
    std::vector<ModalHit> hit_rects;
    ModalKind kind;
    MonoTime opened{};
    ModalPurpose purpose;
    Rect panel_rect;  // written by every draw
};

// A dialog's answer.
struct ModalResult {
    enum Kind : uint8_t { NoAnswer = 0, Closed = 1, ButtonChosen = 2, TextEntered = 3, Confirmed = 4, PanelButton = 5 };
    Kind kind = NoAnswer;
    size_t index = 0;           // ButtonChosen: the chosen row
    std::string_view panel_id;  // PanelButton: static id of the chosen panel button

    ModalResult() = default;
    ModalResult(Kind k) : kind(k) {}  // NOLINT: answers without payload read as their kind
    static ModalResult button_chosen(size_t index);
    static ModalResult panel_button(std::string_view id);
    bool operator==(const ModalResult&) const = default;
};

// Constructors: hit_rects empty, opened now, panel_rect zero. The caller stores the result in
// App::modal, which drops the dialog that was open.
Modal open_menu(ModalPurpose purpose, std::string title, std::vector<ModalButton> buttons);
Modal open_menu_at(ModalPurpose purpose, std::vector<ModalButton> buttons, float x, float y);
Modal open_text_input(ModalPurpose purpose, std::string title, std::string hint, std::string_view initial,
                      bool multiline);
Modal open_confirm(ModalPurpose purpose, std::string title, std::vector<std::string> lines, std::string confirm_label,
                   bool danger);
Modal open_message(std::string title, std::vector<std::string> lines);
// A firmware panel in the given state with its first button selected.
Modal open_firmware_panel(FirmwarePanelState state);
// For a text input: a fresh keyboard when show is true, none when false. Other kinds come back as
// they were.
Modal with_keyboard(Modal modal, bool show);

// The kind's data when the dialog is of that kind.
TextInputKind* text_input_of(Modal& modal);
const TextInputKind* text_input_of(const Modal& modal);

std::span<const PanelButton> firmware_panel_buttons(const FirmwarePanelState& state);
// The button id Back gives in the state: "later", "hide" or "close".
std::string_view firmware_panel_back_id(const FirmwarePanelState& state);
// Moves a list selection by one step, skipping separators and wrapping at both ends; stays put on
// a list of separators only.
void modal_move_selection(size_t& selection, const std::vector<ModalButton>& buttons, int step);
// Whether the dialog needs frames on the 16 ms tick: the firmware panel's live states, and the
// entrance of a confirmation or of the panel's other states.
bool modal_wants_redraw(const Modal& modal, MonoTime now);
// Changes the open firmware panel's state; without an open panel the state is dropped.
void update_firmware_panel(App& app, FirmwarePanelState state);

// Turns an action into the open dialog's movement or answer and hands the answer to
// apply_modal_result. Nothing happens without an open dialog.
void modal_handle_action(App& app, Action action);
// The movement part of it: changes the dialog (selection, side, keyboard, text) and returns the
// answer without applying it.
ModalResult modal_answer(Modal& modal, Action action);

// Draws the open dialog over the frame (w and h in logical units) and records its panel
// rectangle, hit rectangles and keyboard keys for the pointer.
void draw_modal(App& app, Canvas& canvas, float w, float h);

// The firmware panel's own drawing; called by draw_modal after it has emptied the hit rectangles.
void draw_firmware_panel(Canvas& canvas, App& app, float w, float h);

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
