#include "launch/consoles.h"

#include "core/datadir.h"
#include "core/pathutil.h"

// No emulator is shipped yet: none is built in, and Xenia gets no storage arguments.
std::optional<std::string> find_builtin_emulator(std::string_view) { return std::nullopt; }
bool is_builtin_emulator(std::string_view, std::string_view) { return false; }
std::vector<std::string> xenia_storage_args(const std::string&, bool) { return {}; }
void add_console_game(App&, std::string_view, bool) {}
std::optional<std::string> rpcs3_dev_flash_dir(const std::string& program) {
    return parent_dir(program) + "/dev_flash/";
}
std::string default_dev_flash_dir() { return join_path(data_dir(), "rpcs3\\dev_flash"); }
std::optional<std::string> own_program_path() { return std::nullopt; }
