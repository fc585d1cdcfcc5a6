// The settings screen's input: moving between the page list and the rows, stepping values, and
// carrying out the focused row.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/app.h"
#include "app/picture_jobs.h"
#include "app/scan.h"
#include "app/toast.h"
#include "core/config_fields.h"
#include "core/file_dialog.h"
#include "core/lines.h"
#include "core/log.h"
#include "core/pathutil.h"
#include "core/registry.h"
#include "core/unicode.h"
#include "core/version.h"
#include "gfx/imgutil.h"
#include "launch/cleaner.h"
#include "launch/consoles.h"
#include "launch/firmware.h"
#include "launch/gpu.h"
#include "launch/runner.h"
#include "platform/self.h"
#include "profiles/auth.h"
#include "profiles/avatars.h"
#include "profiles/store.h"
#include "screens/home.h"
#include "screens/settings.h"
#include "system/gamepad.h"
#include "system/quick.h"
#include "system/sounds.h"
#include "system/welcome.h"
#include "ui/backdrop.h"
#include "ui/hints.h"
#include "ui/modal.h"

#ifndef URVO_MAKER_NAME
// This has to be a string literal, because show_about and show_credits join it to the literals
// beside it at compile time. A build that defines the name beforehand keeps its own value.
#define URVO_MAKER_NAME "the URVO developers"
#endif

namespace {

using K = SettingsItemKind;
using A = SettingsAction;

// Windows runs each value stored under this key of the current user at log-in, taking the value's
// data as a command line.
constexpr std::string_view kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr std::string_view kRunValue = "UrvoLauncher";
// This name is only deleted, in set_start_with_windows, and is not written anywhere here.
constexpr std::string_view kFormerRunValue = "TolvekLauncher";

// The page number is clamped before it indexes the table, so a number past the end yields the last
// page instead of a read outside the array.
const SettingsPage& current_page(const App& app) {
    return settings_pages()[std::min(size_t(app.settings.page), kSettingsPageCount - 1)];
}

// The focused row, clamped to the page's last row as the drawing shows it.
const SettingsItem& focused_item(const App& app) {
    const SettingsPage& page = current_page(app);
    // The size() - 1 needs a page with at least one row, which holds for every page in the table.
    // On an empty page it would wrap round to a huge number and the clamp would stop nothing. The
    // reference points into the constant table, so it stays good after the focus moves on.
    return page.items[std::min(app.settings.item, page.items.size() - 1)];
}

// Called once the page or the focus has changed, to record when that happened and to play the
// sound. Callers leave early at an edge, so a press that moves nothing neither sounds nor alters
// the time.
void move(App& app) {
    app.settings.changed = mono_now();
    play_sound("move");
}

// Page up: never to Account while nobody is signed in, never before the first page.
void page_up(App& app) {
    SettingsState& s = app.settings;
    if (s.page == SettingsPageId::Account || (s.page == SettingsPageId::Library && !app.profile)) return;
    s.page = SettingsPageId(size_t(s.page) - 1);
    s.item = 0;
    move(app);
}

// Stops at the last page without wrapping. The new page starts at its first row, since the old row
// number means nothing there; in_items is left alone, so the focus stays on whichever side it was.
void page_down(App& app) {
    SettingsState& s = app.settings;
    if (size_t(s.page) + 1 >= kSettingsPageCount) return;
    s.page = SettingsPageId(size_t(s.page) + 1);
    s.item = 0;
    move(app);
}

// A sum can overflow only when both operands have the same sign, so the sign of b alone tells
// which end was passed. The largest int64_t plus 50 stays the largest int64_t instead of wrapping
// to a negative number.
int64_t saturating_add(int64_t a, int64_t b) {
    int64_t out;
    if (__builtin_add_overflow(a, b, &out))
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return out;
}

// An overflowing product has no zero operand, so comparing the two signs is enough: different
// signs overflow downwards, equal signs upwards.
int64_t saturating_mul(int64_t a, int64_t b) {
    int64_t out;
    if (__builtin_mul_overflow(a, b, &out))
        return (a < 0) != (b < 0) ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    return out;
}

// The list a list row names; the protected list for any other key.
std::vector<std::string>& list_field(Config& c, std::string_view key) {
    const Setting* setting = find_setting(key);
    // The key should name a setting of kind Texts. A reference has to be returned, so an unknown
    // key cannot be reported, and save_app_list would then write to the protected list.
    return c.*(setting && setting->kind == SettingKind::Texts ? setting->as<std::vector<std::string>>()
                                                               : &Config::protected_names);
}

// Left and right on a number row: one step, held inside the row's range.
void step_number(App& app, const SettingsItem& item, int direction) {
    // With the range 100 to 8000 and a step of 50, Right on 7980 gives 8030, held at 8000, and
    // Left on 100 gives 50, held at 100. The saturating helpers matter because the stored value
    // may be anything: an overflow before the clamp would land at the wrong end. A key that names
    // no number setting changes nothing.
    int64_t* value = number_field(app.config, item.key);
    if (!value) return;
    *value = std::clamp(saturating_add(*value, saturating_mul(direction, item.step)), item.min, item.max);
    save_config(app.config, SaveChange::Settings);
    play_sound("move");
}

// The break goes in front of an entry once there is text, so the result has no trailing newline
// and an empty list gives an empty editor. split_list_lines and save_games_folders turn such text
// back into a list.
std::string joined_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) {
        if (!out.empty()) out += '\n';
        out += line;
    }
    return out;
}

