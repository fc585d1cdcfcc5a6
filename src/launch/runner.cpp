/*
 * Takes a game from its tile to a running, watched program and back. launch_game checks the file
 * and the PS3 firmware, shows the overlay and runs the optional cleaner; start_game_process then
 * starts the game by its kind, records the play and sets the timers that follow it. end_launch
 * puts the state back when a launch settles or fails, or when its game ends. LaunchState ties the
 * steps together: its phase keeps a second launch out, and launching_id names the game that later
 * steps look up again in the config.
 */
#include "launch/runner.h"

#include "library/missing.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "app/app.h"
#include "app/events.h"
#include "app/front.h"
#include "app/workers.h"
#include "core/log.h"
#include "core/pathutil.h"
#include "app/toast.h"
#include "core/unicode.h"
#include "core/utf8.h"
#include "launch/consoles.h"
#include "launch/firmware.h"
#include "launch/gpu.h"
#include "platform/desktop_entry.h"
#include "platform/fs.h"
#include "platform/programs.h"
#include "screens/details.h"
#include "system/sounds.h"
#include "system/synth.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Turns an empty folder into nullopt, so the start asks for no working folder instead of an empty
// path.
std::optional<std::string> parent_folder(std::string_view path) {
    std::string dir = parent_dir(path);
    if (dir.empty()) return std::nullopt;
    return dir;
}

// The focused home tile's loaded cover, for the splash to fly from.
std::shared_ptr<const Pixmap> focused_tile_cover(App& app) { return focused_tile_picture(app); }

bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool epic_id_char(char c) {
    return ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_' || c == '.' ||
           c == '%';
}

constexpr std::string_view kSteamPrefix = "steam://rungameid/";
constexpr std::string_view kEpicPrefix = "com.epicgames.launcher://apps/";

using StartResult = std::expected<RunningGame, std::string>;

// The start must have succeeded: with a StartFailed inside, std::get would throw, so callers test
// for that first.
RunningGame watch_started(StartedProgram& started) {
    if (auto* child = std::get_if<ChildProgram>(&started)) return RunningGame{std::move(*child)};
    return RunningGame{std::move(std::get<ShellProgram>(started))};
}

StartResult emulator_start(const App& app, const GameEntry& game) {
    EmulatorChoice emulator = choose_emulator(game.kind, app.config);
    if (!emulator.program)
        return std::unexpected(fmt::format(
            "{0} is not set up yet.\n\nThe built-in copy was not found next to URVO (emulators folder), so open "
            "Settings and choose the {0} program.",
            emulator.name));
    bool ps3 = emulator.kind == "ps3";
    // Checked again although launch_game did so, because the cleaner or a timer runs between that
    // check and this start.
    if (ps3 && !is_firmware_installed(*emulator.program))
        return std::unexpected(firmware_missing_message(*emulator.program));

    std::vector<std::string> args;
    if (ps3) args.push_back("--no-gui");
    if (app.config.emu_fullscreen) args.push_back(ps3 ? "--fullscreen" : "--fullscreen=true");
    // The emulator opens the disc itself, so it gets the path the way its system writes it.
    args.push_back(host_argument(game.path));
    StartedProgram started = run_emulator(emulator, app.config, args,
                                          fmt::format("Launching {} through {}", shown_path(game.path), emulator.name));
    if (auto* failed = std::get_if<StartFailed>(&started)) return std::unexpected(failed->message);
    return watch_started(started);
}

StartResult store_start(const App& app, const GameEntry& game) {
    // The shell hands a link to whatever program claims its scheme, so only the two store forms
    // may go further.
    if (!is_allowed_store_link(game.uri)) {
        log_warn("Refused an unexpected store link: " + game.uri);
        return std::unexpected(std::string(
            "This game's store link is not a Steam or Epic link URVO starts. Remove the tile and let URVO find the "
            "game again."));
    }
    auto opened = shell_execute(game.uri, std::nullopt);
    if (!opened) return std::unexpected(opened.error().message());
    // The store's client starts the game's own program. An opener still busy after the wait
    // (xdg-open looking for a handler takes seconds) can still fail, and the watch keeps it.
    FolderWatch watch = make_folder_watch(game.path, mono_now());
    watch.opener = std::move(*opened);
    watch.poster = app.poster;
    return RunningGame{std::move(watch)};
}

