#include "library/scan_merge.h"

#include <algorithm>
#include <functional>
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

// One by one: each folder game is checked against the library and the folder games added before it.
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

size_t text_hash(std::string_view text) { return std::hash<std::string_view>{}(text); }

std::vector<std::pair<size_t, size_t>> sorted_hashes(const std::vector<GameEntry>& games,
                                                     const std::function<size_t(const GameEntry&)>& hash) {
    std::vector<std::pair<size_t, size_t>> list;
    list.reserve(games.size());
    for (size_t i = 0; i < games.size(); ++i) list.emplace_back(hash(games[i]), i);
    std::sort(list.begin(), list.end());
    return list;
}

// The position among the hashed games whose text equals the text, if any.
template <class Same>
std::optional<size_t> find_hashed(const std::vector<std::pair<size_t, size_t>>& list, std::string_view text, Same same) {
    const size_t hash = text_hash(text);
    for (auto it = std::lower_bound(list.begin(), list.end(), std::pair<size_t, size_t>(hash, 0));
         it != list.end() && it->first == hash; ++it)
        if (same(it->second)) return it->second;
    return std::nullopt;
}

// Folder games readied on the worker: their keys, ids and launch links differ from each other's, so
// each one is new unless the library has its path key, and its id is drawn anew when the library
// has it, as one by one. Only the library's games are looked up, not the (many more) new ones.
void merge_prepared_folder_games(std::vector<GameEntry>& games, std::vector<GameEntry>& folder_games,
                                 PreparedFolderGames& hashes, ScanMerge& merge) {
    std::vector<char> known(folder_games.size(), 0), id_taken(folder_games.size(), 0);
    for (const GameEntry& g : games) {
        const std::string key = path_key(g.path);
        if (auto i = find_hashed(hashes.keys, key, [&](size_t i) { return path_key(folder_games[i].path) == key; }))
            known[*i] = 1;
        if (auto i = find_hashed(hashes.ids, g.id, [&](size_t i) { return folder_games[i].id == g.id; }))
            id_taken[*i] = 1;
    }
    const size_t library = games.size();
    const size_t total = library + size_t(std::count(known.begin(), known.end(), 0));
    if (games.capacity() >= total || folder_games.capacity() < total) {
        reserve_present(games, total);
        for (size_t i = 0; i < folder_games.size(); ++i) {
            if (known[i]) continue;
            if (id_taken[i]) folder_games[i].id = new_game_id();
            games.push_back(std::move(folder_games[i]));
        }
    } else {
        // The new games stay in the memory the worker wrote them to, and the library's games go in
        // front of them: writing that many games to fresh memory would hold the screen up.
        size_t kept = 0;
        for (size_t i = 0; i < folder_games.size(); ++i) {
            if (known[i]) continue;
            if (id_taken[i]) folder_games[i].id = new_game_id();
            if (kept != i) folder_games[kept] = std::move(folder_games[i]);
            ++kept;
        }
        folder_games.erase(folder_games.begin() + ptrdiff_t(kept), folder_games.end());
        folder_games.insert(folder_games.begin(), std::make_move_iterator(games.begin()), std::make_move_iterator(games.end()));
        games.swap(folder_games);
    }
    for (size_t i = library; i < games.size(); ++i) merge.added.push_back(i);
    merge.records_from = library;
    for (size_t i = 0; i < known.size() && i < hashes.records.size(); ++i)
        if (!known[i]) merge.records.push_back(std::move(hashes.records[i]));
}

// The scan's missing games that are still in the library with their path still gone; a game is
// the first in the library with its id, as a lookup by id finds it.
MissingMap still_missing(const std::vector<GameEntry>& games, MissingMap found) {
    MissingMap missing;
    for (const GameEntry& g : games) {
        if (found.empty()) break;
        auto it = found.find(g.id);
        if (it == found.end()) continue;
        auto node = found.extract(it);
        if (!path_exists(g.path)) missing.insert(std::move(node));
    }
    return missing;
}

}  // namespace

ScanMerge merge_scan(std::vector<GameEntry>& games, const std::vector<std::string>& ignored_paths,
                     const MissingMap& was_missing, ScanResult result) {
    ScanMerge merge;
    merge_store_games(games, ignored_paths, result.store_games, merge.added);
    if (result.folder_prepared && result.folder_prepared->keys.size() == result.folder_games.size())
        merge_prepared_folder_games(games, result.folder_games, *result.folder_prepared, merge);
    else
        merge_folder_games(games, std::move(result.folder_games), merge.added);
    merge.missing = still_missing(games, std::move(result.missing));
    for (const auto& [id, reason] : was_missing)
        if (!merge.missing.contains(id)) ++merge.returned;
    merge.unreadable_folders = std::move(result.unreadable_folders);
    return merge;
}

void prepare_folder_games(ScanResult& result, const std::unordered_set<std::string>& library_keys) {
    std::vector<GameEntry>& folder = result.folder_games;
    result.folder_prepared.reset();
    if (std::any_of(folder.begin(), folder.end(), [](const GameEntry& g) { return !g.uri.empty(); })) return;
    PreparedFolderGames hashes;
    hashes.keys = sorted_hashes(folder, [](const GameEntry& g) { return text_hash(path_key(g.path)); });
    hashes.ids = sorted_hashes(folder, [](const GameEntry& g) { return text_hash(g.id); });
    // Equal texts have equal hashes: a run of equal hashes is looked at for equal texts.
    auto distinct = [&](const std::vector<std::pair<size_t, size_t>>& list, auto text) {
        for (size_t a = 0; a < list.size();) {
            size_t b = a + 1;
            while (b < list.size() && list[b].first == list[a].first) ++b;
            for (size_t i = a; i < b; ++i)
                for (size_t j = i + 1; j < b; ++j)
                    if (text(folder[list[i].second]) == text(folder[list[j].second])) return false;
            a = b;
        }
        return true;
    };
    if (!distinct(hashes.keys, [](const GameEntry& g) { return path_key(g.path); })) return;
    if (!distinct(hashes.ids, [](const GameEntry& g) { return g.id; })) return;
    // Room for the library in front of the new games, written to here (see the merge).
    const size_t n = folder.size();
    if (n > library_keys.size()) {
        folder.resize(n + library_keys.size());
        folder.resize(n);
    }
    // The save after the merge keeps these rather than copying each new game on the UI thread.
    hashes.records.resize(n);
    for (size_t i = 0; i < n; ++i)
        if (!library_keys.contains(path_key(folder[i].path))) hashes.records[i] = std::make_shared<const GameEntry>(folder[i]);
    result.folder_prepared = std::move(hashes);
}
