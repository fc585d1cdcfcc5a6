// Whether the started game still runs, and the launcher's game mode while it does.
#include <fmt/format.h>

#include "app/app.h"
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

bool poll_folder(FolderWatch& watch) {
    if (opener_failed(watch)) {
        watch.running = false;
        return false;
    }
    MonoTime now = mono_now();
    if (now < watch.next_check) return watch.running;
    watch.next_check = now + seconds(2);
    std::string folder = watch.folder;
    to_backslashes(folder);
    for (const ProcessEntry& p : list_processes()) {
        if (!p.program) continue;
        std::string program = unicode_lower(*p.program);
        to_backslashes(program);
        if (program.starts_with(folder)) {
            watch.seen = true;
            watch.running = true;
            watch.opener.reset();  // the game runs: whatever its opener does now tells nothing
            return true;
        }
    }
    watch.running = !watch.seen && now - watch.started < watch.grace;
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
