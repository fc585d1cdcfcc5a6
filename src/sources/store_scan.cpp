#include "sources/store_scan.h"

#include <fmt/format.h>

#include <set>
#include <unordered_map>

#include "core/config.h"
#include "core/log.h"
#include "core/pathutil.h"
#include "library/add_programs.h"
#include "library/folders.h"
#include "library/missing.h"
#include "library/scan_merge.h"
#include "sources/epic.h"
#include "sources/steam.h"

namespace {

// One store step: its games, or none and an error line when it fails unexpectedly.
template <typename Step>
void guarded_step(std::vector<StoreGame>& games, std::string_view failure_line, Step step) {
    try {
        std::vector<StoreGame> found = step();
        games.insert(games.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    } catch (const std::exception& e) {
        log_panic(e.what());
        log_error(failure_line);
    } catch (...) {
        log_panic("unknown exception in a store step");
        log_error(failure_line);
    }
}

}  // namespace

std::string find_store_game_exe(const IconFolders& icon_folders, const ScanToken& token, std::string_view folder) {
    if (icon_folders.contains(path_key(folder))) return {};
    MainExePick pick = pick_main_exe(std::string(folder), [&token] { return scan_cancelled(token); });
    return pick.best.value_or(std::string());
}

void scan_stores(ScanJob& job, ScanResult& result) {
    const ScanToken& token = *job.token;
    std::vector<StoreGame> games;
    guarded_step(games, "Store scan failed: steam_games", [&] { return scan_steam(job.icon_folders, token); });
    guarded_step(games, "Store scan failed: epic_games", [&] { return scan_epic_manifests(job.icon_folders, token); });
    guarded_step(games, "Store scan failed: LauncherInstalled.dat", [&] {
        std::set<std::string> known;
        for (const StoreGame& g : games)
            if (g.source == "epic") known.insert(store_id_from_uri(g.uri));
        return scan_epic_installed_list(known, job.icon_folders, token);
    });
    log_info(fmt::format("Store scan found {} games", games.size()));
    result.store_games = std::move(games);

    StopCheck stop = scan_stop_check(job.token);
    FolderScan folders = scan_games_folders(job.scan_dirs, stop);

    Config config = default_config();
    config.ignored_paths = job.ignored_paths;
    config.scan_dirs = std::move(job.scan_dirs);
    std::vector<std::string> paths;
    paths.reserve(folders.candidates.size());
    for (const FolderCandidate& c : folders.candidates) paths.push_back(c.path);
    AddReport report = add_games_from_paths(config, paths, true, stop);

    // Folder games are named after the sub-folder that holds them, not after their program; a
    // folder whose name gives no title leaves the record's own name, since a name is never empty.
    std::unordered_map<std::string, std::string> titles;
    for (const FolderCandidate& c : folders.candidates) titles[path_key(c.path)] = c.title;
    for (GameEntry& g : report.added)
        if (auto it = titles.find(path_key(g.path)); it != titles.end() && !it->second.empty()) g.name = it->second;

    MissingMap missing = find_missing_games(job.games, stop);

    result.folder_games = std::move(report.added);
    result.unreadable_folders = std::move(folders.unreadable);
    result.missing = std::move(missing);
    // The merge happens on the UI thread; it is worked out here, unless the launcher is closing.
    if (!scan_cancelled(token))
        prepare_merge(result, std::move(job.games), std::move(job.uris), std::move(job.ignored_paths), job.library_room);
}
