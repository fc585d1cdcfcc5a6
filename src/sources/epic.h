#pragma once
// Installed Epic Games Store games, from the launcher's install manifests and its install list,
// read from disk without asking the launcher. Runs on the scan worker; the two locators also
// serve the store watch.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/config_json.h"
#include "library/scan.h"

// The folder that should hold the install manifests; it may not exist.
std::string epic_manifest_dir();
// The full path of LauncherInstalled.dat; it may not exist.
std::string epic_installed_list_path();
// The manifest's "LaunchExecutable" (relative to the install folder), or empty text.
std::string epic_launch_exe(const Json& manifest);
// Whether an app name can go into a launch link as it is: ASCII letters, digits, "-", "_", ".".
bool is_valid_epic_app_name(std::string_view app_name);
// "com.epicgames.launcher://apps/{app_name}?action=launch&silent=true"
std::string epic_launch_link(std::string_view app_name);

// What an install manifest tells of a game the scan may take.
struct EpicManifest {
    std::string app, title, install;
};
// None for a manifest that is no such game: no app name, title or install folder, an add-on of
// another game, an incomplete install, an engine item or the launcher itself, an app name that
// cannot go into a launch link.
std::optional<EpicManifest> read_epic_manifest(const Json& manifest);

// One entry of LauncherInstalled.dat that may be a game.
struct EpicInstall {
    std::string app, install;
};
// The entries with an app name that can go into a launch link, no engine item, and an install
// folder, in list order.
std::vector<EpicInstall> read_epic_installed_list(const Json& list);

// The games of the install manifests, in file order.
std::vector<StoreGame> scan_epic_manifests(const IconFolders& icon_folders, const ScanToken& token);
// The games of the install list that the manifests did not give (known_ids: their app names).
std::vector<StoreGame> scan_epic_installed_list(const std::set<std::string>& known_ids, const IconFolders& icon_folders,
                                                const ScanToken& token);
