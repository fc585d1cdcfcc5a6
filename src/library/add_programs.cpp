/*
 * Turns paths into game records in one pass. The path keys of the library and the ignored list go
 * into sets first, so each path is checked by lookup, not by a walk over the configuration.
 */
#include "library/add_programs.h"

#include <algorithm>
#include <unordered_set>

#include "core/pathutil.h"
#include "library/missing.h"
#include "platform/desktop_entry.h"

AddReport add_games_from_paths(Config& config, const std::vector<std::string>& paths, bool from_scan,
                               const StopCheck& stop) {
    AddReport report;
    std::unordered_set<std::string> library_keys, ignored_keys;
    for (const GameEntry& g : config.games) library_keys.insert(path_key(g.path));
    for (const std::string& p : config.ignored_paths) ignored_keys.insert(path_key(p));

    for (const std::string& path : paths) {
        // Records added before the stop stay in both the configuration and the report.
        if (stop()) break;
        std::string key = path_key(path);
        if (library_keys.contains(key)) {
            ++report.already_in_library;
            continue;
        }
        if (from_scan && ignored_keys.contains(key)) continue;
        // A desktop entry names its game; one the menus would not show is refused as an
        // unreadable shortcut is.
        std::string name;
        if (lower_extension(path) == ".desktop") {
            auto desktop = read_desktop_entry(path);
            if (!desktop) continue;
            name = desktop->name;
        } else if (!is_program_file(path)) {
            continue;
        }
        GameExtras extras;
        extras.source = from_scan ? "folder" : "manual";
        GameEntry entry = make_game_entry(path, name, extras);
        // A later path with the same key now counts as already in the library: one new program
        // given twice adds one record and raises the count by one.
        library_keys.insert(key);
        config.games.push_back(entry);
        report.added.push_back(std::move(entry));
        // The key may stay in ignored_keys, which is read only for scans.
        if (!from_scan)
            std::erase_if(config.ignored_paths, [&](const std::string& p) { return !path_key_differs(key, p); });
    }
    return report;
}