// Both text editors of this screen open through here, so with_keyboard learns for each of them
// whether a controller is in use. The dialog takes the place of whatever app.modal held.
void open_editor(App& app, Modal dialog) { app.modal = with_keyboard(std::move(dialog), controller_in_use(app)); }

// The row's key travels inside the modal's purpose, because the list is replaced only after the
// user has finished typing. It is the same key that save_app_list needs to find the list again.
void open_app_list(App& app, const SettingsItem& item) {
    play_sound("select");
    const std::vector<std::string>& entries = list_field(app.config, item.key);
    open_editor(app, open_text_input(ModalPurpose::for_app_list(item.key), std::string(item.label),
                                     "One program per line, for example chrome.exe", joined_lines(entries), true));
}

// The field is flipped in place before apply_setting runs, so whatever acts on the change already
// sees the new value. Accept, Left and Right all end up here, as a row with two states has no
// direction.
void activate_toggle(App& app, const SettingsItem& item) {
    bool* field = toggle_field(app.config, item.key);
    if (!field) return;
    *field = !*field;
    save_config(app.config, SaveChange::Settings);
    apply_setting(app, item);
    play_sound("select");
}

// Accept on a number row steps up and wraps to the lowest value past the highest.
void activate_number(App& app, const SettingsItem& item) {
    // Unlike step_number, this wraps: with a range of 100 to 8000 and a step of 50, both 8000 and
    // 7980 go to 100. The saturating add keeps a huge stored value above the maximum so that it
    // wraps too; a plain overflow would turn negative and slip past the check.
    int64_t* value = number_field(app.config, item.key);
    if (!value) return;
    *value = saturating_add(*value, item.step);
    if (*value > item.max) *value = item.min;
    save_config(app.config, SaveChange::Settings);
    play_sound("select");
}

// Steps name, recent, playtime, added and back to name; a stored value outside these four becomes
// recent. The home rows are told only after the new order is in the config. Left and Right on the
// row also come here, so both go forwards.
void sort_step(App& app) {
    std::string& sort = app.config.sort;
    static constexpr std::string_view kOrder[] = {"name", "recent", "playtime", "added"};
    auto it = std::ranges::find(kOrder, sort);
    sort = it == std::end(kOrder) ? "recent" : std::string(it + 1 == std::end(kOrder) ? kOrder[0] : *(it + 1));
    save_config(app.config, SaveChange::Settings);
    home_row_order_changed(app);
}

void animation_step(App& app) {
    std::string& animation = app.config.animation;
    // The cycle is full, light, off, full. A stored value that is none of these becomes light, so
    // a damaged config is back in the cycle after one press.
    animation = animation == "full" ? "light" : animation == "light" ? "off" : animation == "off" ? "full" : "light";
    save_config(app.config, SaveChange::Settings);
    apply_setting(app, focused_item(app));  // the Animations row, which was activated
}

