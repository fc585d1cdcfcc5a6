#include "launch/consoles.h"

std::optional<std::string> find_builtin_emulator(std::string_view) { return std::nullopt; }
