// Wine's drive map, and the programs that processes of Wine's loader run.
#include "platform/linux/wine_programs.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "core/unicode.h"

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

// The program a command line's first word names, from `base`: the prefix for a Windows path, the
// working folder for a relative one, nothing for an absolute one.
std::optional<WineProgram> map_wine_word(std::string_view word, const std::string& base) {
    WineProgram program;
    if (is_wine_drive_path(word)) {
        const char letter = char(word[0] | 0x20);
        auto root = wine_drive_root(base, letter);
        if (!root) return std::nullopt;
        std::string lower = with_slashes(word.substr(2));
        for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? char(c | 0x20) : c;
        program.system = letter == 'c' && lower.starts_with("/windows/");
        program.host = find_wine_file(*root, word.substr(2)).host;
    } else if (word.starts_with('/')) {
        program.host = find_wine_file("/", word).host;
    } else {
        // A relative path may climb out of the working folder, so it is joined to it first.
        const std::string joined = std::filesystem::path(base + "/" + with_slashes(word)).lexically_normal().string();
        program.host = find_wine_file("/", joined).host;
    }
    return program;
}

// What one path may cost at most: the names read while looking for other spellings (a search
// reads a whole folder; one that holds more names than are left is not searched, though a name
// written exactly is still found in it), and its parts (far more than any real path has).
constexpr size_t kWineNameBudget = 65536;
constexpr size_t kWinePartCap = 256;

std::optional<std::string> real_host_path(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return std::nullopt;
    std::string out(real);
    ::free(real);
    return out;
}

std::string joined_host(const std::string& folder, std::string_view name) {
    std::string out = folder;
    if (!out.ends_with('/')) out += '/';
    out += name;
    return out;
}

// The name in the folder that differs from `name` only in case; the first by name when several
// do. None when there is none or the folder holds more names than the budget has left.
std::optional<std::string> other_spelling(const std::string& folder, std::string_view name, size_t& budget) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return std::nullopt;
    std::string wanted, lowered;
    unicode_lower_into(wanted, name);
    std::optional<std::string> best;
    bool complete = false;
    for (;;) {
        const dirent* d = ::readdir(dir);
        if (!d) {
            complete = true;
            break;
        }
        if (budget == 0) break;
        --budget;
        const std::string_view entry = d->d_name;
        if (entry == "." || entry == "..") continue;
        unicode_lower_into(lowered, entry);
        if (lowered == wanted && (!best || entry < *best)) best = std::string(entry);
    }
    ::closedir(dir);
    if (!complete) return std::nullopt;  // the first spelling may lie in the part not read
    return best;
}

}  // namespace

WineFile find_wine_file(const std::string& root, std::string_view rest) {
    std::vector<std::string_view> parts;
    while (!rest.empty()) {
        const size_t end = rest.find_first_of("/\\");
        const std::string_view part = rest.substr(0, end);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    auto unresolved = [&](const std::string& at, size_t from) {
        std::string out = at;
        for (size_t i = from; i < parts.size(); ++i) out = joined_host(out, parts[i]);
        return WineFile{std::filesystem::path(out).lexically_normal().string(), false};
    };
    auto real_root = real_host_path(root);
    if (!real_root || parts.size() > kWinePartCap) return unresolved(root, 0);
    std::string at = std::move(*real_root);
    size_t budget = kWineNameBudget;
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string next = joined_host(at, parts[i]);
        struct stat st {};
        if (::lstat(next.c_str(), &st) != 0) {
            if (errno != ENOENT) return unresolved(at, i);
            auto spelled = other_spelling(at, parts[i], budget);
            if (!spelled || ::lstat((next = joined_host(at, *spelled)).c_str(), &st) != 0) return unresolved(at, i);
        }
        if (S_ISLNK(st.st_mode)) {
            // The kernel follows the link as it would for Wine, and ends a loop of links itself.
            auto real = real_host_path(next);
            if (!real) return unresolved(next, i + 1);
            at = std::move(*real);
        } else {
            at = std::move(next);
        }
    }
    return WineFile{std::move(at), true};
}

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
