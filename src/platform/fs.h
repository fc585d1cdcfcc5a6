#pragma once
// The file system, addressed with program paths (see pathutil). Program paths are mapped to host
// paths here and nowhere else:
//   \home\ana\x     -> /home/ana/x          (rooted, no prefix)
//   D:\Games\x      -> <drives>/d/Games/x   (a drive root is an entry of the drives folder)
//   \\server\share  -> none                 (UNC paths have no place on this host)
//   relative        -> relative to the working folder
// Both separators are accepted everywhere.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

enum class FileKind { File, Dir, Link, Other };

struct FileInfo {
    FileKind kind = FileKind::Other;
    uint64_t size = 0;
    SysTime modified{};
};

struct DirEntry {
    std::string name;
    FileKind kind = FileKind::Other;  // of the entry itself: a link is reported as a link
};

// The folder whose entries a..z are the drive roots; set once the data folder is known.
void set_drives_folder(std::string host_folder);
std::optional<std::string> host_path(std::string_view path);
// A path from the host (HOME, a dialog's answer, a store file, a running program) in the
// program's form. An absolute path inside a drive root (as the drive's entry resolves) comes back
// as that drive's path, so C:\Games\x and the file it names compare equal.
std::string from_host_path(std::string_view host);

// "No such file or directory (os error 2)"
std::string os_error_text(int errnum);

// Metadata, following links unless told not to; none when it cannot be read.
std::optional<FileInfo> file_info(std::string_view path, bool follow_links = true);
// Whether the path (links followed) is a folder / a plain file; an empty path is neither.
bool is_dir(std::string_view path);
bool is_file(std::string_view path);
// The entries of a folder, sorted by name (bytewise), without "." and "..".
std::expected<std::vector<DirEntry>, std::string> list_dir(std::string_view path);

std::expected<std::string, std::string> read_file(std::string_view path);
// Creates or truncates the file and writes the data; with sync the data reaches the disk first.
std::expected<void, std::string> write_file(std::string_view path, std::string_view data, bool sync = false);
// Flushes a folder's entries (after a rename into it) to the disk.
std::expected<void, std::string> sync_dir(std::string_view path);
std::expected<void, std::string> create_dirs(std::string_view path);
// Renames, replacing an existing target.
std::expected<void, std::string> rename_path(std::string_view from, std::string_view to);
std::expected<void, std::string> remove_file(std::string_view path);
// Copies a file's bytes (a link is copied as the file it points to), replacing the target.
std::expected<void, std::string> copy_file(std::string_view from, std::string_view to);

// A file opened for appending, created when missing; whole lines go out in one write.
class AppendFile {
public:
    static std::optional<AppendFile> open(std::string_view path);
    AppendFile(AppendFile&& other) noexcept;
    AppendFile& operator=(AppendFile&& other) noexcept;
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;
    ~AppendFile();

    bool write(std::string_view data);
    std::optional<uint64_t> size() const;

private:
    explicit AppendFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// The start of a plain file, read without reading the rest.
struct FileHead {
    uint64_t size = 0;  // of the whole file
    std::string bytes;  // at most the asked number, fewer when the file is shorter
};
// Opens the path only when it is a plain file (a folder, device or pipe is refused without
// waiting on it) and reads at most n bytes from its start.
std::expected<FileHead, std::string> read_file_head(std::string_view path, size_t n);
