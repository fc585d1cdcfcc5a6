/*
 * Turns the answer of a dialog into its effect on the application. apply_modal_result takes the
 * dialog out of app.modal and, by the kind of answer, passes its purpose to the button, text or
 * confirmation handler, where the purpose's tag selects the action and its other fields say which
 * game, setting or field is meant. Closing needs no purpose, and firmware panel buttons go by id
 * to their own handler with the dialog left in place. Removing a game, installing one and the
 * power actions are carried out here; the other choices are handed on.
 */
#include "ui/modal_result.h"

#include "ui/backdrop.h"

#include <fmt/format.h>

#include <algorithm>

#include "app/app.h"
#include "core/log.h"
#include "core/pathutil.h"
#include "core/save_queue.h"
#include "app/toast.h"
#include "launch/consoles.h"
#include "launch/firmware.h"
#include "launch/runner.h"
#include "platform/power.h"
#include "profiles/avatars.h"
#include "system/quick.h"
#include "system/sounds.h"
#include "app/scan.h"

namespace {

// The ids have a meaning only together with the tag, and one that is not listed does nothing. The
// label is used just for the browse choice.
void apply_button(App& app, const ModalPurpose& purpose, std::string_view id, const std::string& label) {
    switch (purpose.tag) {
        case ModalPurpose::GameMenu:
        case ModalPurpose::GameSettingsMenu: run_game_menu_choice(app, id); return;
        case ModalPurpose::AddGamesMenu:
            if (id == "files")
                add_pc_games(app);
            else if (id == "folder")
                add_games_folder(app);
            else if (id == "ps3_iso")
                add_console_game(app, "ps3", false);
            else if (id == "ps3_folder")
                add_console_game(app, "ps3", true);
            else if (id == "xbox_iso")
                add_console_game(app, "xbox360", false);
            else if (id == "scan")
                start_scan(app, true);
            else if (id == "library")
                open_browse(app);
            return;
        case ModalPurpose::ProfileMenu:
            if (id == "p_picture")
                change_profile_picture(app);
            else if (id == "p_colour")
                change_profile_colour(app, +1);
            else if (id == "p_switch")
                switch_profile(app);
            else if (id == "p_account")
                open_settings(app, SettingsPageId::Account);
            return;
        case ModalPurpose::BrowseChip: apply_browse_choice(app, purpose.chip, id, label); return;
        default: return;
    }
}

// Which field of the purpose is filled in depends on the tag: a game id, a config key or an
// account field. The two whole-library editors and the search need none.
void apply_text(App& app, const ModalPurpose& purpose, const std::string& text) {
    switch (purpose.tag) {
        case ModalPurpose::RenameGame: rename_game(app, purpose.game_id, text); return;
        case ModalPurpose::AppListEditor: save_app_list(app, purpose.config_key, text); return;
        case ModalPurpose::GamesFoldersEditor: save_games_folders(app, text); return;
        case ModalPurpose::AuthField: set_auth_field_text(app, purpose.field, text); return;
        case ModalPurpose::LibrarySearch: set_search_text(app, text); return;
        case ModalPurpose::LaunchOptions: set_launch_options(app, purpose.game_id, text); return;
        case ModalPurpose::Genres: set_genres(app, purpose.game_id, text); return;
        default: return;
    }
}

const char* power_label(PowerAction action) {
    switch (action) {
        case PowerAction::Sleep: return "Sleep";
        case PowerAction::Restart: return "Restart";
        case PowerAction::ShutDown: return "Shut down";
    }
    return "Sleep";
}

void apply_power_action(App& app, PowerAction action) {
    close_quick_menu(app);
    // Sleep leaves the program running, so only restart and shut down save first.
    const bool leaving = action != PowerAction::Sleep;
    // The session may end the moment the request is accepted: nothing is saved after it, and
    // what was saved before is on the disk first.
    if (leaving) {
        // The wait must follow the save, or it would not cover the write just asked for.
        save_config(app.config);
        wait_for_saves();
    }
    const std::string label = power_label(action);
    log_info("Power action: " + label);

    std::string message;
    if (leaving) {
        auto done = request_power(action == PowerAction::Restart ? PowerRequest::Reboot : PowerRequest::PowerOff);
        if (!done) message = fmt::format("Windows could not {}: {}", action == PowerAction::Restart ? "restart" : "shut down", done.error().text);
    } else {
        auto done = request_power(PowerRequest::Suspend);
        if (!done)
            message = done.error().unavailable
                          ? "Sleep is not available on this PC."
                          : "Windows did not go to sleep (sleep may be turned off in the power settings).";
    }
    if (!message.empty()) {
        log_error(message);
        show_toast(app, message, 5000, "error");
    }
}

void apply_remove_game(App& app, const std::string& id) {
    auto& games = app.config.games;
    auto it = std::find_if(games.begin(), games.end(), [&](const GameEntry& g) { return g.id == id; });
    if (it != games.end()) {
        // The name and path are copied because erasing destroys the entry, and both are needed
        // afterwards. The id belongs to the dialog's purpose, not to the entry, so it stays valid.
        const std::string name = it->name;
        const std::string path = it->path;
        games.erase(it);
        // Collections hold games by id, so the id has to go from each of them too.
        for (Collection& c : app.config.collections) std::erase(c.games, id);
        if (!path.empty()) {
            // Paths are compared by key, so two spellings with the same key are listed once. The
            // list itself keeps the path as the entry had it.
            const std::string key = path_key(path);
            auto& ignored = app.config.ignored_paths;
            if (std::none_of(ignored.begin(), ignored.end(), [&](const std::string& p) { return path_key(p) == key; }))
                ignored.push_back(path);
        }
        forget_game_art(id);
        // Saved once, after the entry, the collections and the ignored paths have all changed; the
        // home tiles and browse list are then rebuilt from the result.
        save_config(app.config);
        rebuild_home_tiles(app, std::nullopt);
        rebuild_browse(app);
        show_toast(app, fmt::format("Removed {} from the library (your files were not touched)", name), 3500);
    }
    // The details page of a game that is gone has nothing left to show.
    if (app.screen == Screen::Details && app.details.game_id == id) {
        leave_details(app);
    }
}

void apply_install_game(App& app, const std::string& id) {
    const GameEntry* game = find_game(app.config.games, id);
    if (!game) return;
    std::optional<std::string> link = store_install_link(*game);
    if (!link) return;
    log_info(fmt::format("Opening the store to install {}: {}", game->name, *link));
    if (shell_open(*link)) {
        show_toast(app, fmt::format("Opening {}...", platform_label(*game)), 3000);
        // Any earlier watch is dropped first, so there is one at a time: a second install two
        // seconds after the first leaves a single timer, due five seconds after the second.
        std::erase_if(app.timers, [](const Timer& t) { return t.kind == TimerKind::StoreWatch; });
        add_timer(app, std::chrono::seconds(5), TimerKind::StoreWatch);
    } else {
        show_toast(app, "The store could not be opened. Is it installed?", 5000, "error");
    }
}

void apply_confirmation(App& app, const ModalPurpose& purpose) {
    switch (purpose.tag) {
        case ModalPurpose::ExitLauncher: app.exit_requested = true; break;
        case ModalPurpose::PowerAction: apply_power_action(app, purpose.power); break;
        case ModalPurpose::RemoveGame: apply_remove_game(app, purpose.game_id); break;
        case ModalPurpose::InstallGame: apply_install_game(app, purpose.game_id); break;
        case ModalPurpose::ResetButtonMap: reset_button_map(app); break;
        // Returns rather than breaks, so a purpose without an action here asks for no redraw.
        default: return;
    }
    request_redraw(app);
}

}  // namespace

