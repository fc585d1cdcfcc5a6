#pragma once
// Launching games and watching the one that runs: the launch request and its state, the one way
// of starting other programs, the start by kind of game, the running-game watch and game mode.
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/workers.h"
#include "ui/overlays.h"
#include "launch/cleaner.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/window.h"

struct App;
struct Config;
struct Pixmap;

// ---- Starting programs ----

// A program running as our direct child.
struct ChildProgram {
    ProcessHandle process;
};
// A program the desktop's opener took; without a handle when the opener finished at once.
struct ShellProgram {
    std::optional<ProcessHandle> process;
};
struct StartFailed {
    std::string message;  // for the user
};
using StartedProgram = std::variant<ChildProgram, ShellProgram, StartFailed>;

using EnvSet = std::vector<std::pair<std::string, std::string>>;
using EnvRemove = std::vector<std::string>;

struct EnvChanges {
    EnvSet set;
    EnvRemove remove;
};

// Starts the program directly with the arguments, in the working folder (inherited when absent or
// empty), with the environment changes; when that fails, hands it to the desktop's opener (which
// takes no arguments).
[[nodiscard]] StartedProgram start_program(const std::string& program, const std::vector<std::string>& args,
                                           const std::optional<std::string>& working_dir, const EnvSet& env_set,
                                           const EnvRemove& env_remove);
// Why the desktop's opener could not open something: its exit code, or the system's error number
// when it could not be started.
struct ShellError {
    int code = 0;
    // "Windows could not start it (error {code}).", for the user.
    std::string message() const;
};
// Opens a file or link through the desktop's opener, in the folder when one is given. There is no
// other verb than opening here (no elevation to ask for), and the opener takes one target, so no
// parameters go with it. The process handle when the opener still runs, none when it finished at
// once.
[[nodiscard]] std::expected<std::optional<ProcessHandle>, ShellError> shell_execute(
    const std::string& file, const std::optional<std::string>& dir);
// One command line from an argument list, quoted so that the usual command-line splitting gives
// the same list back.
std::string join_command_line(const std::vector<std::string>& args);
// Opens a link, settings page, file or folder; false (and a warning in the log) when refused.
// Any thread.
bool shell_open(const std::string& target);
// The environment changes every emulator run gets.
EnvChanges emulator_env(bool gpu_high_performance);
// The arguments a Xenia start puts first, with the storage folder as Xenia opens it (a host path).
std::vector<std::string> xenia_start_args(const std::string& program);
// The emulator of a kind: "xbox360" is Xenia, any other kind RPCS3 ("ps3"); its program when one
// is chosen in Settings or built in.
struct EmulatorChoice {
    std::string_view kind;  // "ps3" or "xbox360"
    std::string_view name;  // as people know it: "RPCS3" or "Xenia"
    std::optional<std::string> program;
};
EmulatorChoice choose_emulator(std::string_view kind, const Config& config);
// Every start of an emulator's program (it must be found) goes this one way: its graphics
// preference applied, Xenia's own arguments first and then `args`, the emulator environment, and
// the program's folder as the working folder. `what` heads the log line of the start.
StartedProgram run_emulator(const EmulatorChoice& emulator, const Config& config, const std::vector<std::string>& args,
                            std::string_view what);
// Starts an emulator ("ps3" or "xbox360") with its own interface and does not watch it.
std::expected<void, std::string> open_emulator(std::string_view kind, const Config& config);

// ---- The running game ----

// One look at the process list for a folder watch, made on a worker; the answer waits here until
// the UI thread takes it. Each look has its own, so the answer of a look the watch gave up on
// lands where nothing reads it and is never taken for a later look's.
struct FolderListing {
    std::mutex lock;
    bool answered = false;
    std::optional<bool> found;  // whether a program of the folder ran; none when the look failed
};

// What the worker of a look is given: nothing the UI thread ever waits on.
struct FolderLook {
    std::string folder;  // the watch's, with backslashes
    std::shared_ptr<FolderListing> listing;
    EventPoster poster;
};

// A store game, whose program the store's client starts: it runs while a program inside its
// folder runs, and for a grace time before the first one is seen.
struct FolderWatch {
    std::string folder;  // normalised, lower case, ending in one "\"
    MonoTime started{};
    std::chrono::seconds grace{120};
    MonoTime next_check{};  // the process list is read no earlier than this
    bool seen = false;      // a program of the folder was seen at least once
    bool running = true;    // the answer of the last look at the process list
    // The store link's opener, when it still ran at the end of the start's wait: until a program
    // of the folder is seen, its failure means nothing took the link.
    std::optional<ProcessHandle> opener;
    // What the user is told when the opener failed so; the watch has ended then.
    std::optional<std::string> start_failure;
    // The look at the process list under way, at most one; its answer is taken by the next poll
    // (the worker's event brings one).
    std::shared_ptr<FolderListing> listing;
    MonoTime listing_started{};
    // Looks given up on for not answering in time, kept until they answer (their answers are
    // dropped) so that the threads stuck in them stay few.
    std::vector<std::shared_ptr<FolderListing>> given_up;
    bool hang_logged = false;  // a look was given up on since the last answer, and logged
    EventPoster poster;        // where the worker's event goes; nowhere when default
};
using WatchMode = std::variant<ChildProgram, ShellProgram, FolderWatch>;

