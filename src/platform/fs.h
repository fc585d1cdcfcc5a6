#pragma once
// The file system, addressed with program paths (see pathutil). Program paths are mapped to host
// paths here and nowhere else:
//   \home\ana\x     -> /home/ana/x          (rooted, no prefix)
//   D:\Games\x      -> <drives>/d/Games/x   (a drive root is an entry of the drives folder, else
//                                           Wine's: <prefix>/dosdevices/d: as Wine maps drives)
//   \\server\share  -> none                 (UNC paths have no place on this host)
//   relative        -> relative to the working folder
// Both separators are accepted everywhere.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/unique_fd.h"

enum class FileKind { File, Dir, Link, Other };

// Who besides the user may read what the launcher writes. Shared files and folders follow the
// umask as any program's do; Private ones are the user's alone (files 0600, folders 0700) whatever
// the umask, as what the data folder holds (password hashes among it) must be.
enum class Access { Shared, Private };

struct FileInfo {
    FileKind kind = FileKind::Other;
    uint64_t size = 0;
    SysTime modified{};
};

struct DirEntry {
    std::string name;
    FileKind kind = FileKind::Other;  // of the entry itself: a link is reported as a link
};

// The folder whose entries a..z are the drive roots; set once the data folder is known. A letter
// without an entry there is the drive of the Wine prefix that runs Windows programs (WINEPREFIX,
// else ~/.wine): its dosdevices/<letter>: link.
void set_drives_folder(std::string host_folder);
// The host form of a program path; none (never an empty text) for the empty path, a share, or a
// drive before the drives folder is known. On a drive of the Wine prefix a path that does not
// exist as written is looked for as Wine looks for it (each part exact first, else in any letter
// case, through links): found, it is the host path of what was found, every link on the way
// resolved; not found, the path as written.
std::optional<std::string> host_path(std::string_view path);
// A path from the host (HOME, a dialog's answer, a store file, a running program) in the
// program's form. An absolute path inside a root of the drives folder (as the drive's entry
// resolves) comes back as that drive's path, so C:\Games\x and the file it names compare equal.
// Wine's drives are not taken back: its Z: is the host's whole tree.
std::string from_host_path(std::string_view host);

// A path handed to another program on its command line: the host path, or the text as it stands
// when it has none (a share, a missing drive), so that the program can name what it cannot open.
std::string host_argument(std::string_view path);
// A path as a person reads it in a toast, a dialog, a page or the log: the same host form, since
// the system's own tools and file manager name the file that way. What the launcher stores keeps
// the program's form.
std::string shown_path(std::string_view path);

// The path with every link on the way resolved, as running programs report their files; the
// path unchanged when it cannot be resolved (it does not exist, say).
std::string resolved_path(std::string_view path);

// "No such file or directory (os error 2)"
std::string os_error_text(int errnum);

// Metadata, following links unless told not to; none when it cannot be read.
std::optional<FileInfo> file_info(std::string_view path, bool follow_links = true);
// Whether the path (links followed) is a folder / a plain file; an empty path is neither.
bool is_dir(std::string_view path);
bool is_file(std::string_view path);
// Windows' read-only attribute: an existing file whose mode lets nobody write it. Decided by the
// mode alone, since a process running as root passes every permission check.
bool is_read_only(std::string_view path);
// The entries of a folder, sorted by name (bytewise), without "." and "..". An empty path is
// no folder.
std::expected<std::vector<DirEntry>, std::string> list_dir(std::string_view path);
// The same for at most max_entries entries: the first ones the file system hands out (reading stops
// there, so a huge folder costs no more than the cap), then sorted by name.
std::expected<std::vector<DirEntry>, std::string> list_dir_capped(std::string_view path, size_t max_entries);
// The folder's sub-folder of that name, found without regard to case as Windows finds names: the
// exact spelling when it is a folder, else the first other spelling (by name) that is one.
std::optional<std::string> find_subfolder(std::string_view folder, std::string_view name);

// The whole content of a plain file of at most max_bytes (links followed). Nothing else is read:
// a folder, a FIFO, a socket or a device gives the error text of an unreadable file, without
// waiting for anything, and so does a file larger than the cap.
std::expected<std::string, std::string> read_file(std::string_view path, uint64_t max_bytes);

