/*
 * Looks up an environment variable by its exact name, then falls back to the first entry whose
 * name matches without regard to ASCII case.
 */
#include "platform/env.h"

#include "core/utf8.h"

#include <unistd.h>  // environ

#include <cstdlib>
#include <cstring>

std::optional<std::string> env_var(std::string_view name) {
    if (name.empty() || name.find('=') != std::string_view::npos) return std::nullopt;
    if (const char* v = std::getenv(std::string(name).c_str())) return std::string(v);
    for (char** e = environ; e && *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        // A variable set to nothing yields an empty string, not nullopt.
        if (eq && ascii_iequal(std::string_view(*e, size_t(eq - *e)), name)) return std::string(eq + 1);
    }
    return std::nullopt;
}
