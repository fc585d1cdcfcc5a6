#pragma once
// A profile screen to test: a fresh data folder with its profiles.db, a clock that moves only when
// told, silent sounds whose names are recorded, and an App with a fake 1280 x 720 window. Profiles
// are stored directly, all with the password "secret" (hashed once per test run).
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/app.h"
#include "profiles/auth.h"
#include "profiles/passwords.h"
#include "support/app_fixture.h"
#include "support/fixtures.h"
#include "support/heard_sounds.h"

namespace auth_test {

using namespace std::chrono_literals;

inline const std::string& secret_hash() {
    static const std::string hash = hash_password("secret").value();
    return hash;
}

inline Config quiet_config() {
    Config c = default_config();
    c.auto_scan = false;
    c.live_detect = false;
    c.controller_welcome = false;
    c.cleanup_enabled = false;
    return c;
}

struct NewProfile {
    std::string gamertag;
    int64_t colour = 0;
    bool auto_sign_in = false;
    double last_login = 0;
    double created = 0;  // 0: a second after the profile added before it
    int64_t credits = 100;
};

inline KeyEvent named_key(NamedKey k, bool repeat = false) {
    KeyEvent e;
    e.named = k;
    e.repeat = repeat;
    if (k == NamedKey::Space) e.text = " ";
    return e;
}

inline KeyEvent char_key(std::string c) {
    KeyEvent e;
    e.character = c;
    e.text = c;
    return e;
}

struct AuthRig {
    ScopedDataDir data;
    FakeClock clock;
    HeardSounds sounds;
    TestApp t;

    explicit AuthRig(Config config = quiet_config()) : t(make_test_app(std::move(config))) { sounds.clear(); }
    App& app() { return *t; }
    App* operator->() { return t.app.get(); }
    ProfileDb& db() { return *t->db; }

    double last_created = 1700000000;

    int64_t add(const NewProfile& p) {
        last_created = p.created > 0 ? p.created : last_created + 1;
        auto done = run_statement(db(),
                                  "INSERT INTO profiles (gamertag, pass_hash, colour, credits, created, last_login, "
                                  "auto_sign_in) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                                  std::string_view(p.gamertag), std::string_view(secret_hash()), p.colour, p.credits,
                                  last_created, p.last_login, int64_t(p.auto_sign_in ? 1 : 0));
        EXPECT_TRUE(done.has_value());
        return db().last_insert_rowid();
    }
    void add_session(int64_t profile, std::string game, double seconds) {
        EXPECT_TRUE(run_statement(db(),
                                  "INSERT INTO sessions (profile_id, game_id, game_name, started, seconds) "
                                  "VALUES (?1, ?2, ?3, 0, ?4)",
                                  profile, std::string_view(game), std::string_view("Game " + game), seconds));
    }
    // One value of the first row of a query, as text.
    std::string value(const std::string& sql) {
        auto st = db().prepare(sql);
        if (!st) return "<" + st.error().message + ">";
        auto row = st->step();
        if (!row || !*row) return "<no row>";
        return st->column_text(0);
    }
    void type(std::string_view text) {
        for (char c : text) auth_key_input(app(), char_key(std::string(1, c)), 0);
    }
    void key(NamedKey k, uint32_t modifiers = 0, bool repeat = false) {
        auth_key_input(app(), named_key(k, repeat), modifiers);
    }
    // The names of the sounds since the last call.
    std::set<std::string> heard() {
        std::set<std::string> names = sounds.names();
        sounds.clear();
        return names;
    }
};

}  // namespace auth_test
