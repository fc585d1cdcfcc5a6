// Wine's drive map, and the programs that processes of Wine's loader run.
#include "platform/linux/wine_programs.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>

std::optional<std::string> wine_prefix_from(std::optional<std::string_view> wineprefix,
                                            std::optional<std::string_view> home) {
    if (wineprefix && wineprefix->starts_with('/')) return std::string(*wineprefix);
    if (home && home->starts_with('/')) return std::string(*home) + "/.wine";
    return std::nullopt;
}

std::optional<std::string> wine_drive_root(const std::string& prefix, char letter) {
    const std::string devices = prefix + "/dosdevices";
    const std::string entry = devices + "/" + letter + ":";
    struct stat st {};
    if (::lstat(entry.c_str(), &st) != 0) return std::nullopt;
    if (S_ISDIR(st.st_mode)) return entry;
    if (!S_ISLNK(st.st_mode)) return std::nullopt;
    char target[4096];
    const ssize_t n = ::readlink(entry.c_str(), target, sizeof target);
    if (n <= 0 || size_t(n) >= sizeof target) return std::nullopt;
    std::filesystem::path root(std::string(target, size_t(n)));
    if (root.is_relative()) {
        // "..", taken as text, is right only when dosdevices is itself no link.
        struct stat dev {};
        if (::lstat(devices.c_str(), &dev) != 0 || !S_ISDIR(dev.st_mode)) return entry;
        root = (std::filesystem::path(devices) / root).lexically_normal();
    }
    std::string out = root.string();
    while (out.size() > 1 && out.ends_with('/')) out.pop_back();
    return out;
}

bool is_wine_loader(std::string_view file_name) {
    constexpr std::array<std::string_view, 4> kLoaders = {"wine", "wine64", "wine-preloader", "wine64-preloader"};
    return std::ranges::find(kLoaders, file_name) != kLoaders.end();
}

namespace {

// A command line names a path of at most 32767 characters (Windows' own limit), each up to three
// bytes in UTF-8; an environment is at most a few MB (the kernel's limit on what a program is
// started with).
constexpr size_t kWineCommandCap = 128 << 10;
constexpr size_t kWineEnvironmentCap = 8 << 20;

// A /proc/N file, at most cap bytes of it; none when it cannot be read (another user's secrets,
// a process that has just ended).
std::optional<std::string> read_wine_proc_file(int dir_fd, const char* name, size_t cap) {
    const int fd = ::openat(dir_fd, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string out;
    char buf[16384];
    while (out.size() < cap) {
        const ssize_t n = ::read(fd, buf, std::min(sizeof buf, cap - out.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buf, size_t(n));
    }
    ::close(fd);
    return out;
}

// The value of one variable of a /proc/N/environ text (NAME=value entries, each ended by a zero).
std::optional<std::string_view> wine_env_value(std::string_view environment, std::string_view name) {
    while (!environment.empty()) {
        const size_t end = environment.find('\0');
        std::string_view entry = environment.substr(0, end);
        if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=')
            return entry.substr(name.size() + 1);
        if (end == std::string_view::npos) break;
        environment.remove_prefix(end + 1);
    }
    return std::nullopt;
}

bool is_drive_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// "C:\Games\x.exe" or "c:/games/x.exe": a drive, its root, and the rest.
bool is_wine_drive_path(std::string_view word) {
    return word.size() >= 3 && is_drive_letter(word[0]) && word[1] == ':' && (word[2] == '\\' || word[2] == '/');
}

std::string with_slashes(std::string_view text) {
    std::string out(text);
    std::ranges::replace(out, '\\', '/');
    return out;
}

// The link's target; none when it cannot be read.
std::optional<std::string> read_wine_link(int dir_fd, const char* name) {
    char buf[4096];
    const ssize_t n = ::readlinkat(dir_fd, name, buf, sizeof buf);
    if (n <= 0 || size_t(n) >= sizeof buf) return std::nullopt;
    std::string_view target(buf, size_t(n));
    constexpr std::string_view kDeleted = " (deleted)";
    if (target.ends_with(kDeleted)) target.remove_suffix(kDeleted.size());
    return std::string(target);
}

// The host path as the kernel reports running programs: every link resolved. A path that does
// not exist as written (Wine finds names without regard to case) is only tidied.
std::string resolved_wine_host(const std::string& host) {
    if (char* real = ::realpath(host.c_str(), nullptr)) {
        std::string out(real);
        ::free(real);
        return out;
    }
    return std::filesystem::path(host).lexically_normal().string();
}

// The program a command line's first word names, from `base`: the prefix for a Windows path, the
// working folder for a relative one, nothing for an absolute one.
std::optional<WineProgram> map_wine_word(std::string_view word, const std::string& base) {
    WineProgram program;
    if (is_wine_drive_path(word)) {
        const char letter = char(word[0] | 0x20);
        auto root = wine_drive_root(base, letter);
        if (!root) return std::nullopt;
        std::string rest = with_slashes(word.substr(2));
        if (root->ends_with('/')) root->pop_back();  // Z: at the host's root
        std::string lower = rest;
        for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? char(c | 0x20) : c;
        program.system = letter == 'c' && lower.starts_with("/windows/");
        program.host = resolved_wine_host(*root + rest);
    } else if (word.starts_with('/')) {
        program.host = resolved_wine_host(with_slashes(word));
    } else {
        program.host = resolved_wine_host(base + "/" + with_slashes(word));
    }
    return program;
}

}  // namespace

std::optional<WineProgram> WinePrograms::program_of(int proc_dir_fd) {
    auto command = read_wine_proc_file(proc_dir_fd, "cmdline", kWineCommandCap);
    if (!command) return std::nullopt;
    const size_t end = command->find('\0');
    if (end == std::string::npos && command->size() >= kWineCommandCap) return std::nullopt;
    const std::string_view word = std::string_view(*command).substr(0, end);
    // "\\server\share\x.exe" and "\x.exe" (on the current drive): no place on this host.
    if (word.empty() || word.starts_with('\\')) return std::nullopt;

    std::string base;
    if (is_wine_drive_path(word)) {
        auto environment = read_wine_proc_file(proc_dir_fd, "environ", kWineEnvironmentCap);
        if (!environment || environment->empty()) return std::nullopt;
        auto prefix = wine_prefix_from(wine_env_value(*environment, "WINEPREFIX"), wine_env_value(*environment, "HOME"));
        if (!prefix) return std::nullopt;
        base = std::move(*prefix);
    } else if (!word.starts_with('/')) {
        auto cwd = read_wine_link(proc_dir_fd, "cwd");
        if (!cwd) return std::nullopt;
        base = std::move(*cwd);
    }
    std::string key = base;
    key += '\0';
    key += word;
    auto [known, added] = known_.try_emplace(std::move(key));
    if (added) known->second = map_wine_word(word, base);
    return known->second;
}
