/*
 * Resolves a path to the absolute, link-free host path of an existing folder, or returns the
 * system's error text.
 */
#include "platform/real_folder.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/fs.h"

std::expected<std::string, std::string> real_host_folder(std::string_view path) {
    auto host = host_path(path);
    if (!host) return std::unexpected(os_error_text(ENOENT));
    // Given a null buffer, realpath allocates the result, so it is copied and freed before the
    // later returns.
    char* real = ::realpath(host->c_str(), nullptr);
    if (!real) return std::unexpected(os_error_text(errno));
    std::string out(real);
    ::free(real);
    struct stat st {};
    if (::stat(out.c_str(), &st) != 0) return std::unexpected(os_error_text(errno));
    if (!S_ISDIR(st.st_mode)) return std::unexpected(os_error_text(ENOTDIR));
    return out;
}
