#pragma once
// The configuration: every user setting and the whole game library, as kept in memory and in
// config.json in the data folder. Reading is lenient (a wrong type falls back per key); writing
// always rewrites the whole file through config.tmp and a rename.
#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/action.h"
#include "core/game.h"

// A physical controller button, in button-map order.
enum class PadButton : uint8_t { A, B, X, Y, Lb, Rb, Lt, Rt, Start, Select, Ls, Rs };
inline constexpr size_t kPadButtonCount = 12;

// "a", "b", ..., "rs": the keys of button_map.
std::string_view pad_button_key(PadButton button);

// The action of each controller button. A map in a Config always has accept and back on some
// button (the reader makes sure of it).
struct ButtonMap {
    std::array<Action, kPadButtonCount> actions{};

    Action& operator[](PadButton b) { return actions[size_t(b)]; }
    Action operator[](PadButton b) const { return actions[size_t(b)]; }
    bool operator==(const ButtonMap&) const = default;
};

ButtonMap default_button_map();

// A named group of library games.
struct Collection {
    std::string id;
    std::string name;                // trimmed, never empty
    std::vector<std::string> games;  // game ids in the user's order
    bool operator==(const Collection&) const = default;
};

// Fields in the order config.json stores them; each key is the field's name.
struct Config {
    std::vector<GameEntry> games;
    std::vector<Collection> collections;
    std::vector<std::string> ignored_paths;
    std::vector<std::string> scan_dirs;
    bool auto_scan = true;
    bool cleanup_enabled = true;
    int64_t threshold_mb = 400;
    std::vector<std::string> protected_names;  // key "protected"
    std::vector<std::string> always_close;
    bool fullscreen = true;
    bool gpu_high_performance = true;
    bool controller_welcome = true;
    bool sound = true;
    std::string animation = "full";   // full, light, off
    bool game_theme = true;
    std::string view = "all";         // all, recent, favourites, new, consoles
    std::string sort = "name";        // name, recent, playtime, added
    std::string last_dir;
    std::string rpcs3_path;
    std::string xenia_path;
    bool emu_fullscreen = true;
    bool memory_saver = true;
    ButtonMap button_map = default_button_map();
    std::string prompt_style = "auto";  // auto, xbox, playstation, nintendo
    bool home_combo = true;
    std::string theme = "urvo";         // urvo, midnight, carbon, aurora, ember, sakura
    std::string accent = "auto";        // auto, blue, cyan, green, purple, pink, red, orange, gold
    std::string wallpaper;
    std::string tile_size = "medium";   // small, medium, large
    std::string layout = "grid";        // grid, row
    double ui_scale = 1.0;              // 0.8, 0.9, 1.0, 1.1, 1.25, 1.5
    bool startup_console = true;
    bool live_detect = true;

    bool operator==(const Config&) const = default;
};

Config default_config();
// Fresh lists on every call: 36 process names never closed, 6 always closed.
std::vector<std::string> default_protected_list();
std::vector<std::string> default_always_close_list();

// The value lists of the enumerated text settings, in the order the screens step through them.
const std::vector<std::string>& animation_choices();
const std::vector<std::string>& view_choices();
const std::vector<std::string>& sort_choices();
const std::vector<std::string>& prompt_style_choices();
const std::vector<std::string>& theme_choices();
const std::vector<std::string>& accent_choices();
const std::vector<std::string>& tile_size_choices();
const std::vector<std::string>& layout_choices();
const std::vector<double>& ui_scale_steps();

// Lays config.json over the config (which holds the defaults). On error the config is untouched
// and the text says why: unreadable file, invalid JSON (with its line and column) or
// "config is not an object".
std::expected<void, std::string> load_config(Config& config, std::string_view path);
// The same for the file's bytes.
std::expected<void, std::string> load_config_text(Config& config, std::string_view bytes);
// Hands a snapshot of the config to the writer thread (core/save_queue.h), which writes config.json in
// the data folder through config.tmp, flushed to the disk before the rename. A failure is logged
// there and otherwise ignored; the config in memory keeps the change. wait_for_saves() waits for
// the file.
// The snapshot keeps the records of the last one for the games that did not change. Told nothing,
// it compares every game with its record, which with a large library takes a moment; a caller
// that knows what it changed says so, and the hand-over costs only that:
//   - SaveChange::Settings: no game changed, was added, removed or moved;
//   - one game (the overload taking it, a game of config.games): that game's fields alone, and
//     any settings; none stands for a game that was not found, and the save compares them all.
// A change named that cannot be the whole change (the number of games differs from the last
// save's, or another game stands at the changed one's place) is taken as a change of everything.
enum class SaveChange : uint8_t { Everything, Settings };
void save_config(const Config& config, SaveChange change = SaveChange::Everything);
void save_config(const Config& config, const GameEntry* changed);
// The check that each save hands over the library as it is: a caller that names less than it
// changed would otherwise lose the rest of its change without a word. It compares every game at
// every save, so it runs only when asked for: through this call (the tests make it fail the test
// that saved), or, in a launcher started with URVO_CHECK_SAVES set, by ending the program with the
// reason in the log. An empty function turns it off.
using SaveCheckFailed = std::function<void(const std::string& why)>;
void set_save_check(SaveCheckFailed on_failure);
// Every setting of the config, without its library: what a worker that reads settings is given.
Config config_settings(const Config& config);
// The snapshot keeps each game's record from the one before while the game is unchanged; this
// makes the config the first one, so that the first save after start-up copies only what changed
// rather than the whole library while the user waits. Start-up calls it once the file is read.
void keep_snapshot_base(const Config& config);
// Records made off the UI thread for the games from position `from` on (in order, as the library
// will have them), for the next snapshot to keep where they equal the game, rather than copying
// the game. Offered after the snapshot the library's first `from` games were in.
void offer_snapshot_records(size_t from, std::vector<std::shared_ptr<const GameEntry>> records);

// What start-up reads: the defaults laid over by config.json. A file that cannot be read is
// logged, replaced by the defaults and kept aside as config.bak (renamed, else copied); when it
// cannot be kept aside it stays as it is and no save of the run touches it (an ERROR says so), so
// a save never overwrites the only copy of the user's library.
struct StartupConfig {
    Config config;
    bool first_run = false;  // no config.json at all
};
StartupConfig read_startup_config();
// Keeps config.json, unreadable for the reason given, as config.bak in the data folder, replacing
// an older config.bak (keep_unreadable_file); false when it stays where it is, untouched this run.
bool keep_unreadable_config(std::string_view why);

// ".exe" for "D:\Games\Run.EXE"; empty when the file name has no extension.
std::string lower_extension(std::string_view path);
// Programs, shortcuts and scripts by their names: .exe, .lnk, .bat, .cmd and .url, and on this
// system desktop entries (.desktop) and programs named *.AppImage, *.x86_64, *.x86 and *.sh.
bool is_startable_file(std::string_view path);
// A startable file, or a native program known by its content (an ELF program or a "#!" script
// with an execute bit): what adding programs and the game's file may name.
bool is_program_file(std::string_view path);
// A disc image or an Xbox 360 program (.iso, .xex): what a game's file may also be, whatever its kind.
bool is_disc_image_file(std::string_view path);
// A program started directly, with its launch options: a .exe or a native program.
bool is_direct_program(std::string_view path);
