#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <utility>

#include "core/pathutil.h"
#include "core/unicode.h"
#include "platform/linux/wine_programs.h"
#include "platform/memory.h"

namespace {

std::mutex g_drives_lock;
// Never destroyed: workers may still map paths while the process ends.
std::string& g_drives_folder = *new std::string;

std::string slashes(std::string_view s) {
    std::string out(s);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

std::unexpected<std::string> os_error(int errnum = errno) { return std::unexpected(os_error_text(errnum)); }

// An empty path has no host form, yet each call answers for it as the system does (sync_dir
// with the working folder, the others with the system's own error).
std::expected<std::string, std::string> mapped(std::string_view path) {
    if (path.empty()) return std::string();
    if (auto host = host_path(path)) return *host;
    return std::unexpected(os_error_text(ENOENT));
}

FileKind kind_of(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::File;
    if (S_ISDIR(mode)) return FileKind::Dir;
    if (S_ISLNK(mode)) return FileKind::Link;
    return FileKind::Other;
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(size_t(n));
    }
    return true;
}

constexpr mode_t kPrivateFileMode = 0600;
constexpr mode_t kPrivateFolderMode = 0700;

// A new file in the place of whatever had its name: unlink removes a link itself, never the file
// it points to, and O_EXCL with O_NOFOLLOW refuses any name that came back in between, so nothing
// already there is ever written through. Private files get their mode set past the umask.
int open_fresh(const std::string& host, Access access) {
    (void)::unlink(host.c_str());  // what cannot be removed (a folder) makes the open fail
    int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    access == Access::Private ? kPrivateFileMode : 0666);
    if (fd >= 0 && access == Access::Private && ::fchmod(fd, kPrivateFileMode) != 0) {
        const int err = errno;
        ::close(fd);
        (void)::unlink(host.c_str());
        errno = err;
        return -1;
    }
    return fd;
}

// Closes the file, reporting a failed close as the failure it is (the data may not have reached
// the file).
std::expected<void, std::string> close_written(UniqueFd& f) {
    if (!f.close()) return os_error();
    return {};
}

std::expected<void, std::string> write_fresh(const std::string& host, std::string_view bytes, Access access) {
    UniqueFd f(open_fresh(host, access));
    if (!f) return os_error();
    if (!write_all(f.get(), bytes)) return os_error();
    if (::fsync(f.get()) != 0) return os_error();
    return close_written(f);
}

}  // namespace

void set_drives_folder(std::string host_folder) {
    std::lock_guard lock(g_drives_lock);
    g_drives_folder = std::move(host_folder);
}

namespace {

// A drive's root where Wine puts it for the programs it runs: the prefix Wine picks from our own
// environment (WINEPREFIX, else ~/.wine).
std::optional<std::string> own_wine_drive_root(char letter) {
    auto value = [](const char* name) -> std::optional<std::string_view> {
        if (const char* set = std::getenv(name)) return set;
        return std::nullopt;
    };
    auto prefix = wine_prefix_from(value("WINEPREFIX"), value("HOME"));
    if (!prefix) return std::nullopt;
    return wine_drive_root(*prefix, letter);
}

}  // namespace

std::optional<std::string> host_path(std::string_view path) {
    if (path.empty()) return std::nullopt;
    auto [prefix, rest] = split_path_prefix(path);
    if (prefix.empty()) return slashes(path);
    if (prefix.size() != 2 || prefix[1] != ':') return std::nullopt;  // UNC
    std::string out;
    {
        std::lock_guard lock(g_drives_lock);
        if (g_drives_folder.empty()) return std::nullopt;
        out = g_drives_folder;
    }
    if (!out.ends_with('/')) out += '/';
    char letter = prefix[0];
    if (letter >= 'A' && letter <= 'Z') letter = char(letter - 'A' + 'a');
    out += letter;
    // An entry of the drives folder, even a broken link, is the user's own choice for the drive;
    // without one the drive is where Wine puts it. With neither the drive is missing, and its
    // path names the place an entry would go.
    struct stat st {};
    bool wines = false;
    if (::lstat(out.c_str(), &st) != 0)
        if (auto wine = own_wine_drive_root(letter)) {
            out = std::move(*wine);
            wines = true;
        }
    const std::string root = out;
    std::string tail = slashes(rest);
    if (!tail.empty() && tail[0] != '/') tail.insert(0, 1, '/');
    if (out.ends_with('/') && tail.starts_with('/')) out.pop_back();  // a drive at the host's root
    out += tail;
    // Inside a Wine prefix the names are Windows' and know no case: a store's record that writes
    // C:\GAMES\FORT names drive_c/Games/Fort for Wine and the programs it runs, so it is found
    // here as Wine finds it. A path that exists as written is taken as it is.
    if (wines && !tail.empty() && ::lstat(out.c_str(), &st) != 0 && errno == ENOENT)
        if (WineFile found = find_wine_file(root, rest); found.found) return std::move(found.host);
    return out;
}