// On failure the toast carries the reason that open_emulator returned and stays longer, 6000
// against 2500. A kind other than xbox360 is announced as RPCS3, so callers pass either ps3 or
// xbox360.
void open_emulator_toast(App& app, std::string_view kind) {
    if (auto opened = open_emulator(kind, app.config); !opened)
        show_toast(app, opened.error(), 6000, "error");
    else
        show_toast(app, kind == "xbox360" ? "Opening Xenia..." : "Opening RPCS3...", 2500);
}

// The wanted state is the opposite of the cached flag, which open_settings read from the registry.
// Afterwards the flag is read again instead of being flipped, so a failed write leaves the row
// showing what the registry really holds.
void start_with_windows(App& app) {
    if (!set_start_with_windows(!app.settings.run_value_present, app.config.startup_console)) {
        log_error(startup_error_text());
        show_toast(app, "Could not change the Windows startup setting", 3500);
    }
    app.settings.run_value_present = run_value_present();
}

// Runs in two parts: the dialog answers here, then check_chosen_picture reports whether the file
// opens. A dialog that is cancelled or returns no file ends the matter with nothing changed.
void choose_wallpaper(App& app) {
    FileDialog dialog = dialog_for(DialogPurpose::Wallpaper, app);
    auto chosen = show_dialog(DialogPurpose::Wallpaper, dialog, app.config);
    if (!chosen || chosen->empty()) return;
    std::string path = normalize_path(chosen->front());
    // The wallpaper row, which was activated; the focus may have moved when the answer comes.
    const SettingsItem* row = &focused_item(app);
    // The path is copied into the callback, and the row points into the constant page table, so
    // both outlive this function. The config changes only once the picture is known to open, so a
    // bad file leaves the earlier wallpaper in place.
    check_chosen_picture(app, "wallpaper", path, [path, row](App& app, bool opens) {
        if (!opens) {
            show_toast(app, "That picture could not be opened (use PNG, JPEG, WebP or BMP).", 4000, "error");
            return;
        }
        app.config.wallpaper = path;
        save_config(app.config, SaveChange::Settings);
        apply_setting(app, *row);
    });
}

// A button style fixed in the config wins over the connected pad: with playstation stored, an Xbox
// pad is listed as connected but the pictures are named PlayStation. For auto, or a value outside
// the three styles, the family of the pad is named.
void show_connected_controllers(App& app) {
    if (app.pads.summary.empty()) {
        show_toast(app, "No controller is connected. Xbox and PlayStation pads work over USB or Bluetooth.", 4000);
        return;
    }
    const std::string& style = app.config.prompt_style;
    std::string_view family = style == "xbox"          ? "Xbox"
                              : style == "playstation" ? "PlayStation"
                              : style == "nintendo"    ? "Nintendo"
                                                       : controller_family_label(app.pads.family);
    show_toast(app, fmt::format("Connected: {}. Button pictures: {}.", app.pads.summary, family), 4000);
}

// This only asks; the action is carried in the modal's purpose for when the user agrees. The last
// argument is true for restart and shut down, the two that can lose unsaved work, and false for
// sleep.
void confirm_power(App& app, PowerAction action) {
    const bool sleep = action == PowerAction::Sleep;
    const std::string label = sleep ? "Sleep" : action == PowerAction::Restart ? "Restart" : "Shut down";
    const std::string message =
        sleep ? "The PC goes to sleep." : "Save your games first: anything unsaved in open programs is lost.";
    app.modal = open_confirm(ModalPurpose::for_power(action), label + "?", {message}, label, !sleep);
}

// The emulator versions are written out both here and in show_credits, so a change of the bundled
// programs means editing both texts.
void show_about(App& app) {
    app.modal = open_message(
        fmt::format("URVO Varnel {}", kVersion),
        {"Made by " URVO_MAKER_NAME ".",
         "URVO turns a Windows PC into a game console: PC games from Steam, Epic and your folders, plus PS3 and "
         "Xbox 360 games through the built-in emulators.",
         "Comes with RPCS3 v0.0.43-20644-3bfac607 (PlayStation 3) and Xenia Canary 02d2cb5 (Xbox 360), included "
         "under their own licences; all emulator credit belongs to their developers. No games, firmware or keys "
         "are included.",
         "NVIDIA GeForce RTX 2050, 3050 (incl. Ti) and 4050 are detected automatically; with Use NVIDIA RTX on, "
         "emulators run on the RTX card. Install NVIDIA drivers separately; speed depends on the PC and the game.",
         "URVO Varnel is provided as is, without warranty of any kind.  Not affiliated with Microsoft, Sony, Valve, "
         "Epic Games or NVIDIA."});
}

