// The profile store: listing with play totals and its order, creating a profile, the automatic
// sign-in flag, unreadable rows, and the two number formats.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <limits>

#include "core/unicode.h"
#include "profiles/auth_rig.h"
#include "profiles/store.h"

namespace {

using namespace auth_test;

// Runs the profile store against the database behind an AuthRig. Rows go in through the rig's
// helpers, create_profile or raw SQL, and come back through single-row calls or through
// reload_profiles, which fills app.auth.profiles. That list is a snapshot, so a test has to reload
// after changing rows and before it looks at the list. SQL with a literal id relies on a fresh rig
// numbering its profiles from 1 in the order they are added.
std::vector<std::string> listed(const App& app) {
    std::vector<std::string> tags;
    for (const Profile& p : app.auth.profiles) tags.push_back(p.gamertag);
    return tags;
}

// Gives one digit per profile in id order, read from the table itself, so no reload is needed:
// "010" means that only the second of three has the flag. A failed prepare or step ends the text
// early, which then fails the comparison.
std::string auto_flags(AuthRig& rig) {
    std::string out;
    auto st = rig.db().prepare("SELECT auto_sign_in FROM profiles ORDER BY id");
    while (st && st->step().value_or(false)) out += std::to_string(st->column_int(0));
    return out;
}

TEST(ProfileStore, ListsTheLastSignedInFirstThenTheOldestWithTheirTotals) {
    AuthRig rig;
    // The last two numbers are the last sign-in and the creation time. Di (1741300000) comes
    // before Cy (1741000000); Al and Bo both have 0, so the older creation time puts Al first
    // although Bo was added earlier.
    const int64_t bo = rig.add({"Bo", 0, false, 0, 1700000300});
    const int64_t cy = rig.add({"Cy", 0, false, 1741000000, 1700000200});
    rig.add({"Al", 0, false, 0, 1700000100});
    const int64_t di = rig.add({"Di", 0, false, 1741300000, 1700000400});
    // Two sessions share g1, which keeps the counts apart: 3 sessions but 2 games, 600 + 900.5 +
    // 60 = 1560.5 seconds in all and 1500.5 for g1 alone.
    rig.add_session(di, "g1", 600);
    rig.add_session(di, "g1", 900.5);
    rig.add_session(di, "g2", 60);
    rig.add_session(cy, "g3", 30);

    reload_profiles(rig.app());
    EXPECT_EQ(listed(rig.app()), (std::vector<std::string>{"Di", "Cy", "Al", "Bo"}));
    const Profile& d = rig->auth.profiles[0];
    EXPECT_EQ(d.id, di);
    EXPECT_DOUBLE_EQ(d.total_seconds, 1560.5);
    EXPECT_EQ(d.session_count, 3);
    EXPECT_EQ(d.game_count, 2);
    // A profile without sessions must stay in the list with zero totals, not drop out of it.
    const Profile& b = rig->auth.profiles[3];
    EXPECT_EQ(b.id, bo);
    EXPECT_EQ(b.total_seconds, 0);
    EXPECT_EQ(b.session_count, 0);
    EXPECT_EQ(b.game_count, 0);

    auto most = most_played_game(rig.db(), di);
    ASSERT_TRUE(most);
    EXPECT_EQ(most->game_name, "Game g1");
    EXPECT_DOUBLE_EQ(most->seconds, 1500.5);
    EXPECT_FALSE(most_played_game(rig.db(), bo));
    EXPECT_EQ(count_profiles(rig.db()), 4);
}

TEST(ProfileStore, TheListStatementStaysInTheCache) {
    AuthRig rig;
    rig.add({"Ana"});
    reload_profiles(rig.app());
    // Everything else is prepared when it runs and finalized after, so nothing pushes it out.
    for (int i = 0; i < 20; ++i) {
        (void)load_profile(rig.db(), 1);
        (void)count_profiles(rig.db());
        (void)most_played_game(rig.db(), 1);
    }
    EXPECT_EQ(rig.db().cached_statements(), 1u);
    // With a null statement, SQLite returns the first one still prepared on this connection. Its
    // SQL text shows which statement was kept; the pointer is only borrowed, so it is not
    // finalized here.
    sqlite3_stmt* first = sqlite3_next_stmt(rig.db().handle(), nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(std::string(sqlite3_sql(first)).find("ORDER BY p.last_login DESC, p.created ASC"), std::string::npos);
}

TEST(ProfileStore, CreateStoresTheTrimmedGamertagColourAndWelcomeCredits) {
    AuthRig rig;
    // A colour outside 0 to 9 wraps around by tens: 13 becomes 3, and -1 becomes 9, where a plain
    // C++ remainder would leave -1.
    const struct {
        const char* tag;
        int64_t colour, stored;
    } cases[] = {{"  Alex ", 13, 3}, {"Bea", -1, 9}, {"Cid", 7, 7}};
    for (const auto& c : cases) {
        auto p = create_profile(rig.db(), c.tag, "secret", c.colour, false);
        ASSERT_TRUE(p) << p.error();
        EXPECT_EQ(p->gamertag, std::string(trim_white_space(c.tag)));
        EXPECT_EQ(p->colour, c.stored);
        EXPECT_EQ(p->credits, 100);
        EXPECT_FALSE(p->auto_sign_in);
        EXPECT_EQ(p->last_login, 0);
        EXPECT_GT(p->created, 1.7e9);
    }
    // Finding the row under 'Alex' also shows that the stored tag is the trimmed one, not just the
    // returned one.
    EXPECT_EQ(rig.value("SELECT length(pass_hash) FROM profiles WHERE gamertag = 'Alex'"), "97");
    EXPECT_TRUE(verify_password("secret", rig.value("SELECT pass_hash FROM profiles WHERE gamertag = 'Bea'")));
}

TEST(ProfileStore, ATagThatDiffersOnlyInCaseIsTakenAndNothingChanges) {
    AuthRig rig;
    ASSERT_TRUE(create_profile(rig.db(), "alex", "secret", 0, true));
    auto second = create_profile(rig.db(), "Alex", "secret", 1, true);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "That gamertag is already taken on this PC.");
    EXPECT_EQ(count_profiles(rig.db()), 1);
    // The refused profile asked for automatic sign-in too, so this would read "0" if the flag had
    // been taken from the first profile before the insert failed.
    EXPECT_EQ(auto_flags(rig), "1");
    // Validation comes first and its message wins.
    EXPECT_EQ(create_profile(rig.db(), "ab", "secret", 0, false).error(), "A gamertag needs at least 3 characters.");
    EXPECT_EQ(create_profile(rig.db(), "Abe", "abc", 0, false).error(), "The password needs at least 4 characters.");
}

TEST(ProfileStore, AutomaticSignInMovesInOneTransaction) {
    AuthRig rig;
    const int64_t a = rig.add({"Ana", 0, true});
    const int64_t b = rig.add({"Bob"});
    rig.add({"Cid"});
    ASSERT_TRUE(set_auto_sign_in(rig.db(), b, true));
    EXPECT_EQ(auto_flags(rig), "010");
    // Off for a profile without it changes nobody else.
    ASSERT_TRUE(set_auto_sign_in(rig.db(), a, false));
    EXPECT_EQ(auto_flags(rig), "010");

    // When the second step fails, the first is undone: never two, never none by accident.
    ASSERT_TRUE(rig.db().execute_batch("CREATE TRIGGER no_more BEFORE UPDATE OF auto_sign_in ON profiles "
                                       "WHEN NEW.auto_sign_in = 1 BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    // The trigger lets the flag be cleared and refuses only to set it. ABORT undoes just the
    // failing statement, so without a rollback of the whole transaction Bob's flag would stay
    // cleared and the result would be "000".
    auto failed = set_auto_sign_in(rig.db(), a, true);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "That gamertag is already taken on this PC.");  // every constraint reads so
    EXPECT_EQ(auto_flags(rig), "010");
    // The connection is usable again: nothing was left open.
    EXPECT_TRUE(rig.db().execute_batch("BEGIN DEFERRED; COMMIT;"));
}

TEST(ProfileStore, AnUnreadableRowIsLeftOutAndTheSignedInProfileFollowsTheTable) {
    AuthRig rig;
    rig.add({"Ana"});
    const int64_t bob = rig.add({"Bob"});
    rig.add({"Cid"});
    ASSERT_TRUE(rig.db().execute_batch("UPDATE profiles SET gamertag = X'FF00' WHERE id = 1"));
    // Text that does not read as a number stays text even in an INTEGER column, so the row exists
    // but its credits have the wrong type.
    ASSERT_TRUE(rig.db().execute_batch("UPDATE profiles SET credits = 'lots' WHERE id = 3"));
    rig->profile = load_profile(rig.db(), bob);
    // The selection is far out of range on purpose. A reload brings it down to the number of
    // listed profiles, one past the last: 1 with Bob alone, 0 once the list is empty.
    rig->auth.selection = 9;
    reload_profiles(rig.app());
    EXPECT_EQ(listed(rig.app()), (std::vector<std::string>{"Bob"}));
    EXPECT_EQ(rig->auth.selection, 1u);
    ASSERT_TRUE(rig->profile);

    ASSERT_TRUE(rig.db().execute_batch("DELETE FROM profiles WHERE id = 2"));
    reload_profiles(rig.app());
    EXPECT_FALSE(rig->profile);
    EXPECT_TRUE(rig->auth.profiles.empty());
    EXPECT_EQ(rig->auth.selection, 0u);
}

TEST(ProfileStore, AnIdUsedAgainStartsWithoutSessions) {
    AuthRig rig;
    rig.add({"Ana"});
    const int64_t newest = rig.add({"Bob"});
    rig.add_session(newest, "g1", 3600);
    // Deleting the highest id frees it for the next insert. Bob's 3600 seconds must go with him,
    // or Cid would inherit them along with id 2.
    ASSERT_TRUE(rig.db().execute_batch("DELETE FROM profiles WHERE id = 2"));
    auto again = create_profile(rig.db(), "Cid", "secret", 0, false);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id, newest);
    EXPECT_EQ(again->session_count, 0);
    EXPECT_EQ(again->total_seconds, 0);
}

TEST(ProfileStore, NumbersAndPlayTimes) {
    // The smallest int64_t has no positive counterpart in that type, so its digits cannot be had
    // by simply negating it.
    const struct {
        int64_t n;
        const char* text;
    } thousands[] = {{0, "0"},         {100, "100"},         {999, "999"},
                     {1000, "1,000"},  {1234567, "1,234,567"}, {1000000, "1,000,000"},
                     {-4500, "-4,500"}, {std::numeric_limits<int64_t>::min(), "-9,223,372,036,854,775,808"}};
    for (const auto& c : thousands) EXPECT_EQ(format_thousands(c.n), c.text) << c.n;

    // Seconds are cut down to whole minutes, never rounded: 59.9 is 0m, and 37980 is 10 hours and
    // 1980 seconds, so 10h 33m. Negative and NaN input count as zero. 1e300 is held at 2^64 - 1
    // minutes, which is the last row's 307445734561825860 hours and 15 minutes.
    const struct {
        double seconds;
        const char* text;
    } times[] = {{0, "0m"},          {59.9, "0m"},         {3599, "59m"},
                 {3600, "1h 00m"},   {37980, "10h 33m"},   {125 * 3600 + 7 * 60 + 59, "125h 07m"},
                 {-500, "0m"},       {std::nan(""), "0m"}, {1e300, "307445734561825860h 15m"}};
    for (const auto& c : times) EXPECT_EQ(format_play_time(c.seconds), c.text) << c.seconds;
}

}  // namespace
