#pragma once
// The console emulators: RPCS3 for PS3 games and Xenia for Xbox 360 games. Where their programs
// are, the folders the launcher gives them, RPCS3's YAML files edited line by line, and adding PS3
// and Xbox 360 games to the library.
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct App;
struct Config;

// ---- The two emulators ----

// A game's kind picks the emulator: exactly "xbox360" is Xenia, any other text RPCS3.
struct EmulatorInfo {
    std::string_view name;    // "RPCS3" or "Xenia", as messages show it
    std::string_view folder;  // "rpcs3" or "xenia", below emulators\ and the data folder
    std::span<const std::string_view> programs;  // file names, in order of preference
};
const EmulatorInfo& emulator_info(std::string_view kind);
// The setting that names the user's own copy: rpcs3_path or xenia_path.
std::string& emulator_setting(Config& config, std::string_view kind);
const std::string& emulator_setting(const Config& config, std::string_view kind);

// ---- Finding the programs ----

// The copy shipped beside the launcher: emulators\<folder>\<program> next to the executable or
// up to four folders above it.
std::optional<std::string> find_builtin_emulator(std::string_view kind);
// The emulator a Linux install puts on PATH (rpcs3, xenia_canary), found as the system finds
// programs: in PATH's absolute folders.
std::optional<std::string> find_emulator_on_path(std::string_view kind);
// The program a kind's games use: the configured one when it names a file, else the built-in copy,
// else the one on PATH.
std::optional<std::string> emulator_program(const Config& config, std::string_view kind);
// Whether the program is that copy (paths compared normalised and lower-cased).
bool is_builtin_emulator(std::string_view kind, std::string_view program);

// An environment variable's value, or none when it is not set.
using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;
// The folders searched for an installed emulator, in order, for the executable's path (none when
// unknown) and the environment.
std::vector<std::string> emulator_search_roots(const std::optional<std::string>& exe, const EnvLookup& env);
// The first program of the kind in one of the roots or in a folder directly below one (at most
// 200 entries of each root are looked at).
std::optional<std::string> search_emulator_roots(std::string_view kind, const std::vector<std::string>& roots);
// The same over the usual install folders.
std::optional<std::string> search_emulator_folders(std::string_view kind);

// The arguments a Xenia start puts first: the storage folder for the built-in copy unless it is
// portable (a portable.txt beside it). The folder is created here.
std::vector<std::string> xenia_storage_args(const std::string& program, bool builtin);
// <data>\rpcs3\dev_flash, where the built-in RPCS3 keeps the PS3 firmware. Creates nothing.
std::string default_dev_flash_dir();
// Lets the user pick the emulator's program and keeps it in the settings; false when cancelled.
bool choose_emulator_program(App& app, std::string_view kind);

// ---- RPCS3's configuration files ----

// The folder RPCS3 keeps its settings in: its portable folder, else what RPCS3_CONFIG_DIR names,
// else its own folder; a Linux build (a program not named *.exe) uses XDG_CONFIG_HOME/rpcs3, else
// ~/.config/rpcs3, when it is not portable.
std::string rpcs3_config_dir(std::string_view program);
// <configuration folder>\config\config.yml.
std::string rpcs3_config_file(std::string_view program);
// The firmware folder this RPCS3 uses as its vfs.yml says; none when a variable in it is unknown.
std::optional<std::string> rpcs3_dev_flash_dir(std::string_view program);
// For an RPCS3 that keeps its settings in its own folder and has no firmware nor firmware folder
// of its own: points its firmware folder at default_dev_flash_dir. Logs nothing.
std::expected<void, std::string> setup_firmware_folder(const std::string& program);

// The YAML line tools. They do not parse YAML: they read and replace lines of a few fixed shapes
// and keep every other line byte for byte.

// The value after "key:" on a line indented by exactly `indent` blanks; quotes are kept.
std::optional<std::string> yaml_line_value(std::string_view line, size_t indent, std::string_view key);
// The value as a double-quoted YAML scalar.
std::string yaml_escape(std::string_view value);
// The unquoted value of the first line of the text that holds the key (bare or quoted, indented
// or not).
std::optional<std::string> yaml_unquote(std::string_view text, std::string_view key);
// The text with the first line holding the key replaced by new_line (appended when none does).
std::string rewrite_yaml_line(std::string_view text, std::string_view key, std::string_view new_line);
// The vfs.yml text with its firmware line naming the folder.
std::string point_dev_flash_here(std::string_view text, std::string_view folder);
// The settings text switched to Vulkan on the adapter, or none when nothing changes. add_missing
// adds the lines a main settings file lacks; per-game files only get existing lines changed.
std::optional<std::string> set_yaml_adapter(std::string_view text, std::string_view adapter,
                                            std::span<const std::string> names, bool add_missing);
// The temporary file an emulator's settings file is replaced through (replace_file):
// <name>.yml.urvo-tmp beside it.
std::string emulator_temp_path(std::string_view path);

// ---- Adding games ----

// Adds a console game ("ps3" or "xbox360") that the user picks: a disc image (for Xbox 360 also an
// .xex), or for the PS3 an extracted game folder. Starts it a moment later when an emulator is
// there.
void add_console_game(App& app, std::string_view kind, bool folder);
// A 580 x 780 PNG cover made from a PS3 game's icon; false when it cannot be made.
bool make_disc_cover(std::span<const uint8_t> icon, std::string_view target);
