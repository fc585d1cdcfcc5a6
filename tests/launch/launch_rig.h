#pragma once
// An App with a library of test games, a fake clock, recorded sounds and a cleaner that only
// records the work it is given.
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/timers.h"
#include "launch/launch_support.h"
#include "launch/runner.h"
#include "support/app_fixture.h"
#include "support/fixtures.h"
#include "shell/timers.h"

inline GameEntry test_game(std::string id, std::string name, std::string path, std::string uri = "",
                           std::string kind = "pc") {
    GameEntry g;
    g.id = std::move(id);
    g.name = std::move(name);
    g.path = std::move(path);
    g.uri = std::move(uri);
    g.kind = std::move(kind);
    g.source = g.uri.empty() ? "manual" : "steam";
    return g;
}

struct LaunchRig {
    ScopedDataDir data;
    FakeClock clock;
    RecordingAudio audio;
    TempDir games;
    std::vector<CleanupWork> cleaner_work;
    TestApp app;

    explicit LaunchRig(std::vector<GameEntry> library = {}, bool cleanup = false) {
        cleaner_worker().set_starter([this](CleanupWork work) { cleaner_work.push_back(std::move(work)); });
        Config config = default_config();
        config.games = std::move(library);
        config.cleanup_enabled = cleanup;
        app = make_test_app(std::move(config));
        app->timers.clear();  // start-up's own timers are not the launch's
    }
    // Back to the tests' own default: a cleaner that runs nowhere (see test_main).
    ~LaunchRig() { cleaner_worker().set_starter([](CleanupWork) {}); }

    App& operator*() { return *app; }
    App* operator->() { return app.operator->(); }

    // The deadlines of the timers of one kind, as offsets from now.
    std::vector<std::chrono::milliseconds> timers(TimerKind kind) const {
        std::vector<std::chrono::milliseconds> out;
        for (const Timer& t : app.app->timers)
            if (t.kind == kind) out.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(t.deadline - mono_now()));
        return out;
    }
    void advance_and_run(std::chrono::milliseconds d) {
        clock.advance(d);
        run_timers(*app);
    }
    std::string toast() const { return app.app->toast ? app.app->toast->text : ""; }
    std::chrono::milliseconds toast_lifetime() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(app.app->toast->deadline - mono_now());
    }
};
