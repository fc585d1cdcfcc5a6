// The add-games menu's two entries that work on the library directly: programs and shortcuts
// picked by hand, and a games folder that is watched from now on.
#include <fmt/format.h>

#include <algorithm>

#include "app/app.h"
#include "core/file_dialog.h"
#include "core/pathutil.h"
#include "app/toast.h"
#include "library/add_programs.h"
#include "library/scan.h"
#include "screens/home.h"
#include "app/scan.h"

void add_pc_games(App& app) {
    const FileDialog dialog = dialog_for(DialogPurpose::AddPcGames, app);
    // Remembers the folder of the first choice as where the next dialog starts.
    auto chosen = show_dialog(DialogPurpose::AddPcGames, dialog, app.config);
    if (!chosen || chosen->empty()) return;
    std::vector<std::string> paths;
    paths.reserve(chosen->size());
    for (const std::string& p : *chosen) paths.push_back(normalize_path(p));

    AddReport report = add_games_from_paths(app.config, paths, false, never_stop());
    save_config(app.config);

    const size_t added = report.added.size();
    std::optional<std::string> keep;
    if (added >= 1) {
        keep = report.added.back().id;
        // The new games show on the tab that holds every game; the next save stores the tab.
        if (app.home.home_tab != "all") {
            app.home.home_tab = "all";
            app.config.view = "all";
        }
    }
    rebuild_home_tiles(app, keep);

    if (added >= 1)
        show_toast(app, fmt::format("Added {} game{}", added, added == 1 ? "" : "s"), 3000, "notify");
    else if (report.already_in_library > 0)
        show_toast(app, "Those games are already in your library", 4500);
    else
        show_toast(app, "That file is not a program or shortcut URVO can start.", 4500);
}

void add_games_folder(App& app) {
    const FileDialog dialog = dialog_for(DialogPurpose::AddGamesFolder, app);
    auto chosen = show_dialog(DialogPurpose::AddGamesFolder, dialog, app.config);
    if (!chosen || chosen->empty()) return;
    const std::string folder = normalize_path(chosen->front());
    const std::string key = path_key(folder);
    auto& dirs = app.config.scan_dirs;
    if (std::none_of(dirs.begin(), dirs.end(), [&](const std::string& d) { return path_key(d) == key; }))
        dirs.push_back(folder);
    save_config(app.config, SaveChange::Settings);
    start_scan(app, true);
}
