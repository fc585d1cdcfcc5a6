/*
 * Checks how a launch begins and ends in the app's state: launch_game runs its guards, marks the
 * launch, arms timers, plays a sound and shows an overlay, and launch_failed or the watchdog timer
 * undoes the marking. The tests build a OneGame rig, change its state, make the call and read back
 * timers, toasts, sounds and log text. The start itself comes later, from a 150 ms timer or after
 * the background-app cleaner, so most checks look at state before any game program runs. Splash
 * pictures are tested through start_launch_splash directly.
 */
#include <gtest/gtest.h>

#include <system_error>

#include "gfx/canvas.h"
#include "launch/launch_rig.h"
#include "platform/fs.h"
#include "system/synth.h"

namespace {

using namespace std::chrono_literals;
using launch_ms = std::chrono::milliseconds;

constexpr const char* kLaunchId = "0123456789ab";

// A rig whose library holds exactly one game. With cleanup set, launch_game hands work to the
// recording cleaner and arms no StartLaunch timer.
struct OneGame : LaunchRig {
    explicit OneGame(bool cleanup = false) : LaunchRig({}, cleanup) {
        // The file has to exist for the missing-file guard to pass. Its content is not a runnable
        // program, which does no harm: the tests that move the clock use the cleanup rig, where no
        // start timer is pending.
        write_text(games / "game.exe", "x");
        app->config.games = {test_game(kLaunchId, "Moon Walker", games / "game.exe")};
    }
    // Refers into the config's vector, so it must not be kept across a change that reallocates or
    // replaces the games.
    GameEntry& game() { return app->config.games[0]; }
};

// The rig's audio names a sound played from memory by its byte count, so a 1200-byte sound reads
// "memory:1200". Two sounds of equal size would look the same.
std::string game_open_sound() { return "memory:" + std::to_string(sound_bank().game_open.size()); }

TEST(Launch, MarksTheLaunchAndArmsItsTimers) {
    OneGame rig;
    // Leftovers from earlier use, an open quick menu and two old splashes, are planted so that the
    // checks below prove the launch clears them.
    rig->quick.open = true;
    rig->launch.splash = LaunchSplash{"old", mono_now(), nullptr, 0, 0, 1, 1, true};
    rig->launch.return_splash = rig->launch.splash;
    int redraws = rig.app.window->redraws;

    launch_game(*rig, kLaunchId);
    EXPECT_TRUE(rig->launch.launching());
    EXPECT_EQ(rig->launch.launching_id, kLaunchId);
    EXPECT_FALSE(rig->quick.open);
    // Both timers are still pending because the clock has not moved. The watchdog is armed along
    // with the start, so it also covers a start that never comes.
    EXPECT_EQ(rig.timers(TimerKind::LaunchWatchdog), std::vector<launch_ms>{30s});
    EXPECT_EQ(rig.timers(TimerKind::StartLaunch), std::vector<launch_ms>{150ms});
    EXPECT_EQ(rig.audio.played(), std::vector<std::string>{game_open_sound()});
    EXPECT_FALSE(rig->launch.splash.has_value()) << "no tile cover: no new splash, the old one is gone";
    EXPECT_FALSE(rig->launch.return_splash.has_value());
    ASSERT_TRUE(rig->launch.overlay.has_value());
    EXPECT_EQ(rig->launch.overlay->title, "Starting Moon Walker");
    EXPECT_EQ(rig->launch.overlay->subtitle, "Getting ready...");
    EXPECT_EQ(rig->launch.overlay->phase, 0.0f);
    EXPECT_GT(rig.app.window->redraws, redraws);
    EXPECT_TRUE(rig.cleaner_work.empty());
}

TEST(Launch, SecondSelectDuringALaunchDoesNothing) {
    OneGame rig;
    launch_game(*rig, kLaunchId);
    // Moved off its initial 0 so that a second call that rebuilt the overlay would be noticed.
    rig->launch.overlay->phase = 0.4f;
    auto timers = rig->timers.size();
    launch_game(*rig, kLaunchId);
    EXPECT_EQ(rig->timers.size(), timers);
    EXPECT_EQ(rig.audio.played().size(), 1u) << "no second sound";
    EXPECT_EQ(rig->launch.overlay->phase, 0.4f);
    EXPECT_FALSE(rig->toast.has_value());
}

TEST(Launch, CleanerGetsItsOwnCopiesAndTheGameStartsOnItsReport) {
    OneGame rig(true);
    launch_game(*rig, kLaunchId);
    EXPECT_EQ(rig->launch.overlay->subtitle, "Closing background apps to free up memory...");
    // With cleanup on, the start waits for the cleaner, and an early timer would start the game
    // while apps are still being closed.
    EXPECT_TRUE(rig.timers(TimerKind::StartLaunch).empty());
    ASSERT_EQ(rig.cleaner_work.size(), 1u);
    // The settings it reads, without the library: a large one would be copied while the user waits.
    EXPECT_EQ(rig.cleaner_work[0].config, config_settings(rig->config));
    EXPECT_TRUE(rig.cleaner_work[0].config.games.empty());
    // The game's own path is handed over as spared, so that cleaning up does not close it.
    EXPECT_EQ(rig.cleaner_work[0].spared_paths, std::vector<std::string>{rig.game().path});
}

TEST(Launch, CleanerThatCannotStartLeavesTheStartToTheTimer) {
    OneGame rig(true);
    // This is the error std::thread throws when the system can give no more threads. launch_game
    // must catch it and fall back to the 150 ms timer, or the launch would sit until the watchdog.
    cleaner_worker().set_starter([](CleanupWork) { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); });
    launch_game(*rig, kLaunchId);
    EXPECT_TRUE(rig->launch.launching());
    EXPECT_EQ(rig.timers(TimerKind::StartLaunch), std::vector<launch_ms>{150ms});
    EXPECT_NE(launcher_log().find(" ERROR Could not start the background-app cleaner: "), std::string::npos);
}

