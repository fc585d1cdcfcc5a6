// Stand-in: Linux programs carry no icons the launcher could extract, and there is no shell icon
// for a file that would match the Windows one, so no icon is ever offered.
#include "platform/icon.h"

bool program_icons_offered() { return false; }

std::optional<IconBits> extract_program_icon(std::string_view) { return std::nullopt; }

std::optional<IconBits> shell_file_icon(std::string_view) { return std::nullopt; }
