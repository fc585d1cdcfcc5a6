#include "launch/consoles.h"

// No emulator is shipped yet: none is built in, and Xenia gets no storage arguments.
std::optional<std::string> find_builtin_emulator(std::string_view) { return std::nullopt; }
bool is_builtin_emulator(std::string_view, std::string_view) { return false; }
std::vector<std::string> xenia_storage_args(const std::string&, bool) { return {}; }
void add_console_game(App&, std::string_view, bool) {}
