#pragma once
// The emulators the launcher starts console games with.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct App;

// The emulator program shipped beside the launcher for a kind ("ps3" or "xbox360"), if any.
std::optional<std::string> find_builtin_emulator(std::string_view kind);
// Whether the program is the built-in emulator of the kind.
bool is_builtin_emulator(std::string_view kind, std::string_view program);
// The storage arguments a Xenia start puts first (none or one).
std::vector<std::string> xenia_storage_args(const std::string& program, bool builtin);
// Adds a console game ("ps3" or "xbox360") that the user picks: a disc image, or for the PS3
// also an extracted game folder.
void add_console_game(App& app, std::string_view kind, bool folder);

// The firmware folder this RPCS3 uses, as its vfs.yml says; none behind an unknown variable.
std::optional<std::string> rpcs3_dev_flash_dir(const std::string& program);
// The launcher's own firmware folder for RPCS3: <data>\rpcs3\dev_flash.
std::string default_dev_flash_dir();
// The launcher's own program.
std::optional<std::string> own_program_path();
