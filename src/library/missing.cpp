/*
 * Tells a game whose file is gone from one whose whole drive or share root is absent, and words
 * the result for the user. The strings "drive" and "file" set by the lookup are the ones the text
 * functions compare against, so both sides must change together. Path comparisons go through
 * path_key, and the folder list is built from the parent of one game's path.
 */
#include "library/missing.h"

#include <fmt/format.h>

#include <unordered_map>

#include "core/pathutil.h"
#include "core/unicode.h"

MissingMap find_missing_games(const std::vector<std::pair<std::string, std::string>>& games, const StopCheck& stop) {
    MissingMap missing;
    std::unordered_map<std::string, bool> root_present;  // lower-cased prefix -> its root is there
    for (const auto& [id, path] : games) {
        if (stop()) break;
        std::string_view prefix = split_path_prefix(path).prefix;
        std::string drive_key = unicode_lower(prefix);
        if (!drive_key.empty()) {
            auto known = root_present.find(drive_key);
            if (known != root_present.end() && !known->second) {
                missing[id] = "drive";
                continue;
            }
        }
        std::optional<MissingReason> reason;
        bool present = true;
        if (!path_exists(path)) {
            if (prefix.empty()) {
                reason = "file";
            } else {
                // A bare E: would mean the current folder on that drive; the added backslash makes
                // the check ask for its root.
                reason = path_exists(std::string(prefix) + "\\") ? "file" : "drive";
                present = *reason != "drive";
            }
        }
        if (!drive_key.empty()) root_present[drive_key] = present;
        if (reason) missing[id] = *reason;
    }
    return missing;
}

std::string missing_file_text(std::string_view reason, std::string_view path) {
    if (reason == "drive") return fmt::format("Drive {} is not connected", split_path_prefix(path).prefix);
    return "File not found";
}

std::string missing_reason_text(std::string_view reason, const GameEntry& game) {
    // Only a missing file leads to the install offer; an absent drive keeps its own text, even for
    // a store game.
    if (reason == "file" && !store_id_from_uri(game.uri).empty()) {
        std::string_view key = platform_key(game);
        std::string_view store = key == "steam"     ? "Steam"
                                 : key == "epic"    ? "Epic Games"
                                 : key == "ps3"     ? "PlayStation 3"
                                 : key == "xbox360" ? "Xbox 360"
                                                    : "PC";
        return fmt::format("Not installed  -  install it from {}", store);
    }
    return missing_file_text(reason, game.path);
}

bool path_key_differs(std::string_view key, std::string_view path) { return path_key(path) != key; }

bool paths_differ(std::string_view a, std::string_view b) { return path_key(a) != path_key(b); }

std::vector<std::pair<std::string, bool>> game_folder_list(const std::vector<GameEntry>& games,
                                                           const std::optional<std::string>& id) {
    if (!id || games.empty()) return {};
    const GameEntry* game = find_game(games, *id);
    if (!game) return {};
    std::string folder = parent_dir(game->path);
    if (folder.empty()) return {};
    return {{folder, false}};
}