// The caps read_file is given, by the kind of file: each far above the largest real file of its
// kind, and small enough to hold in memory at once.
constexpr uint64_t kPictureFileCap = 64ull << 20;   // covers, backgrounds, wallpapers, avatars
// A store's record of one game or its list of libraries or installs (appmanifest_*.acf,
// libraryfolders.vdf, Epic's .item manifests and LauncherInstalled.dat): a few hundred bytes per
// game or folder, a few kilobytes at most.
constexpr uint64_t kStoreRecordCap = 1ull << 20;
// A Steam user's localconfig.vdf grows with every app the account has touched: about 800 bytes
// each (play data, cloud state, a ticket), so 8 MB for a library of 10,000 apps. Twice that, and a
// hostile one read whole still stays within 100 MB.
constexpr uint64_t kSteamUserConfigCap = 16ull << 20;
constexpr uint64_t kSettingsFileCap = 1ull << 20;   // emulators' settings files, autostart entries
constexpr uint64_t kDiscFileCap = 4ull << 20;       // PARAM.SFO and ICON0.PNG, as on a disc
// config.json and the registry store: what the launcher writes it must read back, so this is far
// above any library (11,000 games with long descriptions take about 72 MB), and the writers refuse
// to write more than it.
constexpr uint64_t kOwnDataFileCap = 1ull << 30;
constexpr uint64_t kFontFileCap = 64ull << 20;
constexpr uint64_t kSoundFileCap = 16ull << 20;
// Creates or truncates the file and writes the data; with sync the data reaches the disk first.
[[nodiscard]] std::expected<void, std::string> write_file(std::string_view path, std::string_view data, bool sync = false);
// Flushes a folder's entries (after a rename into it) to the disk.
[[nodiscard]] std::expected<void, std::string> sync_dir(std::string_view path);
// Creates the folder and any missing parents. With Private the folder itself, when made here, is
// 0700; an existing one is left as it is (make_private narrows it).
[[nodiscard]] std::expected<void, std::string> create_dirs(std::string_view path, Access access = Access::Shared);
// Narrows an existing plain file to 0600 or a folder to 0700 when anyone else may use it; true
// when its mode changed. A link or any other kind of file is left alone (false), never followed.
[[nodiscard]] std::expected<bool, std::string> make_private(std::string_view path);
// The same for the folder a path leads to, links followed: for a folder the user named through a
// link of their own. A folder someone else owns is left alone (false).
[[nodiscard]] std::expected<bool, std::string> make_folder_private(std::string_view path);
// A file for another library to fill (a database): created empty and 0600 when the name is free,
// never through a link; an existing file is narrowed as make_private does.
[[nodiscard]] std::expected<void, std::string> prepare_private_file(std::string_view path);
// Replaces a file's whole content so that a reader, or a crash at any moment, finds the old content
// or the new one, never a part: the bytes go into the temporary file (path + ".tmp" unless named),
// reach the disk, and the temporary file is renamed over the file; the folder's entries are
// flushed last. Creates the folder. Writers of the same temporary file in this process take turns;
// on a failure the temporary file is removed and the file is left as it was. Whatever has the
// temporary file's name (a crash's leftover, a planted link) is removed first and the temporary
// file is made afresh, so nothing already there is ever written through. With Private the new file
// is 0600, else 0666 less the umask.
[[nodiscard]] std::expected<void, std::string> replace_file(std::string_view path, std::string_view bytes,
                                                            std::string_view temp = {},
                                                            Access access = Access::Shared);
// Renames, replacing an existing target.
[[nodiscard]] std::expected<void, std::string> rename_path(std::string_view from, std::string_view to);
[[nodiscard]] std::expected<void, std::string> remove_file(std::string_view path);
// Copies a file's bytes (a link is copied as the file it points to), replacing the target. Shared
// gives the copy the source's mode (less the umask); Private makes it 0600 and replaces a link in
// the target's place instead of writing through it.
[[nodiscard]] std::expected<void, std::string> copy_file(std::string_view from, std::string_view to,
                                                         Access access = Access::Shared);

// A plain file opened for reading at any offset, as disc images are read: a folder, FIFO or
// device is refused before it is opened, so nothing here ever waits on a pipe or runs on forever.
class ReadOnlyFile {
public:
    static std::expected<ReadOnlyFile, std::string> open(std::string_view path);

    // The size when it was opened.
    uint64_t size() const { return size_; }
    // Exactly length bytes from the offset; none when fewer can be read.
    std::optional<std::string> read_at(uint64_t offset, size_t length) const;

private:
    friend std::expected<std::string, std::string> read_file(std::string_view path, uint64_t max_bytes);
    ReadOnlyFile(UniqueFd fd, uint64_t size) : fd_(std::move(fd)), size_(size) {}
    UniqueFd fd_;
    uint64_t size_ = 0;
};

// A file opened for appending, created when missing; whole lines go out in one write. Only a plain
// file is opened: a link, a named pipe, a device or a folder at the name is refused (never waited
// on or followed), with the reason. The file is readable and writable by its owner only: created
// so whatever the umask, and an existing one others could read is narrowed.
class AppendFile {
public:
    static std::expected<AppendFile, std::string> open(std::string_view path);

    bool write(std::string_view data);
    std::optional<uint64_t> size() const;

private:
    explicit AppendFile(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};
