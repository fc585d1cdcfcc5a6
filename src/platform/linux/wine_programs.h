#pragma once
// Wine's side of the host: where a Wine prefix puts its drives, which processes are Wine's loader,
// and which program such a process runs. /proc shows a Windows program run by Wine (or Proton) as
// Wine's loader; the program itself is the first word of the command line Wine sets, a Windows
// path (mapped through that process's own prefix) or the path given on Wine's command line.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// The prefix Wine picks from an environment's values: WINEPREFIX when it is an absolute folder
// (Wine takes no other), else .wine in the home folder; none without either.
std::optional<std::string> wine_prefix_from(std::optional<std::string_view> wineprefix,
                                            std::optional<std::string_view> home);

// A drive's root (letter a..z) in a prefix's own map: its dosdevices/<letter>: entry, which Wine
// makes a link (to ../drive_c for C:, to / for Z:, or wherever the user pointed it). The link is
// followed wherever it leads: the prefix is the user's, and so is its map. A relative target is
// joined to dosdevices and tidied, so that the path a person is shown reads like the folder it
// names. None when the prefix has no such entry.
std::optional<std::string> wine_drive_root(const std::string& prefix, char letter);

// Whether an executable's file name is one of Wine's loaders: wine, wine64 and their preloaders
// (Proton runs games through wine64-preloader).
bool is_wine_loader(std::string_view file_name);

// Where a Windows path's rest (its parts after the drive, with either separator) lies under a
// drive's root, found as Wine finds it: each part by its exact name, else by a name that differs
// only in case (the path-key lowering; the first such name when several do), and every link on
// the way resolved, so the answer reads as the kernel reports running programs. ".." is taken
// from the path as text first, as Windows does, and never climbs above the root. When a part is
// missing (or its folder holds more names than one path may cost to search, or the links loop)
// the answer is what was resolved so far with the rest as written, and found is false.
struct WineFile {
    std::string host;
    bool found = false;
};
WineFile find_wine_file(const std::string& root, std::string_view rest);

struct WineProgram {
    std::string host;     // the program's host path, found as find_wine_file finds it
    bool system = false;  // it lies in its prefix's Windows folder (C:\windows): Wine's own
};

// The programs of Wine processes during one listing: each distinct (prefix or working folder,
// path) is mapped once, however many processes run it.
class WinePrograms {
public:
    // The program the Wine loader's process in that /proc/N folder runs. Only what the path needs
    // is read: the environment (WINEPREFIX, HOME) for a Windows path, the working folder for a
    // relative one. None when the command line, environment or drive map tells nothing.
    std::optional<WineProgram> program_of(int proc_dir_fd);

private:
    std::unordered_map<std::string, std::optional<WineProgram>> known_;
};
