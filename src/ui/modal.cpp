/*
 * Builds the Modal values for menus, text inputs, confirmations, messages and the firmware panel,
 * and holds the rules for moving through and redrawing them. Every open function goes through
 * make_modal, which stamps the opening time that entrance animations are measured from. They only
 * return the value; putting it into the App is up to the caller. update_firmware_panel is the
 * exception: it changes the modal already open in the App.
 */
#include "ui/modal.h"

#include <array>

#include "app/app.h"
#include "app/toast.h"

ModalPurpose ModalPurpose::for_game(Tag t, std::string id) {
    ModalPurpose p(t);
    p.game_id = std::move(id);
    return p;
}

// The leading :: is needed: inside the class, plain PowerAction is the tag used in the body, not
// the type of the argument.
ModalPurpose ModalPurpose::for_power(::PowerAction action) {
    ModalPurpose p(PowerAction);
    p.power = action;
    return p;
}

ModalPurpose ModalPurpose::for_app_list(std::string_view key) {
    ModalPurpose p(AppListEditor);
    p.config_key = key;
    return p;
}

ModalPurpose ModalPurpose::for_auth_field(uint8_t field) {
    ModalPurpose p(AuthField);
    p.field = field;
    return p;
}

ModalPurpose ModalPurpose::for_browse_chip(uint64_t chip) {
    ModalPurpose p(BrowseChip);
    p.chip = chip;
    return p;
}

ModalResult ModalResult::button_chosen(size_t index) {
    ModalResult r(ButtonChosen);
    r.index = index;
    return r;
}

ModalResult ModalResult::panel_button(std::string_view id) {
    ModalResult r(PanelButton);
    r.panel_id = id;
    return r;
}

namespace {

Modal make_modal(ModalPurpose purpose, std::string title, ModalKind kind) {
    Modal m;
    m.title = std::move(title);
    m.kind = std::move(kind);
    m.opened = mono_now();
    m.purpose = std::move(purpose);
    return m;
}

// The first entry is the one selected when the panel opens. The ids tell the buttons apart, and
// firmware_panel_back_id repeats some of them, so change both together.
constexpr std::array<PanelButton, 3> kOfferButtons{{
    {"download", "Download and install"},
    {"pick", "I already have PS3UPDAT.PUP"},
    {"later", "Not now"},
}};
constexpr std::array<PanelButton, 2> kDownloadingButtons{{
    {"hide", "Keep downloading in the background"},
    {"cancel", "Cancel download"},
}};
constexpr std::array<PanelButton, 1> kInstallingButtons{{{"hide", "Hide"}}};
constexpr std::array<PanelButton, 4> kFailedButtons{{
    {"retry", "Try again"},
    {"browser", "Get it from Sony's website instead"},
    {"pick", "I already have PS3UPDAT.PUP"},
    {"close", "Close"},
}};

}  // namespace

Modal open_menu(ModalPurpose purpose, std::string title, std::vector<ModalButton> buttons) {
    // Passes -1, -1 where open_menu_at passes a position.
    return make_modal(std::move(purpose), std::move(title), ButtonListKind{std::move(buttons), 0, -1, -1});
}

Modal open_menu_at(ModalPurpose purpose, std::vector<ModalButton> buttons, float x, float y) {
    return make_modal(std::move(purpose), "", ButtonListKind{std::move(buttons), 0, x, y});
}

Modal open_text_input(ModalPurpose purpose, std::string title, std::string hint, std::string_view initial,
                      bool multiline) {
    TextInputKind k;
    k.hint = std::move(hint);
    k.field = make_text_field(initial);
    k.multiline = multiline;
    return make_modal(std::move(purpose), std::move(title), std::move(k));
}

Modal open_confirm(ModalPurpose purpose, std::string title, std::vector<std::string> lines, std::string confirm_label,
                   bool danger) {
    ConfirmKind k;
    k.lines = std::move(lines);
    k.confirm_label = std::move(confirm_label);
    k.danger = danger;
    return make_modal(std::move(purpose), std::move(title), std::move(k));
}

