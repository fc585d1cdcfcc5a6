// The settings table and the small functions that read or step one row's value.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/app.h"
#include "app/toast.h"
#include "core/choice.h"
#include "core/config_fields.h"
#include "core/pathutil.h"
#include "gfx/theme.h"
#include "launch/consoles.h"
#include "platform/fs.h"
#include "profiles/store.h"
#include "screens/settings.h"
#include "screens/settings_apply.h"
#include "system/gamepad.h"
#include "system/sounds.h"

namespace {

using K = SettingsItemKind;
using A = SettingsAction;

using AfterChange = void (*)(App&);

// The helpers fill SettingsItem by position: kind, action, key, min, max, step, slot, label, unit,
// after and shown. A member added or moved in the struct has to be followed in each of them. A
// plain action has an empty key and no after function, so a search by key must not look for an
// empty one.
constexpr SettingsItem act(A id, std::string_view label) {
    return {K::Action, id, {}, 0, 0, 0, 0, label, {}, nullptr};
}
// An action row that changes a setting.
constexpr SettingsItem act(A id, std::string_view label, std::string_view key, AfterChange after) {
    // The key lets apply_setting find this row by name, and after is what the change needs done.
    return {K::Action, id, key, 0, 0, 0, 0, label, {}, after};
}
// ProfileInfo is only a filler for rows that are not actions, so the action of a row means
// something only when its kind is Action. A search for ProfileInfo by action alone would match
// rows of every other kind as well.
constexpr SettingsItem toggle(std::string_view key, std::string_view label, AfterChange after = nullptr) {
    return {K::Toggle, A::ProfileInfo, key, 0, 0, 0, 0, label, {}, after};
}
using Shown = std::string (*)(const App&);
// The shown function builds the row's value text from the app's state, because a choice is stored
// as a short word or a number and not as its label.
constexpr SettingsItem choice(std::string_view key, std::string_view label, Shown shown, AfterChange after = nullptr) {
    return {K::Choice, A::ProfileInfo, key, 0, 0, 0, 0, label, {}, after, shown};
}
constexpr SettingsItem list(std::string_view key, std::string_view label) {
    return {K::List, A::ProfileInfo, key, 0, 0, 0, 0, label, {}, nullptr};
}
// The only helper that fills in a range. min must not exceed max, as step_number hands both to
// std::clamp, which is undefined otherwise.
constexpr SettingsItem number(std::string_view key, int64_t min, int64_t max, int64_t step, std::string_view unit,
                              std::string_view label) {
    return {K::Number, A::ProfileInfo, key, min, max, step, 0, label, unit, nullptr};
}
// The button rows and their reset all change the one button map.
constexpr std::string_view kButtonMap = "button_map";
// All button rows share one key, so it is the slot that tells them apart. The slot is the index
// into the map's actions.
constexpr SettingsItem button(uint8_t slot, std::string_view label) {
    return {K::ButtonRow, A::ProfileInfo, kButtonMap, 0, 0, 0, slot, label, {}, apply_button_map};
}

// The labels of the stored values, and the label a value outside them shows.
using Label = std::pair<std::string_view, std::string_view>;
constexpr Label kTileSizeLabels[] = {{"small", "Small"}, {"medium", "Medium"}, {"large", "Large"}};
constexpr Label kLayoutLabels[] = {{"grid", "Grid"}, {"row", "Horizontal row"}};
constexpr Label kPromptLabels[] = {
    {"auto", "Automatic"}, {"xbox", "Xbox"}, {"playstation", "PlayStation"}, {"nintendo", "Nintendo"}};

// A value that is not in the table gets the fallback, so an unknown word in the config still shows
// a label: a tile size of "huge" reads Medium.
std::string label_of(std::span<const Label> labels, std::string_view value, std::string_view fallback) {
    for (const auto& [stored, label] : labels)
        if (stored == value) return std::string(label);
    return std::string(fallback);
}

// A theme name that is not found shows the label of the first theme; accent_shown does the same
// with the first accent.
std::string theme_shown(const App& app) {
    const ThemeDef* theme = find_theme(app.config.theme);
    return std::string(theme ? theme->label : THEMES[0].label);
}
std::string accent_shown(const App& app) {
    const AccentDef* accent = find_accent(app.config.accent);
    return std::string(accent ? accent->label : ACCENTS[0].label);
}
std::string tile_size_shown(const App& app) { return label_of(kTileSizeLabels, app.config.tile_size, "Medium"); }
std::string layout_shown(const App& app) { return label_of(kLayoutLabels, app.config.layout, "Grid"); }
std::string prompt_style_shown(const App& app) {
    // Handled before the table so that the detected pad can be named as well, for example
    // "Automatic (Xbox)". The other styles are fixed and need only their label.
    if (app.config.prompt_style == "auto")
        return fmt::format("Automatic ({})", controller_family_label(app.pads.family));
    return label_of(kPromptLabels, app.config.prompt_style, "Automatic");
}
// The scale is stored as a factor, so 1.25 is shown as 125%.
std::string ui_scale_shown(const App& app) { return fmt::format("{:.0f}%", app.config.ui_scale * 100); }

// None of these rows has a key, as they work on the signed-in profile and not on the config.
constexpr SettingsItem kAccount[] = {
    act(A::ProfileInfo, "Profile"),
    act(A::ChangePicture, "Change profile picture"),
    act(A::ProfileColour, "Profile colour"),
    act(A::ChangePassword, "Change password"),
    act(A::AutoSignIn, "Sign me in automatically"),
    act(A::SwitchProfile, "Switch profile / Sign out"),
    act(A::RemoveProfile, "Remove this profile"),
};

// The sort row has no key or after function because sort_step saves and refreshes the home rows
// itself. Only live_detect has something to carry out when it is switched.
constexpr SettingsItem kLibrary[] = {
    act(A::ScanNow, "Find installed games now (Steam, Epic, folders)"),
    act(A::GamesFolders, "Games folders to watch"),
    toggle("auto_scan", "Look for new games when URVO starts"),
    toggle("live_detect", "Watch Steam and Epic: new installs appear by themselves", apply_live_detect),
    act(A::SortOrder, "Sort games by"),
};

// The slot numbers must be distinct and below kPadButtonCount, since cycle_button_action ignores
// any other. The reset row shares the key and the after function of the button rows, so a reset
// takes effect in the same way as a single change.
constexpr SettingsItem kController[] = {
    act(A::ConnectedControllers, "Connected controllers"),
    act(A::ConnectController, "Connect an Xbox / PlayStation controller (Bluetooth)"),
    toggle("controller_welcome", "Ask about a controller when URVO starts"),
    choice("prompt_style", "Button pictures", prompt_style_shown),
    toggle("home_combo", "Hold View + Menu (or press Guide) in a game to come back to URVO"),
    button(0, "A / Cross"),
    button(1, "B / Circle"),
    button(2, "X / Square"),
    button(3, "Y / Triangle"),
    button(4, "LB / L1"),
    button(5, "RB / R1"),
    button(6, "LT / L2"),
    button(7, "RT / R2"),
    button(8, "Menu / Start / Options"),
    button(9, "View / Select / Create"),
    button(10, "Left stick press"),
    button(11, "Right stick press"),
    act(A::ResetButtons, "Reset buttons to the standard layout", kButtonMap, apply_button_map),
};

constexpr SettingsItem kEmulators[] = {
    act(A::Rpcs3Program, "PS3 emulator program (RPCS3)"),
    act(A::InstallFirmware, "Install PS3 firmware (one time, needed for PS3 games)"),
    act(A::OpenRpcs3, "Open RPCS3 (change emulator settings)"),
    act(A::XeniaProgram, "Xbox 360 emulator program (Xenia)"),
    act(A::OpenXenia, "Open Xenia (change emulator settings)"),
    toggle("emu_fullscreen", "Start PS3 / Xbox 360 games fullscreen"),
};

// Wallpaper and animations are actions with a key: their steps are written by hand in the input
// code, but the change is then applied through the row as for a toggle or a choice.
constexpr SettingsItem kLook[] = {
    choice("theme", "Dashboard theme", theme_shown, apply_backdrop_colours),
    choice("accent", "Accent colour", accent_shown, apply_backdrop_colours),
    toggle("game_theme", "Game colours and artwork in the background", apply_backdrop_colours),
    act(A::WallpaperAction, "Background wallpaper", "wallpaper", apply_backdrop_colours),
    choice("tile_size", "Game tile size", tile_size_shown, apply_tile_size),
    choice("layout", "Library layout", layout_shown, apply_page_layout),
    choice("ui_scale", "Interface size", ui_scale_shown, apply_page_layout),
    act(A::Animations, "Animations", "animation", apply_animation),
    toggle("sound", "Sound effects", apply_sound),
    toggle("fullscreen", "Fullscreen (off = window)", apply_fullscreen),
};

// The keys must name settings of the fitting kind: Megabytes for the number row and Texts for the
// two lists. With another kind the number row would not react.
constexpr SettingsItem kPerformance[] = {
    toggle("gpu_high_performance", "Use NVIDIA / high-performance GPU for games", apply_gpu_preference),
    act(A::GraphicsCheck, "Graphics check (DirectX 12 + GPU)"),
    toggle("memory_saver", "Game mode: free URVO's memory while playing"),
    toggle("cleanup_enabled", "Close background apps when a game starts"),
    number("threshold_mb", 100, 8000, 50, "MB", "Close apps using more than"),
    list("always_close", "Always close these apps"),
    list("protected", "Never close these apps"),
    act(A::CleanupPreview, "Preview: what would close right now?"),
};

// Start with Windows has no key because its state lives in the registry. The console toggle below
// it is an ordinary config value that also decides the arguments of that registry entry.
constexpr SettingsItem kSystem[] = {
    act(A::StartWithWindows, "Start with Windows"),
    toggle("startup_console", "Open in fullscreen console mode when Windows starts", apply_startup_console),
    act(A::QuickMenuAction, "Quick menu (volume, display, power)"),
    act(A::SleepAction, "Sleep"),
    act(A::RestartAction, "Restart"),
    act(A::ShutDownAction, "Shut down"),
    act(A::About, "About URVO"),
    act(A::Credits, "Credits"),
};

// The order must match the values of SettingsPageId, because current_page uses the page's number
// as the index and paging adds or subtracts one. Account has to stay directly before Library for
// page_up to keep signed-out users away from it.
constexpr std::array<SettingsPage, kSettingsPageCount> kPages{{
    {"Account", "Your profile, picture, password and sign-in.", kAccount, SettingsPageId::Account},
    {"Library", "Where URVO finds your games and how the shelf is sorted.", kLibrary, SettingsPageId::Library},
    {"Controller", "What each button does, the button pictures, and getting back from a game.", kController,
     SettingsPageId::Controller},
    {"Emulators", "The built-in RPCS3 (PS3) and Xenia Canary (Xbox 360).", kEmulators, SettingsPageId::Emulators},
    {"Look & sound", "Theme, colours, wallpaper, tiles, animations, sound and the screen.", kLook,
     SettingsPageId::LookAndSound},
    {"Performance", "Graphics card, game mode and freeing memory for games.", kPerformance,
     SettingsPageId::Performance},
    {"System", "Start-up, power, version and credits.", kSystem, SettingsPageId::System},
}};

// Actions a button row steps through, in order; the directions and first/last never go on a button.
constexpr Action kButtonCycle[] = {Action::Accept,   Action::Back,      Action::Details,  Action::Search,
                                   Action::QuickMenu, Action::Options,  Action::Favourite, Action::PageLeft,
                                   Action::PageRight, Action::PrevView, Action::NextView, Action::Settings,
                                   Action::Remove,   Action::Fullscreen, Action::None};
// None has to stay the last entry, as cycle_button_action takes the last position for an action
// that is not in the cycle.
constexpr int kButtonCycleSize = int(std::size(kButtonCycle));

// The first row of the pages that answers yes; null for none.
template <class Match>
const SettingsItem* find_row(Match match) {
    for (const SettingsPage& page : kPages)
        for (const SettingsItem& item : page.items)
            if (match(item)) return &item;
    return nullptr;
}

// The setting of a choice row: only the rows of the pages step, whatever else the config holds.
const Setting* choice_row_setting(std::string_view key) {
    for (const SettingsPage& page : kPages)
        for (const SettingsItem& item : page.items)
            if (item.kind == K::Choice && item.key == key) {
                // The interface size row gets null here although it is a choice row: its value is
                // a number and not one of a set of words. cycle_setting_choice steps it
                // separately.
                const Setting* setting = find_setting(key);
                return setting && setting->kind == SettingKind::Choice ? setting : nullptr;
            }
    return nullptr;
}

// The boolean a toggle row names, for a Config or a const Config.
template <class C>
auto toggle_member(C& c, std::string_view key) -> decltype(&c.sound) {
    // The return type follows the constness of the config, giving bool* or const bool*, so one
    // body serves both toggle_field and toggle_value. A key that names no flag gives null, which
    // callers must check.
    const Setting* setting = find_setting(key);
    return setting && setting->kind == SettingKind::Flag ? &(c.*setting->as<bool>()) : nullptr;
}

constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

}  // namespace