StartResult direct_start(const App& app, const GameEntry& game, const std::optional<std::string>& working) {
    // Set before start_program, which looks up the environment that goes with this preference.
    if (app.config.gpu_high_performance) set_gpu_preference(game.path, true);
    std::vector<std::string> args = split_launch_options(game.args);
    if (!args.empty()) log_info("Launch options: " + join_command_line(args));
    StartedProgram started = start_program(game.path, args, working, {}, {});
    if (auto* failed = std::get_if<StartFailed>(&started)) return std::unexpected(failed->message);
    return watch_started(started);
}

// A batch file runs in Wine's command interpreter, as the Windows shell would run it; like any
// shell start it gets no launch options.
StartResult batch_start(const GameEntry& game, const std::optional<std::string>& working) {
    StartedProgram started = start_program(game.path, {}, working, {}, {});
    if (auto* failed = std::get_if<StartFailed>(&started)) return std::unexpected(failed->message);
    return watch_started(started);
}

// A desktop entry starts its program the desktop's way; the process it names is watched as a
// direct start's.
StartResult desktop_entry_start(const GameEntry& game) {
    auto launched = launch_desktop_entry(game.path);
    if (!launched) return std::unexpected("Could not start:\n" + shown_path(game.path) + "\n\n" + launched.error());
    // An empty result is a start that gave no process to follow, so it becomes a ShellProgram
    // without a handle.
    if (*launched) return RunningGame{ChildProgram{std::move(**launched)}};
    return RunningGame{ShellProgram{}};
}

StartResult shell_start(const GameEntry& game, const std::optional<std::string>& working) {
    auto opened = shell_execute(game.path, working);
    if (!opened) return std::unexpected(opened.error().message());
    return RunningGame{ShellProgram{std::move(*opened)}};
}

// The order of the tests matters. Emulator games are settled by kind before their path is looked
// at, and a store link goes ahead of the path, so a store game whose path is a program still
// starts through its client. The rest goes by file type, with the shell for what no other case
// takes.
StartResult start_by_kind(const App& app, const GameEntry& game) {
    if (game.kind == "ps3" || game.kind == "xbox360") return emulator_start(app, game);
    std::optional<std::string> working = parent_folder(game.path);
    log_info("Launching " + (game.uri.empty() ? shown_path(game.path) : game.uri));
    if (!game.uri.empty()) return store_start(app, game);
    if (is_direct_program(game.path)) return direct_start(app, game, working);
    if (is_batch_file(game.path)) return batch_start(game, working);
    if (lower_extension(game.path) == ".desktop") return desktop_entry_start(game);
    return shell_start(game, working);
}

}  // namespace

WorkerSeam<CleanupWork>& cleaner_worker() {
    static WorkerSeam<CleanupWork> seam{[](CleanupWork& work) { close_background_apps(std::move(work)); }};
    return seam;
}

// Quotes group text and are dropped, even inside a word: -name="My Game" -x gives -name=My Game
// and -x. The quoted flag remembers that a quote was seen, so "" yields an empty argument.
// Backslashes are ordinary characters, and a quote left open takes in the rest of the text.
std::vector<std::string> split_launch_options(std::string_view text) {
    std::vector<std::string> out;
    std::string current;
    bool in_quotes = false, quoted = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t start = pos;
        char32_t c = utf8_next(text, pos);
        if (c == U'"') {
            in_quotes = !in_quotes;
            quoted = true;
        } else if (!in_quotes && is_white_space(c)) {
            if (!current.empty() || quoted) out.push_back(std::move(current));
            // The string may have been moved from, which leaves its content unspecified, so it is
            // cleared before the next argument.
            current.clear();
            quoted = in_quotes = false;
        } else {
            // Copies the character's original bytes, so text beyond ASCII passes through
            // unchanged.
            current.append(text.substr(start, pos - start));
        }
    }
    if (!current.empty() || quoted) out.push_back(std::move(current));
    return out;
}

bool is_allowed_store_link(std::string_view link) {
    // The Steam prefix alone has 18 characters, so a shorter link can match neither form.
    if (link.size() < 18) return false;
    if (link.starts_with(kSteamPrefix)) {
        std::string_view id = link.substr(kSteamPrefix.size());
        return !id.empty() && id.size() <= 20 && std::ranges::all_of(id, ascii_digit);
    }
    if (!link.starts_with(kEpicPrefix)) return false;
    std::string_view rest = link.substr(kEpicPrefix.size());
    size_t q = rest.find('?');
    // Without a question mark q is npos, and substr then gives the whole rest as the id.
    std::string_view id = rest.substr(0, q);
    if (id.empty() || id.size() > 200 || !std::ranges::all_of(id, epic_id_char)) return false;
    if (q == std::string_view::npos) return true;
    std::string_view query = rest.substr(q + 1);
    for (;;) {
        size_t amp = query.find('&');
        std::string_view part = query.substr(0, amp);
        // Each part must be empty or one of these two: action=launch&silent=true passes,
        // action=launch&x=1 is refused at its second part.
        if (!part.empty() && part != "action=launch" && part != "silent=true") return false;
        if (amp == std::string_view::npos) return true;
        query.remove_prefix(amp + 1);
    }
}

