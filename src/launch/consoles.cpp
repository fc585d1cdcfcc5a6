#include "launch/consoles.h"

std::optional<std::string> find_builtin_emulator(std::string_view) { return std::nullopt; }
void add_console_game(App&, std::string_view, bool) {}