void apply_modal_result(App& app, ModalResult result) {
    switch (result.kind) {
        case ModalResult::NoAnswer: return;
        case ModalResult::Closed:
            app.modal.reset();
            play_sound("back");
            return;
        case ModalResult::ButtonChosen: {
            if (!app.modal) return;
            // The dialog is moved into a local before the action runs. The action can then put a
            // new dialog in app.modal while the purpose, id and label it was given stay alive
            // here.
            Modal modal = std::move(*app.modal);
            app.modal.reset();
            auto* list = std::get_if<ButtonListKind>(&modal.kind);
            // The dialog is already closed at this point, so an index past the end just closes it.
            if (!list || result.index >= list->buttons.size()) return;
            const ModalButton& button = list->buttons[result.index];
            // An entry with this id is not a choice. The dialog is moved back as it was and stays
            // open, and the button reference must not be used after that.
            if (button.id == "sep") {
                app.modal = std::move(modal);
                return;
            }
            apply_button(app, modal.purpose, button.id, button.label);
            return;
        }
        case ModalResult::TextEntered: {
            if (!app.modal) return;
            Modal modal = std::move(*app.modal);
            app.modal.reset();
            auto* input = text_input_of(modal);
            if (!input) return;
            std::string text = text_field_string(input->field);
            apply_text(app, modal.purpose, text);
            // A password handed on must not stay behind in this copy either.
            if (input->masked) wipe_string(text);
            return;
        }
        case ModalResult::Confirmed: {
            if (!app.modal) return;
            Modal modal = std::move(*app.modal);
            app.modal.reset();
            apply_confirmation(app, modal.purpose);
            return;
        }
        case ModalResult::PanelButton:
            play_sound("select");
            apply_firmware_button(app, result.panel_id);
            return;
    }
}
