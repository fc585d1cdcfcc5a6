// Whether the started game still runs, and the launcher's game mode while it does.
#include <fmt/format.h>

#include <system_error>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/events.h"
#include "app/workers.h"
#include "core/log.h"
#include "core/pathutil.h"
#include "core/unicode.h"
#include "gfx/fonts.h"
#include "gfx/canvas.h"
#include "gfx/picture_cache.h"
#include "launch/runner.h"

#include "ui/backdrop.h"
#include "platform/priority.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace {

using std::chrono::seconds;

void to_backslashes(std::string& text) {
    for (char& c : text)
        if (c == '/') c = '\\';
}

// The opener's end is looked at on every poll: a failure shows at once, not at the next scan.
bool opener_failed(FolderWatch& watch) {
    if (watch.start_failure) return true;
    if (!watch.opener || watch.seen || watch.opener->running()) return false;
    // An end that could not be seen counts as a failure, as it does within the start's wait.
    const int code = watch.opener->exit_code().value_or(1);
    watch.opener.reset();
    if (code == 0) return false;
    watch.start_failure = ShellError{code}.message();
    return true;
}

// Longer than any real listing takes: a look still out after this waits on something that may
// never answer (a sleeping disk, a hung network share).
constexpr seconds kLookTimeLimit{10};
// Looks given up on that may still be stuck, each holding a thread, before no other starts.
constexpr size_t kMostGivenUpLooks = 3;

// The worker's half: whether any program lies in the folder (both sides compared lower case with
// backslashes), left in the look's own mailbox for the UI thread.
void look_for_folder_programs(FolderLook& look) {
    std::optional<bool> found;
    try {
        found = false;
        std::string program;
        for (const ProcessEntry& p : list_processes()) {
            if (!p.program) continue;
            unicode_lower_into(program, *p.program);
            to_backslashes(program);
            if (program.starts_with(look.folder)) {
                found = true;
                break;
            }
        }
    } catch (const std::exception& e) {
        found.reset();
        log_error(fmt::format("Could not list the running programs: {}", e.what()));
    }
    {
        std::lock_guard lock(look.listing->lock);
        look.listing->answered = true;
        look.listing->found = found;
    }
    (void)post_user_event(look.poster, GameFolderListed{});
}

bool look_answered(FolderListing& listing) {
    std::lock_guard lock(listing.lock);
    return listing.answered;
}

void take_listing(FolderWatch& watch) {
    if (!watch.listing) return;
    std::optional<bool> found;
    {
        std::lock_guard lock(watch.listing->lock);
        if (!watch.listing->answered) return;
        found = watch.listing->found;
    }
    watch.listing.reset();
    watch.hang_logged = false;
    if (!found) return;  // the last answer stands; the next look may tell
    if (*found) {
        watch.seen = true;
        watch.running = true;
        watch.opener.reset();  // the game runs: whatever its opener does now tells nothing
        return;
    }
    watch.running = !watch.seen && watch.listing_started - watch.started < watch.grace;
}

// A look out for longer than the time limit is given up: the game is judged by the looks that
// answer, and the next one may start at once.
void give_up_hung_look(FolderWatch& watch, MonoTime now) {
    std::erase_if(watch.given_up, [](const std::shared_ptr<FolderListing>& l) { return look_answered(*l); });
    if (!watch.listing || now - watch.listing_started < kLookTimeLimit) return;
    if (look_answered(*watch.listing)) return;  // just in: the next poll takes it
    if (!watch.hang_logged) {
        log_warn(fmt::format("Listing the running programs took over {} s; the game's folder is looked at again",
                             kLookTimeLimit.count()));
        watch.hang_logged = true;
    }
    watch.given_up.push_back(std::exchange(watch.listing, nullptr));
}

void start_listing(FolderWatch& watch, MonoTime now) {
    std::string folder = watch.folder;
    to_backslashes(folder);
    auto listing = std::make_shared<FolderListing>();
    try {
        game_listing_worker().start(FolderLook{std::move(folder), listing, watch.poster});
    } catch (const std::system_error& e) {
        log_error(fmt::format("Could not start looking for the game's programs: {}", e.what()));
        return;
    }
    watch.listing = std::move(listing);
    watch.listing_started = now;
}

bool poll_folder(FolderWatch& watch) {
    take_listing(watch);
    if (opener_failed(watch)) {
        watch.running = false;
        return false;
    }
    const MonoTime now = mono_now();
    give_up_hung_look(watch, now);
    if (now >= watch.next_check && !watch.listing && watch.given_up.size() < kMostGivenUpLooks) {
        watch.next_check = now + seconds(2);
        start_listing(watch, now);
        take_listing(watch);  // a look that was made at once
    }
    return watch.running;
}

}  // namespace

FolderWatch make_folder_watch(std::string_view game_path, MonoTime now) {
    // Running programs are reported by their resolved paths, so a folder reached through a link
    // is watched where it really is.
    std::string folder = unicode_lower(normalize_path(resolved_path(game_path)));
    while (!folder.empty() && is_sep(folder.back())) folder.pop_back();
    folder += '\\';
    FolderWatch watch;
    watch.folder = std::move(folder);
    watch.started = now;
    watch.next_check = now;
    return watch;
}

bool poll_running_game(RunningGame& game) {
    return std::visit(
        [](auto& mode) {
            using T = std::decay_t<decltype(mode)>;
            if constexpr (std::is_same_v<T, ChildProgram>)
                return mode.process.running();
            else if constexpr (std::is_same_v<T, ShellProgram>)
                return mode.process && mode.process->running();
            else
                return poll_folder(mode);
        },
        game.mode);
}

bool poll_running_game(App& app) { return app.launch.running && poll_running_game(*app.launch.running); }

void take_game_listing(App& app) {
    if (!app.launch.running) return;
    if (auto* watch = std::get_if<FolderWatch>(&app.launch.running->mode)) take_listing(*watch);
}

WorkerSeam<FolderLook>& game_listing_worker() {
    static WorkerSeam<FolderLook> seam{look_for_folder_programs};
    return seam;
}

std::optional<int32_t> running_game_exit_code(const RunningGame& game) {
    if (auto* child = std::get_if<ChildProgram>(&game.mode)) return child->process.exit_code();
    if (auto* shell = std::get_if<ShellProgram>(&game.mode))
        if (shell->process) return shell->process->exit_code();
    return std::nullopt;
}

std::optional<std::string> running_game_start_failure(const RunningGame& game) {
    if (auto* watch = std::get_if<FolderWatch>(&game.mode)) return watch->start_failure;
    return std::nullopt;
}

bool running_game_never_seen(const RunningGame& game) {
    const auto* watch = std::get_if<FolderWatch>(&game.mode);
    return watch && !watch->seen && !watch->start_failure;
}

void enter_game_mode(App& app) {
    if (app.launch.game_mode || !app.config.memory_saver) return;
    app.launch.game_mode = true;
    // Everything dropped here is drawn again from its source when the launcher shows again.
    free_tile_images(app);  // with the library browser's pictures and the details page's cover
    release_backdrop_caches(app.backdrop);
    app.avatars = AvatarCache{};
    release_pictures();
    if (app.fonts) clear_glyph_cache(*app.fonts);
    app.kept_canvas.reset();
    release_page_layers(app.page_layers);
    if (app.window && app.has_surface) app.window->release_surface_memory();
    set_own_priority(PriorityClass::BelowNormal);
    trim_working_set();
    log_info("Game mode: launcher memory released");
}

void leave_game_mode(App& app) {
    if (!app.launch.game_mode) return;
    set_own_priority(PriorityClass::Normal);
    app.launch.game_mode = false;
}
