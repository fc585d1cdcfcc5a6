#pragma once
// profiles.db: the one SQLite connection of the run, with its pragmas, its schema and a cache of
// prepared statements. Used on the UI thread only.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

// A database failure: SQLite's extended result code and its description.
struct DbError {
    int code = 0;
    std::string message;
};

// "That gamertag is already taken on this PC." for any constraint failure, otherwise
// "Profile database error: " and the failure's description.
std::string describe_db_error(const DbError& error);

// The failure of a query that was to give a row and gave none.
DbError no_rows_error();

// The two batches run on every open, word for word: they are a file format.
extern const char kProfileDbPragmas[];
extern const char kProfileDbSchema[];

// How many prepared statements the connection keeps for reuse.
inline constexpr size_t kStatementCacheSize = 16;

struct StatementCache;

// A prepared statement. One borrowed from the connection's cache is reset when it is dropped, its
// parameters are cleared and it goes back into the cache; any other is finalized.
class Statement {
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Parameters are numbered from 1 (?1, ?2, ...).
    std::expected<void, DbError> bind(int index, int64_t value);
    std::expected<void, DbError> bind(int index, double value);
    std::expected<void, DbError> bind(int index, std::string_view value);
    // True while a row is ready, false when the statement has finished.
    std::expected<bool, DbError> step();

    int column_type(int index) const;  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, ...
    int64_t column_int(int index) const;
    double column_double(int index) const;
    std::string column_text(int index) const;

    sqlite3_stmt* handle() const { return stmt_; }

private:
    friend class ProfileDb;
    Statement(sqlite3_stmt* stmt, std::string sql, std::shared_ptr<StatementCache> cache);
    DbError error() const;
    void release();

    sqlite3_stmt* stmt_ = nullptr;
    std::string sql_;
    std::shared_ptr<StatementCache> cache_;
};

class ProfileDb {
public:
    // Opens (creating when missing) the database at a host path, sets the busy timeout and runs
    // the pragma and schema batches. A file whose tables lack columns of the schema is refused
    // before anything is written to it. No link is followed: a path with a link on the way, or a
    // link at the file's name or at a side file's, is refused (real_host_folder names a folder
    // without links).
    static std::expected<ProfileDb, DbError> open(const std::string& host_path);

    ProfileDb(ProfileDb&& other) noexcept;
    ProfileDb& operator=(ProfileDb&& other) noexcept;
    ProfileDb(const ProfileDb&) = delete;
    ProfileDb& operator=(const ProfileDb&) = delete;
    ~ProfileDb();

    // Runs every statement of the text in turn.
    std::expected<void, DbError> execute_batch(std::string_view sql);
    // The statement for this text from the cache, prepared when it is not there.
    std::expected<Statement, DbError> prepare_cached(std::string_view sql);
    // A statement of its own, finalized when it is dropped; the cache is left as it is.
    std::expected<Statement, DbError> prepare(std::string_view sql);
    // The row id of the last row this connection inserted.
    int64_t last_insert_rowid() const;
    // How many statements wait in the cache right now.
    size_t cached_statements() const;

    sqlite3* handle() const { return db_; }

private:
    ProfileDb(sqlite3* db);
    void close();
    DbError error(int code) const;

    sqlite3* db_ = nullptr;
    std::shared_ptr<StatementCache> cache_;
};

// Binds the values to ?1, ?2, ... in order; the first failure ends it.
template <typename... Values>
std::expected<void, DbError> bind_all(Statement& st, const Values&... values) {
    int index = 0;
    std::expected<void, DbError> bound;
    ((bound = bound ? st.bind(++index, values) : bound), ...);
    return bound;
}

// Binds the values and steps to the first row; a statement that gives no row is an error.
template <typename... Values>
std::expected<void, DbError> first_row(Statement& st, const Values&... values) {
    if (auto r = bind_all(st, values...); !r) return r;
    auto row = st.step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::unexpected(no_rows_error());
    return {};
}

// Prepares one statement, binds the values to ?1, ?2, ... and runs it to its end.
template <typename... Values>
std::expected<void, DbError> run_statement(ProfileDb& db, std::string_view sql, const Values&... values) {
    auto st = db.prepare(sql);
    if (!st) return std::unexpected(st.error());
    if (auto r = bind_all(*st, values...); !r) return r;
    for (;;) {
        auto row = st->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return {};
    }
}

// Runs the body between "BEGIN DEFERRED" and "COMMIT". When any step fails, COMMIT included, the
// transaction is rolled back and the first failure is returned.
template <typename Body>
std::expected<void, DbError> in_transaction(ProfileDb& db, Body body) {
    if (auto r = db.execute_batch("BEGIN DEFERRED"); !r) return r;
    std::expected<void, DbError> done = body();
    if (done) done = db.execute_batch("COMMIT");
    if (!done) (void)db.execute_batch("ROLLBACK");
    return done;
}

// The step of start-up that opens profiles.db in the data folder. A failure is logged as
// "Profiles are not available: ..." and leaves the launcher without profiles. A link planted at
// profiles.db is kept aside as profiles.bak (with a WARNING) and a new database is made; what it
// leads to is never opened. A data folder that is itself a link is the folder it leads to.
std::optional<ProfileDb> open_profile_db();
