#include "shell/merge.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/app.h"
#include "app/scan.h"
#include "app/toast.h"
#include "app/workers.h"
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

// What is left of a scan's result is freed on a worker: with a large library that is many records.
void let_go_on_worker(ScanResult rest) {
    try {
        start_worker([rest = std::move(rest)]() mutable { rest = ScanResult(); });
    } catch (...) {
        // Without a worker it is freed here.
    }
}

}  // namespace

void merge_scan_result(App& app, ScanResult result, std::vector<HomeTile> tile_room) {
    ScanMerge merge;
    if (result.prepared && prepared_merge_holds(app.config.games, app.config.ignored_paths, result)) {
        merge = carry_out_prepared_merge(app.config.games, app.missing, std::move(result));
    } else {
        // The library changed while the scan ran: the merge is worked out again on a worker, against
        // the library as it is now, and comes back as the scan's result (still running till then).
        if (result.prepared && prepare_merge_again(app, result)) return;
        merge = merge_scan(app.config.games, app.config.ignored_paths, app.missing, std::move(result));
    }
    app.scan_token.reset();
    if (!merge.records.empty()) offer_snapshot_records(merge.records_from, std::move(merge.records));
    let_go_on_worker(std::move(merge.rest));
    save_config(app.config);

    const bool rebuild = !merge.added.empty() || merge.missing.size() != app.missing.size() || merge.returned > 0 ||
                         !merge.missing.empty();
    if (rebuild) {
        // The rebuild marks every tile afresh.
        app.missing = std::move(merge.missing);
        rebuild_home_tiles(app, std::nullopt, std::move(tile_room));
    } else {
        set_missing_games(app, std::move(merge.missing));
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
