// The desktop's opener (xdg-open): links, files and folders handed to whatever the desktop
// chose for them.
#include "platform/linux/desktop_open.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>

#include "platform/fs.h"

namespace {

// "steam://...", "mailto:x", "com.epicgames.launcher://..." are handed over as they are; a path
// with a drive letter ("C:\x") is not a link.
bool is_link(std::string_view target) {
    size_t colon = target.find(':');
    // A scheme needs at least two characters before its colon: "C:\x" has it at index 1 and is
    // refused, "mailto:x" has it at index 6 and goes on to the character checks.
    if (colon == std::string_view::npos || colon < 2) return false;
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(target[0])) return false;
    for (size_t i = 1; i < colon; ++i) {
        char c = target[i];
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

constexpr int kNoAssociation = 1155;

// Atomic, since set_opener_wait may change it while another thread is inside open_with_desktop.
std::atomic<int64_t> g_opener_wait_ms{1500};

}  // namespace

std::expected<ProcessHandle, SpawnError> start_desktop_opener(const std::string& target,
                                                              const std::optional<std::string>& working_dir) {
    auto opener = find_program("xdg-open");
    if (!opener) return std::unexpected(SpawnError{ENOENT, "xdg-open was not found"});
    SpawnRequest request;
    request.program = *opener;
    request.args = {target};
    request.working_dir = working_dir;
    return spawn_program(request);
}

// An empty optional means the opener finished with exit code 0 within the wait; a handle means it
// was still running then, and the caller owns it. The error is an errno value, kNoAssociation, the
// spawn error's code or the opener's own non-zero exit code.
std::expected<std::optional<ProcessHandle>, int> open_with_desktop(std::string_view target,
                                                                   const std::optional<std::string>& working_dir) {
    if (target.empty()) return std::unexpected(ENOENT);
    std::string arg;
    if (is_link(target)) {
        if (target.starts_with("ms-settings:")) return std::unexpected(kNoAssociation);
        arg = std::string(target);
    } else {
        auto host = host_path(target);
        if (!host) return std::unexpected(ENOENT);
        struct stat st {};
        // Checked before anything is started, so a missing path comes back as the errno of stat
        // and not as an exit code of xdg-open.
        if (::stat(host->c_str(), &st) != 0) return std::unexpected(errno);
        arg = *host;
    }
    auto started = start_desktop_opener(arg, working_dir);
    if (!started) return std::unexpected(started.error().code);
    if (!started->wait_for(std::chrono::milliseconds(g_opener_wait_ms.load()))) return std::optional<ProcessHandle>(std::move(*started));
    // A finished opener with no exit code to give counts as failed, with 1.
    int code = started->exit_code().value_or(1);
    if (code != 0) return std::unexpected(code);
    return std::optional<ProcessHandle>();
}

std::chrono::milliseconds set_opener_wait(std::chrono::milliseconds wait) {
    // The exchange hands back the previous wait, so a caller can restore it later.
    return std::chrono::milliseconds(g_opener_wait_ms.exchange(wait.count()));
}