// A count of 3 with 1536 MB freed gives "Closed 3 background apps, freed about 1.5 GB". A launch
// without the cleaner has no report and gets the plain greeting.
std::string launch_greeting(const std::optional<CleanupReport>& report) {
    if (!report || report->count == 0) return "Have fun!";
    return fmt::format("Closed {} background app{}, freed about {:.1f} GB", report->count, report->count > 1 ? "s" : "",
                       report->freed_mb / 1024.0);
}

void start_launch_splash(App& app, const std::string& game_id, std::shared_ptr<const Pixmap> cover) {
    const HomeState& home = app.home;
    if (app.config.animation == "off" || !home.focused_tile_rect || !cover) return;
    // The rectangle belongs to the selected tile, so a launch of any other game gets no splash.
    // The size test comes first because the selection can lie past the last tile.
    if (home.selected_tile >= home.home_tiles.size() || home.home_tiles[home.selected_tile].id != game_id) return;
    const Rect& focus = *home.focused_tile_rect;
    LaunchSplash splash{game_id, mono_now(), cover, focus, false};
    // This one is a copy because the next line moves the splash away; the two lines cannot trade
    // places.
    app.launch.splash = splash;
    app.launch.return_splash = std::move(splash);
}

void launch_game(App& app, const std::string& game_id) {
    LaunchState& launch = app.launch;
    if (launch.launching()) return;
    if (poll_running_game(app)) {
        show_toast(app, "A game is already running", 3500);
        return;
    }
    const GameEntry* found = find_game(app.config.games, game_id);
    if (!found) return;
    // A copy, because the calls below receive the App and a change to its games list could leave
    // the pointer dangling.
    GameEntry game = *found;

    // The mark may be out of date, so the disk is asked again. A file that is back loses its mark
    // and the launch goes on; one still gone ends it, with an install offer for a store game
    // marked "file" and a toast otherwise.
    if (auto missing = app.missing.find(game_id); missing != app.missing.end()) {
        if (missing->second == "file" && store_install_link(game) && !path_exists(game.path)) {
            offer_store_install(app, game_id);
            return;
        }
        if (!path_exists(game.path)) {
            show_toast(app,
                       missing_file_text(missing->second, game.path) +
                           " - connect it, or choose Game settings > Change game file.",
                       6000, "error");
            return;
        }
        app.missing.erase(missing);
    }

    if (game.kind == "ps3") {
        // Without an RPCS3 program this step is passed over, and emulator_start reports the
        // missing emulator later.
        if (auto rpcs3 = emulator_program(app.config, "ps3")) {
            // A failed set-up is only logged; whether the launch goes on depends on the firmware
            // test after it.
            if (auto set_up = setup_firmware_folder(*rpcs3); !set_up)
                log_warn("Could not set up the PS3 firmware folder: " + set_up.error());
            if (!is_firmware_installed(*rpcs3)) {
                ensure_ps3_firmware(app, game_id, false);
                return;
            }
        }
    }

    close_quick_menu(app);
    // Phase and id must be set before the cleaner or the timer begins, since start_game_process
    // does nothing without them.
    launch.phase = LaunchPhase::Starting;
    launch.launching_id = game_id;
    add_timer(app, seconds(30), TimerKind::LaunchWatchdog);
    play_wav("game_open", sound_bank().game_open, 0, true);
    // Cleared first because start_launch_splash can return without setting anything, which would
    // leave an earlier game's splash in place.
    launch.splash.reset();
    launch.return_splash.reset();
    start_launch_splash(app, game_id, focused_tile_cover(app));
    launch.overlay = LaunchOverlay{"Starting " + game.name, "Getting ready...", 0};

    if (app.config.cleanup_enabled) {
        launch.overlay->subtitle = "Closing background apps to free up memory...";
        try {
            cleaner_worker().start(CleanupWork{config_settings(app.config), {game.path}, app.poster});
        } catch (const std::system_error& e) {
            // Without the cleaner the game still starts, as it does with the cleaner switched off.
            log_error(fmt::format("Could not start the background-app cleaner: {}", e.what()));
            add_timer(app, milliseconds(150), TimerKind::StartLaunch);
        }
    } else {
        add_timer(app, milliseconds(150), TimerKind::StartLaunch);
    }
    request_redraw(app);
}