void show_credits(App& app) {
    app.modal = open_message(
        "Credits",
        {fmt::format("URVO Varnel {}  -  made by {}", kVersion, URVO_MAKER_NAME),
         "Design, interface, boot screen, profiles and code: " URVO_MAKER_NAME ".",
         "PS3 emulation: RPCS3 v0.0.43-20644-3bfac607 by the RPCS3 team and contributors (GNU GPL v2).",
         "Xbox 360 emulation: Xenia Canary 02d2cb5 by the Xenia and Xenia Canary teams and contributors "
         "(BSD 3-Clause).",
         "All emulation credit belongs to the RPCS3 and Xenia developers. URVO only starts them with the game you "
         "choose.",
         "Built with libraries for the window and event loop, the pixel presenter, 2D rasterising, font "
         "rasterising, image codecs, SQLite, Argon2 password hashing, the process list, native file dialogs and "
         "game controllers, and others (see NOTICE.txt). Interface font: Open Sans."});
}

// Builds a cleanup plan from the current config and only describes it; no program is closed here.
// An empty plan gets its own message, so the summary below has at least one name to show.
void show_cleanup_preview(App& app) {
    const CleanupPlan plan = plan_cleanup(app.config, {});
    if (plan.empty()) {
        show_toast(app, "Nothing would be closed right now", 3500);
        return;
    }
    std::vector<std::string> shown;
    double total_mb = 0;
    for (const CleanupGroup& group : plan) {
        // Six names at most are spelled out, while the memory of every group still counts towards
        // the total. With eight groups adding up to 1536 MB the toast says 8 apps, about 1.5 GB,
        // then six names and "and 2 more".
        if (shown.size() < 6) shown.push_back(fmt::format("{} ({:.0f} MB)", group.name, group.memory_mb));
        total_mb += group.memory_mb;
    }
    const std::string more = plan.size() > 6 ? fmt::format(" and {} more", plan.size() - 6) : std::string();
    show_toast(app,
               fmt::format("Would close {} apps, about {:.1f} GB: {}{}", plan.size(), total_mb / 1024,
                           fmt::join(shown, ", "), more),
               9000);
}

void show_profile_summary(App& app) {
    if (!app.profile || !app.db) return;
    const Profile& p = *app.profile;
    std::optional<MostPlayed> most;
    // The database is asked only when the profile has sessions; otherwise the optional stays empty
    // and the dialog says that nothing was played yet.
    if (p.session_count > 0) most = most_played_game(*app.db, p.id);
    std::string since;
    // Converting a double to int64_t is undefined for NaN, infinity and values outside its range,
    // so those are kept out first. The limit of 9e18 lies just under the largest int64_t, about
    // 9.22e18. floor rounds times before 1970 towards the past, where a plain cast would round
    // them towards zero.
    if (std::isfinite(p.created) && std::abs(p.created) < 9e18)
        if (auto created = local_time_of_seconds(int64_t(std::floor(p.created)))) since = long_date_text(*created);
    // The credit amounts near the end are plain literals for the text, so they do not follow a
    // change made to the awards elsewhere.
    app.modal = open_message(
        p.gamertag,
        {fmt::format("Play time: {}   |   Sessions: {}   |   Games played: {}", format_play_time(p.total_seconds),
                     p.session_count, p.game_count),
         "URVO Credits: " + format_thousands(p.credits),
         most ? most_played_line(*most) : "No games played yet on this profile.",
         fmt::format("Member since {}. Credits: {} for joining, {} for the first sign-in each day, 1 per minute "
                     "played, {} for each new game.",
                     since, 100, 10, 50)});
}