namespace {

// Each drive root as the kernel resolves it, longest first, so nested roots map to the inner one.
std::vector<std::pair<std::string, char>> resolved_drive_roots() {
    std::string folder;
    {
        std::lock_guard lock(g_drives_lock);
        folder = g_drives_folder;
    }
    std::vector<std::pair<std::string, char>> roots;
    if (folder.empty()) return roots;
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        std::error_code ec;
        auto root = std::filesystem::canonical(folder + "/" + letter, ec);
        if (!ec) roots.emplace_back(root.string(), char(letter - 'a' + 'A'));
    }
    std::sort(roots.begin(), roots.end(), [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    return roots;
}

}  // namespace

std::string from_host_path(std::string_view host) {
    if (!host.empty() && host[0] == '/') {
        for (const auto& [root, letter] : resolved_drive_roots()) {
            if (host.starts_with(root) && (host.size() == root.size() || host[root.size()] == '/')) {
                std::string rest(host.substr(root.size()));
                return normalize_path(std::string{letter, ':', '\\'} + rest);
            }
        }
    }
    return normalize_path(host);
}

std::string host_argument(std::string_view path) {
    auto host = host_path(path);
    return host ? *host : std::string(path);
}

std::string shown_path(std::string_view path) { return host_argument(path); }

std::string resolved_path(std::string_view path) {
    auto host = host_path(path);
    if (!host) return std::string(path);
    char* real = ::realpath(host->c_str(), nullptr);
    if (!real) return std::string(path);
    std::string out = from_host_path(real);
    ::free(real);
    return out;
}

std::string os_error_text(int errnum) {
    char buf[256];
    const char* text = strerror_r(errnum, buf, sizeof buf);
    return std::string(text) + " (os error " + std::to_string(errnum) + ")";
}

std::optional<FileInfo> file_info(std::string_view path, bool follow_links) {
    auto host = host_path(path);
    if (!host) return std::nullopt;
    struct stat st {};
    int rc = follow_links ? ::stat(host->c_str(), &st) : ::lstat(host->c_str(), &st);
    if (rc != 0) return std::nullopt;
    FileInfo info;
    info.kind = kind_of(st.st_mode);
    info.size = uint64_t(st.st_size);
    info.modified = SysTime(std::chrono::duration_cast<SysTime::duration>(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    return info;
}

bool is_dir(std::string_view path) {
    if (path.empty()) return false;
    auto info = file_info(path);
    return info && info->kind == FileKind::Dir;
}

bool is_file(std::string_view path) {
    if (path.empty()) return false;
    auto info = file_info(path);
    return info && info->kind == FileKind::File;
}

bool is_read_only(std::string_view path) {
    auto host = host_path(path);
    if (!host) return false;
    struct stat st {};
    return ::stat(host->c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
}

std::expected<std::vector<DirEntry>, std::string> list_dir(std::string_view path) {
    return list_dir_capped(path, SIZE_MAX);
}

std::expected<std::vector<DirEntry>, std::string> list_dir_capped(std::string_view path, size_t max_entries) {
    auto host = mapped(path);
    if (!host) return std::unexpected(host.error());
    // An empty path names no folder, not the working folder.
    if (host->empty()) return os_error(ENOENT);
    DIR* dir = ::opendir(host->c_str());
    if (!dir) return os_error();
    std::vector<DirEntry> entries;
    int err = 0;
    while (entries.size() < max_entries) {
        errno = 0;  // readdir reports its end and its failure alike, apart from errno
        dirent* d = ::readdir(dir);
        if (!d) {
            err = errno;
            break;
        }
        std::string_view name = d->d_name;
        if (name == "." || name == "..") continue;
        DirEntry e{std::string(name), FileKind::Other};
        switch (d->d_type) {
            case DT_REG: e.kind = FileKind::File; break;
            case DT_DIR: e.kind = FileKind::Dir; break;
            case DT_LNK: e.kind = FileKind::Link; break;
            case DT_UNKNOWN: {
                struct stat st {};
                if (::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) e.kind = kind_of(st.st_mode);
                break;
            }
            default: break;
        }
        entries.push_back(std::move(e));
    }
    ::closedir(dir);
    if (err) return os_error(err);
    std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return entries;
}

std::optional<std::string> find_subfolder(std::string_view folder, std::string_view name) {
    std::string exact = join_path(folder, name);
    if (is_dir(exact)) return exact;
    auto entries = list_dir(folder);
    if (!entries) return std::nullopt;
    const std::string wanted = unicode_lower(name);
    for (const DirEntry& e : *entries) {
        if (e.kind == FileKind::File || unicode_lower(e.name) != wanted) continue;
        std::string path = join_path(folder, e.name);
        if (is_dir(path)) return path;
    }
    return std::nullopt;
}

std::expected<std::string, std::string> read_file(std::string_view path, uint64_t max_bytes) {
    auto file = ReadOnlyFile::open(path);
    if (!file) return std::unexpected(file.error());
    if (file->size() > max_bytes) return os_error(EFBIG);
    // The size can change while the file is read (a file still being written): the read stops
    // one byte past the cap, which is enough to tell.
    std::string out;
    out.reserve(size_t(file->size()));
    populate_memory(out.data(), out.capacity());
    char buf[65536];
    for (;;) {
        const uint64_t room = max_bytes - std::min<uint64_t>(out.size(), max_bytes) + 1;
        ssize_t n = ::read(file->fd_.get(), buf, size_t(std::min<uint64_t>(sizeof buf, room)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error();
        }
        if (n == 0) break;
        out.append(buf, size_t(n));
        if (out.size() > max_bytes) return os_error(EFBIG);
    }
    return out;
}

std::expected<void, std::string> write_file(std::string_view path, std::string_view data, bool sync) {
    auto host = mapped(path);
    if (!host) return std::unexpected(host.error());
    UniqueFd f(::open(host->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!f) return os_error();
    if (!write_all(f.get(), data)) return os_error();
    if (sync && ::fsync(f.get()) != 0) return os_error();
    return close_written(f);
}

std::expected<void, std::string> sync_dir(std::string_view path) {
    auto host = mapped(path);
    if (!host) return std::unexpected(host.error());
    UniqueFd f(::open(host->empty() ? "." : host->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!f) return os_error();
    if (::fsync(f.get()) != 0) return os_error();
    return {};
}

std::expected<void, std::string> create_dirs(std::string_view path, Access access) {
    auto host = mapped(path);
    if (!host) return std::unexpected(host.error());
    std::error_code ec;
    if (access == Access::Shared) {
        std::filesystem::create_directories(*host, ec);
        if (ec) return std::unexpected(os_error_text(ec.value()));
        return {};
    }
    std::string folder = *host;
    while (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
    const std::filesystem::path parent = std::filesystem::path(folder).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    if (ec) return std::unexpected(os_error_text(ec.value()));
    if (::mkdir(folder.c_str(), kPrivateFolderMode) != 0) {
        if (errno != EEXIST) return os_error();
        if (!std::filesystem::is_directory(folder, ec)) return os_error(ENOTDIR);
        return {};
    }
    // A umask wider than 077 would have taken the user's own rights too (and with them the
    // right to open the folder, so it is set by name).
    if (::chmod(folder.c_str(), kPrivateFolderMode) != 0) return os_error();
    return {};
}

std::expected<bool, std::string> make_private(std::string_view path) {
    auto host = mapped(path);
    if (!host) return std::unexpected(host.error());
    struct stat st {};
    if (::lstat(host->c_str(), &st) != 0) return os_error();
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return false;
    // Only the rights of others go: a file the user made read-only stays read-only.
    const mode_t narrowed = st.st_mode & 07700;
    if (narrowed == (st.st_mode & 07777)) return false;
    if (::fchmodat(AT_FDCWD, host->c_str(), narrowed, AT_SYMLINK_NOFOLLOW) != 0) return os_error();
    return true;
}

std::expected<bool, std::string> make_folder_private(std::string_view path) {
    auto host = mapped(path);
    if (!host) return std::unexpected(host.error());
    // Opened once and changed through the descriptor: the links on the way are resolved one time,
    // so the folder looked at is the folder changed.
    UniqueFd f(::open(host->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!f) return os_error();
    struct stat st {};
    if (::fstat(f.get(), &st) != 0) return os_error();
    if (st.st_uid != ::geteuid()) return false;
    const mode_t narrowed = st.st_mode & 07700;
    if (narrowed == (st.st_mode & 07777)) return false;
    if (::fchmod(f.get(), narrowed) != 0) return os_error();
    return true;
}

std::expected<void, std::string> prepare_private_file(std::string_view path) {
    auto host = mapped(path);
    if (!host) return std::unexpected(host.error());
    UniqueFd f(::open(host->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode));
    if (f) {
        if (::fchmod(f.get(), kPrivateFileMode) != 0) return os_error();
        return close_written(f);
    }
    if (errno != EEXIST) return os_error();
    if (auto narrowed = make_private(path); !narrowed) return std::unexpected(narrowed.error());
    return {};
}

std::expected<void, std::string> rename_path(std::string_view from, std::string_view to) {
    auto a = mapped(from);
    if (!a) return std::unexpected(a.error());
    auto b = mapped(to);
    if (!b) return std::unexpected(b.error());
    if (::rename(a->c_str(), b->c_str()) != 0) return os_error();
    return {};
}

std::expected<void, std::string> replace_file(std::string_view path, std::string_view bytes, std::string_view temp,
                                              Access access) {
    const std::string temp_path = temp.empty() ? std::string(path) + ".tmp" : std::string(temp);
    // Two threads filling the same temporary file would mix their bytes in it before one of them
    // renames it into place; writers of different files need not wait for each other.
    static std::mutex locks[16];
    std::lock_guard guard(locks[std::hash<std::string>{}(temp_path) % std::size(locks)]);
    const std::string folder = parent_dir(path);
    if (!folder.empty())
        if (auto made = create_dirs(folder, access); !made) return made;
    auto host_temp = mapped(temp_path);
    if (!host_temp) return std::unexpected(host_temp.error());
    auto done = write_fresh(*host_temp, bytes, access);
    if (done) done = rename_path(temp_path, path);
    if (!done) {
        (void)remove_file(temp_path);
        return done;
    }
    if (!folder.empty()) (void)sync_dir(folder);
    return {};
}

std::expected<void, std::string> remove_file(std::string_view path) {
    auto host = mapped(path);
    if (!host) return std::unexpected(host.error());
    if (::unlink(host->c_str()) != 0) return os_error();
    return {};
}

namespace {

std::expected<void, std::string> copy_bytes(int in, int out) {
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error();
        }
        if (n == 0) return {};
        if (!write_all(out, std::string_view(buf, size_t(n)))) return os_error();
    }
}

}  // namespace

std::expected<void, std::string> copy_file(std::string_view from, std::string_view to, Access access) {
    auto a = mapped(from);
    if (!a) return std::unexpected(a.error());
    auto b = mapped(to);
    if (!b) return std::unexpected(b.error());
    // Opened without waiting: a named pipe in the source's place would wait for a writer, and only
    // a plain file is copied.
    UniqueFd in(::open(a->c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!in) return os_error();
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) return os_error();
    if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
    if (!S_ISREG(st.st_mode)) return os_error(EINVAL);
    if (access == Access::Shared) {
        UniqueFd out(::open(b->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 0777));
        if (!out) return os_error();
        return copy_bytes(in.get(), out.get());
    }
    // Written in place, as a folder that refuses renames still lets a file in it be rewritten; a
    // link in the copy's place is removed rather than followed, and what is not a plain file is
    // left alone.
    constexpr int kFlags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    UniqueFd out(::open(b->c_str(), kFlags, kPrivateFileMode));
    if (!out && errno == ELOOP && ::unlink(b->c_str()) == 0) out.reset(::open(b->c_str(), kFlags | O_EXCL, kPrivateFileMode));
    if (!out) return os_error();
    if (::fstat(out.get(), &st) != 0) return os_error();
    if (!S_ISREG(st.st_mode)) return os_error(EINVAL);
    if (::fchmod(out.get(), kPrivateFileMode) != 0 || ::ftruncate(out.get(), 0) != 0) return os_error();
    if (auto copied = copy_bytes(in.get(), out.get()); !copied) return copied;
    return close_written(out);
}

std::expected<ReadOnlyFile, std::string> ReadOnlyFile::open(std::string_view path) {
    auto host = mapped(path);
    if (!host) return std::unexpected(host.error());
    // What is not a plain file is refused before it is opened: opening a device can have effects
    // of its own, and opening a FIFO waits for a writer.
    struct stat st {};
    if (::stat(host->c_str(), &st) != 0) return os_error();
    if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
    if (!S_ISREG(st.st_mode)) return os_error(EINVAL);
    // Non-blocking all the same, and checked again once open: the name may have come to mean
    // something else in between.
    UniqueFd f(::open(host->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!f) return os_error();
    if (::fstat(f.get(), &st) != 0) return os_error();
    if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
    if (!S_ISREG(st.st_mode)) return os_error(EINVAL);
    return ReadOnlyFile(std::move(f), uint64_t(st.st_size));
}

std::optional<std::string> ReadOnlyFile::read_at(uint64_t offset, size_t length) const {
    if (!fd_ || offset > uint64_t(std::numeric_limits<off_t>::max()) ||
        length > uint64_t(std::numeric_limits<off_t>::max()) - offset)
        return std::nullopt;
    std::string out(length, '\0');
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::pread(fd_.get(), out.data() + done, length - done, off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) return std::nullopt;
        done += size_t(n);
    }
    return out;
}

namespace {

std::unexpected<std::string> not_a_plain_file() { return std::unexpected(std::string("not a plain file")); }

// Whatever sits at the name is looked at before it is opened, as ReadOnlyFile does: opening a
// device can have effects of its own. A link is refused rather than followed.
std::expected<void, std::string> plain_file_or_missing(const std::string& host) {
    struct stat st {};
    if (::lstat(host.c_str(), &st) != 0) {
        if (errno == ENOENT) return {};
        return os_error();
    }
    if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
    if (!S_ISREG(st.st_mode)) return not_a_plain_file();
    return {};
}

}  // namespace

std::expected<AppendFile, std::string> AppendFile::open(std::string_view path) {
    auto host = mapped(path);
    if (!host) return std::unexpected(host.error());
    // Non-blocking, so that a named pipe put in the file's place is never waited on; no link is
    // followed; the file is the user's alone whatever the umask.
    const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (auto plain = plain_file_or_missing(*host); !plain) return std::unexpected(plain.error());
        bool created = true;
        UniqueFd f(::open(host->c_str(), flags | O_CREAT | O_EXCL, 0600));
        if (!f && errno == EEXIST) {
            created = false;
            f.reset(::open(host->c_str(), flags));
            if (!f && errno == ENOENT) continue;  // removed in between: create it again
        }
        if (!f) {
            // ELOOP: a link put there since it was looked at; ENXIO: a pipe nobody reads.
            if (errno == ELOOP || errno == ENXIO) return not_a_plain_file();
            return os_error();
        }
        struct stat st {};
        if (::fstat(f.get(), &st) != 0) return os_error();
        if (!S_ISREG(st.st_mode)) return not_a_plain_file();
        // A new file may have lost bits to the umask; an old one that others could read or
        // write is narrowed to its owner. A failure leaves the file as it was, still written.
        const mode_t mode = st.st_mode & 07777;
        if (created && mode != 0600)
            (void)::fchmod(f.get(), 0600);
        else if (!created && (mode & 077) != 0)
            (void)::fchmod(f.get(), mode & 0700);
        return AppendFile(std::move(f));
    }
    return os_error(ENOENT);
}

bool AppendFile::write(std::string_view data) { return fd_ && write_all(fd_.get(), data); }

std::optional<uint64_t> AppendFile::size() const {
    struct stat st {};
    if (!fd_ || ::fstat(fd_.get(), &st) != 0) return std::nullopt;
    return uint64_t(st.st_size);
}