TEST(Launch, GuardsInOrder) {
    // Each case prepares a fresh rig. An empty toast means none may appear, and its lifetime is
    // then not compared.
    struct Case {
        const char* name;
        std::function<void(OneGame&)> prepare;
        std::string id;
        bool launches;
        std::string toast;
        launch_ms lifetime;
        std::vector<std::string> sounds;  // "" matches any system sound
    };
    // Starts a real process that outlasts the case, so the guard sees a live child. The loop below
    // has to end it.
    auto running_child = [](OneGame& rig) {
        install_fake_program(rig.games / "other.exe", fake_sleep(20000));
        StartedProgram p = start_program(rig.games / "other.exe", {}, std::nullopt, {}, {});
        rig->launch.running = RunningGame{std::move(std::get<ChildProgram>(p))};
    };
    const std::string missing_tail = " - connect it, or choose Game settings > Change game file.";
    Case cases[] = {
        {"already launching", [](OneGame& rig) { rig->launch.phase = LaunchPhase::Starting; }, kLaunchId, false, "", 0ms, {}},
        {"game still running", running_child, kLaunchId, false, "A game is already running", 3500ms, {}},
        {"running beats missing",
         [&](OneGame& rig) {
             // Both guards apply here at once, so the toast tells which is checked first.
             running_child(rig);
             rig->missing[kLaunchId] = "file";
             (void)remove_file(rig.game().path);
         },
         kLaunchId, false, "A game is already running", 3500ms, {}},
        {"ended game does not block", [](OneGame& rig) { rig->launch.running = RunningGame{ShellProgram{}}; }, kLaunchId, true,
         "", 0ms, {game_open_sound()}},
        {"unknown id", [](OneGame&) {}, "0123456789AB", false, "", 0ms, {}},
        {"missing store game offers the install",
         [](OneGame& rig) {
             rig.game().uri = "steam://rungameid/440";
             rig.game().source = "steam";
             rig.game().path = rig.games / "steamapps/common/Gone";
             rig->missing[kLaunchId] = "file";
         },
         kLaunchId, false, "", 0ms, {""}},
        {"missing PS3 game with a Steam link gets the toast",
         [](OneGame& rig) {
             rig.game().uri = "steam://rungameid/440";
             rig.game().source = "steam";
             // The link and source are those of the install case above; the kind alone turns the
             // offer into a toast.
             rig.game().kind = "ps3";
             rig.game().path = rig.games / "Gone.iso";
             rig->missing[kLaunchId] = "file";
         },
         kLaunchId, false, "File not found" + missing_tail, 6000ms, {""}},
        {"missing file",
         [](OneGame& rig) {
             // The path must really be absent: the "file back again" case has the same missing
             // entry but an existing file, and launches.
             rig.game().path = rig.games / "gone.exe";
             rig->missing[kLaunchId] = "file";
         },
         kLaunchId, false, "File not found" + missing_tail, 6000ms, {""}},
        {"missing drive",
         [](OneGame& rig) {
             rig.game().path = "E:\\Games\\x.exe";
             rig->missing[kLaunchId] = "drive";
         },
         kLaunchId, false, "Drive E: is not connected" + missing_tail, 6000ms, {""}},
        {"missing Epic game whose id has no install link gets the toast",
         [](OneGame& rig) {
             rig.game().uri = "com.epicgames.launcher://apps/fn%3Aabc?action=launch";
             rig.game().path = rig.games / "Epic/Gone";
             rig->missing[kLaunchId] = "file";
         },
         kLaunchId, false, "File not found" + missing_tail, 6000ms, {""}},
        {"missing store game on a disconnected drive gets the toast",
         [](OneGame& rig) {
             // The same Steam link would bring the install offer if the file alone were missing; a
             // missing drive takes precedence.
             rig.game().uri = "steam://rungameid/440";
             rig.game().path = "E:\\Steam\\Game";
             rig->missing[kLaunchId] = "drive";
         },
         kLaunchId, false, "Drive E: is not connected" + missing_tail, 6000ms, {""}},
        {"file back again", [](OneGame& rig) { rig->missing[kLaunchId] = "file"; }, kLaunchId, true, "", 0ms, {game_open_sound()}},
        {"ps3 game without any RPCS3 passes the gate",
         [](OneGame& rig) {
             rig.game().kind = "ps3";
             rig.game().path = rig.games / "game.exe";
         },
         kLaunchId, true, "", 0ms, {game_open_sound()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OneGame rig;
        c.prepare(rig);
        // Read after prepare, because the first case is already launching and must stay so
        // although its launch is refused.
        bool was_launching = rig->launch.launching();
        launch_game(*rig, c.id);
        // The watchdog timer tells a new launch from one already marked, which launching() alone
        // cannot.
        EXPECT_EQ(rig.timers(TimerKind::LaunchWatchdog).size(), c.launches ? 1u : 0u);
        EXPECT_EQ(rig->launch.launching(), c.launches || was_launching);
        EXPECT_EQ(rig.toast(), c.toast);
        if (!c.toast.empty()) {
            EXPECT_EQ(rig.toast_lifetime(), c.lifetime);
        }
        auto played = rig.audio.played();
        // Stops here on a mismatch, since the loop indexes both lists by the same counter.
        ASSERT_EQ(played.size(), c.sounds.size());
        for (size_t i = 0; i < played.size(); ++i) {
            if (c.sounds[i].empty()) {
                EXPECT_FALSE(played[i].starts_with("memory:")) << played[i];
            } else {
                EXPECT_EQ(played[i], c.sounds[i]);
            }
        }
        if (c.launches) {
            EXPECT_FALSE(rig->missing.contains(kLaunchId)) << "a game that is back is no longer missing";
        }
        // Ends the sleeping child of the running cases. The ended-game case holds a ShellProgram,
        // for which get_if gives null.
        if (rig->launch.running)
            if (auto* child = std::get_if<ChildProgram>(&rig->launch.running->mode)) child->process.end_by_force();
    }
    // The comparison below relies on the cases above having shown that each path plays exactly one
    // system sound.
    if (HasFailure()) return;
    // The sounds for the offer and the toasts are the select and error sounds.
    OneGame offer;
    offer.game().uri = "steam://rungameid/440";
    offer.game().source = "steam";
    offer.game().path = offer.games / "gone";
    offer->missing[kLaunchId] = "file";
    launch_game(*offer, kLaunchId);
    OneGame missing;
    missing.game().path = missing.games / "gone.exe";
    missing->missing[kLaunchId] = "file";
    launch_game(*missing, kLaunchId);
    EXPECT_NE(offer.audio.played(), missing.audio.played());
}

TEST(Launch, WatchdogEndsALaunchThatNeverStarted) {
    OneGame rig(true);  // the recording cleaner never reports
    launch_game(*rig, kLaunchId);
    // 29,900 ms leaves the 30 s watchdog pending; the further 100 ms reaches it exactly.
    rig.advance_and_run(29900ms);
    EXPECT_TRUE(rig->launch.launching());
    EXPECT_FALSE(rig->toast.has_value());
    rig.advance_and_run(100ms);
    const std::string message = "Starting the game took too long. See launcher.log for details.";
    EXPECT_FALSE(rig->launch.launching());
    EXPECT_FALSE(rig->launch.overlay.has_value());
    EXPECT_EQ(rig.toast(), message);
    EXPECT_EQ(rig.toast_lifetime(), 8000ms);
    EXPECT_EQ(rig.audio.played().size(), 2u) << "the error sound after the launch sound";
    EXPECT_NE(launcher_log().find(" ERROR " + message), std::string::npos);
    EXPECT_EQ(rig->launch.launching_id, kLaunchId);
}

TEST(Launch, FailedLaunchDropsItsPicturesAndTheLaterWatchdogDoesNothing) {
    OneGame rig(true);
    launch_game(*rig, kLaunchId);
    rig->launch.splash = LaunchSplash{kLaunchId, mono_now(), nullptr, 0, 0, 1, 1, false};
    rig->launch.return_splash = rig->launch.splash;
    launch_failed(*rig, "Could not start:\nx");
    EXPECT_FALSE(rig->launch.launching());
    // Fails if even one of the three is still set.
    EXPECT_FALSE(rig->launch.overlay || rig->launch.splash || rig->launch.return_splash);
    EXPECT_EQ(rig->launch.launching_id, kLaunchId);
    EXPECT_EQ(rig.toast(), "Could not start:\nx");
    EXPECT_EQ(rig.toast_lifetime(), 8000ms);
    // The message's line break is logged as a backslash and an n; the last \n here is the real end
    // of the log line.
    EXPECT_NE(launcher_log().find(" ERROR Could not start:\\nx\n"), std::string::npos) << "one line in the log";
    EXPECT_EQ(rig.timers(TimerKind::LaunchWatchdog).size(), 1u) << "timers are left as they are";

    // Passes the 30 s mark, so the leftover watchdog fires. Had it acted, its "took too long" text
    // would have replaced this toast.
    rig.advance_and_run(31s);
    EXPECT_EQ(rig.toast(), "Could not start:\nx");
}

TEST(Launch, SplashOnlyFromThisGamesFocusedTileWithItsCover) {
    auto cover = std::make_shared<const Pixmap>(4, 6);
    // The refused cases each change one condition of the first, so a failure points at that
    // condition.
    struct Case {
        const char* name;
        std::string animation;
        bool focus_known;
        std::string tile_game;
        bool with_cover;
        bool splash;
    } cases[] = {
        {"all there", "full", true, kLaunchId, true, true},
        {"light animations still fly", "light", true, kLaunchId, true, true},
        {"animations off", "off", true, kLaunchId, true, false},
        {"tile never drawn", "full", false, kLaunchId, true, false},
        {"another game's tile", "full", true, "ba9876543210", true, false},
        {"cover not loaded", "full", true, kLaunchId, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OneGame rig;
        rig->config.animation = c.animation;
        // The wanted tile is second and the first carries another id, so reading tile 0 instead of
        // the selected one would fail.
        rig->home.home_tiles.resize(2);
        rig->home.home_tiles[0].id = "ffffffffffff";
        rig->home.home_tiles[1].id = c.tile_game;
        rig->home.selected_tile = 1;
        rig->home.focused_tile_rect.reset();
        if (c.focus_known) rig->home.focused_tile_rect = Rect{10, 20, 200, 300};
        start_launch_splash(*rig, kLaunchId, c.with_cover ? cover : nullptr);
        ASSERT_EQ(rig->launch.splash.has_value(), c.splash);
        ASSERT_EQ(rig->launch.return_splash.has_value(), c.splash);
        if (!c.splash) continue;
        const LaunchSplash& s = *rig->launch.splash;
        EXPECT_EQ(s.game_id, kLaunchId);
        // Exact equality works because the rig's clock moves only when told to.
        EXPECT_EQ(s.start, mono_now());
        EXPECT_EQ(s.cover, cover);
        EXPECT_EQ(rig->launch.return_splash->cover, cover) << "one shared picture";
        // The extra parentheses keep the macro from splitting its arguments at the commas inside
        // the braces.
        EXPECT_EQ(s.tile, (Rect{10, 20, 200, 300}));
        EXPECT_FALSE(s.returning);
    }
}

}  // namespace