// How the started game is watched. Dropping it closes its handles and never ends a process.
struct RunningGame {
    WatchMode mode;
};

// A folder watch over the game's install folder, starting now.
FolderWatch make_folder_watch(std::string_view game_path, MonoTime now);
// Whether the game still runs; never blocks. A folder watch has the process list read on a
// worker at most every 2 seconds, one look at a time, and answers from the last look it has
// taken: reading it waits on whatever disks the programs and Wine prefixes lie on. A look that
// has not answered in 10 seconds is given up (logged once until a look answers again) and the
// next one starts; while three given up have still not answered, none starts.
bool poll_running_game(RunningGame& game);
// The same for the App's running game; false when there is none.
bool poll_running_game(App& app);
// Takes the answer of a look at the process list, when the game it was made for is still the one
// watched (the worker's event); an answer for another game is dropped.
void take_game_listing(App& app);
// The worker of a folder watch's look at the process list. A start that throws leaves the look
// for the next poll.
WorkerSeam<FolderLook>& game_listing_worker();
// The exit code of the game that has just ended, when it can be known.
std::optional<int32_t> running_game_exit_code(const RunningGame& game);
// Why the game that has just ended never started: a store link's opener that failed before any
// program of the game's folder was seen. None for a game that ran.
std::optional<std::string> running_game_start_failure(const RunningGame& game);
// Whether the game that has just ended is a store game no program of which was ever seen: its
// grace time ran out with nothing of its folder running, so it never ran.
bool running_game_never_seen(const RunningGame& game);

// ---- The launch ----

// Where a launch stands. The started game's handle (`running`) outlives its launch: the game
// stays watched after the launch has settled.
enum class LaunchPhase : uint8_t {
    Idle,      // no launch under way
    Starting,  // accepted: the cleaner or the short start timer runs, nothing started yet
    Started,   // the game's process started; the overlay stays until the start settles
};

// The ways a launch ends; end_launch does what each needs.
enum class LaunchEnd : uint8_t {
    Failed,     // nothing started: the splash pictures go with the overlay
    Settled,    // the game runs: the launcher minimises and enters game mode
    Error,      // an error escaped a handler: the overlay goes, a started game stays watched
    GameEnded,  // the game's process ended: its handle goes and game mode ends
};

struct LaunchState {
    LaunchPhase phase = LaunchPhase::Idle;
    std::string launching_id;
    std::optional<std::string> pending_launch_id;
    std::optional<LaunchOverlay> overlay;
    std::optional<LaunchSplash> splash;
    std::optional<LaunchSplash> return_splash;  // the return picture, kept for the way back
    bool splash_match = false;
    std::optional<RunningGame> running;
    MonoTime game_start{};
    // The started game's play count and last-played time before the start counted it, put back
    // when the start turns out to have failed after all.
    int64_t play_count_before = 0;
    double last_played_before = 0;
    bool game_mode = false;

    bool launching() const { return phase != LaunchPhase::Idle; }
};

// The user's request to start a game.
void launch_game(App& app, const std::string& game_id);
// The second half of a launch, after the cleaner (with its report) or the short start timer.
void start_game_process(App& app, std::optional<CleanupReport> report);
// Ends a launch that could not start: error toast and log line.
void launch_failed(App& app, const std::string& message);
// The same for a start found to have failed after the game was taken as started (the store link's
// opener failed after the start's wait): the watch stops, nothing is recorded (the play count
// and last-played time are put back), and a launcher that had stepped aside for the game comes
// back to show why.
void launch_failed_after_start(App& app, const std::string& message);
// Every end of a launch comes here: the phase goes back to Idle and the overlay goes, with what
// the way it ended needs besides.
void end_launch(App& app, LaunchEnd how);
// Starts the launch splash and keeps the return picture when animations are on and the focused
// home tile is this game's and has its cover (null: not loaded yet).
void start_launch_splash(App& app, const std::string& game_id, std::shared_ptr<const Pixmap> cover);

// Frees the launcher's rebuildable memory and lowers its priority while a game runs (once).
void enter_game_mode(App& app);
// Back to normal priority when game mode was on.
void leave_game_mode(App& app);

// The cleaner's worker, which launch_game hands its work. A start that throws makes the launch go
// on without the cleaner.
WorkerSeam<CleanupWork>& cleaner_worker();

// ---- Rules of the start ----

// The launch options text as an argument list: blanks separate, double quotes group and vanish,
// backslashes are ordinary characters.
std::vector<std::string> split_launch_options(std::string_view text);
// Only the Steam run link with a numeric app id and the Epic launch link with a plain app id
// (and at most the launch and silent query parts) are started.
bool is_allowed_store_link(std::string_view link);
// "Have fun!", or what the cleaner did.
std::string launch_greeting(const std::optional<CleanupReport>& report);
