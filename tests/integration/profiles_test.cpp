// Profiles with the real launcher: the first profile is created from the keyboard, signs in by itself
// on the next start, and five wrong passwords lock it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "core/game.h"
#include "integration/harness.h"

namespace {

using namespace std::chrono_literals;

// One value of the first row of a query on the launcher's profiles.db, as text.
std::string query(const std::string& data, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string out = "<no row>";
    // Read-write because one caller changes a row through this helper. Without the create flag a
    // missing profiles.db fails to open and gives "<no row>" instead of leaving an empty database
    // behind.
    if (sqlite3_open_v2((data + "/profiles.db").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        // The launcher may be writing at the same moment; a locked database is retried for up to
        // five seconds before the query fails.
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
            auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            // A NULL value becomes "", which stays apart from "<no row>". The text is copied here
            // because SQLite's pointer dies with the statement.
            out = text ? text : "";
        }
        sqlite3_finalize(st);
    }
    // A handle whose open failed must be closed too, so this stands outside the check.
    sqlite3_close(db);
    return out;
}

// The local date as YYYY-MM-DD, the form in which last_bonus_day is compared.
std::string today() {
    char buffer[16] = {};
    std::time_t now = std::time(nullptr);
    std::strftime(buffer, sizeof buffer, "%F", std::localtime(&now));
    return buffer;
}

// One home, data folder and display for several launcher starts in turn, so that what one start
// stores is there for the next.
struct ProfileRun {
    TempDir dir;
    XServer x;
    std::string home = dir / "home";
    std::string data = dir / "data";

    ProfileRun() {
        std::filesystem::create_directories(home);
        std::filesystem::create_directories(data);
        write_text(data + "/config.json", "{\"fullscreen\": false, \"controller_welcome\": false}");
    }
};

TEST(Profiles, TheFirstProfileIsCreatedSignsInByItselfAndLocksAfterFiveWrongPasswords) {
    ProfileRun run;
    {
        // The block ends this launcher before the next starts on the same data folder, where a
        // second instance would give way.
        LauncherProcess launcher(&run.x, run.home, run.data);
        ASSERT_TRUE(launcher.wait_for_log("paint #0")) << launcher.log();
        launcher.send_keys({"Return"});  // the boot splash gives way to the create form
        launcher.send_keys({"A", "n", "a"});
        launcher.screenshot(artifact_dir() + "/profiles_create_form.png");
        // Return moves on from the name to the password and from there to its repetition; the last
        // one submits the form.
        launcher.send_keys({"Return", "s", "e", "c", "r", "e", "t", "Return", "s", "e", "c", "r", "e", "t", "Return"});
        ASSERT_TRUE(launcher.wait_for_log("INFO Signed in: profile 1")) << launcher.log();
        std::this_thread::sleep_for(500ms);  // a moment for the picture of Home after the sign-in
        launcher.screenshot(artifact_dir() + "/profiles_signed_in.png");

        EXPECT_EQ(query(run.data, "SELECT gamertag FROM profiles"), "Ana");
        EXPECT_EQ(query(run.data, "SELECT credits FROM profiles"), "110");
        EXPECT_EQ(query(run.data, "SELECT auto_sign_in FROM profiles"), "1");
        EXPECT_EQ(query(run.data, "SELECT colour FROM profiles"), "0");
        EXPECT_EQ(query(run.data, "SELECT last_bonus_day FROM profiles"), today());
        EXPECT_EQ(query(run.data, "SELECT length(pass_hash) FROM profiles"), "97");
        launcher.terminate();
        ASSERT_TRUE(launcher.wait().has_value());
    }
    {
        LauncherProcess launcher(&run.x, run.home, run.data);
        ASSERT_TRUE(launcher.wait_for_log("paint #0")) << launcher.log();
        // No password is typed, so the sign-in rests on the stored auto_sign_in.
        launcher.send_keys({"Return"});
        ASSERT_TRUE(launcher.wait_for_log("INFO Signed in: profile 1")) << launcher.log();
        EXPECT_EQ(query(run.data, "SELECT credits FROM profiles"), "110");  // no second bonus today
        launcher.terminate();
        ASSERT_TRUE(launcher.wait().has_value());
    }

    // RETURNING makes the update yield a row, so "0" also proves that a profile was changed; an
    // empty table would give "<no row>".
    EXPECT_EQ(query(run.data, "UPDATE profiles SET auto_sign_in = 0 RETURNING auto_sign_in"), "0");
    LauncherProcess launcher(&run.x, run.home, run.data);
    ASSERT_TRUE(launcher.wait_for_log("paint #0")) << launcher.log();
    launcher.send_keys({"Return"});  // to the chooser
    launcher.send_keys({"Return"});  // Ana's sign-in form
    for (int i = 0; i < 5; ++i) launcher.send_keys({"w", "r", "o", "n", "g", "Return"});
    // SQLite answers the comparison with 1 or 0. It is polled because the keys are sent before the
    // launcher has dealt with the fifth password.
    ASSERT_TRUE(wait_until([&] { return query(run.data, "SELECT locked_until > 0 FROM profiles") == "1"; }))
        << launcher.log();
    // Read after the lock was seen, so slightly late: a lock set at 1000.0 and seen at 1000.4
    // stores about 1030.0 against an expected 1030.4, well within the 3 seconds allowed.
    const double locked_at = unix_now();
    EXPECT_EQ(query(run.data, "SELECT failed FROM profiles"), "0");
    EXPECT_NEAR(std::stod(query(run.data, "SELECT locked_until FROM profiles")), locked_at + 30, 3.0);
    const std::string log = launcher.log();
    // The log also holds the two earlier starts, which did sign in, so the search begins at the
    // last starting line.
    EXPECT_EQ(log.find("Signed in", log.rfind("starting ----")), std::string::npos);

    launcher.send_keys({"Escape", "Escape", "Escape"});  // to the chooser, then Back twice there
    auto result = launcher.wait();
    ASSERT_TRUE(result.has_value()) << launcher.log();
    EXPECT_EQ(result->exit_code, 0);
    EXPECT_NE(launcher.log().find("---- URVO closed ----"), std::string::npos);
}

}  // namespace