// The change-password and remove forms come back here when they are done.
void open_profile_form(App& app, AuthMode mode) {
    open_auth_screen(app, mode, app.profile ? std::optional<int64_t>(app.profile->id) : std::nullopt);
    // Set after open_auth_screen, so that it replaces whatever return screen that call left
    // behind.
    app.auth.return_screen = Screen::Settings;
}

// The select sound plays first for every action, so the helpers called below need not play it
// themselves. The switch has no default, which lets a compiler warn when a new action has no case.
void activate_action(App& app, SettingsAction id) {
    play_sound("select");
    switch (id) {
        case A::ProfileInfo: show_profile_summary(app); break;
        case A::ChangePassword: open_profile_form(app, AuthMode::ChangePassword); break;
        case A::AutoSignIn:
            if (!app.profile) break;
            // A failure leaves the flag as it was, which the reload shows.
            if (app.db)
                if (auto stored = set_auto_sign_in(*app.db, app.profile->id, !app.profile->auto_sign_in); !stored)
                    log_error("Could not save the automatic sign-in: " + stored.error());
            reload_profiles(app);
            break;
        case A::RemoveProfile: open_profile_form(app, AuthMode::Remove); break;
        case A::ChangePicture: change_profile_picture(app); break;
        case A::ProfileColour: change_profile_colour(app, +1); break;
        case A::SwitchProfile: switch_profile(app); break;
        case A::ScanNow: start_scan(app, true); break;
        case A::GamesFolders:
            open_editor(app, open_text_input(ModalPurpose::GamesFoldersEditor, "Games folders to watch",
                                             "One folder per line. Each folder holds one sub-folder per game (like "
                                             "Steam's \"common\" folder).\nURVO adds the games it finds there each "
                                             "time it starts.",
                                             joined_lines(app.config.scan_dirs), true));
            break;
        case A::SortOrder: sort_step(app); break;
        case A::Animations: animation_step(app); break;
        case A::Rpcs3Program: choose_emulator_program(app, "ps3"); break;
        case A::InstallFirmware: ensure_ps3_firmware(app, std::nullopt, true); break;
        case A::OpenRpcs3: open_emulator_toast(app, "ps3"); break;
        case A::OpenXenia: open_emulator_toast(app, "xbox360"); break;
        case A::XeniaProgram: choose_emulator_program(app, "xbox360"); break;
        case A::CleanupPreview: show_cleanup_preview(app); break;
        case A::GraphicsCheck:
            // One check at a time: while a probe is running a further press starts nothing and
            // shows no toast.
            if (!app.gpu_probe_running) {
                start_gpu_check(app);
                show_toast(app, "Checking your graphics cards...", 2000);
            }
            break;
        case A::StartWithWindows: start_with_windows(app); break;
        case A::About: show_about(app); break;
        case A::Credits: show_credits(app); break;
        case A::WallpaperAction: choose_wallpaper(app); break;
        case A::ResetButtons:
            // Only the question is opened here. The map itself is replaced in reset_button_map, so
            // cancelling keeps the user's buttons.
            app.modal = open_confirm(ModalPurpose::ResetButtonMap, "Reset the buttons?",
                                     {"Every button goes back to the standard layout: A select, B back, X details, "
                                      "Y search, Menu the quick menu, View options."},
                                     "Reset", false);
            break;
        case A::ConnectedControllers: show_connected_controllers(app); break;
        case A::ConnectController: open_welcome(app, true); break;
        case A::SleepAction: confirm_power(app, PowerAction::Sleep); break;
        case A::RestartAction: confirm_power(app, PowerAction::Restart); break;
        case A::ShutDownAction: confirm_power(app, PowerAction::ShutDown); break;
        case A::QuickMenuAction: open_quick_menu(app); break;
    }
}

