#pragma once
// A settings screen to test: a fresh data folder and autostart folder, a clock that moves only
// when told, silent sounds whose names are recorded, and an App with a fake 1280 x 720 window.
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "app/app.h"
#include "core/save_queue.h"
#include "platform/self.h"
#include "screens/settings.h"
#include "support/app_fixture.h"
#include "support/fixtures.h"
#include "support/heard_sounds.h"

namespace settings_test {

using namespace std::chrono_literals;

inline Config settings_config() {
    Config c = default_config();
    c.auto_scan = false;
    c.live_detect = false;
    c.controller_welcome = false;
    c.cleanup_enabled = false;
    return c;
}

// Page and row of a table entry by its label, for tests that name rows as the user sees them.
inline std::pair<SettingsPageId, size_t> row_of(std::string_view label) {
    for (const SettingsPage& page : settings_pages())
        for (size_t i = 0; i < page.items.size(); ++i)
            if (page.items[i].label == label) return {page.id, i};
    return {SettingsPageId(99), 99};
}

// The launcher's own program as the system would tell it (none: it cannot tell), for the test's life.
class ScopedExe {
public:
    explicit ScopedExe(std::optional<std::string> path) { override_own_executable(std::move(path)); }
    ~ScopedExe() { restore_own_executable(); }
    ScopedExe(const ScopedExe&) = delete;
    ScopedExe& operator=(const ScopedExe&) = delete;
};

struct SettingsRig {
    ScopedDataDir data;
    TempDir config_home;
    ScopedEnv xdg{"XDG_CONFIG_HOME", config_home.path()};
    FakeClock clock;
    HeardSounds sounds;
    TestApp t;

    explicit SettingsRig(Config config = settings_config(), SettingsPageId page = SettingsPageId::Library) {
        t = make_test_app(std::move(config));
        open_settings(*t, page);
        sounds.clear();
    }
    App& app() { return *t; }
    App* operator->() { return t.app.get(); }
    SettingsState& s() { return t->settings; }

    // Puts the focus on a row, as the user would have moved it there.
    void focus(std::string_view label) {
        auto [page, item] = row_of(label);
        s().page = page;
        s().item = item;
        s().in_items = true;
    }
    // The names of the sounds since the last call.
    std::set<std::string> heard() {
        std::set<std::string> names = sounds.names();
        sounds.clear();
        return names;
    }
    // config.json as saved, read back over the defaults; none when there is no file.
    std::optional<Config> saved() {
        wait_for_saves();
        if (!std::filesystem::exists(data / "config.json")) return std::nullopt;
        Config c = default_config();
        if (!load_config(c, data / "config.json")) return std::nullopt;
        return c;
    }
    std::string autostart() const { return config_home / "autostart/UrvoLauncher.desktop"; }
    std::string toast() const { return t.app->toast ? t.app->toast->text : std::string(); }
};

}  // namespace settings_test
