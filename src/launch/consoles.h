#pragma once
// The emulators the launcher starts console games with.
#include <optional>
#include <string>
#include <string_view>

// The emulator program shipped beside the launcher for a kind ("ps3" or "xbox360"), if any.
std::optional<std::string> find_builtin_emulator(std::string_view kind);
