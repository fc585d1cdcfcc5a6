#pragma once
// The settings screen: seven pages read from one fixed table, moved through with the controller,
// the keyboard or the mouse. Every change is saved at once and then made to take effect at once
// (apply_setting).
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/action.h"
#include "platform/clock.h"

struct App;
struct Config;
struct MostPlayed;
class Canvas;

// ---- The table ----

enum class SettingsItemKind : uint8_t { Action = 0, Toggle = 1, Number = 2, List = 3, Choice = 4, ButtonRow = 5 };

// The commands of the action rows; the ids are not in table order.
enum class SettingsAction : uint8_t {
    ProfileInfo = 0,
    ChangePicture = 1,
    ProfileColour = 2,
    ChangePassword = 3,
    AutoSignIn = 4,
    SwitchProfile = 5,
    RemoveProfile = 6,
    ScanNow = 7,
    GamesFolders = 8,
    SortOrder = 9,
    Animations = 10,
    Rpcs3Program = 11,
    InstallFirmware = 12,
    OpenRpcs3 = 13,
    OpenXenia = 14,
    XeniaProgram = 15,
    CleanupPreview = 16,
    GraphicsCheck = 17,
    StartWithWindows = 18,
    About = 19,
    Credits = 20,
    WallpaperAction = 21,
    ResetButtons = 22,
    ConnectedControllers = 23,
    ConnectController = 24,
    SleepAction = 25,
    RestartAction = 26,
    ShutDownAction = 27,
    QuickMenuAction = 28,
};

// One row of a page. Which payload fields mean something depends on the kind: `action` for
// actions, min/max/step and the unit the value is shown with for numbers, `slot` (a PadButton
// index) for button rows, `shown` for choices. `key` is the config.json key the row changes:
// every toggle, number, list and choice has one, and so do the action and button rows that change
// a setting. `after_change` is what the running launcher does at once when the row's setting has
// changed (settings_apply.h); null for nothing.
struct SettingsItem {
    SettingsItemKind kind = SettingsItemKind::Action;
    SettingsAction action = SettingsAction::ProfileInfo;
    std::string_view key;
    int64_t min = 0, max = 0, step = 0;
    uint8_t slot = 0;
    std::string_view label;
    std::string_view unit;
    void (*after_change)(App&) = nullptr;
    // A choice's current value as the row shows it between its arrows.
    std::string (*shown)(const App&) = nullptr;
};

// The pages, in the order the page list shows them.
enum class SettingsPageId : uint8_t { Account, Library, Controller, Emulators, LookAndSound, Performance, System };

struct SettingsPage {
    std::string_view name;
    std::string_view description;
    std::span<const SettingsItem> items;
    SettingsPageId id = SettingsPageId::Account;  // its row in the table; also picks the page's icon
};

inline constexpr size_t kSettingsPageCount = 7;
const std::array<SettingsPage, kSettingsPageCount>& settings_pages();

// The Config boolean named by one of the twelve toggle keys; false for any other key.
bool toggle_value(const App& app, std::string_view key);
// The field behind a toggle key; null for any other key.
bool* toggle_field(Config& config, std::string_view key);
// The field behind a number row's key (a count of megabytes); null for any other key.
int64_t* number_field(Config& config, std::string_view key);
// The program names behind a list row's key; null for any other key.
const std::vector<std::string>* list_field(const Config& config, std::string_view key);
// Steps a choice row (theme, accent, layout, tile_size, prompt_style, ui_scale) by +1 or -1, saves,
// plays "move" and applies it. Any other key does nothing at all.
void cycle_setting_choice(App& app, std::string_view key, int8_t direction);
// Steps the action of one controller button; refused when Select or Back would lose its last button.
void cycle_button_action(App& app, uint8_t slot, int8_t direction);
// What the emulator program rows show for "ps3" or "xbox360".
std::string emulator_status_text(const App& app, std::string_view kind);
// "07 March 2025" for a local time.
std::string long_date_text(const LocalTime& time);
// "Most played: {name} ({time})" for a profile's most played game and its total seconds.
std::string most_played_line(const MostPlayed& game);

// ---- The screen ----

// A clickable rectangle of the last drawn frame: a page entry (target 0) or an item row (1).
struct SettingsHit {
    float x = 0, y = 0, w = 0, h = 0;
    uint32_t target = 0;
    uint64_t index = 0;
};

struct SettingsState {
    SettingsPageId page = SettingsPageId::Account;
    size_t item = 0;
    bool in_items = false;
    MonoTime changed{};  // last focus move; drives the rows' short slide-in
    bool run_value_present = false;  // the start-with-Windows entry exists
    std::vector<SettingsHit> hits;
};

void open_settings(App& app, SettingsPageId page);
// Settings as the other pages open it: on Account while a profile is signed in, else on Library
// (Account has nothing to show without a profile).
void open_settings_first_page(App& app);
void draw_settings(App& app, Canvas& canvas, float w, float h);
void settings_input(App& app, Action action);
void settings_click(App& app, float x, float y);
// Carries out the focused row of the current page.
void activate_setting(App& app);
// The side effects of a row's setting that has just changed (the Config holds it and has been
// saved): its after_change.
void apply_setting(App& app, const SettingsItem& row);
// The same for the row that changes the key; any other key does nothing.
void apply_setting(App& app, std::string_view key);
// The confirmed reset of the button map: the standard layout, saved, in use at once, and said so.
void reset_button_map(App& app);
// The answers of the program-list and games-folder editors.
void save_app_list(App& app, std::string_view key, const std::string& text);
void save_games_folders(App& app, const std::string& text);

// ---- Start with Windows ----

// Writes or deletes the Run value that starts the launcher at log-in (the former TolvekLauncher
// value is deleted in every case). False when enabling could not write the value, or when the
// launcher cannot tell its own path (then nothing is written).
bool set_start_with_windows(bool enable, bool console);
std::string_view startup_error_text();
// Whether the Run value exists now.
bool run_value_present();

// The entries of an app-list text: each line trimmed and lower-cased, empty lines skipped.
std::vector<std::string> split_list_lines(std::string_view text);

// ---- Drawing helpers (also used by tests and benchmarks) ----

// The value text of a row that is not a switch; empty for none.
std::string settings_value_text(App& app, const SettingsItem& item);
// The graphics check row's text.
std::string graphics_status_text(const App& app);
