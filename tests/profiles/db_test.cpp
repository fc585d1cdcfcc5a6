/*
 * Runs the profile database against real files in a temporary data folder and checks what a caller
 * sees after open_profile_db(), which gives either a working connection or none plus an ERROR line
 * in launcher.log. Most tests open the database, write through add_profile() or a batch, and read
 * back with query_text() or schema_objects(), which go through the statement cache. Files that
 * must exist before the launcher sees them are made with the raw SQLite calls or as plain text.
 * Scopes matter here: a connection has to be closed before a test reopens the file or compares its
 * bytes.
 */
#include "profiles/db.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

#include "core/datadir.h"
#include "core/log.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;

namespace {

// Gives the first column of the first row as text, whatever its type, so numbers are compared as
// strings such as "1". A statement that cannot be prepared fails the test and gives an empty
// string.
std::string query_text(ProfileDb& db, const std::string& sql) {
    auto st = db.prepare_cached(sql);
    EXPECT_TRUE(st.has_value());
    if (!st) return {};
    auto row = st->step();
    EXPECT_TRUE(row.has_value() && *row) << sql;
    return st->column_text(0);
}

// Each name carries its type, as in "index:sessions_by_profile", so a table and an index cannot be
// mistaken for each other. Names SQLite reserves for itself are left out, such as the automatic
// indexes behind UNIQUE columns.
std::set<std::string> schema_objects(ProfileDb& db) {
    std::set<std::string> names;
    auto st = db.prepare_cached("SELECT type || ':' || name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'");
    EXPECT_TRUE(st.has_value());
    while (st && st->step().value_or(false)) names.insert(st->column_text(0));
    return names;
}

// Hands the error back rather than failing the test, because the uniqueness test needs the refusal
// itself. The stored hash is just the word "hash", so a profile made here cannot be signed in to.
std::expected<void, DbError> add_profile(ProfileDb& db, std::string_view gamertag) {
    auto st = db.prepare_cached(
        "INSERT INTO profiles (gamertag, pass_hash, colour, credits, created) VALUES (?1, ?2, ?3, ?4, ?5)");
    if (!st) return std::unexpected(st.error());
    if (auto r = st->bind(1, gamertag); !r) return r;
    if (auto r = st->bind(2, std::string_view("hash")); !r) return r;
    if (auto r = st->bind(3, int64_t(0)); !r) return r;
    if (auto r = st->bind(4, int64_t(100)); !r) return r;
    if (auto r = st->bind(5, 1700000000.5); !r) return r;
    // An INSERT yields no row, so the bool inside the result says nothing about success; only
    // whether there is a result at all counts.
    auto done = st->step();
    if (!done) return std::unexpected(done.error());
    return {};
}

// The lengths pin both texts to the character. SQLite keeps the text of CREATE statements inside
// the database file, so even a change of white space in the schema would end up in users' files.
TEST(ProfileDb, BatchesAreTheFileFormatText) {
    EXPECT_EQ(std::strlen(kProfileDbPragmas), 125u);
    EXPECT_EQ(std::strlen(kProfileDbSchema), 967u);
    EXPECT_EQ(kProfileDbSchema[0], '\n');
}

TEST(ProfileDb, OpensInTheDataFolderWithWalAndTheSchema) {
    ScopedDataDir data;
    auto db = open_profile_db();
    ASSERT_TRUE(db.has_value());
    EXPECT_TRUE(fs::exists(data / "profiles.db"));
    EXPECT_EQ(query_text(*db, "PRAGMA journal_mode"), "wal");
    // Unlike the journal mode, which is stored in the file, this and the next three settings
    // belong to the connection and must be set at each open. A negative cache size counts KiB, so
    // -512 is 512 KiB.
    EXPECT_EQ(query_text(*db, "PRAGMA foreign_keys"), "1");
    EXPECT_EQ(query_text(*db, "PRAGMA synchronous"), "1");
    EXPECT_EQ(query_text(*db, "PRAGMA cache_size"), "-512");
    EXPECT_EQ(query_text(*db, "PRAGMA temp_store"), "2");
    EXPECT_EQ(schema_objects(*db),
              (std::set<std::string>{"table:profiles", "table:sessions", "index:sessions_by_profile"}));
    // Checked while the connection is open, since SQLite normally removes the -wal file when the
    // last connection closes.
    EXPECT_TRUE(fs::exists(data / "profiles.db-wal"));
    EXPECT_EQ(read_text(data / "launcher.log").find("ERROR"), std::string::npos);
}

TEST(ProfileDb, SecondOpenKeepsTheData) {
    ScopedDataDir data;
    {
        // The inner scope closes this connection, so the second open starts from the file alone.
        // It meets tables that already exist and must neither fail nor replace them.
        auto db = open_profile_db();
        ASSERT_TRUE(db.has_value());
        ASSERT_TRUE(add_profile(*db, "ana").has_value());
    }
    auto db = open_profile_db();
    ASSERT_TRUE(db.has_value());
    EXPECT_EQ(query_text(*db, "SELECT gamertag FROM profiles"), "ana");
    EXPECT_EQ(schema_objects(*db).size(), 3u);
}

// A file whose tables lack columns the launcher uses is refused as a damaged one is, and left
// exactly as it was: no pragma, no schema, no new table is written to it.
TEST(ProfileDb, TablesWithoutTheColumnsInUseAreRefusedAndLeftUntouched) {
    // The message names the first missing column. The first table has id and gamertag, so
    // pass_hash is named; the second lacks both and gamertag is named. In the third the profiles
    // table is absent, which is no reason to refuse, so the complaint is about sessions.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"CREATE TABLE profiles (id INTEGER PRIMARY KEY, gamertag TEXT)", "the profiles table has no column pass_hash"},
        {"CREATE TABLE profiles (id INTEGER PRIMARY KEY, name TEXT, password TEXT, picture TEXT)",
         "the profiles table has no column gamertag"},
        {"CREATE TABLE sessions (id INTEGER PRIMARY KEY, profile_id INTEGER, game TEXT)",
         "the sessions table has no column game_id"},
    };
    for (const auto& [sql, why] : cases) {
        SCOPED_TRACE(sql);
        ScopedDataDir data;
        {
            sqlite3* raw = nullptr;
            ASSERT_EQ(sqlite3_open((data / "profiles.db").c_str(), &raw), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(raw, "CREATE TABLE keep (x); INSERT INTO keep VALUES (1)", nullptr, nullptr, nullptr),
                      SQLITE_OK);
            sqlite3_close(raw);
        }
        const std::string before = read_text(data / "profiles.db");
        EXPECT_FALSE(open_profile_db().has_value());
        EXPECT_NE(read_text(data / "launcher.log").find(" ERROR Profiles are not available: Profile database error: " + why),
                  std::string::npos)
            << read_text(data / "launcher.log");
        // Compared as a bool so that a failure does not print two binary files.
        EXPECT_TRUE(read_text(data / "profiles.db") == before);
        EXPECT_FALSE(fs::exists(data / "profiles.db-wal"));
    }
}

