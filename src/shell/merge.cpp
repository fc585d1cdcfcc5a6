#include "shell/merge.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/app.h"
#include "app/toast.h"
#include "core/config.h"
#include "library/scan_merge.h"
#include "platform/fs.h"
#include "screens/browse.h"
#include "screens/home.h"

namespace {

constexpr uint64_t kToastMs = 6000;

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

// What the user is told after a merge, if anything.
std::optional<std::string> merge_text(const ScanMerge& merge, const std::vector<GameEntry>& games, bool announced) {
    if (!merge.added.empty()) return new_games_text(merge.added, games, announced);
    if (merge.returned > 0 && !announced)
        return fmt::format("{} game{} installed again and ready to play", merge.returned,
                           merge.returned == 1 ? " is" : "s are");
    if (!merge.unreadable_folders.empty())
        return "A games folder could not be read: " + shown_path(merge.unreadable_folders.front());
    if (announced) return "No new games found.";
    if (games.empty()) return "No games yet - select the + tile to add programs or a games folder.";
    return std::nullopt;
}

}  // namespace

void merge_scan_result(App& app, ScanResult result, std::vector<HomeTile> tile_room) {
    app.scan_token.reset();
    ScanMerge merge = merge_scan(app.config.games, app.config.ignored_paths, app.missing, std::move(result));
    if (!merge.records.empty()) offer_snapshot_records(merge.records_from, std::move(merge.records));
    save_config(app.config);

    const bool rebuild = !merge.added.empty() || merge.missing.size() != app.missing.size() || merge.returned > 0 ||
                         !merge.missing.empty();
    set_missing_games(app, std::move(merge.missing));
    if (rebuild) {
        HomeState& home = app.home;
        std::optional<std::string> keep;
        if (home.selected_tile < home.home_tiles.size()) keep = home.home_tiles[home.selected_tile].id;
        // The row is made in the worker's room when the row grows past its own.
        if (tile_room.capacity() > home.home_tiles.capacity()) {
            home.home_tiles.swap(tile_room);
            home.home_tiles.clear();
        }
        rebuild_home_tiles(app, keep);
    }
    library_changed_for_browse(app);

    if (std::optional<std::string> text = merge_text(merge, app.config.games, app.scan_announce)) {
        const bool notify = !merge.added.empty();
        if (app.screen == Screen::Splash)
            app.pending_toast = PendingToast{std::move(*text), kToastMs};
        else
            show_toast(app, std::move(*text), kToastMs, notify ? std::optional<std::string_view>("notify") : std::nullopt);
    }
    request_redraw(app);
}
