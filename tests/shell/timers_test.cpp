/*
 * Checks how the app's timer list runs and re-arms its jobs, and what finish_game does to the
 * window, sounds, toasts, play time and stored sessions when a game ends. Cases fill the app's
 * state by hand, move time with clock.advance, then call run_timers or finish_game and read the
 * state back. Workers are recorded in g_started and not run, so a job's running flag stays set
 * until a case clears it. Run length decides most results: 15 s separates a short run from a real
 * return, and more than 20 s is needed for play time and a session.
 */
#include "app/timers.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <climits>
#include <functional>
#include <system_error>

#include "app/app.h"
#include "core/config.h"
#include "core/datadir.h"
#include "core/pathutil.h"
#include "core/game.h"
#include "core/save_queue.h"
#include "platform/priority.h"
#include "support/app_fixture.h"
#include "support/app_test.h"
#include "support/fixtures.h"
#include "shell/timers.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The one game in the test library. Other ids used below, such as "fedcba987654", stand for games
// the library does not hold.
constexpr const char* kGameId = "0123456789ab";

// The bodies handed to the worker starter, kept but not called. Their number tells how many
// workers a case started.
std::vector<std::function<void()>> g_started;
void record_start(std::function<void()> body) { g_started.push_back(std::move(body)); }
// Throws the same error that std::thread gives when the system has no room for another thread.
void refuse_start(std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "thread");
}

// The default settings plus one manual game, whose play time is left at its starting value of 0.
Config library_config() {
    Config config = default_config();
    GameEntry game;
    game.id = kGameId;
    game.name = "Moon Walker";
    game.path = "D:\\Games\\Moon Walker\\moon.exe";
    game.kind = "pc";
    game.source = "manual";
    config.games.push_back(game);
    return config;
}

// The base builds the app first, so the constructor can then replace the worker starter and drop
// timers the app already has. Each case therefore begins with an empty list and no recorded
// workers. The starter is global to the process, which is why the destructor takes it out again.
class Timers : public AppTest {
protected:
    Timers() : AppTest(library_config()) {
        g_started.clear();
        set_worker_starter(record_start);
        app().timers.clear();
    }
    // Some cases start a game, which lowers the whole process; later tests in this process need
    // it back at normal priority.
    ~Timers() override {
        set_worker_starter(nullptr);
        set_own_priority(PriorityClass::Normal);
    }

    // Kinds in list order, which is also the order in which due timers run.
    std::vector<TimerKind> kinds() const {
        std::vector<TimerKind> out;
        for (const Timer& timer : t.app->timers) out.push_back(timer.kind);
        return out;
    }

    // A game started now, with the launcher minimised while it runs.
    void start_game(const std::string& id = kGameId) {
        // Writes the launch state directly instead of going through a real launch. The run is
        // measured from game_start, so this must come before the clock moves. The phase, overlay
        // and game mode stay as the case set them.
        app().launch.running = RunningGame{FolderWatch{}};
        app().launch.launching_id = id;
        app().launch.game_start = mono_now();
        t.window->minimized = true;
    }
    // Calls finish_game straight away, without the GameExitWatch timer. An exit code of nullopt
    // means that none is known.
    void end_game_after(milliseconds ran, std::optional<int32_t> exit_code) {
        clock.advance(ran);
        finish_game(app(), exit_code);
    }
    // Seconds played. The result of find_game is used unchecked, so kGameId has to be in the
    // library.
    double playtime() { return find_game(app().config.games, kGameId)->playtime; }

    // Signs in a profile of profiles.db that holds 10 credits.
    void sign_in() {
        ProfileDb& db = *app().db;
        auto st = db.prepare_cached(
            "INSERT INTO profiles (gamertag, pass_hash, colour, credits, created) VALUES ('Nova', 'x', 0, 10, 0)");
        // A failed ASSERT leaves just this helper, not the case that called it.
        ASSERT_TRUE(st && st->step());
        Profile p;
        // The profile needs the id of the row just inserted, so it is read before anything else is
        // inserted on this connection.
        p.id = sqlite3_last_insert_rowid(db.handle());
        p.gamertag = "Nova";
        app().profile = p;
    }
    // The first column of the first row. A failure is reported with its SQL and the case goes on;
    // a statement that cannot be prepared gives -1.
    int64_t number(const std::string& sql) {
        auto st = app().db->prepare_cached(sql);
        EXPECT_TRUE(st && st->step().value_or(false)) << sql;
        return st ? st->column_int(0) : -1;
    }
    int64_t credits() { return number("SELECT credits FROM profiles WHERE gamertag = 'Nova'"); }
    // Counts the rows of all profiles, so a case can tell that nothing at all was stored.
    int64_t sessions() { return number("SELECT COUNT(*) FROM sessions"); }
};

