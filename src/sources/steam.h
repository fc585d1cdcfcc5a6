#pragma once
// Installed Steam games, read from Steam's own files without asking the client: the install
// folder, its library list, every library's install records, the artwork cache and the newest
// user's play times. Runs on the scan worker; the root, library and listing helpers also serve
// the store watch.
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "library/scan.h"

// The Steam install folder (normalised), or empty when none is found.
std::string steam_root();
// The library paths that libraryfolders.vdf lists, as it gives them (host paths on Linux); the
// reader's error for a text nested too deep.
std::expected<std::vector<std::string>, std::string> library_paths_in(std::string_view text);
// The library folders, the install folder first, each once. libraryfolders.vdf is read with
// its cap; one that is refused gets a WARNING, and only the install folder is a library then.
std::vector<std::string> steam_library_folders(std::string_view root);
// The same with libraryfolders.vdf's paths from the reader given its path; none when the file is
// not read (missing, unreadable, refused).
using LibraryListReader = std::function<std::optional<std::vector<std::string>>(const std::string& file)>;
std::vector<std::string> steam_library_folders(std::string_view root, const LibraryListReader& read_list);
// A library's "steamapps" folder and the "common" folder in it, both found without regard to case
// as Windows finds them (common is where it would be when it is missing); none without steamapps.
struct SteamAppsFolders {
    std::string apps, common;
};
std::optional<SteamAppsFolders> steamapps_folders(std::string_view library);
// A game's install folder: the manifest's installdir under common, each of its parts found without
// regard to case as Windows finds them; none when there is no such folder.
std::optional<std::string> steam_install_folder(std::string_view common, std::string_view installdir);
// The installed games of every library, in library order; the first record of an app id wins.
std::vector<StoreGame> scan_steam(const IconFolders& icon_folders, const ScanToken& token);

// appid -> (play time in seconds, last played as Unix seconds), from the user whose
// localconfig.vdf was written last.
using SteamPlayTimes = std::map<std::string, std::pair<double, double>, std::less<>>;
SteamPlayTimes steam_play_times(std::string_view root);
// The same from the text of one localconfig.vdf; the reader's error for a text nested too deep.
std::expected<SteamPlayTimes, std::string> play_times_in(std::string_view text);

// What an install record (appmanifest_*.acf) tells of a game the scan may take; the name cut
// to the length of a store's name (store_files.h).
struct SteamManifest {
    std::string appid, name, installdir;
};
// An error for a record that is no such game: no usable app id or name, a skipped id, one of
// Steam's tools, a game still downloading or updating (all with empty text: nothing to tell), or a
// record nested too deep or with an install folder that would leave the library or is longer than
// a folder's name can be (with the reason, worth a line in the log).
std::expected<SteamManifest, std::string> read_steam_manifest(std::string_view text);

// The folder's own entries whose names match, as full paths in ascending byte order.
std::vector<std::string> list_matching_files(std::string_view folder, std::string_view pattern);
// The files below the folder, at any depth, whose names match; links are not followed into.
std::vector<std::string> list_matching_files_deep(std::string_view folder, std::string_view pattern);
// The first path, list by list, that names an existing regular file; empty when none does.
std::string first_existing_file(const std::vector<std::vector<std::string>>& lists);
// "*" matches any run of characters; letter case does not count; the whole name must match.
bool wildcard_match(std::string_view pattern, std::string_view name);
// Whether a store title names one of Steam's tools, runtimes or redistributables.
bool is_steam_tool_name(std::string_view name);
// Whether an install record's "StateFlags" mark it as still downloading or updating: a number
// other than 0 that lacks the "fully installed" bit. Missing or non-numeric flags do not.
bool state_flags_skip(std::string_view flags);
// Whether an app id can safely form a path and a link: 1 to 20 ASCII digits.
bool is_valid_steam_appid(std::string_view appid);
// Whether an installdir stays inside the library's common folder: no drive or share prefix, no
// leading separator and no ".." part.
bool is_safe_install_dir(std::string_view installdir);