const std::array<SettingsPage, kSettingsPageCount>& settings_pages() { return kPages; }

bool* toggle_field(Config& config, std::string_view key) { return toggle_member(config, key); }

// Null for an unknown key or a setting that is not in megabytes. The pointer leads into the config
// itself, so writing through it changes the setting at once, and the caller still has to save.
int64_t* number_field(Config& config, std::string_view key) {
    const Setting* setting = find_setting(key);
    return setting && setting->kind == SettingKind::Megabytes ? &(config.*setting->as<int64_t>()) : nullptr;
}

// Reports a key that names no list with null, where the helper of the same name in the input code
// falls back to the protected list.
const std::vector<std::string>* list_field(const Config& config, std::string_view key) {
    const Setting* setting = find_setting(key);
    if (!setting || setting->kind != SettingKind::Texts) return nullptr;
    return &(config.*setting->as<std::vector<std::string>>());
}

// A key that names no flag reads as off.
bool toggle_value(const App& app, std::string_view key) {
    const bool* field = toggle_member(app.config, key);
    return field && *field;
}

// Choices held as words step through the list of their setting, and the interface size through its
// own steps. Any other key returns before the save, so nothing is written or played. The change is
// applied last, when the config holds the new value.
void cycle_setting_choice(App& app, std::string_view key, int8_t direction) {
    Config& c = app.config;
    if (const Setting* setting = choice_row_setting(key)) {
        std::string& field = c.*setting->as<std::string>();
        field = cycle_choice(setting->choices(), field, direction);
    } else if (key == "ui_scale") {
        const auto& steps = ui_scale_steps();
        // The starting point when the stored scale matches none of the steps: it is treated as the
        // third one, so Right then gives the fourth.
        int index = 2;
        for (size_t i = 0; i < steps.size(); ++i)
            if (std::abs(c.ui_scale - steps[i]) < 0.01) {
                index = int(i);
                break;
            }
        // The size stops at both ends instead of wrapping, so Accept on the largest size leaves it
        // there.
        index = std::clamp(index + direction, 0, int(steps.size()) - 1);
        c.ui_scale = steps[size_t(index)];
    } else {
        return;
    }
    save_config(c, SaveChange::Settings);
    play_sound("move");
    apply_setting(app, key);
}

