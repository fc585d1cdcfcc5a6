// Shortcuts (.url and .lnk), programs and scripts reach the library by their names: names found in
// a watched folder, dropped in by anyone, or a path the user picked. Whatever the name, the record
// made of it must be whole: a title, an id, and the path as it was normalised.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/config.h"
#include "core/game.h"
#include "core/pathutil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view path(reinterpret_cast<const char*>(data), size);
    (void)is_startable_file(path);
    (void)lower_extension(path);
    const GameEntry entry = make_game_entry(path, "", {});
    if (entry.name.empty() || entry.id.size() != 12 || entry.source != "manual" || entry.kind != "pc") __builtin_trap();
    if (entry.path != normalize_path(path)) __builtin_trap();
    (void)clean_title(file_stem(path));
    return 0;
}
