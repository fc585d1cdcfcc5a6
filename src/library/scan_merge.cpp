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

// Where each uri and each path key occurs among the library's games and the games the merge adds,
// kept up to date while the merge adds games and moves paths, so that a store game finds the first
// game that matches.
class LibraryIndex {
public:
    explicit LibraryIndex(size_t games) {
        uris_.reserve(games / 4);
        keys_.reserve(games);
    }

    void add(const std::string& uri, const std::string& key, size_t place) {
        if (!uri.empty()) uris_.try_emplace(uri, place);
        insert_sorted(keys_[key], place);
    }

    void move_path(const std::string& old_key, const std::string& new_key, size_t place) {
        auto& old = keys_[old_key];
        old.erase(std::remove(old.begin(), old.end(), place), old.end());
        insert_sorted(keys_[new_key], place);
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

    bool has_key(const std::string& key) const {
        auto it = keys_.find(key);
        return it != keys_.end() && !it->second.empty();
    }
    bool has_uri(const std::string& uri) const { return uris_.contains(uri); }

private:
    static void insert_sorted(std::vector<size_t>& v, size_t i) { v.insert(std::lower_bound(v.begin(), v.end(), i), i); }

    std::unordered_map<std::string, size_t> uris_;  // uris never change during a merge
    std::unordered_map<std::string, std::vector<size_t>> keys_;
};

// The library as a plan reads it: the games themselves.
class LiveLibrary {
public:
    explicit LiveLibrary(const std::vector<GameEntry>& games) : games_(games) {}
    size_t size() const { return games_.size(); }
    const std::string& id(size_t i) const { return games_[i].id; }
    const std::string& path(size_t i) const { return games_[i].path; }
    const std::string& uri(size_t i) const { return games_[i].uri; }

private:
    const std::vector<GameEntry>& games_;
};

// ... or the copy a scan's job took of it.
class CopiedLibrary {
public:
    explicit CopiedLibrary(const PreparedMerge& copy) : games_(copy.games), uris_(copy.uris) {}
    size_t size() const { return games_.size(); }
    const std::string& id(size_t i) const { return games_[i].first; }
    const std::string& path(size_t i) const { return games_[i].second; }
    const std::string& uri(size_t i) const {
        static const std::string none;
        auto it = std::lower_bound(uris_.begin(), uris_.end(), i, [](const auto& u, size_t place) { return u.first < place; });
        return it != uris_.end() && it->first == i ? it->second : none;
    }

private:
    const std::vector<std::pair<std::string, std::string>>& games_;
    const std::vector<std::pair<size_t, std::string>>& uris_;
};

void fill_missing_art(std::string& field, const std::string& offered) {
    // A field that already names the offered picture stays as it is either way: no need to look.
    if (!offered.empty() && field != offered && (field.empty() || !is_file(field))) field = offered;
}

void refresh_store_game(GameEntry& g, const StoreGame& s, bool moves) {
    fill_missing_art(g.cover, s.cover);
    fill_missing_art(g.background, s.background);
    fill_missing_art(g.icon_path, s.icon_path);
    if (moves) g.path = normalize_path(s.path);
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

// The merge's rules, worked out against a library without changing it. Store games in order: the
// first game (of the library, then of those this merge adds) with the store game's link or path
// key is refreshed, else the store game is new unless ignored. Then folder games in order: new
// unless a game has their path key or link; an id a game has is drawn anew.
template <class Library>
MergePlan plan_merge(const Library& library, const std::vector<std::string>& ignored_paths,
                     const std::vector<StoreGame>& store_games, const std::vector<GameEntry>& folder_games) {
    MergePlan plan;
    const size_t n = library.size();
    LibraryIndex index(n + store_games.size() + folder_games.size());
    std::vector<std::string> keys;  // each game's path key as it stands, the library's and the new store games'
    keys.reserve(n + store_games.size());
    for (size_t i = 0; i < n; ++i) {
        keys.push_back(path_key(library.path(i)));
        index.add(library.uri(i), keys.back(), i);
    }
    std::unordered_map<size_t, std::string> moved;  // library games whose path this plan moves

    const std::unordered_set<std::string> ignored = ignored_set(ignored_paths);
    for (size_t j = 0; j < store_games.size(); ++j) {
        const StoreGame& s = store_games[j];
        const std::string s_key = path_key(s.path);
        if (std::optional<size_t> found = index.match(s.uri, s_key)) {
            const size_t place = *found;
            GameEntry* made = place >= n ? &plan.new_store_games[place - n] : nullptr;
            const std::string& uri = made ? made->uri : library.uri(place);
            const bool may_move = !s.path.empty() && s_key != keys[place] && !s.uri.empty() && s.uri == uri;
            bool moves = false;
            if (may_move) {
                auto was = moved.find(place);
                moves = !path_exists(made ? made->path : was != moved.end() ? was->second : library.path(place));
            }
            if (made)
                refresh_store_game(*made, s, moves);
            else
                plan.refreshes.push_back({j, place, may_move, moves});
            if (moves) {
                std::string path = normalize_path(s.path);
                std::string now_key = path_key(path);
                if (now_key != keys[place]) index.move_path(keys[place], now_key, place);
                keys[place] = std::move(now_key);
                if (!made) moved[place] = std::move(path);
            }
            continue;
        }
        if (ignored.contains(s_key) || (!s.uri.empty() && ignored.contains(s.uri))) continue;
        plan.new_store_games.push_back(new_store_game(s));
        keys.push_back(path_key(plan.new_store_games.back().path));
        index.add(s.uri, keys.back(), keys.size() - 1);
    }

    std::unordered_set<std::string> ids;
    ids.reserve(n + plan.new_store_games.size() + folder_games.size());
    for (size_t i = 0; i < n; ++i) ids.insert(library.id(i));
    for (const GameEntry& g : plan.new_store_games) ids.insert(g.id);
    size_t place = keys.size();
    for (size_t f = 0; f < folder_games.size(); ++f) {
        const GameEntry& g = folder_games[f];
        std::string key = path_key(g.path);
        if (index.has_key(key) || (!g.uri.empty() && index.has_uri(g.uri))) continue;
        // An id a game already has is drawn anew (the new one is not checked again).
        if (ids.contains(g.id)) {
            plan.fresh_ids.emplace_back(plan.new_folder_games.size(), new_game_id());
            ids.insert(plan.fresh_ids.back().second);
        } else {
            ids.insert(g.id);
        }
        index.add(g.uri, key, place++);
        plan.new_folder_games.push_back(f);
    }
    return plan;
}

// Carries a plan out: the refreshes, then the new games appended, the store games' first. With
// `room` (empty places for the library's games, with room for the new ones), the library's games
// move there first.
std::vector<size_t> carry_out(std::vector<GameEntry>& games, MergePlan& plan, const std::vector<StoreGame>& store_games,
                              std::vector<GameEntry>& folder_games, std::vector<GameEntry>* room) {
    for (const MergePlan::Refresh& r : plan.refreshes) refresh_store_game(games[r.game], store_games[r.store], r.moves);
    const size_t library = games.size();
    const size_t first_folder = library + plan.new_store_games.size();
    const size_t total = first_folder + plan.new_folder_games.size();
    if (room && room->size() == library && room->capacity() >= total && games.capacity() < total) {
        for (size_t i = 0; i < library; ++i) (*room)[i] = std::move(games[i]);
        games.swap(*room);
    }
    reserve_present(games, total);
    for (GameEntry& g : plan.new_store_games) games.push_back(std::move(g));
    for (size_t f : plan.new_folder_games) games.push_back(std::move(folder_games[f]));
    for (auto& [k, id] : plan.fresh_ids) games[first_folder + k].id = std::move(id);
    std::vector<size_t> added(total - library);
    for (size_t i = 0; i < added.size(); ++i) added[i] = library + i;
    return added;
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

// What every merge ends with: the missing games, the games back, and what is left of the result.
ScanMerge finish_merge(std::vector<GameEntry>& games, const MissingMap& was_missing, ScanResult& result, ScanMerge merge) {
    merge.missing = still_missing(games, std::move(result.missing));
    for (const auto& [id, reason] : was_missing)
        if (!merge.missing.contains(id)) ++merge.returned;
    merge.unreadable_folders = std::move(result.unreadable_folders);
    merge.rest = std::move(result);
    return merge;
}

}  // namespace

ScanMerge merge_scan(std::vector<GameEntry>& games, const std::vector<std::string>& ignored_paths,
                     const MissingMap& was_missing, ScanResult result) {
    if (result.prepared && prepared_merge_holds(games, ignored_paths, result))
        return carry_out_prepared_merge(games, was_missing, std::move(result));
    ScanMerge merge;
    MergePlan plan = plan_merge(LiveLibrary(games), ignored_paths, result.store_games, result.folder_games);
    merge.added = carry_out(games, plan, result.store_games, result.folder_games, nullptr);
    return finish_merge(games, was_missing, result, std::move(merge));
}

ScanMerge carry_out_prepared_merge(std::vector<GameEntry>& games, const MissingMap& was_missing, ScanResult result) {
    ScanMerge merge;
    PreparedMerge& prepared = *result.prepared;
    merge.added = carry_out(games, prepared.plan, result.store_games, result.folder_games, &prepared.room);
    merge.records_from = prepared.games.size();
    merge.records = std::move(prepared.records);
    return finish_merge(games, was_missing, result, std::move(merge));
}

void prepare_merge(ScanResult& result, std::vector<std::pair<std::string, std::string>> games,
                   std::vector<std::pair<size_t, std::string>> uris, std::vector<std::string> ignored_paths,
                   size_t library_room) {
    result.prepared.reset();
    PreparedMerge prepared;
    prepared.games = std::move(games);
    prepared.uris = std::move(uris);
    prepared.ignored_paths = std::move(ignored_paths);
    MergePlan& plan = prepared.plan;
    plan = plan_merge(CopiedLibrary(prepared), prepared.ignored_paths, result.store_games, result.folder_games);

    // The save after the merge keeps these rather than copying each new game on the UI thread.
    const size_t library = prepared.games.size();
    const size_t added = plan.new_store_games.size() + plan.new_folder_games.size();
    prepared.records.reserve(added);
    for (const GameEntry& g : plan.new_store_games) prepared.records.push_back(std::make_shared<const GameEntry>(g));
    size_t fresh = 0;
    for (size_t k = 0; k < plan.new_folder_games.size(); ++k) {
        auto record = std::make_shared<GameEntry>(result.folder_games[plan.new_folder_games[k]]);
        if (fresh < plan.fresh_ids.size() && plan.fresh_ids[fresh].first == k) record->id = plan.fresh_ids[fresh++].second;
        prepared.records.push_back(std::move(record));
    }
    result.prepared = std::move(prepared);

    // A library without room for the new games would move to fresh memory on the UI thread, a page
    // fault at each first touch: the room is made here, with some to spare for later merges.
    if (added > 0 && library + added > library_room) {
        std::vector<GameEntry>& room = result.prepared->room;
        reserve_present(room, library + added + std::max<size_t>(64, (library + added) / 8));
        room.resize(library);
    }
}

bool prepared_merge_holds(const std::vector<GameEntry>& games, const std::vector<std::string>& ignored_paths,
                          const ScanResult& result) {
    if (!result.prepared) return false;
    const PreparedMerge& prepared = *result.prepared;
    if (games.size() != prepared.games.size() || ignored_paths != prepared.ignored_paths) return false;
    size_t u = 0;
    for (size_t i = 0; i < games.size(); ++i) {
        const GameEntry& g = games[i];
        if (g.id != prepared.games[i].first || g.path != prepared.games[i].second) return false;
        if (g.uri.empty()) continue;
        if (u == prepared.uris.size() || prepared.uris[u].first != i || prepared.uris[u].second != g.uri) return false;
        ++u;
    }
    if (u != prepared.uris.size()) return false;
    // Whether an install moved depends on the disk at the time: it must still tell what it told.
    std::unordered_map<size_t, std::string> moved;
    for (const MergePlan::Refresh& r : prepared.plan.refreshes) {
        if (!r.may_move) continue;
        auto was = moved.find(r.game);
        if (path_exists(was != moved.end() ? was->second : games[r.game].path) == r.moves) return false;
        if (r.moves) moved[r.game] = normalize_path(result.store_games[r.store].path);
    }
    return true;
}

