/*
 * Checks what create_app builds from a Config, a first-run flag and the command-line words, and
 * how the App goes on when something inside it throws. Each test opens a ScopedDataDir first, so
 * the database, launcher.log and crash.log it touches are in a folder of its own; an App is then
 * built with create_app or make_test_app and its fields and the log are read back. Some state
 * outlives the App: the tile scale and the controller opener stay set in the process, so the tests
 * that change them put them back.
 */
#include "app/app.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <thread>
#include <utility>

#include "gfx/fonts.h"
#include "shell/entry.h"
#include "app/events.h"
#include "app/workers.h"
#include "shell/window_events.h"
#include "platform/gamepad.h"
#include "support/app_fixture.h"
#include "support/fixtures.h"
#include "support/system_doubles.h"
#include "system/synth.h"

namespace {

// Keeps the order of app.timers, so comparing the result checks which timers are armed and in what
// order.
std::vector<TimerKind> kinds(const App& app) {
    std::vector<TimerKind> out;
    for (const Timer& t : app.timers) out.push_back(t.kind);
    return out;
}

// StartupScan is wanted when either auto_scan or first_run is set: the second row has auto_scan
// off and still expects it. StoreWatch follows live_detect alone, and StatusPoll is expected in
// each row.
TEST(App, StartTimersFollowTheSettings) {
    ScopedDataDir data;
    struct Case {
        bool auto_scan, first_run, live_detect;
        std::vector<TimerKind> want;
    } cases[] = {
        {true, false, true, {TimerKind::StartupScan, TimerKind::StatusPoll, TimerKind::StoreWatch}},
        {false, true, true, {TimerKind::StartupScan, TimerKind::StatusPoll, TimerKind::StoreWatch}},
        {false, false, true, {TimerKind::StatusPoll, TimerKind::StoreWatch}},
        {false, false, false, {TimerKind::StatusPoll}},
    };
    for (const auto& c : cases) {
        Config config = default_config();
        config.auto_scan = c.auto_scan;
        config.live_detect = c.live_detect;
        auto app = create_app(config, c.first_run, EventPoster{}, {});
        EXPECT_EQ(kinds(*app), c.want) << c.auto_scan << c.first_run << c.live_detect;
    }
}

// Looks at an App straight after create_app, before a window is attached to it. The saved view
// decides the tab the home page starts on.
TEST(App, ConstructionState) {
    ScopedDataDir data;
    Config config = default_config();
    config.view = "recent";
    auto app = create_app(config, false, EventPoster{}, {});
    EXPECT_EQ(app->screen, Screen::Splash);
    EXPECT_EQ(app->home.home_tab, "recent");
    EXPECT_EQ(app->home.sparkle_rng, 6837u);
    EXPECT_EQ(app->home.home_scroll, 50.f);
    EXPECT_TRUE(app->focused);
    EXPECT_FALSE(app->window);
    EXPECT_TRUE(app->db.has_value());  // profiles.db opened in the data folder
    EXPECT_TRUE(app->gpu_probe_running);
    EXPECT_EQ(app->pads.live_map, config.button_map);
}

// The reference set is built in place first, then the same fonts are read through
// start_reading_fonts and taken by create_app. Both must agree chain by chain and face by face.
TEST(App, FontsReadAheadAreTheFontsReadInPlace) {
    ScopedDataDir data;
    const FontSet in_place = build_font_set();
    start_reading_fonts();
    auto app = create_app(default_config(), false, EventPoster{}, {});
    // A fatal check, because the loop below indexes both lists by the reference's count.
    ASSERT_EQ(app->fonts->chains.size(), in_place.chains.size());
    for (size_t c = 0; c < in_place.chains.size(); ++c) {
        const FontChain& got = app->fonts->chains[c];
        const FontChain& want = in_place.chains[c];
        EXPECT_EQ(got.weight, want.weight);
        ASSERT_EQ(got.faces.size(), want.faces.size()) << "chain " << c;
        for (size_t f = 0; f < want.faces.size(); ++f) {
            EXPECT_EQ(got.faces[f].units_per_em(), want.faces[f].units_per_em());
            // Plain, accented, arrow and star characters: two faces with the same metrics but
            // different coverage would give different glyph indexes for at least some of them.
            for (char32_t ch : {U'A', U'g', U'\u00e9', U'\u2192', U'\u2605'})
                EXPECT_EQ(got.faces[f].glyph_index(ch), want.faces[f].glyph_index(ch)) << c << "/" << f;
        }
    }
    // Taken once: the next App reads its own.
    auto next = create_app(default_config(), false, EventPoster{}, {});
    EXPECT_EQ(next->fonts->chains.size(), in_place.chains.size());
}

// Both steps are made to fail, so that each leaves a line in the log; the positions of the two
// lines then show which step ran first.
TEST(App, ControllersAreSetUpBeforeTheProfiles) {
    ScopedDataDir data;
    std::filesystem::create_directories(data / "profiles.db/inside");  // a folder cannot be opened as the database
    set_controller_layers_opener([] { return ControllerLayers{nullptr, nullptr, "no controller support"}; });
    auto app = create_app(default_config(), false, EventPoster{}, {});
    // Cleared before the checks, so an ASSERT that returns early cannot leave the failing opener
    // to the tests that follow.
    set_controller_layers_opener(nullptr);
    EXPECT_FALSE(app->db.has_value());
    EXPECT_FALSE(app->pads.generic);

    const std::string log = read_text(data / "launcher.log");
    const size_t pads = log.find(" INFO Generic controller support not available (no controller support)");
    const size_t profiles = log.find(" ERROR Profiles are not available: ");
    ASSERT_NE(pads, std::string::npos) << log;
    // find gives npos, the largest size_t, for a missing line. Without this check a log with no
    // profiles line would still satisfy the comparison below.
    ASSERT_NE(profiles, std::string::npos) << log;
    EXPECT_LT(pads, profiles);
}

// The switch counts at any position among the words, but its case and both dashes must match.
TEST(App, ConsoleSwitchMustMatchExactly) {
    ScopedDataDir data;
    struct Case {
        std::vector<std::string> args;
        bool want;
    } cases[] = {
        {{}, false}, {{"--console"}, true}, {{"x", "--console"}, true}, {{"--Console"}, false}, {{"-console"}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(create_app(default_config(), false, EventPoster{}, c.args)->console_flag, c.want);
}

TEST(App, ProfilingAndTileScaleFromTheEnvironmentAndSettings) {
    ScopedDataDir data;
    {
        ScopedEnv profile("URVO_PROFILE", "");
        EXPECT_TRUE(create_app(default_config(), false, EventPoster{}, {})->frame.profiling);
    }
    {
        ScopedEnv profile("URVO_PROFILE", std::nullopt);
        EXPECT_FALSE(create_app(default_config(), false, EventPoster{}, {})->frame.profiling);
    }
    // An unknown size such as "huge" gives the same 1.0 as "medium". The App itself is dropped at
    // once; only the scale it set is looked at.
    for (auto [size, want] : {std::pair{"small", 0.8f}, {"medium", 1.0f}, {"large", 1.15f}, {"huge", 1.0f}}) {
        Config config = default_config();
        config.tile_size = size;
        create_app(config, false, EventPoster{}, {});
        EXPECT_FLOAT_EQ(current_tile_scale(), want) << size;
    }
    // The scale outlives the App that set it, so it is put back for the tests that run later in
    // the same process.
    set_tile_scale("medium");
}

// A window that fails in the middle of handling, standing in for any unexpected internal error.
// It fails once, then works again.
struct ThrowingWindow : FakeWindow {
    // Mutable because inner_size is const and still has to clear it.
    mutable bool armed = false;
    std::pair<uint32_t, uint32_t> inner_size() const override {
        // exchange reads and clears the flag in one step, so the first call throws and the next
        // one answers. The error handling may then use the window again without a second throw.
        if (std::exchange(armed, false)) throw std::runtime_error("broken window");
        return FakeWindow::inner_size();
    }
    // Shares the flag with inner_size, so whichever of the two a path reaches first throws. Both
    // messages begin with "broken", which is what the log is searched for.
    void request_redraw() override {
        if (std::exchange(armed, false)) throw std::runtime_error("broken redraw");
        FakeWindow::request_redraw();
    }
};

// Pages are laid out for at least 1280 x 720 units: the wanted scale (interface size times the
// window's factor) drops to the largest one that keeps that much, never below a quarter, while
// the setting itself stays as the user chose it.
TEST(App, TheScaleKeepsAPageOf1280x720) {
    // For 1366 x 768 at 1.25 the wanted scale is 1.25, but 1366 / 1280 is 1.0672 and 768 / 720 is
    // 1.0667, so the smaller, 1.0667, is used. For 200 x 100 the limits are 0.156 and 0.139, which
    // the floor raises to 0.25.
    const struct {
        uint32_t w, h;
        double factor, ui;
        float want;
    } cases[] = {
        {1280, 720, 1, 1.0, 1},       {1280, 720, 1, 1.5, 1},      {1280, 720, 1, 0.8, 0.8f},
        {1920, 1080, 1, 1.5, 1.5f},   {2560, 1440, 1.25, 1.5, 1.875f}, {3840, 2160, 2, 1.5, 3},
        {3840, 2160, 2, 0.8, 1.6f},   {1366, 768, 1, 1.25, 1.0666667f},  // the width allows 1.067
        {1024, 768, 1, 1.0, 0.8f},    {3440, 1440, 1, 1.5, 1.5f},  // a wide screen: its height counts
        {200, 100, 1, 1.0, 0.25f},    {0, 0, 1, 1.5, 1.5f},        // minimised: nothing to fit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{}x{} factor {} at {}", c.w, c.h, c.factor, c.ui));
        ScopedDataDir data;
        TestApp a = make_test_app();
        a.window->width = c.w;
        a.window->height = c.h;
        a.window->scale = c.factor;
        a->config.ui_scale = c.ui;
        EXPECT_FLOAT_EQ(ui_scale(*a), c.want);
        EXPECT_EQ(a->config.ui_scale, c.ui);
    }
}

// Sends three kinds of event through handle_app_event, each with the window set to throw. The
// error must end the launch in progress, remove its overlay and show a toast, without asking the
// loop to exit.
TEST(App, AnErrorInAGuardedPathLeavesTheLauncherRunning) {
    ScopedDataDir data;
    auto t = make_test_app();
    auto window = std::make_shared<ThrowingWindow>();
    t->window = window;

    struct Path {
        const char* name;
        std::function<WindowEvent()> event;
    } paths[] = {
        {"redraw", [] { return WindowEvent(WindowEvent::RedrawRequested); }},
        {"poll", [] { return WindowEvent(WindowEvent::AboutToWait); }},
        {"user event", [] {
             WindowEvent e(WindowEvent::User);
             e.user = std::make_unique<UserEvent>(StatusUpdate{});
             return e;
         }},
    };
    for (auto& p : paths) {
        // The toast and the launch are set anew for each path, so nothing left by the path before
        // can satisfy the checks.
        t->toast.reset();
        t->launch.phase = LaunchPhase::Starting;
        t->launch.overlay = LaunchOverlay{"Game", "", 0};
        window->armed = true;
        WindowEvent e = p.event();
        LoopControl control;
        handle_app_event(*t, e, control, nullptr);
        // Disarmed even if the path never reached the window, so a leftover throw cannot hit the
        // next pass.
        window->armed = false;
        ASSERT_TRUE(t->toast.has_value()) << p.name;
        EXPECT_EQ(t->toast->text, "Something went wrong - details are in launcher.log") << p.name;
        EXPECT_FALSE(t->launch.launching()) << p.name;
        EXPECT_FALSE(t->launch.overlay.has_value()) << p.name;
        EXPECT_FALSE(control.exiting()) << p.name;
    }
    EXPECT_NE(read_text(data / "launcher.log").find("ERROR Unhandled error: broken"), std::string::npos);
}

TEST(App, TheSoundWarmUpIsAGuardedWorker) {
    ScopedDataDir data;
    {
        // Declared before the App, so the starter is already replaced while make_test_app runs.
        // The block ends before start_worker is used below, which needs a real thread.
        RecordedWorkers workers;
        auto t = make_test_app();
        EXPECT_TRUE(workers.started(warm_sounds)) << "the warm-up goes through the workers' starter";
    }
    // What the starter guards against: a worker's failure is logged, and the launcher goes on.
    start_worker([] { throw std::bad_alloc(); });
    const auto logged = [&] {
        return read_text(data / "launcher.log").find("ERROR Unhandled error: std::bad_alloc\n") != std::string::npos;
    };
    // Nothing joins this worker, so the log is polled: at most 600 waits of 50 ms, 30 seconds in
    // all, ending as soon as the line is there.
    for (int i = 0; i < 600 && !logged(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(logged()) << read_text(data / "launcher.log");
}

// The fonts read ahead never keep create_app waiting on a worker that has not run: under a test's
// starter, which holds the worker back, create_app reads them itself, and the worker that runs
// afterwards finds nothing left to do.
TEST(App, FontsReadAheadByAWorkerThatNeverRanAreReadInPlace) {
    ScopedDataDir data;
    RecordedWorkers workers;
    start_reading_fonts();
    // Shows that the reading was handed to the held-back starter; otherwise the fallback would not
    // be what is tested.
    ASSERT_EQ(workers.count(), 1u);
    auto app = create_app(default_config(), false, EventPoster{}, {});
    EXPECT_EQ(app->fonts->chains.size(), build_font_set().chains.size());
    workers.run_all();
}

// A worker its caller waits for runs behind the same guard: its failure is logged and the caller
// goes on.
TEST(App, AJoinedWorkersErrorIsLoggedAndItsCallerGoesOn) {
    ScopedDataDir data;
    bool ran_after = false;
    {
        JoinedWorker worker([] { throw std::runtime_error("reader broke"); });
        worker.join();
        ran_after = true;
    }
    EXPECT_TRUE(ran_after);
    EXPECT_NE(read_text(data / "launcher.log").find("ERROR Unhandled error: reader broke\n"), std::string::npos)
        << read_text(data / "launcher.log");
}

TEST(App, FatalReportKeepsTheWholeMessageInCrashLog) {
    ScopedDataDir data;
    // With neither variable set there is no display to open a message window on, so the test does
    // not stop at one.
    ScopedEnv no_display("DISPLAY", std::nullopt), no_wayland("WAYLAND_DISPLAY", std::nullopt);
    std::string message(5000, 'x');
    message += "END";
    show_fatal_error(message);
    // All 5003 characters must be there, followed by one line break. The second report below is
    // added after the first instead of replacing it.
    EXPECT_EQ(read_text(data / "crash.log"), message + "\n");
    show_fatal_error("second");
    EXPECT_EQ(read_text(data / "crash.log"), message + "\nsecond\n");
}

}  // namespace
