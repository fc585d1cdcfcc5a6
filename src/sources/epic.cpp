/*
 * Finds installed Epic games on disk in two passes that both end in StoreGame entries. The
 * manifest pass reads one JSON file per game, the list pass a single JSON file that names many. In
 * both, a reader first reduces the JSON to checked records, and the scan then tests the disk and
 * builds the launch link. The passes share no state: the second learns of the first only through
 * known_ids, so the manifests have to be scanned before the list.
 */
#include "sources/epic.h"

#include <algorithm>
#include <optional>

#include "core/log.h"
#include "core/pathutil.h"
#include "core/registry.h"
#include "core/unicode.h"
#include "core/game.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "sources/steam.h"
#include "sources/store_files.h"
#include "sources/store_scan.h"

namespace {

// Tried in order; the first key that leads to an existing Manifests folder wins.
constexpr std::string_view kLauncherKeys[] = {"SOFTWARE\\WOW6432Node\\Epic Games\\EpicGamesLauncher",
                                              "SOFTWARE\\Epic Games\\EpicGamesLauncher"};

// Windows has no empty environment variables: an empty one counts as unset, like one that is not
// valid text.
std::string program_data() {
    auto value = env_var("ProgramData");
    if (!value || value->empty() || !is_valid_utf8(*value)) return "C:\\ProgramData";
    return *value;
}

// A member's text; a missing member, one of another type and a document that is no object give
// empty text.
std::string member_text(const Json& object, std::string_view key) {
    if (!object.is_object()) return {};
    auto it = object.find(std::string(key));
    if (it == object.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

// Only a JSON boolean true counts: the text "true", the number 1 and a missing member give false.
bool member_true(const Json& object, std::string_view key) {
    if (!object.is_object()) return false;
    auto it = object.find(std::string(key));
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

// Epic's engine and tool items, which no one plays.
bool is_engine_item(std::string_view app_name) { return app_name.starts_with("UE_"); }

// The file's JSON; none when it cannot be read or parsed. A file larger or nested deeper than a
// real one is skipped with its WARNING here and said to be so.
struct JsonFile {
    std::optional<Json> json;
    bool warned = false;
};
JsonFile read_json(std::string_view path, std::string_view what) {
    auto bytes = read_store_file(path, kStoreRecordCap);
    auto json = bytes ? parse_store_json(*bytes) : std::unexpected(std::move(bytes.error()));
    if (!json) {
        // Only a file beyond the bounds is logged here. Other failures are left to the caller,
        // which can tell from warned whether a message is already out.
        if (json.error().beyond_bounds) log_skipped_store_file(what, path, json.error().text);
        return {std::nullopt, json.error().beyond_bounds};
    }
    return {std::move(*json)};
}

}  // namespace

std::string epic_manifest_dir() {
    for (std::string_view key : kLauncherKeys) {
        // An empty value names no folder; joined, it would point into the current folder.
        auto data = reg_get_string(kHiveLocalMachine, key, "AppDataPath");
        if (!data || data->empty()) continue;
        std::string dir = join_path(*data, "Manifests");
        // A registry folder counts only when it exists; a stale value gives the next key, and then
        // the default, its turn.
        if (!dir.empty() && is_dir(dir)) return normalize_path(dir);
    }
    // The default, such as C:\ProgramData\Epic\EpicGamesLauncher\Data\Manifests, is returned
    // without a look at the disk, so a caller has to test it.
    std::string dir = program_data();
    for (std::string_view part : {"Epic", "EpicGamesLauncher", "Data", "Manifests"}) dir = join_path(dir, part);
    return dir;
}

std::string epic_installed_list_path() {
    std::string path = program_data();
    for (std::string_view part : {"Epic", "UnrealEngineLauncher", "LauncherInstalled.dat"}) path = join_path(path, part);
    return path;
}

std::string epic_launch_exe(const Json& manifest) { return member_text(manifest, "LaunchExecutable"); }

bool is_valid_epic_app_name(std::string_view app_name) {
    // Spelled-out ASCII ranges keep the answer independent of the locale and refuse the bytes of
    // non-ASCII characters. "Game_1.0" passes; "a&b=1" fails, as its "&" would start another
    // parameter of the link.
    return !app_name.empty() && std::all_of(app_name.begin(), app_name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '.';
    });
}

// Nothing is escaped here, so the name must have passed is_valid_epic_app_name; both record
// readers below see to that.
std::string epic_launch_link(std::string_view app_name) {
    return "com.epicgames.launcher://apps/" + std::string(app_name) + "?action=launch&silent=true";
}

std::optional<EpicManifest> read_epic_manifest(const Json& manifest) {
    EpicManifest record{member_text(manifest, "AppName"), store_name(member_text(manifest, "DisplayName")),
                        member_text(manifest, "InstallLocation")};
    const std::string& app = record.app;
    if (app.empty() || record.title.empty() || record.install.empty()) return std::nullopt;
    if (!within_store_limit(app) || !within_store_limit(record.install)) return std::nullopt;
    // A game names itself or nothing here: for the app name "Foo", an empty value or "Foo" goes
    // on, while "Bar" makes the record a part of Bar.
    std::string main_game = member_text(manifest, "MainGameAppName");
    if (!main_game.empty() && main_game != app) return std::nullopt;  // an add-on of another game
    if (member_true(manifest, "bIsIncompleteInstall")) return std::nullopt;
    if (is_engine_item(app) || record.title.find("Epic Games Launcher") != std::string::npos) return std::nullopt;
    // The app name goes into the launch link as it is: one that could add to or change the link's
    // request is no game of ours.
    if (!is_valid_epic_app_name(app)) return std::nullopt;
    return record;
}

std::vector<EpicInstall> read_epic_installed_list(const Json& list) {
    std::vector<EpicInstall> out;
    if (!list.is_object()) return out;
    auto items = list.find("InstallationList");
    if (items == list.end() || !items->is_array()) return out;
    // A bad entry drops only itself. One that is no object gets empty texts from member_text and
    // falls out at the first test.
    for (const Json& item : *items) {
        EpicInstall entry{member_text(item, "AppName"), member_text(item, "InstallLocation")};
        if (entry.app.empty() || is_engine_item(entry.app) || entry.install.empty()) continue;
        if (!is_valid_epic_app_name(entry.app)) continue;
        if (!within_store_limit(entry.app) || !within_store_limit(entry.install)) continue;
        out.push_back(std::move(entry));
    }
    return out;
}

std::vector<StoreGame> scan_epic_manifests(const IconFolders& icon_folders, const ScanToken& token) {
    std::vector<StoreGame> games;
    std::string dir = epic_manifest_dir();
    if (dir.empty() || !is_dir(dir)) return games;
    std::set<std::string, std::less<>> seen;

    for (const std::string& file : list_matching_files(dir, "*.item")) {
        JsonFile read = read_json(file, "Epic manifest");
        if (!read.json) {
            if (!read.warned) log_error("Could not read Epic manifest " + shown_path(file));
            continue;
        }
        const Json* manifest = &*read.json;
        std::optional<EpicManifest> record = read_epic_manifest(*manifest);
        if (!record || seen.contains(record->app)) continue;
        const std::string& app = record->app;
        // Not const, so that the title can be moved into the game below; app and install stay
        // intact in the record for their later uses.
        std::string& title = record->title;
        const std::string& install = record->install;
        if (!is_dir(install)) continue;
        // Marked only after the folder was found: a leftover manifest whose game is gone must not
        // shut out a later one with the same app name.
        seen.insert(app);

        std::string program = join_path(install, epic_launch_exe(*manifest));
        // The program only supplies the icon, as the game starts through the link. If the manifest
        // names none, or one that is not there, the install folder is searched instead.
        if (program.empty() || !is_file(program)) program = find_store_game_exe(icon_folders, token, install);

        StoreGame game;
        game.name = std::move(title);
        game.path = normalize_path(install);
        game.uri = epic_launch_link(app);
        game.source = "epic";
        game.icon_path = std::move(program);
        games.push_back(std::move(game));
    }
    return games;
}

std::vector<StoreGame> scan_epic_installed_list(const std::set<std::string>& known_ids, const IconFolders& icon_folders,
                                                const ScanToken& token) {
    std::vector<StoreGame> games;
    // A list that is missing or does not parse yields no games, without a message from here.
    std::optional<Json> list = read_json(epic_installed_list_path(), "Epic's install list").json;
    if (!list) return games;
    for (const EpicInstall& item : read_epic_installed_list(*list)) {
        const std::string& app = item.app;
        const std::string& install = item.install;
        if (known_ids.contains(app) || !is_dir(install)) continue;
        std::string folder = normalize_path(install);
        // The list's records carry no title, so the last part of the folder stands in:
        // D:\Games\Foo hands "Foo" to clean_title.
        std::string title = clean_title(file_name(folder));
        if (title.empty() || unicode_lower(title).find("epic games launcher") != std::string::npos) continue;

        StoreGame game;
        game.name = std::move(title);
        game.path = std::move(folder);
        game.uri = epic_launch_link(app);
        game.source = "epic";
        // folder was moved into game.path above and can no longer be relied on, so the search
        // takes the path from the entry.
        game.icon_path = find_store_game_exe(icon_folders, token, install);
        games.push_back(std::move(game));
    }
    return games;
}