void cycle_button_action(App& app, uint8_t slot, int8_t direction) {
    if (slot >= kPadButtonCount) return;
    // The step is tried on a copy, so a refused change leaves the real map untouched.
    ButtonMap map = app.config.button_map;
    const Action current = map.actions[slot];
    int pos = kButtonCycleSize - 1;  // actions outside the cycle stand where none stands
    for (int i = 0; i < kButtonCycleSize; ++i)
        if (kButtonCycle[i] == current) pos = i;
    // In C++ the remainder of a negative number is negative, so the size is added before the
    // second remainder. With 15 entries, Left from position 0 gives -1, then 14, which is None;
    // Right from 14 gives 15, then 0, which is Accept.
    pos = ((pos + direction) % kButtonCycleSize + kButtonCycleSize) % kButtonCycleSize;
    map.actions[slot] = kButtonCycle[pos];

    auto bound = [&](Action a) { return std::ranges::find(map.actions, a) != map.actions.end(); };
    // Without Accept or Back somewhere on the pad, a controller user could no longer choose or
    // leave anything. If a single button carries Accept, stepping that button is refused until
    // another one has been given Accept as well.
    if (!bound(Action::Accept) || !bound(Action::Back)) {
        show_toast(app, "Select and Back must keep a button", 2500, "error");
        return;
    }
    app.config.button_map = map;
    save_config(app.config, SaveChange::Settings);
    const auto slot_row = [&](const SettingsItem& i) { return i.kind == K::ButtonRow && i.slot == slot; };
    if (const SettingsItem* row = find_row(slot_row)) apply_setting(app, *row);
    play_sound("move");
}

