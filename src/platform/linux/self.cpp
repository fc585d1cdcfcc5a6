#include "platform/self.h"

#include <unistd.h>

#include <mutex>

#include "platform/fs.h"

namespace {

std::mutex g_self_lock;
// Never destroyed: a worker may still ask while the process ends.
std::optional<std::optional<std::string>>& g_override = *new std::optional<std::optional<std::string>>;

}  // namespace

std::optional<std::string> own_executable() {
    {
        std::lock_guard lock(g_self_lock);
        if (g_override) return *g_override;
    }
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    if (n <= 0 || size_t(n) >= sizeof buf) return std::nullopt;
    std::string_view target(buf, size_t(n));
    // A program file replaced or removed while it runs reads as "<path> (deleted)": there is no
    // file left to start again.
    if (target.ends_with(" (deleted)") && ::access(std::string(target).c_str(), F_OK) != 0) return std::nullopt;
    // Inside a drive root this reads as that drive's path (C:\...), as on Windows.
    return from_host_path(target);
}

void override_own_executable(std::optional<std::string> answer) {
    std::lock_guard lock(g_self_lock);
    g_override = std::move(answer);
}

void restore_own_executable() {
    std::lock_guard lock(g_self_lock);
    g_override.reset();
}
