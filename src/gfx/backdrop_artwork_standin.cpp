// Stand-in for the library's artwork search until it is linked in: only the picture the user chose
// counts, nothing beside the game is looked for. Weak, so the library's definition replaces it.
#include <string>

#include "platform/fs.h"

__attribute__((weak)) std::string find_artwork(const std::string& cover, const std::string& background,
                                               const std::string&, const std::string& kind) {
    const std::string& chosen = kind == "background" ? background : cover;
    auto info = chosen.empty() ? std::nullopt : file_info(chosen);
    return info && info->kind == FileKind::File ? chosen : std::string();
}