Modal open_message(std::string title, std::vector<std::string> lines) {
    return make_modal(ModalPurpose::Info, std::move(title), MessageTextKind{std::move(lines)});
}

Modal open_firmware_panel(FirmwarePanelState state) {
    return make_modal(ModalPurpose::FirmwarePanel, "", FirmwarePanelKind{std::move(state), 0});
}

// Showing starts a fresh keyboard even if one was open. A modal without a text field comes back
// unchanged.
Modal with_keyboard(Modal modal, bool show) {
    if (auto* t = text_input_of(modal)) {
        if (show)
            t->keyboard = make_osk_state(t->multiline);
        else
            t->keyboard.reset();
    }
    return modal;
}

// Null for every other kind. The pointer leads into the modal itself, so it must not outlive it or
// a change of kind.
TextInputKind* text_input_of(Modal& modal) { return std::get_if<TextInputKind>(&modal.kind); }
const TextInputKind* text_input_of(const Modal& modal) { return std::get_if<TextInputKind>(&modal.kind); }

// The cases are positions in the variant, so reordering its alternatives would silently swap the
// buttons. The spans view constant arrays and stay valid.
std::span<const PanelButton> firmware_panel_buttons(const FirmwarePanelState& state) {
    switch (state.index()) {
        case 0: return kOfferButtons;
        case 1: return kDownloadingButtons;
        case 2: return kInstallingButtons;
        default: return kFailedButtons;
    }
}

// Each id is one of the same state's buttons. Going back during a download means "hide", not
// "cancel", so the download is not stopped by it.
std::string_view firmware_panel_back_id(const FirmwarePanelState& state) {
    switch (state.index()) {
        case 0: return "later";
        case 1:
        case 2: return "hide";
        default: return "close";
    }
}

// Steps with wrap-around and passes over separators: with "sep" at 1, a step of 1 from 0 lands on
// 2. After n tries without a hit, as in a list of separators alone, the selection stays as it was.
void modal_move_selection(size_t& selection, const std::vector<ModalButton>& buttons, int step) {
    const int32_t n = int32_t(buttons.size());
    if (n == 0) return;
    int32_t sel = int32_t(selection);
    for (int32_t tries = 0; tries < n; ++tries) {
        sel = (sel + step) % n;
        // In C++ the remainder keeps the sign: from 0 with step -1 in a list of 4, it is -1, which
        // becomes 3.
        if (sel < 0) sel += n;
        if (buttons[size_t(sel)].id != "sep") {
            selection = size_t(sel);
            return;
        }
    }
}

bool modal_wants_redraw(const Modal& modal, MonoTime now) {
    const bool entering = seconds_between(modal.opened, now) < 0.25;
    if (std::holds_alternative<ConfirmKind>(modal.kind)) return entering;
    if (const auto* panel = std::get_if<FirmwarePanelKind>(&modal.kind)) {
        // The spinning icon and the moving bar need a new frame for as long as the state lasts,
        // not just for the entrance.
        if (std::holds_alternative<PanelDownloading>(panel->state) || std::holds_alternative<PanelInstalling>(panel->state))
            return true;
        return entering;
    }
    return false;
}

void update_firmware_panel(App& app, FirmwarePanelState state) {
    if (!app.modal) return;
    auto* panel = std::get_if<FirmwarePanelKind>(&app.modal->kind);
    if (!panel) return;
    // Progress within one state keeps the selection and the clock. A new kind of state has another
    // button list, so an index of 3 from the failed panel would be out of range for the single
    // button of installing. The comparison must come before the move below, which overwrites the
    // old state.
    if (panel->state.index() != state.index()) {
        panel->selection = 0;
        app.modal->opened = mono_now();
    }
    panel->state = std::move(state);
    request_redraw(app);
}