// Left or right on the focused row.
void change_item(App& app, int8_t direction) {
    const SettingsItem& item = focused_item(app);
    switch (item.kind) {
        case K::Toggle: activate_toggle(app, item); return;
        case K::Number: step_number(app, item, direction); return;
        case K::Choice: cycle_setting_choice(app, item.key, direction); return;
        case K::ButtonRow: cycle_button_action(app, item.slot, direction); return;
        case K::Action:
            // These two action rows hold a value but can only step forwards, so Left and Right
            // both act as Accept does.
            if (item.action == A::SortOrder || item.action == A::Animations) {
                activate_setting(app);
                return;
            }
            if (item.action == A::ProfileColour) {
                change_profile_colour(app, direction);
                return;
            }
            break;
        case K::List: break;
    }
    // Only list rows and action rows without a value get this far. Left on them goes back to the
    // page list, and Right does nothing.
    if (direction < 0) {
        app.settings.in_items = false;
        move(app);
    }
}

// Remove and Details clear what a row holds, and just two rows answer: the wallpaper and the
// profile picture. The wallpaper must be set, so pressing again on an empty one neither saves nor
// sounds. The path is cleared before apply_setting, which then acts on the empty value.
void remove_on_item(App& app) {
    const SettingsItem& item = focused_item(app);
    if (item.kind != K::Action) return;
    if (item.action == A::WallpaperAction && !app.config.wallpaper.empty()) {
        app.config.wallpaper.clear();
        save_config(app.config, SaveChange::Settings);
        apply_setting(app, item);
        play_sound("back");
    } else if (item.action == A::ChangePicture) {
        reset_profile_picture(app);
        play_sound("back");
    }
}

// The page list stands to the left of the rows: Right and Accept go in, starting at the first row,
// while Left and Back leave settings for the home screen.
void page_list_input(App& app, Action action) {
    SettingsState& s = app.settings;
    switch (action) {
        case Action::Up:
        case Action::PageLeft: page_up(app); break;
        case Action::Down:
        case Action::PageRight: page_down(app); break;
        case Action::Right:
        case Action::Accept:
            s.in_items = true;
            s.item = 0;
            move(app);
            break;
        case Action::Left:
        case Action::Back:
            play_sound("back");
            go_home(app);
            break;
        default: break;
    }
}

// Up and Down stop at the ends without wrapping. The test for zero comes before the decrement
// because the row number is unsigned and would otherwise jump to a huge value.
void item_list_input(App& app, Action action) {
    SettingsState& s = app.settings;
    const size_t count = current_page(app).items.size();
    switch (action) {
        case Action::Up:
            if (s.item == 0) break;
            --s.item;
            move(app);
            break;
        case Action::Down:
            if (s.item + 1 >= count) break;
            ++s.item;
            move(app);
            break;
        case Action::Left: change_item(app, -1); break;
        case Action::Right: change_item(app, +1); break;
        case Action::Accept: activate_setting(app); break;
        case Action::Back:
            s.in_items = false;
            move(app);
            break;
        case Action::Remove:
        case Action::Details: remove_on_item(app); break;
        // Changing page from within the rows leaves in_items set, so the focus lands on the first
        // row of the new page and not in the page list.
        case Action::PageLeft: page_up(app); break;
        case Action::PageRight: page_down(app); break;
        default: break;
    }
}

}  // namespace

// Resets the focus to the page list and the first row, so nothing from an earlier visit carries
// over. The quick menu is closed first because it can be the place this screen is opened from.
void open_settings(App& app, SettingsPageId page) {
    close_quick_menu(app);
    SettingsState& s = app.settings;
    s.page = SettingsPageId(std::min(size_t(page), kSettingsPageCount - 1));
    s.item = 0;
    s.in_items = false;
    app.screen = Screen::Settings;
    start_page_transition(app);
    // Read once at each opening, and again by start_with_windows after a change; in between, that
    // function works from this cached flag.
    s.run_value_present = run_value_present();
    // A check starts only when there is no result yet and none is under way, so reopening the
    // screen does not probe the cards again.
    if (!app.gpus && !app.gpu_probe_running) start_gpu_check(app);
    refresh_backdrop(app, std::nullopt);
    request_redraw(app);
}

// Without a profile the Account page is out of reach, as in page_up and settings_click, so Library
// is the first page then.
void open_settings_first_page(App& app) {
    open_settings(app, app.profile ? SettingsPageId::Account : SettingsPageId::Library);
}

void settings_input(App& app, Action action) {
    if (app.settings.in_items)
        item_list_input(app, action);
    else
        page_list_input(app, action);
}

