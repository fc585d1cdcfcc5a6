// What the game menu and the game settings menu do: starting, installing from the store, details,
// favourites, removal, the text edits (name, launch options, genres), pictures, a new game file and
// the file's location. Every action works on the game with the focus on the current screen.
#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "app/app.h"
#include "app/picture_jobs.h"
#include "app/toast.h"
#include "core/file_dialog.h"
#include "core/log.h"
#include "core/pathutil.h"
#include "core/unicode.h"
#include "gfx/imgutil.h"
#include "launch/runner.h"
#include "library/missing.h"
#include "library/stop.h"
#include "platform/file_manager.h"
#include "platform/fs.h"
#include "screens/browse.h"
#include "screens/details.h"
#include "screens/home.h"
#include "system/sounds.h"
#include "ui/hints.h"

namespace {

bool digits_only(std::string_view id) {
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Epic app names go into the link as they are, so only names that need no escaping get one.
bool plain_app_name(std::string_view id) {
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_' ||
               c == '.';
    });
}

void open_game_text_dialog(App& app, ModalPurpose::Tag tag, const std::string& game_id, std::string title,
                           std::string hint, std::string_view initial, size_t limit) {
    Modal dialog = open_text_input(ModalPurpose::for_game(tag, game_id), std::move(title), std::move(hint), initial, false);
    if (TextInputKind* input = text_input_of(dialog)) input->max_chars = limit;
    app.modal = with_keyboard(std::move(dialog), controller_in_use(app));
    request_redraw(app);
}

void open_text_edit(App& app, std::string_view id, const std::string& game_id) {
    const GameEntry* g = find_game(app.config.games, game_id);
    if (id == "rename") {
        open_game_text_dialog(app, ModalPurpose::RenameGame, game_id, "Rename game", "Title:", g ? g->name : "", 120);
    } else if (id == "args") {
        open_game_text_dialog(app, ModalPurpose::LaunchOptions, game_id, "Launch options",
                              "Extra options for the game's program, for example -windowed or -nosplash. Use quotes "
                              "around an option with spaces.",
                              g ? g->args : "", 400);
    } else {
        std::string genres;
        if (g)
            for (size_t i = 0; i < g->categories.size(); ++i) genres += (i ? ", " : "") + g->categories[i];
        open_game_text_dialog(app, ModalPurpose::Genres, game_id, "Genres",
                              "Separate genres with commas, for example: Action, Racing. The Library page can filter "
                              "by them.",
                              genres, 200);
    }
}

// The one check under way for a game's cover, and for its background.
std::string artwork_slot(bool cover, const std::string& game_id) {
    return fmt::format("{} of {}", cover ? "cover" : "background", game_id);
}

void choose_picture(App& app, const std::string& game_id, bool cover) {
    if (!find_game(app.config.games, game_id)) return;
    const DialogPurpose purpose = cover ? DialogPurpose::GameCover : DialogPurpose::GameBackground;
    const FileDialog dialog = dialog_for(purpose, app);
    auto chosen = show_dialog(purpose, dialog, app.config);
    if (!chosen || chosen->empty()) return;
    const std::string& path = chosen->front();
    check_chosen_picture(app, artwork_slot(cover, game_id), path, [game_id, path, cover](App& app, bool opens) {
        if (!opens) {
            show_toast(app, "That picture could not be opened (use PNG, JPEG, WebP or BMP).", 4000, "error");
            return;
        }
        // The game may have gone from the library while its picture was looked at.
        GameEntry* g = find_game(app.config.games, game_id);
        if (!g) return;
        (cover ? g->cover : g->background) = path;
        artwork_changed(app, *g);
    });
}

void reset_artwork(App& app, const std::string& game_id) {
    GameEntry* g = find_game(app.config.games, game_id);
    if (!g) return;
    // A picture chosen just before, still being looked at, would come back after this.
    drop_picture_job(app, artwork_slot(true, game_id));
    drop_picture_job(app, artwork_slot(false, game_id));
    g->cover.clear();
    g->background.clear();
    artwork_changed(app, *g);
    show_toast(app, "Back to the automatic artwork", 2500);
}

