#include "shell/merge.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "app/app.h"
#include "core/pathutil.h"
#include "app/toast.h"
#include "platform/fs.h"
#include "screens/browse.h"
#include "screens/home.h"

namespace {

constexpr uint64_t kToastMs = 6000;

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

std::string new_games_text(const std::vector<size_t>& added, const std::vector<GameEntry>& games, bool announced) {
    size_t steam = 0, epic = 0;
    for (size_t i : added) {
        if (games[i].source == "steam") ++steam;
        if (games[i].source == "epic") ++epic;
    }
    size_t n = added.size();
    size_t folders = n - steam - epic;
    std::vector<std::string> parts;
    if (steam) parts.push_back(fmt::format("{} from Steam", steam));
    if (epic) parts.push_back(fmt::format("{} from Epic", epic));
    if (folders) parts.push_back(fmt::format("{} from your folders", folders));
    if (n == 1 && !announced) return fmt::format("New game ready: {} ({})", games[added[0]].name, parts[0]);
    return fmt::format("Found {} new game{}: {}", n, n == 1 ? "" : "s", fmt::join(parts, ", "));
}

}  // namespace

void merge_scan_result(App& app, ScanResult result) {
    app.scan_token.reset();
    std::vector<GameEntry>& games = app.config.games;

    std::set<std::string> previous_missing;
    for (const auto& [id, reason] : app.missing) previous_missing.insert(id);

    std::unordered_set<std::string> ignored;
    for (const std::string& entry : app.config.ignored_paths) {
        ignored.insert(path_key(entry));
        ignored.insert(entry);
    }

    std::vector<size_t> added;  // positions of the new games in the library
    LibraryIndex index(games);
    for (const StoreGame& s : result.store_games) {
        std::string s_key = path_key(s.path);
        if (auto found = index.match(s.uri, s_key)) {
            GameEntry& g = games[*found];
            std::string g_key = path_key(g.path);
            refresh_store_game(g, s, s_key, g_key);
            if (std::string now_key = path_key(g.path); now_key != g_key) index.move_path(g_key, now_key, *found);
            continue;
        }
        if (ignored.contains(s_key) || (!s.uri.empty() && ignored.contains(s.uri))) continue;
        GameEntry g = make_game_entry(s.path, s.name,
                                      GameExtras{s.uri, s.source.empty() ? "manual" : s.source, s.cover, s.background,
                                                 s.icon_path});
        g.store_playtime = s.store_playtime > 0 ? s.store_playtime : 0;
        g.store_last_played = s.store_last_played > 0 ? s.store_last_played : 0;
        games.push_back(std::move(g));
        index.add(games.back(), games.size() - 1);
        added.push_back(games.size() - 1);
    }

    std::unordered_set<std::string> keys, uris;
    for (const GameEntry& g : games) {
        keys.insert(path_key(g.path));
        if (!g.uri.empty()) uris.insert(g.uri);
    }
    for (GameEntry& f : result.folder_games) {
        std::string key = path_key(f.path);
        if (keys.contains(key) || (!f.uri.empty() && uris.contains(f.uri))) continue;
        if (find_game(games, f.id)) f.id = new_game_id();
        keys.insert(key);
        if (!f.uri.empty()) uris.insert(f.uri);
        games.push_back(std::move(f));
        added.push_back(games.size() - 1);
    }

    save_config(app.config);

    MissingMap missing;
    for (auto& [id, reason] : result.missing) {
        const GameEntry* g = find_game(games, id);
        if (g && !path_exists(g->path)) missing.emplace(id, std::move(reason));
    }
    size_t returned = 0;
    for (const std::string& id : previous_missing)
        if (!missing.contains(id)) ++returned;

    bool rebuild = !added.empty() || missing.size() != app.missing.size() || returned > 0 || !missing.empty();
    set_missing_games(app, std::move(missing));
    if (rebuild) rebuild_home_tiles(app, std::nullopt);
    rebuild_browse(app);

    std::optional<std::string> text;
    bool notify = false;
    if (!added.empty()) {
        text = new_games_text(added, games, app.scan_announce);
        notify = true;
    } else if (returned == 0 || app.scan_announce) {
        if (!result.unreadable_folders.empty())
            text = "A games folder could not be read: " + shown_path(result.unreadable_folders.front());
        else if (app.scan_announce)
            text = "No new games found.";
        else if (games.empty())
            text = "No games yet - select the + tile to add programs or a games folder.";
    } else {
        text = fmt::format("{} game{} installed again and ready to play", returned, returned == 1 ? " is" : "s are");
    }
    if (text) {
        if (app.screen == Screen::Splash)
            app.pending_toast = PendingToast{std::move(*text), kToastMs};
        else
            show_toast(app, std::move(*text), kToastMs, notify ? std::optional<std::string_view>("notify") : std::nullopt);
    }
    request_redraw(app);
}