// The first rectangle that holds the point takes the click and ends the search. The right and
// bottom edges are excluded, so a point on the border between two touching rectangles belongs to
// just one of them.
void settings_click(App& app, float x, float y) {
    SettingsState& s = app.settings;
    for (const SettingsHit& hit : s.hits) {
        if (!(x >= hit.x && x < hit.x + hit.w && y >= hit.y && y < hit.y + hit.h)) continue;
        if (hit.target == 1) {
            s.in_items = true;
            // The focus has to be set before activate_setting, which acts on the focused row and
            // takes no row of its own.
            s.item = size_t(hit.index);
            activate_setting(app);
        } else {
            const SettingsPageId page = SettingsPageId(hit.index);
            // The Account page ignores clicks while nobody is signed in. Clicking the page already
            // shown keeps its row number and only moves the focus back to the page list.
            if (page != s.page && (page != SettingsPageId::Account || app.profile)) {
                s.page = page;
                s.item = 0;
                move(app);
            }
            s.in_items = false;
        }
        return;
    }
}

// Carries out the focused row for Accept and for a click, and for Left and Right on the sort and
// animation rows. Choices and buttons step forwards, and numbers wrap at the top where Left and
// Right would stop.
void activate_setting(App& app) {
    const SettingsItem& item = focused_item(app);
    switch (item.kind) {
        case K::Toggle: activate_toggle(app, item); break;
        case K::Number: activate_number(app, item); break;
        case K::List: open_app_list(app, item); break;
        case K::Choice: cycle_setting_choice(app, item.key, +1); break;
        case K::ButtonRow: cycle_button_action(app, item.slot, +1); break;
        case K::Action: activate_action(app, item.action); break;
    }
}

// Each line is trimmed, dropped if nothing is left, and put in lower case, so " Chrome.EXE " is
// stored as chrome.exe. The order is kept and duplicates stay.
std::vector<std::string> split_list_lines(std::string_view text) {
    std::vector<std::string> entries;
    for (std::string_view line : split_lines(text))
        if (std::string_view entry = trim_white_space(line); !entry.empty()) entries.push_back(unicode_lower(entry));
    return entries;
}

// Commas count as line breaks here, so "chrome.exe, discord.exe" becomes two entries; they are
// replaced before the split so that trimming also removes the space after the comma. The list is
// replaced as a whole, and empty text empties it.
void save_app_list(App& app, std::string_view key, const std::string& text) {
    std::string lines = text;
    std::ranges::replace(lines, ',', '\n');
    list_field(app.config, key) = split_list_lines(lines);
    save_config(app.config, SaveChange::Settings);
}

// Commas are left alone here, unlike in save_app_list, since a folder name may contain one, and
// the letters keep their case. The scan starts last, once the new folders are in the config.
void save_games_folders(App& app, const std::string& text) {
    std::vector<std::string> folders;
    for (std::string_view line : split_lines(text, {.cr = LineSplit::Cr::Always})) {
        line = trim_white_space(line);
        if (!line.empty()) folders.push_back(normalize_path(line));
    }
    app.config.scan_dirs = std::move(folders);
    save_config(app.config, SaveChange::Settings);
    start_scan(app, true);
}

bool set_start_with_windows(bool enable, bool console) {
    // Removed whether the entry is being turned on or off, so the program is not left with two
    // entries that would both start it.
    reg_delete_value(kRunKey, kFormerRunValue);
    if (!enable) {
        reg_delete_value(kRunKey, kRunValue);
        return true;
    }
    // An entry that names no program would start nothing at the next log-in.
    std::optional<std::string> exe = own_executable();
    if (!exe || exe->empty()) return false;
    // The quotes keep a path with spaces together as one program name; without them Windows could
    // cut the command at the first space. The console switch stays outside the quotes, as an
    // argument of its own.
    std::string data = "\"" + *exe + "\"";
    if (console) data += " --console";
    return reg_set_string(kRunKey, kRunValue, data);
}

std::string_view startup_error_text() { return "Could not change startup setting"; }

// Tells only whether the value exists, not which program it names.
bool run_value_present() { return reg_get_string(kHiveCurrentUser, kRunKey, kRunValue).has_value(); }