// An older file with every column in use, and more, still opens; a missing table is made.
TEST(ProfileDb, ExtraColumnsAndAMissingTableAreFine) {
    ScopedDataDir data;
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open((data / "profiles.db").c_str(), &raw), SQLITE_OK);
        std::string sql(kProfileDbSchema);
        // Cuts the schema off where the sessions table begins, which drops its index too. The open
        // below then has to make both.
        sql = sql.substr(0, sql.find("CREATE TABLE IF NOT EXISTS sessions"));
        // Puts an extra column in the middle of the table, just ahead of locked_until, so columns
        // found by position instead of by name would be off by one from there on.
        sql.insert(sql.find("locked_until"), "nickname TEXT, ");
        ASSERT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);
    }
    auto db = open_profile_db();
    ASSERT_TRUE(db.has_value());
    ASSERT_TRUE(add_profile(*db, "ana").has_value());
    EXPECT_EQ(schema_objects(*db).size(), 3u);
}

// The database and the files SQLite keeps beside it are the user's alone, whatever the umask,
// and ones left open to others by an earlier run are narrowed.
TEST(ProfileDb, TheDatabaseAndItsJournalFilesArePrivate) {
    // With this umask a file created in the usual way gets 0666 less 022, that is 0644, so the
    // 0600 expected below cannot come from the umask.
    ScopedUmask umask(022);
    ScopedDataDir data;
    {
        auto db = open_profile_db();
        ASSERT_TRUE(db.has_value());
        ASSERT_TRUE(add_profile(*db, "ana").has_value());
        // The side files are there only because the connection is open and has written, so this
        // loop must stay inside the scope.
        for (const char* file : {"profiles.db", "profiles.db-wal", "profiles.db-shm"}) {
            SCOPED_TRACE(file);
            ASSERT_TRUE(fs::exists(data / file));
            EXPECT_EQ(mode_of(data / file), 0600);
        }
    }
    // Widens whatever the first run left behind. Closing normally removes the two side files,
    // hence the test for existence.
    for (const char* file : {"profiles.db", "profiles.db-wal", "profiles.db-shm"})
        if (fs::exists(data / file)) fs::permissions(data / file, fs::perms(0644));
    auto db = open_profile_db();
    ASSERT_TRUE(db.has_value());
    // Reading makes SQLite open the -wal and -shm files again, so all three exist when their modes
    // are checked.
    EXPECT_EQ(query_text(*db, "SELECT gamertag FROM profiles"), "ana");
    for (const char* file : {"profiles.db", "profiles.db-wal", "profiles.db-shm"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(mode_of(data / file), 0600);
    }
}

TEST(ProfileDb, GamertagsAreUniqueWithoutRegardToCase) {
    ScopedDataDir data;
    auto db = open_profile_db();
    ASSERT_TRUE(db.has_value());
    ASSERT_TRUE(add_profile(*db, "alex").has_value());
    auto second = add_profile(*db, "Alex");
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(describe_db_error(second.error()), "That gamertag is already taken on this PC.");
    // The refused insert left no row behind.
    EXPECT_EQ(query_text(*db, "SELECT COUNT(*) FROM profiles"), "1");
}

TEST(ProfileDb, DeletingAProfileDeletesItsSessions) {
    ScopedDataDir data;
    auto db = open_profile_db();
    ASSERT_TRUE(db.has_value());
    ASSERT_TRUE(add_profile(*db, "ana").has_value());
    // The first row of a new table gets id 1, which is why the batch can name profile 1 outright.
    ASSERT_TRUE(db->execute_batch("INSERT INTO sessions (profile_id, game_id, started, seconds) VALUES (1, 'g', 0, 60);"
                                  "INSERT INTO sessions (profile_id, game_id, started, seconds) VALUES (1, 'h', 0, 30);")
                    .has_value());
    EXPECT_EQ(query_text(*db, "SELECT COUNT(*) FROM sessions"), "2");
    // The sessions go only because foreign keys are switched on for this connection; SQLite leaves
    // them off by default, and both this and the refusal below would then fail.
    ASSERT_TRUE(db->execute_batch("DELETE FROM profiles WHERE id = 1").has_value());
    EXPECT_EQ(query_text(*db, "SELECT COUNT(*) FROM sessions"), "0");
    // A session for a profile that does not exist is refused.
    auto orphan = db->execute_batch("INSERT INTO sessions (profile_id, game_id, started, seconds) VALUES (9, 'g', 0, 1)");
    ASSERT_FALSE(orphan.has_value());
    // The low byte of an extended result code is the primary one: a foreign key failure is 787,
    // and 787 & 0xff is 19, SQLITE_CONSTRAINT.
    EXPECT_EQ(orphan.error().code & 0xff, SQLITE_CONSTRAINT);
}

TEST(ProfileDb, FolderThatCannotHoldTheFileLeavesNoConnection) {
    ScopedDataDir data;
    TempDir elsewhere;
    write_text(elsewhere / "file", "not a folder");
    // "file" is a regular file, so no folder can be made beneath it and the open has to fail,
    // whatever rights the user running the test has.
    override_data_dir(elsewhere / "file/data");
    auto db = open_profile_db();
    override_data_dir(data.path());
    EXPECT_FALSE(db.has_value());
    EXPECT_NE(read_text(data / "launcher.log").find(" ERROR Profiles are not available: Profile database error: "),
              std::string::npos);
}

TEST(ProfileDb, DamagedFileLeavesNoConnection) {
    ScopedDataDir data;
    // A page of x does not begin with the header SQLite looks for, so the file is taken for
    // something other than a database. It must come through unchanged, as it may still be of use
    // to its owner.
    write_text(data / "profiles.db", std::string(4096, 'x'));
    EXPECT_FALSE(open_profile_db().has_value());
    EXPECT_NE(read_text(data / "launcher.log").find(" ERROR Profiles are not available: Profile database error: "),
              std::string::npos);
    EXPECT_EQ(read_text(data / "profiles.db"), std::string(4096, 'x'));
}

TEST(ProfileDb, DescribesErrors) {
    // A NOT NULL failure gets the same sentence as a duplicate gamertag, so the wording does not
    // depend on the unique constraint's own code. Other errors show SQLite's message after a fixed
    // prefix.
    EXPECT_EQ(describe_db_error({SQLITE_CONSTRAINT_NOTNULL, "NOT NULL constraint failed"}),
              "That gamertag is already taken on this PC.");
    EXPECT_EQ(describe_db_error({SQLITE_BUSY, "database is locked"}), "Profile database error: database is locked");
}

// The numbers rest on a cache of 16 places: statements 0 to 15 fill it with 0 still inside, and
// one more new text pushes 0 out.
TEST(ProfileDb, StatementCacheReusesAndEvictsTheOldest) {
    ScopedDataDir data;
    auto db = open_profile_db();
    ASSERT_TRUE(db.has_value());
    auto sql = [](int i) { return "SELECT " + std::to_string(i); };
    sqlite3_stmt* first = nullptr;
    {
        auto st = db->prepare_cached(sql(0));
        ASSERT_TRUE(st.has_value());
        // Kept only to compare addresses: the same handle coming back means the statement was
        // reused, not prepared again.
        first = st->handle();
        ASSERT_TRUE(st->step().value());
    }
    {
        // Back from the cache, reset: it runs again from the start.
        auto st = db->prepare_cached(sql(0));
        EXPECT_EQ(st->handle(), first);
        ASSERT_TRUE(st->step().value());
        EXPECT_EQ(st->column_int(0), 0);
    }
    // Asks SQLite which statements the connection still has, so an evicted statement must really
    // have been finalized and not merely dropped from the cache's count.
    auto alive = [&](const std::string& text) {
        for (sqlite3_stmt* s = sqlite3_next_stmt(db->handle(), nullptr); s; s = sqlite3_next_stmt(db->handle(), s))
            if (text == sqlite3_sql(s)) return true;
        return false;
    };
    // Each result is dropped at once, which puts the statement into the cache before the next one
    // is prepared.
    for (int i = 1; i <= 15; ++i) (void)db->prepare_cached(sql(i));
    EXPECT_EQ(db->cached_statements(), kStatementCacheSize);
    EXPECT_TRUE(alive(sql(0)));
    (void)db->prepare_cached(sql(1));  // used again: now the most recent
    (void)db->prepare_cached(sql(16));
    EXPECT_EQ(db->cached_statements(), kStatementCacheSize);
    EXPECT_FALSE(alive(sql(0)));  // the least recently used went first
    EXPECT_TRUE(alive(sql(1)));
    EXPECT_TRUE(alive(sql(2)) && alive(sql(16)));
    auto bad = db->prepare_cached("SELEC nonsense");
    ASSERT_FALSE(bad.has_value());
    EXPECT_NE(describe_db_error(bad.error()).find("syntax error"), std::string::npos);
}

TEST(ProfileDb, StatementOutlivingTheConnectionIsSafe) {
    ScopedDataDir data;
    auto db = open_profile_db();
    ASSERT_TRUE(db.has_value());
    auto st = db->prepare_cached("SELECT 1");
    ASSERT_TRUE(st.has_value());
    // The connection object goes while a statement is still held. The step below works only if the
    // underlying connection stays open until its last statement has gone.
    db.reset();
    ASSERT_TRUE(st->step().value());
    EXPECT_EQ(st->column_int(0), 1);
}

}  // namespace