// ---- The list ----

TEST_F(Timers, DueTimersRunInTheOrderAddedAndRearmsWaitForALaterCall) {
    using K = TimerKind;
    // The two due timers are added in both orders, so an order fixed by kind would fail one of the
    // rounds.
    for (bool store_first : {true, false}) {
        app().timers.clear();
        // The recorded workers of the first round never finish, so without this the second round
        // would find both jobs busy and start nothing.
        app().store_watch_running = app().status_running = false;
        g_started.clear();
        add_timer(app(), seconds(5), K::BluetoothRecheck);
        add_timer(app(), milliseconds(0), store_first ? K::StoreWatch : K::StatusPoll);
        add_timer(app(), milliseconds(0), store_first ? K::StatusPoll : K::StoreWatch);
        run_timers(app());

        // The timer not due yet keeps its place; each periodic job re-armed itself as it ran.
        std::vector<K> want = {K::BluetoothRecheck, K::StatusPoll, K::StoreWatch};
        // The list as written fits the round where StatusPoll was added first. Jobs re-arm at the
        // end of the list as they run, so the other round has StoreWatch in front.
        if (store_first) std::swap(want[1], want[2]);
        EXPECT_EQ(kinds(), want);
        // Place 1 holds whichever job ran first, StoreWatch in one round and StatusPoll in the
        // other, so the 15 s period is checked for both.
        EXPECT_EQ(app().timers[1].deadline, mono_now() + seconds(15));
        EXPECT_EQ(g_started.size(), 2u);

        // Nothing is due again until time passes.
        run_timers(app());
        // The new deadlines lie 15 s ahead and the clock has not moved, so a second call changes
        // nothing.
        EXPECT_EQ(kinds(), want);
        EXPECT_EQ(g_started.size(), 2u);
    }
}

// The list does not merge equal kinds: both timers run and both re-arm, but the job's flag lets
// one worker start.
TEST_F(Timers, TheSameKindAddedTwiceRunsTwice) {
    add_timer(app(), milliseconds(0), TimerKind::StatusPoll);
    add_timer(app(), milliseconds(0), TimerKind::StatusPoll);
    run_timers(app());
    EXPECT_EQ(kinds(), (std::vector<TimerKind>{TimerKind::StatusPoll, TimerKind::StatusPoll}));
    EXPECT_EQ(g_started.size(), 1u);  // the second found the worker running
}

