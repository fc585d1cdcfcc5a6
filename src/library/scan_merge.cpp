#include "library/scan_merge.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/pathutil.h"
#include "platform/fs.h"
#include "platform/memory.h"

namespace {

// Where each uri and each path key first occurs in the library, kept up to date while the merge
// adds games and moves paths, so that a store game finds the first library game that matches.
class LibraryIndex {
public:
    explicit LibraryIndex(const std::vector<GameEntry>& games) {
        for (size_t i = 0; i < games.size(); ++i) add(games[i], i);
    }

    void add(const GameEntry& g, size_t i) {
        if (!g.uri.empty()) uris_.try_emplace(g.uri, i);
        insert_sorted(keys_[path_key(g.path)], i);
    }

    void move_path(const std::string& old_key, const std::string& new_key, size_t i) {
        auto& old = keys_[old_key];
        old.erase(std::remove(old.begin(), old.end(), i), old.end());
        insert_sorted(keys_[new_key], i);
    }

    // The first game whose uri equals the uri (when not empty) or whose path key equals the key.
    std::optional<size_t> match(const std::string& uri, const std::string& key) const {
        std::optional<size_t> best;
        if (!uri.empty())
            if (auto it = uris_.find(uri); it != uris_.end()) best = it->second;
        if (auto it = keys_.find(key); it != keys_.end() && !it->second.empty())
            if (!best || it->second.front() < *best) best = it->second.front();
        return best;
    }

private:
    static void insert_sorted(std::vector<size_t>& v, size_t i) { v.insert(std::lower_bound(v.begin(), v.end(), i), i); }

    std::unordered_map<std::string, size_t> uris_;  // uris never change during a merge
    std::unordered_map<std::string, std::vector<size_t>> keys_;
};

void refresh_store_game(GameEntry& g, const StoreGame& s, const std::string& s_key, const std::string& g_key) {
    auto fill = [](std::string& field, const std::string& offered) {
        if (!offered.empty() && (field.empty() || !is_file(field))) field = offered;
    };
    fill(g.cover, s.cover);
    fill(g.background, s.background);
    fill(g.icon_path, s.icon_path);
    if (!s.path.empty() && s_key != g_key && !s.uri.empty() && s.uri == g.uri && !path_exists(g.path))
        g.path = normalize_path(s.path);
    if (s.store_playtime > 0) g.store_playtime = s.store_playtime;
    if (s.store_last_played > 0) g.store_last_played = s.store_last_played;
}

GameEntry new_store_game(const StoreGame& s) {
    GameEntry g = make_game_entry(
        s.path, s.name, GameExtras{s.uri, s.source.empty() ? "manual" : s.source, s.cover, s.background, s.icon_path});
    g.store_playtime = s.store_playtime > 0 ? s.store_playtime : 0;
    g.store_last_played = s.store_last_played > 0 ? s.store_last_played : 0;
    return g;
}

// Both the path key and the path as written, so an entry matches either way.
std::unordered_set<std::string> ignored_set(const std::vector<std::string>& ignored_paths) {
    std::unordered_set<std::string> ignored;
    for (const std::string& entry : ignored_paths) {
        ignored.insert(path_key(entry));
        ignored.insert(entry);
    }
    return ignored;
}

void merge_store_games(std::vector<GameEntry>& games, const std::vector<std::string>& ignored_paths,
                       const std::vector<StoreGame>& store_games, std::vector<size_t>& added) {
    const std::unordered_set<std::string> ignored = ignored_set(ignored_paths);
    LibraryIndex index(games);
    for (const StoreGame& s : store_games) {
        std::string s_key = path_key(s.path);
        if (auto found = index.match(s.uri, s_key)) {
            GameEntry& g = games[*found];
            std::string g_key = path_key(g.path);
            refresh_store_game(g, s, s_key, g_key);
            if (std::string now_key = path_key(g.path); now_key != g_key) index.move_path(g_key, now_key, *found);
            continue;
        }
        if (ignored.contains(s_key) || (!s.uri.empty() && ignored.contains(s.uri))) continue;
        games.push_back(new_store_game(s));
        index.add(games.back(), games.size() - 1);
        added.push_back(games.size() - 1);
    }
}

void merge_folder_games(std::vector<GameEntry>& games, std::vector<GameEntry> folder_games, std::vector<size_t>& added) {
    std::unordered_set<std::string> keys, uris, ids;
    keys.reserve(games.size() + folder_games.size());
    ids.reserve(games.size() + folder_games.size());
    for (const GameEntry& g : games) {
        keys.insert(path_key(g.path));
        if (!g.uri.empty()) uris.insert(g.uri);
        ids.insert(g.id);
    }
    // Which are new first, so that the library grows once by exactly that many.
    std::vector<GameEntry*> fresh;
    for (GameEntry& f : folder_games) {
        std::string key = path_key(f.path);
        if (keys.contains(key) || (!f.uri.empty() && uris.contains(f.uri))) continue;
        // An id the library already has is drawn anew (the new one is not checked again).
        if (ids.contains(f.id)) f.id = new_game_id();
        keys.insert(std::move(key));
        if (!f.uri.empty()) uris.insert(f.uri);
        ids.insert(f.id);
        fresh.push_back(&f);
    }
    reserve_present(games, games.size() + fresh.size());
    for (GameEntry* f : fresh) {
        games.push_back(std::move(*f));
        added.push_back(games.size() - 1);
    }
}

// The scan's missing games that are still in the library with their path still gone; a game is
// the first in the library with its id, as a lookup by id finds it.
MissingMap still_missing(const std::vector<GameEntry>& games, MissingMap found) {
    MissingMap missing;
    if (found.empty()) return missing;
    std::unordered_map<std::string_view, const GameEntry*> by_id;
    by_id.reserve(games.size());
    for (const GameEntry& g : games) by_id.try_emplace(g.id, &g);
    for (auto& [id, reason] : found) {
        auto g = by_id.find(id);
        if (g != by_id.end() && !path_exists(g->second->path)) missing.emplace(id, std::move(reason));
    }
    return missing;
}

}  // namespace

ScanMerge merge_scan(std::vector<GameEntry>& games, const std::vector<std::string>& ignored_paths,
                     const MissingMap& was_missing, ScanResult result) {
    ScanMerge merge;
    merge_store_games(games, ignored_paths, result.store_games, merge.added);
    merge_folder_games(games, std::move(result.folder_games), merge.added);
    merge.missing = still_missing(games, std::move(result.missing));
    for (const auto& [id, reason] : was_missing)
        if (!merge.missing.contains(id)) ++merge.returned;
    merge.unreadable_folders = std::move(result.unreadable_folders);
    return merge;
}