// Every ending clears the phase and the overlay, then adds its own part. Only GameEnded drops the
// running game; Settled keeps it, since the game goes on behind the minimised window. launching_id
// is left alone, and launch_failed_after_start relies on that to find the entry.
void end_launch(App& app, LaunchEnd how) {
    LaunchState& launch = app.launch;
    launch.phase = LaunchPhase::Idle;
    launch.overlay.reset();
    switch (how) {
        case LaunchEnd::Failed:
            launch.splash.reset();
            launch.return_splash.reset();
            break;
        case LaunchEnd::Settled:
            if (app.window) app.window->minimize();
            enter_game_mode(app);
            break;
        case LaunchEnd::Error: break;
        case LaunchEnd::GameEnded:
            launch.running.reset();
            leave_game_mode(app);
            break;
    }
}

void launch_failed(App& app, const std::string& message) {
    end_launch(app, LaunchEnd::Failed);
    log_error(message);
    show_toast(app, message, 8000, "error");
}

// For a start that had been recorded as a play and then proved to have failed. It puts back the
// values start_game_process saved: a count of 5 that became 6 is 5 again, and the last-played time
// returns with it.
void launch_failed_after_start(App& app, const std::string& message) {
    // Read before end_launch, which sets the phase to Idle and would make the answer true each
    // time.
    const bool stepped_aside = !app.launch.launching();  // minimised when the start settled
    // GameEnded comes first because it drops the running game and leaves game mode, which the
    // Failed ending inside launch_failed does not do.
    end_launch(app, LaunchEnd::GameEnded);
    if (GameEntry* entry = find_game(app.config.games, app.launch.launching_id)) {
        entry->play_count = app.launch.play_count_before;
        entry->last_played = app.launch.last_played_before;
        save_config(app.config, entry);
    }
    launch_failed(app, message);
    if (stepped_aside) bring_launcher_back(app);
}

void start_game_process(App& app, std::optional<CleanupReport> report) {
    LaunchState& launch = app.launch;
    // A call that arrives after the launch has ended must not start the game, so it is dropped
    // without a message.
    if (!launch.launching() || launch.launching_id.empty()) return;
    // Looked up afresh, and the file tested again below, because both may have changed while the
    // cleaner or the timer ran.
    const GameEntry* found = find_game(app.config.games, launch.launching_id);
    if (!found) {
        launch_failed(app, "That game is no longer in the library.");
        return;
    }
    GameEntry game = *found;
    std::string greeting = launch_greeting(report);
    if (!path_exists(game.path)) {
        launch_failed(app, "File not found:\n" + shown_path(game.path) +
                               "\n\nThe game may have been moved or uninstalled. Remove the tile and add it again.");
        return;
    }

    StartResult started = start_by_kind(app, game);
    if (!started) {
        launch_failed(app, started.error());
        return;
    }
    // Set only after a successful start; the failures above return before a play is counted.
    launch.running = std::move(*started);
    launch.phase = LaunchPhase::Started;
    // Keys pressed once the game's window shows are the game's, not only after the launch settles.
    if (app.window) app.window->hand_keyboard_to_new_windows();
    GameEntry* entry = find_game(app.config.games, launch.launching_id);
    if (entry) {
        // Kept from before the change, so launch_failed_after_start can take the play back.
        launch.play_count_before = entry->play_count;
        launch.last_played_before = entry->last_played;
        entry->last_played = unix_now();
        entry->play_count += 1;
    }
    save_config(app.config, entry);
    launch.game_start = mono_now();
    // The phase carries over to the new overlay, so changing the text does not set it back to 0.
    float phase = launch.overlay ? launch.overlay->phase : 0.0f;
    launch.overlay = LaunchOverlay{"Launching " + game.name, greeting, phase};
    // The first exit check is due after 1 second and the settling after 2.5, so a game that ends
    // at once can be noticed before the window is minimised.
    add_timer(app, seconds(1), TimerKind::GameExitWatch);
    add_timer(app, milliseconds(2500), TimerKind::LaunchSettled);
    request_redraw(app);
}