// A program (a native one too), a shortcut or a script, or a disc image or .xex, whatever the
// game's kind: the new file takes the old one's place and the game stays what it was.
bool acceptable_game_file(std::string_view path) { return is_program_file(path) || is_disc_image_file(path); }

// Moves the missing games that lay in old_dir to new_dir where their files are found; returns how
// many moved.
size_t move_neighbours(App& app, const std::string& game_id, std::string_view old_dir, std::string_view new_dir,
                       const MissingMap& missing) {
    if (old_dir.empty() || new_dir.empty() || path_key(old_dir) == path_key(new_dir)) return 0;
    const std::string old_norm = normalize_path(old_dir);
    std::string prefix = unicode_lower(old_norm);
    if (!prefix.ends_with('\\')) prefix += '\\';
    size_t moved = 0;
    for (GameEntry& g : app.config.games) {
        if (g.id == game_id || !missing.contains(g.id)) continue;
        const std::string norm = normalize_path(g.path);
        // A folder name whose lower case has another length leaves no clear place to cut: skipped.
        if (norm.size() <= prefix.size() || unicode_lower(std::string_view(norm).substr(0, prefix.size())) != prefix)
            continue;
        const std::string candidate = join_path(new_dir, std::string_view(norm).substr(prefix.size()));
        if (path_exists(candidate)) {
            g.path = candidate;
            ++moved;
        }
    }
    return moved;
}

}  // namespace

void run_game_menu_choice(App& app, std::string_view id) {
    const std::optional<std::string> focused = focused_game_id(app);
    if (!focused) return;
    const std::string& g = *focused;
    if (id == "play")
        launch_game(app, g);
    else if (id == "install")
        offer_store_install(app, g);
    else if (id == "details")
        open_details(app, g);
    else if (id == "fav")
        toggle_favourite(app, g);
    else if (id == "remove")
        confirm_remove_game(app, g);
    else if (id == "rename" || id == "args" || id == "genres")
        open_text_edit(app, id, g);
    else if (id == "cover" || id == "background")
        choose_picture(app, g, id == "cover");
    else if (id == "reset_art")
        reset_artwork(app, g);
    else if (id == "relocate")
        relocate_game(app, g);
    else if (id == "location")
        show_file_location(app.config.games, g);
}

std::optional<std::string> store_install_link(const GameEntry& game) {
    const std::string_view key = platform_key(game);
    const std::string id = store_id_from_uri(game.uri);
    if (key == "steam" && digits_only(id)) return "steam://install/" + id;
    if (key == "epic" && plain_app_name(id)) return "com.epicgames.launcher://apps/" + id + "?action=install";
    return std::nullopt;
}

void offer_store_install(App& app, const std::string& game_id) {
    const GameEntry* g = find_game(app.config.games, game_id);
    if (!g) return;
    if (!store_install_link(*g)) {
        show_toast(app, g->name + " - " + missing_reason_text("file", *g), 5000, "error");
        return;
    }
    play_sound("select");
    const std::string store(platform_label(*g));
    app.modal = open_confirm(ModalPurpose::for_game(ModalPurpose::InstallGame, game_id), "Install " + g->name + "?",
                             {fmt::format("{} is in your {} library but not installed on this PC.", g->name, store),
                              fmt::format("URVO opens {} to install it. When it is done the game is ready here by itself.",
                                          store)},
                             "Open " + store, false);
    request_redraw(app);
}

void set_launch_options(App& app, const std::string& game_id, const std::string& text) {
    const std::string args(trim_white_space(text));
    GameEntry* g = find_game(app.config.games, game_id);
    if (g) g->args = args;
    save_config(app.config, g);
    show_toast(app, args.empty() ? "Launch options cleared" : "Launch options saved", 2500);
}

