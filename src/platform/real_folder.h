#pragma once
// A folder as the system finally finds it, for libraries that open files by their host names and
// refuse any link on the way (SQLite's no-follow open).
#include <expected>
#include <string>
#include <string_view>

// The host form of the folder with every link on the way resolved, or why there is none (it does
// not exist, is no folder, or has no host form). A data folder the user reached through a link of
// their own is then named without that link, so a no-follow open refuses only a link at the
// file's own name.
std::expected<std::string, std::string> real_host_folder(std::string_view path);
