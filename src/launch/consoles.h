#pragma once
// The emulators the launcher starts console games with.
#include <optional>
#include <string>
#include <string_view>

struct App;

// The emulator program shipped beside the launcher for a kind ("ps3" or "xbox360"), if any.
std::optional<std::string> find_builtin_emulator(std::string_view kind);
// Adds a console game ("ps3" or "xbox360") that the user picks: a disc image, or for the PS3
// also an extracted game folder.
void add_console_game(App& app, std::string_view kind, bool folder);