// Replaces the whole map and then applies it through the reset row, which carries the same after
// function as the button rows. No check for Select and Back is made here, unlike in
// cycle_button_action.
void reset_button_map(App& app) {
    app.config.button_map = default_button_map();
    save_config(app.config, SaveChange::Settings);
    if (const SettingsItem* row = find_row([](const SettingsItem& i) { return i.action == A::ResetButtons; }))
        apply_setting(app, *row);
    show_toast(app, "Controller buttons are back to the standard layout", 3000);
}

void apply_setting(App& app, std::string_view key) {
    // Plain action rows have an empty key, so without this test an empty key would match the first
    // of them, the Profile row. For a key shared by several rows, such as the button map, the
    // first row stands for all of them.
    if (key.empty()) return;
    if (const SettingsItem* row = find_row([&](const SettingsItem& i) { return i.key == key; }))
        apply_setting(app, *row);
}

// The first answer that fits wins: a chosen program that exists, then the built-in copy, then one
// on PATH, then the two messages for nothing usable. Any kind other than xbox360 is treated as
// ps3.
std::string emulator_status_text(const App& app, std::string_view kind) {
    const std::string& configured = kind == "xbox360" ? app.config.xenia_path : app.config.rpcs3_path;
    if (!configured.empty() && is_file(configured)) return file_name(configured);
    const bool builtin = find_builtin_emulator(kind == "xbox360" ? "xbox360" : "ps3").has_value();
    // Without the built-in copy the games start in the one a Linux install put on PATH: named as
    // a chosen program is.
    if (!builtin)
        if (auto on_path = find_emulator_on_path(kind == "xbox360" ? "xbox360" : "ps3")) return file_name(*on_path);
    // Reached without a built-in copy only when PATH had none either. If the chosen file is gone
    // but the built-in copy exists, the row names the built-in one and does not report the missing
    // file.
    if (!configured.empty() && !builtin) return "Not found: " + file_name(configured);
    return builtin ? "Built-in (included)  -  press A to use another" : "Not set - press A to choose";
}

// Months count from 1 and the table from 0, hence the subtraction; a month outside 1 to 12 leaves
// the name empty instead of reading past the table. Day 5 of month 3 in 2024 gives "05 March
// 2024".
std::string long_date_text(const LocalTime& time) {
    const char* month = time.month >= 1 && time.month <= 12 ? kMonths[time.month - 1] : "";
    return fmt::format("{:02} {} {:04}", time.day, month, time.year);
}

std::string most_played_line(const MostPlayed& game) {
    return fmt::format("Most played: {} ({})", game.game_name, format_play_time(game.seconds));
}