TEST_F(Timers, PeriodicJobsStartOneWorkerAtATimeAndNoneInGameMode) {
    // Here busy is the job's own running flag before the call. The rows show that game mode holds
    // back both jobs, while a running game holds back just the store watch. With live detection
    // off the store watch also stops re-arming, and the status poll goes on as before.
    struct Case {
        const char* what;
        TimerKind kind;
        bool busy, game_mode, game_running, live_detect;
        bool rearmed, started;
    };
    using K = TimerKind;
    const Case cases[] = {
        {"status", K::StatusPoll, false, false, false, true, true, true},
        {"status while one runs", K::StatusPoll, true, false, false, true, true, false},
        {"status in game mode", K::StatusPoll, false, true, true, true, true, false},
        {"status while a game runs", K::StatusPoll, false, false, true, true, true, true},
        {"status without live detection", K::StatusPoll, false, false, false, false, true, true},
        {"store", K::StoreWatch, false, false, false, true, true, true},
        {"store while one runs", K::StoreWatch, true, false, false, true, true, false},
        {"store in game mode", K::StoreWatch, false, true, false, true, true, false},
        {"store while a game runs", K::StoreWatch, false, false, true, true, true, false},
        {"store with live detection off", K::StoreWatch, false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        app().timers.clear();
        g_started.clear();
        // A reference, so the check at the end of the round reads what run_timers left in the
        // flag.
        bool& flag = c.kind == K::StatusPoll ? app().status_running : app().store_watch_running;
        flag = c.busy;
        // Every round sets all the state its result depends on, so rows can be added or moved
        // freely.
        app().launch.game_mode = c.game_mode;
        app().launch.running = c.game_running ? std::optional(RunningGame{FolderWatch{}}) : std::nullopt;
        app().config.live_detect = c.live_detect;
        add_timer(app(), milliseconds(0), c.kind);
        run_timers(app());
        EXPECT_EQ(kinds(), c.rearmed ? std::vector<K>{c.kind} : std::vector<K>{}) << c.what;
        EXPECT_EQ(g_started.size(), c.started ? 1u : 0u) << c.what;
        // The flag is set if it was set before or a worker started. A job that was held back must
        // leave it clear, or its next turn would take it for busy.
        EXPECT_EQ(flag, c.busy || c.started) << c.what;
    }
}

TEST_F(Timers, AWorkerThatCannotStartLeavesItsJobFreeForTheNextTurn) {
    // This toast waits in the list between the two jobs, which shows later that the timer behind
    // the failed one still gets its turn.
    app().pending_toast = PendingToast{"Graphics advice", 4500};
    add_timer(app(), milliseconds(0), TimerKind::StatusPoll);
    add_timer(app(), milliseconds(0), TimerKind::ShowPendingToast);
    add_timer(app(), milliseconds(0), TimerKind::StoreWatch);

    set_worker_starter(refuse_start);
    // The failure goes on to the window handler, which shows its "Something went wrong" toast.
    EXPECT_THROW(run_timers(app()), std::system_error);
    // The flag has to be cleared when the start throws. If it stayed set, later polls would think
    // a worker was still running and start none.
    EXPECT_FALSE(app().status_running);
    // The timers behind the failed one are still there, and the failed one re-armed itself.
    EXPECT_EQ(kinds(), (std::vector<TimerKind>{TimerKind::ShowPendingToast, TimerKind::StoreWatch,
                                               TimerKind::StatusPoll}));

    set_worker_starter(record_start);
    run_timers(app());
    ASSERT_TRUE(app().toast);
    EXPECT_EQ(app().toast->text, "Graphics advice");
    EXPECT_TRUE(app().store_watch_running);
    // Only the store watch started one here. The status poll re-armed before it failed, so it is
    // not due for another 15 s.
    EXPECT_EQ(g_started.size(), 1u);

    clock.advance(seconds(15));
    run_timers(app());
    EXPECT_TRUE(app().status_running);
    // Both jobs are due now, but the store worker is still marked as running, so the status poll
    // adds the second worker and the store watch adds none.
    EXPECT_EQ(g_started.size(), 2u);
}

// ---- The launch ----

TEST_F(Timers, TheWatchdogFailsOnlyALaunchThatStartedNothing) {
    // The watchdog ends a launch whose overlay is still up and that has no running game. With a
    // game running, or with the overlay gone, the launch is left as it was.
    struct Case {
        bool launching, overlay, running, fails;
    };
    const Case cases[] = {
        {true, true, false, true},
        {true, true, true, false},
        {true, false, false, false},
        {false, false, false, false},
    };
    for (const Case& c : cases) {
        app().timers.clear();
        // A launch with a running game is in phase Started, which launching() still counts as
        // launching; one without is in Starting.
        app().launch.phase =
            !c.launching ? LaunchPhase::Idle : c.running ? LaunchPhase::Started : LaunchPhase::Starting;
        app().launch.overlay = c.overlay ? std::optional(LaunchOverlay{"Starting Moon Walker", "Getting ready...", 0})
                                         : std::nullopt;
        app().launch.running = c.running ? std::optional(RunningGame{FolderWatch{}}) : std::nullopt;
        add_timer(app(), seconds(30), TimerKind::LaunchWatchdog);
        clock.advance(seconds(30));
        run_timers(app());
        EXPECT_EQ(app().launch.launching(), c.launching && !c.fails)
            << c.launching << c.overlay << c.running;
    }
}

TEST_F(Timers, ASettledLaunchMinimisesTheLauncher) {
    app().launch.phase = LaunchPhase::Starting;
    app().launch.overlay = LaunchOverlay{"Starting Moon Walker", "Getting ready...", 0};
    add_timer(app(), milliseconds(2500), TimerKind::LaunchSettled);
    // One millisecond early does nothing. A timer is due as soon as its deadline is reached, so
    // the next millisecond settles the launch.
    clock.advance(milliseconds(2499));
    run_timers(app());
    EXPECT_EQ(t.window->minimizes, 0);
    clock.advance(milliseconds(1));
    run_timers(app());
    EXPECT_FALSE(app().launch.launching());
    EXPECT_FALSE(app().launch.overlay);
    EXPECT_EQ(t.window->minimizes, 1);

    // After a launch that ended some other way there is nothing to settle.
    add_timer(app(), milliseconds(0), TimerKind::LaunchSettled);
    // The phase is Idle by now, so a late timer must not minimise the launcher a second time.
    run_timers(app());
    EXPECT_EQ(t.window->minimizes, 1);
}

// The timer uses up the pending id on its one turn, whether or not the screen, a dialog or another
// launch stands in the way. If it waited instead, a game could start long after the user had moved
// on. Whether a launch begins is not checked here.
TEST_F(Timers, APendingLaunchIsDroppedWhateverHappens) {
    struct Case {
        Screen screen;
        bool dialog, launching;
    };
    const Case cases[] = {
        {Screen::Home, false, false},
        {Screen::Home, true, false},
        {Screen::Home, false, true},
        {Screen::Details, false, false},
    };
    for (const Case& c : cases) {
        app().screen = c.screen;
        app().modal = c.dialog ? std::optional(Modal{}) : std::nullopt;
        app().launch.phase = c.launching ? LaunchPhase::Starting : LaunchPhase::Idle;
        app().launch.pending_launch_id = kGameId;
        add_timer(app(), milliseconds(900), TimerKind::PendingLaunch);
        clock.advance(milliseconds(900));
        run_timers(app());
        EXPECT_FALSE(app().launch.pending_launch_id);
        for (const Timer& timer : app().timers) EXPECT_NE(timer.kind, TimerKind::PendingLaunch);  // not postponed
        // Removes what the round left in the list and in the phase, so the next row starts from
        // its own values.
        app().timers.clear();
        app().launch.phase = LaunchPhase::Idle;
    }
}

// ---- The end of a game ----

TEST_F(Timers, AShortRunThatEndedWellLeavesTheLauncherAlone) {
    // An exit code of 0 and no exit code both count as a good end. 14999 ms is the longest run
    // still below the 15 s limit.
    const std::pair<int, std::optional<int32_t>> runs[] = {{10000, 0}, {10000, std::nullopt}, {14999, 0}};
    for (auto [ms, code] : runs) {
        start_game();
        // The launcher stays minimised, yet the end of a game must still ask for a redraw, so the
        // count is compared with the one from before.
        int redraws = t.window->redraws;
        end_game_after(milliseconds(ms), code);
        EXPECT_FALSE(app().launch.running);
        EXPECT_TRUE(t.window->minimized) << ms;
        EXPECT_EQ(t.window->fronts, 0) << ms;
        EXPECT_TRUE(sounds.names().empty()) << ms;
        EXPECT_FALSE(app().toast) << ms;
        EXPECT_EQ(playtime(), 0.0);
        EXPECT_GT(t.window->redraws, redraws);
    }
}

TEST_F(Timers, WithoutAWindowManagerEveryRunEndsWithTheLauncherInFront) {
    // Nobody else would give the launcher the keyboard back; a short run still plays no sound.
    t.window->window_manager = false;
    // All three runs are short and ended well, which with a window manager would leave the
    // launcher minimised, as the case above shows.
    for (int ms : {10, 5000, 14999}) {
        sounds.clear();
        t.window->fronts = 0;
        start_game();
        end_game_after(milliseconds(ms), 0);
        EXPECT_EQ(t.window->fronts, 1) << ms;
        EXPECT_FALSE(t.window->minimized) << ms;
        EXPECT_TRUE(sounds.names().empty()) << ms;
        EXPECT_FALSE(app().toast) << ms;
    }
}

// A code other than 0 turns a short run into a failure: the launcher comes to the front with the
// error sound and a toast. The toast is shown at once and not held back as a pending one.
TEST_F(Timers, AShortRunThatFailedComesBackWithItsExitCode) {
    struct Case {
        int ms;
        const char* game;
        int32_t code;
        const char* toast;
    };
    // The codes are printed as signed decimals, down to INT32_MIN. The last row runs a game the
    // library does not hold, so the text says "The game" instead of a title.
    const Case cases[] = {
        {10000, kGameId, 1,
         "Moon Walker closed right away (exit code 1). Check the file path and settings."},
        {3000, kGameId, INT32_MIN,
         "Moon Walker closed right away (exit code -2147483648). Check the file path and settings."},
        {14999, kGameId, -1073741819,
         "Moon Walker closed right away (exit code -1073741819). Check the file path and settings."},
        {5000, "fedcba987654", 3, "The game closed right away (exit code 3). Check the file path and settings."},
    };
    for (const Case& c : cases) {
        sounds.clear();
        t.window->fronts = 0;
        start_game(c.game);
        end_game_after(milliseconds(c.ms), c.code);
        EXPECT_EQ(t.window->fronts, 1) << c.toast;
        EXPECT_FALSE(t.window->minimized);
        EXPECT_EQ(sounds.names(), std::set<std::string>{"error"}) << c.toast;
        ASSERT_TRUE(app().toast);
        EXPECT_EQ(app().toast->text, c.toast);
        // The message stays for 8 s, counted from the end of the game.
        EXPECT_EQ(app().toast->deadline, mono_now() + milliseconds(8000));
        EXPECT_FALSE(app().pending_toast);
        EXPECT_EQ(playtime(), 0.0);
    }
}

TEST_F(Timers, ARunOf15SecondsOrMoreComesBackWithTheClosingSound) {
    struct Case {
        bool fullscreen_setting, console, want_fullscreen;
    };
    // Fullscreen is wanted if the setting or the console flag asks for it; just the row with
    // neither comes back in a window.
    const Case cases[] = {{true, false, true}, {false, true, true}, {false, false, false}, {true, true, true}};
    for (const Case& c : cases) {
        sounds.clear();
        app().config.fullscreen = c.fullscreen_setting;
        app().console_flag = c.console;
        // Starts from the opposite state, so the check passes only if finish_game really switches
        // the window.
        t.window->fullscreen = !c.want_fullscreen;
        start_game();
        end_game_after(milliseconds(18000), 0);
        EXPECT_FALSE(t.window->minimized);
        EXPECT_EQ(t.window->fullscreen, c.want_fullscreen) << c.fullscreen_setting << c.console;
        EXPECT_EQ(sounds.names(), std::set<std::string>{"game_close"});
        EXPECT_FALSE(app().toast);
        EXPECT_FALSE(app().pending_toast);
        EXPECT_EQ(playtime(), 0.0);  // 18 s is no session
    }
    // Exactly 15 s counts, and then the exit code does not matter.
    for (int32_t code : {0, 7}) {
        sounds.clear();
        t.window->fronts = 0;
        start_game();
        // The limit is inclusive. A code of 7 one millisecond earlier would have brought the error
        // sound and toast.
        end_game_after(milliseconds(15000), code);
        EXPECT_EQ(t.window->fronts, 1) << code;
        EXPECT_EQ(sounds.names(), std::set<std::string>{"game_close"}) << code;
        EXPECT_FALSE(app().toast) << code;
    }
}

// With animation on, return_splash moves into splash, marked as returning, and the zoom starts.
// With animation off it stays where it is and no intro is set.
TEST_F(Timers, TheReturnZoomsTheCoverBackIntoItsTile) {
    for (const char* animation : {"full", "off"}) {
        Config config = library_config();
        config.animation = animation;
        TestApp a = make_test_app(config);
        a->launch.return_splash = LaunchSplash{kGameId, {}, nullptr, {40, 300, 180, 240}, false};
        // These values differ from the ones expected after the return, so the checks below can
        // tell that finish_game wrote them.
        a->home.animate_until = mono_now();
        a->backdrop.pulse = 0.3f;
        a->backdrop.stale = false;
        a->launch.running = RunningGame{FolderWatch{}};
        a->launch.launching_id = kGameId;
        a->launch.game_start = mono_now();
        // 16 s is past the 15 s limit, so the run ends with the full return.
        clock.advance(seconds(16));
        finish_game(*a, 0);
        // Taken after the advance. The times below count from the moment the game ended, not from
        // its start.
        MonoTime now = mono_now();
        if (std::string(animation) == "off") {
            EXPECT_FALSE(a->launch.splash);
            EXPECT_TRUE(a->launch.return_splash);
            EXPECT_FALSE(a->home.row_intro_at);
            continue;
        }
        EXPECT_FALSE(a->launch.return_splash);
        ASSERT_TRUE(a->launch.splash);
        EXPECT_TRUE(a->launch.splash->returning);
        // The zoom waits 250 ms, the row's intro follows 100 ms later at 350 ms, and the home
        // screen keeps animating for one second after that, until 1350 ms.
        EXPECT_EQ(a->launch.splash->start, now + milliseconds(250));
        EXPECT_EQ(a->launch.splash->tile.x, 40);
        EXPECT_EQ(a->launch.splash->tile.h, 240);
        EXPECT_EQ(a->home.row_intro_at, now + milliseconds(350));
        EXPECT_EQ(a->home.animate_until, now + milliseconds(1350));
        EXPECT_EQ(a->backdrop.pulse, 1.0f);
        EXPECT_TRUE(a->backdrop.stale);
    }
}

TEST_F(Timers, TheEndOfAGameEndsItsLaunchAndGameMode) {
    start_game();
    // A game can end before its launch has settled. The run is short and leaves the launcher
    // alone, but the launch state and game mode must still be cleared.
    app().launch.phase = LaunchPhase::Starting;
    app().launch.overlay = LaunchOverlay{"Starting Moon Walker", "Getting ready...", 0};
    app().launch.game_mode = true;
    end_game_after(milliseconds(5000), 0);
    EXPECT_FALSE(app().launch.running);
    EXPECT_FALSE(app().launch.launching());
    EXPECT_FALSE(app().launch.overlay);
    EXPECT_FALSE(app().launch.game_mode);

    // Without a running game the watch has nothing to do.
    int redraws = t.window->redraws;
    add_timer(app(), milliseconds(0), TimerKind::GameExitWatch);
    run_timers(app());
    EXPECT_EQ(t.window->redraws, redraws);
    // An empty list means the watch did not re-arm itself without a game.
    EXPECT_TRUE(app().timers.empty());
}

// The limit is exclusive: 20000 ms adds nothing, while 20500 ms adds the whole 20.5 s and not just
// the part above the limit.
TEST_F(Timers, OnlyRunsOfMoreThan20SecondsCountAsPlayTime) {
    start_game();
    end_game_after(milliseconds(20000), 0);
    EXPECT_EQ(playtime(), 0.0);

    start_game();
    end_game_after(milliseconds(20500), 0);
    EXPECT_DOUBLE_EQ(playtime(), 20.5);
    Config saved = default_config();
    // The settings are saved through a queue, so the file may be read only after the queue has
    // been written out.
    wait_for_saves();
    ASSERT_TRUE(load_config(saved, join_path(data_dir(), "config.json")));
    EXPECT_DOUBLE_EQ(find_game(saved.games, kGameId)->playtime, 20.5);

    // Nobody is signed in: no session, no credits, no notice.
    EXPECT_FALSE(app().pending_toast);

    // A game removed from the library while it ran gets no play time, and nothing breaks.
    start_game("fedcba987654");
    // 30 s would count for a game in the library. Here the id finds no game, and the other game's
    // total must not change.
    end_game_after(milliseconds(30000), 0);
    EXPECT_DOUBLE_EQ(playtime(), 20.5);
}

// ---- Sessions of a signed-in profile ----

TEST_F(Timers, ASessionIsRecordedWithItsCreditsAndAnnouncedAfterTheReturn) {
    sign_in();
    // A session earns one credit per full minute, at most 600, plus 50 for the profile's first
    // session of a game. So 3690 s gives 61 + 50 = 111, 425 s gives 7, 12 hours give 600 + 50
    // although they hold 720 minutes, and 25 s gives 0 + 50. The played time in the text is not
    // capped.
    struct Case {
        const char* game;
        const char* name;
        int seconds;
        int64_t credits;
        const char* toast;
    };
    // The last three games are not in the library (any more): the session still counts.
    const Case cases[] = {
        {kGameId, "Moon Walker", 3690, 111, "Moon Walker: played 1h 01m  -  +111 Credits (incl. 50 for a new game)"},
        {kGameId, "Moon Walker", 425, 7, "Moon Walker: played 7m  -  +7 Credits"},
        {"fedcba987654", "The game", 12 * 3600, 650,
         "The game: played 12h 00m  -  +650 Credits (incl. 50 for a new game)"},
        {"fedcba987654", "The game", 25 * 3600, 600, "The game: played 25h 00m  -  +600 Credits"},
        {"aaaaaaaaaaaa", "The game", 25, 50, "The game: played 0m  -  +50 Credits (incl. 50 for a new game)"},
    };
    // Starts at the 10 credits from sign_in and grows with each row, so a session paid twice or
    // not at all shows up.
    int64_t total = credits();
    int64_t rows = 0;
    for (const Case& c : cases) {
        sounds.clear();
        app().timers.clear();
        // Taken before the run, because the row stores when the game started and not when it
        // ended.
        double started = unix_now();
        start_game(c.game);
        end_game_after(milliseconds(int64_t(c.seconds) * 1000), 0);
        total += c.credits;
        EXPECT_EQ(credits(), total) << c.toast;
        EXPECT_EQ(sessions(), ++rows);

        auto st = app().db->prepare_cached(
            "SELECT game_id, game_name, started, seconds FROM sessions ORDER BY id DESC LIMIT 1");
        ASSERT_TRUE(st && st->step().value_or(false));
        EXPECT_EQ(st->column_text(0), c.game);
        EXPECT_EQ(st->column_text(1), c.name);
        EXPECT_NEAR(st->column_double(2), started, 0.001);
        EXPECT_DOUBLE_EQ(st->column_double(3), c.seconds);

        // The notice waits for the launcher to be back, then comes with its own sound.
        ASSERT_TRUE(app().pending_toast);
        EXPECT_EQ(app().pending_toast->text, c.toast);
        EXPECT_EQ(app().pending_toast->lifetime_ms, 5000u);
        EXPECT_FALSE(app().toast);
        // The notice is due 900 ms after the end of the game, so 899 ms is still too early.
        clock.advance(milliseconds(899));
        run_timers(app());
        EXPECT_FALSE(app().toast);
        clock.advance(milliseconds(1));
        run_timers(app());
        ASSERT_TRUE(app().toast);
        EXPECT_EQ(app().toast->text, c.toast);
        EXPECT_TRUE(sounds.heard("notify"));
        // Takes the toast away, as the next row expects none before its own notice is due.
        app().toast.reset();
    }
}

TEST_F(Timers, ASessionThatCannotBeSavedIsRolledBackAndKeepsThePlayTime) {
    sign_in();
    // The trigger makes the credits update fail. RAISE(FAIL) neither undoes earlier changes nor
    // ends the transaction, so the rollback has to come from the code that saves the session.
    ASSERT_TRUE(app().db->execute_batch(
        "CREATE TRIGGER frozen BEFORE UPDATE OF credits ON profiles BEGIN SELECT RAISE(FAIL, 'frozen'); END;"));
    start_game();
    end_game_after(milliseconds(600000), 0);
    EXPECT_EQ(sessions(), 0);
    EXPECT_EQ(credits(), 10);
    // Play time belongs to the settings, not to the database, so it grows although the session is
    // lost.
    EXPECT_DOUBLE_EQ(playtime(), 600.0);
    EXPECT_FALSE(app().pending_toast);
    // SQLite reports a nonzero value outside a transaction. One left open would make the next
    // BEGIN fail.
    EXPECT_NE(sqlite3_get_autocommit(app().db->handle()), 0) << "left inside a transaction";
    std::string log = read_text(data / "launcher.log");
    EXPECT_NE(log.find("ERROR Could not save the session: "), std::string::npos) << log;

    // The next session goes through once the cause is gone.
    ASSERT_TRUE(app().db->execute_batch("DROP TRIGGER frozen"));
    start_game();
    end_game_after(milliseconds(120000), 0);
    EXPECT_EQ(sessions(), 1);
    // 120 s earn 2 credits on top of the first 10. The 50 for a new game are still paid, since the
    // session that was rolled back left no row behind.
    EXPECT_EQ(credits(), 10 + 2 + 50);
}

// The profile stays signed in while the database is gone, so finish_game has to check for both
// before it stores a session or promises credits.
TEST_F(Timers, WithoutTheDatabaseOnlyThePlayTimeGrows) {
    sign_in();
    app().db.reset();
    start_game();
    end_game_after(milliseconds(90000), 0);
    EXPECT_DOUBLE_EQ(playtime(), 90.0);
    EXPECT_FALSE(app().pending_toast);
}

}  // namespace
