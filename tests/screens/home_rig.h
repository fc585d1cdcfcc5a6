#pragma once
// A home page to test: a fresh data folder, a clock that moves only when told, silent sounds whose
// names are recorded, and an App with a fake 1280 x 720 window showing Home.
#include <fmt/format.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/app.h"
#include "support/heard_sounds.h"
#include "screens/home.h"
#include "support/app_fixture.h"
#include "support/fixtures.h"

namespace home_test {

using namespace std::chrono_literals;

// A game whose id is id (padded to 12 characters is not needed: ids are only compared).
inline GameEntry game(std::string id, std::string name, double last_played = 0, double playtime = 0,
                      double added = 1600000000) {
    GameEntry g;
    g.id = std::move(id);
    g.name = std::move(name);
    g.path = "C:\\Games\\" + g.name + "\\game.exe";
    g.source = "manual";
    g.kind = "pc";
    g.last_played = last_played;
    g.playtime = playtime;
    g.added = added;
    return g;
}

// n games named "Game 01" ... with ids "g01" ..., added one second apart in library order.
inline std::vector<GameEntry> numbered_games(int n) {
    std::vector<GameEntry> games;
    for (int i = 1; i <= n; ++i) {
        games.push_back(game(fmt::format("g{:02}", i), fmt::format("Game {:02}", i), 0, 0, 1600000000 + i));
    }
    return games;
}

inline Config home_config(std::vector<GameEntry> games = {}) {
    Config c = default_config();
    c.games = std::move(games);
    c.auto_scan = false;
    c.live_detect = false;
    c.controller_welcome = false;
    c.cleanup_enabled = false;
    return c;
}

inline std::vector<std::string> tile_ids(const App& app) {
    std::vector<std::string> ids;
    for (const HomeTile& t : app.home.home_tiles) ids.push_back(t.id.value_or("+"));
    return ids;
}

struct HomeRig {
    ScopedDataDir data;
    FakeClock clock;
    HeardSounds sounds;
    TestApp t;

    explicit HomeRig(Config config = home_config()) {
        t = make_test_app(std::move(config));
        t->screen = Screen::Home;
        sounds.clear();
    }
    App& app() { return *t; }
    App* operator->() { return t.app.get(); }
    // The names of the sounds since the last call.
    std::set<std::string> heard() {
        std::set<std::string> names = sounds.names();
        sounds.clear();
        return names;
    }
};

}  // namespace home_test