void set_genres(App& app, const std::string& game_id, const std::string& text) {
    GameEntry* g = find_game(app.config.games, game_id);
    if (g) g->categories = parse_genres(text);
    save_config(app.config, g);
    rebuild_browse(app);
}

void toggle_favourite(App& app, const std::string& game_id) {
    GameEntry* g = find_game(app.config.games, game_id);
    if (!g) return;
    const bool was = g->favourite;
    g->favourite = !was;
    const std::string name = g->name;
    save_config(app.config, g);
    play_sound("select");
    if (app.home.home_tab == "favourites" && was) {
        rebuild_home_tiles(app, std::nullopt);
    } else {
        for (HomeTile& tile : app.home.home_tiles)
            if (tile.id == game_id) {
                tile.favourite = !was;
                tile.render_cache.reset();
            }
    }
    // The library page's results neither filter nor sort by favourites: its star is drawn from the
    // game itself.
    request_redraw(app);
    show_toast(app, (was ? "Removed from favourites: " : "Added to favourites: ") + name, 2200);
}

void artwork_changed(App& app, const GameEntry& game) {
    const std::string game_id = game.id;
    forget_game_art(game_id);
    save_config(app.config, &game);
    rebuild_home_tiles(app, std::nullopt);
    clear_tile_caches(app.home.home_tiles);
    app.details.details_cover.reset();
    // The browser's tile of this game was made from the old pictures.
    app.browse.cover_cache.erase(game_id);
    rebuild_browse(app);
    // The answer may come after the focus moved on: the backdrop follows the focus.
    refresh_backdrop(app, focused_game_id(app));
}

void show_file_location(const std::vector<GameEntry>& games, std::string_view game_id) {
    const GameEntry* g = find_game(games, game_id);
    if (!g) return;
    const std::string p = normalize_path(g->path);
    std::expected<void, std::string> shown;
    if (is_file(p))
        shown = show_in_file_manager(p, true);
    else if (is_dir(p))
        shown = show_in_file_manager(p, false);
    else
        shown = show_in_file_manager(parent_dir(p), false);
    if (!shown) log_error("Could not open folder: " + shown.error());
}

void relocate_game(App& app, const std::string& game_id) {
    const GameEntry* found = find_game(app.config.games, game_id);
    if (!found) return;
    FileDialog dialog = dialog_for(DialogPurpose::MoveGame, app);
    if (is_dir(parent_dir(found->path))) start_beside(dialog, found->path);
    auto chosen = show_dialog(DialogPurpose::MoveGame, dialog, app.config);
    if (!chosen || chosen->empty()) return;
    const std::string new_path = normalize_path(chosen->front());
    GameEntry* g = find_game(app.config.games, game_id);
    if (!g) return;
    if (!acceptable_game_file(new_path)) {
        show_toast(app,
                   "That is not a program, shortcut or disc image URVO can start (.exe, .lnk, .url, .bat, .cmd, .iso, "
                   ".xex).",
                   5000, "error");
        return;
    }
    const MissingMap missing = app.missing;
    const std::string old_path = std::exchange(g->path, new_path);
    std::erase_if(app.config.ignored_paths, [&](const std::string& p) { return !paths_differ(p, new_path); });
    const size_t moved = move_neighbours(app, game_id, parent_dir(old_path), parent_dir(new_path), missing);
    save_config(app.config);

    std::vector<std::pair<std::string, std::string>> paths;
    paths.reserve(app.config.games.size());
    for (const GameEntry& game : app.config.games) paths.emplace_back(game.id, game.path);
    set_missing_games(app, find_missing_games(paths, never_stop()));
    rebuild_home_tiles(app, std::nullopt);
    rebuild_browse(app);

    std::string text = "Now using " + file_name(new_path);
    if (moved > 0) text += fmt::format(" (and {} more game{} from the same folder)", moved, moved == 1 ? "" : "s");
    show_toast(app, std::move(text), 3500, "notify");
}
