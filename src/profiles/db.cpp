#include "profiles/db.h"

#include <sqlite3.h>

#include <algorithm>
#include <list>
#include <vector>
#include <utility>

#include <fmt/format.h>

#include "core/datadir.h"
#include "core/log.h"
#include "core/pathutil.h"
#include "platform/fs.h"
#include "platform/real_folder.h"

const char kProfileDbPragmas[] =
    "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON; PRAGMA cache_size=-512; "
    "PRAGMA temp_store=MEMORY;";

const char kProfileDbSchema[] = R"(
CREATE TABLE IF NOT EXISTS profiles (
    id             INTEGER PRIMARY KEY,
    gamertag       TEXT    NOT NULL UNIQUE COLLATE NOCASE,
    pass_hash      TEXT    NOT NULL,
    avatar         TEXT    NOT NULL DEFAULT '',
    colour         INTEGER NOT NULL DEFAULT 0,
    credits        INTEGER NOT NULL DEFAULT 0,
    created        REAL    NOT NULL,
    last_login     REAL    NOT NULL DEFAULT 0,
    last_bonus_day TEXT    NOT NULL DEFAULT '',
    auto_sign_in   INTEGER NOT NULL DEFAULT 0,
    failed         INTEGER NOT NULL DEFAULT 0,
    locked_until   REAL    NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS sessions (
    id         INTEGER PRIMARY KEY,
    profile_id INTEGER NOT NULL REFERENCES profiles(id) ON DELETE CASCADE,
    game_id    TEXT    NOT NULL,
    game_name  TEXT    NOT NULL DEFAULT '',
    started    REAL    NOT NULL,
    seconds    REAL    NOT NULL
);
CREATE INDEX IF NOT EXISTS sessions_by_profile ON sessions(profile_id, game_id);
)";

// Statements waiting for reuse, most recently returned first. Shared with the borrowed
// statements so that one returned after the connection closed is simply finalized.
struct StatementCache {
    std::list<std::pair<std::string, sqlite3_stmt*>> entries;
    bool closed = false;

    void finalize_all() {
        for (auto& [sql, stmt] : entries) sqlite3_finalize(stmt);
        entries.clear();
    }

    void give_back(std::string sql, sqlite3_stmt* stmt) {
        if (closed) {
            sqlite3_finalize(stmt);
            return;
        }
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        for (auto it = entries.begin(); it != entries.end(); ++it)
            if (it->first == sql) {
                sqlite3_finalize(it->second);
                entries.erase(it);
                break;
            }
        entries.emplace_front(std::move(sql), stmt);
        while (entries.size() > kStatementCacheSize) {
            sqlite3_finalize(entries.back().second);
            entries.pop_back();
        }
    }

    sqlite3_stmt* take(std::string_view sql) {
        for (auto it = entries.begin(); it != entries.end(); ++it)
            if (it->first == sql) {
                sqlite3_stmt* stmt = it->second;
                entries.erase(it);
                return stmt;
            }
        return nullptr;
    }
};

std::string describe_db_error(const DbError& error) {
    if ((error.code & 0xff) == SQLITE_CONSTRAINT) return "That gamertag is already taken on this PC.";
    return "Profile database error: " + error.message;
}

DbError no_rows_error() { return DbError{SQLITE_NOTFOUND, "the query returned no rows"}; }

// ---------------------------------------------------------------------------------------------
// Statement

Statement::Statement(sqlite3_stmt* stmt, std::string sql, std::shared_ptr<StatementCache> cache)
    : stmt_(stmt), sql_(std::move(sql)), cache_(std::move(cache)) {}

Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), sql_(std::move(other.sql_)), cache_(std::move(other.cache_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        release();
        stmt_ = std::exchange(other.stmt_, nullptr);
        sql_ = std::move(other.sql_);
        cache_ = std::move(other.cache_);
    }
    return *this;
}

Statement::~Statement() { release(); }

void Statement::release() {
    if (!stmt_) return;
    if (cache_)
        cache_->give_back(std::move(sql_), stmt_);
    else
        sqlite3_finalize(stmt_);
    stmt_ = nullptr;
}

DbError Statement::error() const {
    sqlite3* db = sqlite3_db_handle(stmt_);
    return DbError{sqlite3_extended_errcode(db), sqlite3_errmsg(db)};
}

std::expected<void, DbError> Statement::bind(int index, int64_t value) {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) return std::unexpected(error());
    return {};
}

std::expected<void, DbError> Statement::bind(int index, double value) {
    if (sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) return std::unexpected(error());
    return {};
}

std::expected<void, DbError> Statement::bind(int index, std::string_view value) {
    if (sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
        return std::unexpected(error());
    return {};
}

std::expected<bool, DbError> Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return std::unexpected(error());
}

int Statement::column_type(int index) const { return sqlite3_column_type(stmt_, index); }
int64_t Statement::column_int(int index) const { return sqlite3_column_int64(stmt_, index); }
double Statement::column_double(int index) const { return sqlite3_column_double(stmt_, index); }

std::string Statement::column_text(int index) const {
    auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
    if (!text) return {};
    return std::string(text, size_t(sqlite3_column_bytes(stmt_, index)));
}

// ---------------------------------------------------------------------------------------------
// ProfileDb

ProfileDb::ProfileDb(sqlite3* db) : db_(db), cache_(std::make_shared<StatementCache>()) {}

ProfileDb::ProfileDb(ProfileDb&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), cache_(std::move(other.cache_)) {}

ProfileDb& ProfileDb::operator=(ProfileDb&& other) noexcept {
    if (this != &other) {
        close();
        db_ = std::exchange(other.db_, nullptr);
        cache_ = std::move(other.cache_);
    }
    return *this;
}

ProfileDb::~ProfileDb() { close(); }

void ProfileDb::close() {
    if (cache_) {
        cache_->finalize_all();
        cache_->closed = true;
    }
    // A statement still borrowed keeps the connection alive until it is finalized.
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

DbError ProfileDb::error(int code) const {
    if (!db_) return DbError{code, sqlite3_errstr(code)};
    return DbError{sqlite3_extended_errcode(db_), sqlite3_errmsg(db_)};
}

namespace {

using TableColumns = std::vector<std::pair<std::string, std::vector<std::string>>>;

// The columns of a connection's tables named in the list; a table it does not have gets none.
std::expected<TableColumns, DbError> columns_of(sqlite3* db, const std::vector<std::string>& tables) {
    TableColumns out;
    sqlite3_stmt* stmt = nullptr;
    if (int rc = sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info(?1)", -1, &stmt, nullptr); rc != SQLITE_OK)
        return std::unexpected(DbError{sqlite3_extended_errcode(db), sqlite3_errmsg(db)});
    for (const std::string& table : tables) {
        std::vector<std::string> names;
        sqlite3_reset(stmt);
        sqlite3_bind_text(stmt, 1, table.c_str(), -1, SQLITE_TRANSIENT);
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
            names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        if (rc != SQLITE_DONE) {
            DbError e{sqlite3_extended_errcode(db), sqlite3_errmsg(db)};
            sqlite3_finalize(stmt);
            return std::unexpected(e);
        }
        out.emplace_back(table, std::move(names));
    }
    sqlite3_finalize(stmt);
    return out;
}

// The tables and columns the schema makes, as SQLite itself reads the schema, so that the list
// cannot drift from it.
const TableColumns& schema_columns() {
    static const TableColumns columns = [] {
        sqlite3* mem = nullptr;
        TableColumns out;
        if (sqlite3_open_v2(":memory:", &mem, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr) == SQLITE_OK &&
            sqlite3_exec(mem, kProfileDbSchema, nullptr, nullptr, nullptr) == SQLITE_OK)
            out = columns_of(mem, {"profiles", "sessions"}).value_or(TableColumns{});
        sqlite3_close_v2(mem);
        return out;
    }();
    return columns;
}

// A file whose tables lack columns the statements use would fail each of them later, one by one,
// and look empty; it is refused before anything (the pragmas, the schema) writes to it. A table
// it does not have yet is made by the schema.
std::expected<void, DbError> check_tables(sqlite3* db) {
    const TableColumns& wanted = schema_columns();
    if (wanted.empty()) return std::unexpected(DbError{SQLITE_INTERNAL, "the profile schema cannot be read"});
    std::vector<std::string> tables;
    for (const auto& [table, columns] : wanted) tables.push_back(table);
    auto found = columns_of(db, tables);
    if (!found) return std::unexpected(found.error());
    for (size_t i = 0; i < wanted.size(); ++i) {
        const std::vector<std::string>& have = (*found)[i].second;
        if (have.empty()) continue;
        for (const std::string& column : wanted[i].second)
            if (std::find(have.begin(), have.end(), column) == have.end())
                return std::unexpected(
                    DbError{SQLITE_CORRUPT, "the " + wanted[i].first + " table has no column " + column});
    }
    return {};
}

}  // namespace

std::expected<ProfileDb, DbError> ProfileDb::open(const std::string& host_path) {
    sqlite3* raw = nullptr;
    // No link is followed, at the file's name or on the way to it: whatever a link leads to is
    // not the launcher's to write.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
    int rc = sqlite3_open_v2(host_path.c_str(), &raw, flags, nullptr);
    if (rc != SQLITE_OK) {
        DbError e{raw ? sqlite3_extended_errcode(raw) : rc, raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)};
        sqlite3_close_v2(raw);
        return std::unexpected(e);
    }
    ProfileDb db(raw);
    sqlite3_extended_result_codes(raw, 1);
    if (int busy = sqlite3_busy_timeout(raw, 5000); busy != SQLITE_OK) return std::unexpected(db.error(busy));
    if (auto r = check_tables(raw); !r) return std::unexpected(r.error());
    if (auto r = db.execute_batch(kProfileDbPragmas); !r) return std::unexpected(r.error());
    if (auto r = db.execute_batch(kProfileDbSchema); !r) return std::unexpected(r.error());
    return db;
}

std::expected<void, DbError> ProfileDb::execute_batch(std::string_view sql) {
    const char* tail = sql.data();
    const char* end = sql.data() + sql.size();
    while (tail < end) {
        sqlite3_stmt* stmt = nullptr;
        const char* next = nullptr;
        int rc = sqlite3_prepare_v2(db_, tail, int(end - tail), &stmt, &next);
        if (rc != SQLITE_OK) return std::unexpected(error(rc));
        tail = next;
        if (!stmt) continue;  // white space or a comment
        do rc = sqlite3_step(stmt);
        while (rc == SQLITE_ROW);
        if (rc != SQLITE_DONE) {
            DbError e = error(rc);
            sqlite3_finalize(stmt);
            return std::unexpected(e);
        }
        sqlite3_finalize(stmt);
    }
    return {};
}

std::expected<Statement, DbError> ProfileDb::prepare_cached(std::string_view sql) {
    if (sqlite3_stmt* stmt = cache_->take(sql)) return Statement(stmt, std::string(sql), cache_);
    auto st = prepare(sql);
    if (st) st->cache_ = cache_;
    return st;
}

std::expected<Statement, DbError> ProfileDb::prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.data(), int(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) return std::unexpected(error(rc));
    if (!stmt) return std::unexpected(DbError{SQLITE_MISUSE, "the statement text is empty"});
    return Statement(stmt, std::string(sql), nullptr);
}

int64_t ProfileDb::last_insert_rowid() const { return db_ ? sqlite3_last_insert_rowid(db_) : 0; }

size_t ProfileDb::cached_statements() const { return cache_ ? cache_->entries.size() : 0; }

namespace {

// The files SQLite keeps beside the database, by the suffix it gives their names.
constexpr const char* kProfileDbSideFiles[] = {"-journal", "-wal", "-shm"};

// The launcher never makes a link in its data folder, so a link at the database's name, or at one
// of its side files' names, was planted there (the folder may be one that others can write to),
// and every sign-in and session would be written into whatever it leads to. A link at the
// database's name is kept aside as profiles.bak, as an unreadable config.json and registry.json
// are, with the side files beside it, which belong to no database of the launcher's; an older
// profiles.bak that is a file of its own is never replaced: the link is then removed instead. A
// link at a side file's name alone is removed. Removing or renaming a link never touches what it
// leads to. An error when a link at the database's name stays where it is.
std::expected<void, DbError> set_planted_links_aside(const std::string& db_path) {
    auto is_link = [](const std::string& path) {
        auto info = file_info(path, false);
        return info && info->kind == FileKind::Link;
    };
    if (!is_link(db_path)) {
        for (const char* side : kProfileDbSideFiles) {
            const std::string path = db_path + side;
            if (!is_link(path)) continue;
            if (auto removed = remove_file(path); !removed)
                log_warn(fmt::format("{} is a link the launcher did not make, and it could not be removed: {}",
                                     shown_path(path), removed.error()));
            else
                log_warn(fmt::format("{} was a link the launcher did not make; it is removed, and what it led to is "
                                     "left as it is",
                                     shown_path(path)));
        }
        return {};
    }
    const std::string bak = join_path(parent_dir(db_path), "profiles.bak");
    auto older = file_info(bak, false);
    if (older && older->kind != FileKind::Link) {
        if (auto removed = remove_file(db_path); !removed)
            return std::unexpected(DbError{SQLITE_CANTOPEN_SYMLINK,
                                           fmt::format("{} is a link the launcher did not make, and it could not be "
                                                       "removed: {}",
                                                       shown_path(db_path), removed.error())});
        log_warn(fmt::format("{} was a link the launcher did not make; it is removed ({} holds a file of its own), "
                             "what it led to is left as it is, and profiles start afresh in a new database",
                             shown_path(db_path), shown_path(bak)));
    } else {
        if (auto kept = rename_path(db_path, bak); !kept)
            return std::unexpected(DbError{SQLITE_CANTOPEN_SYMLINK,
                                           fmt::format("{} is a link the launcher did not make, and it could not be "
                                                       "kept as {}: {}",
                                                       shown_path(db_path), shown_path(bak), kept.error())});
        log_warn(fmt::format("{} was a link the launcher did not make; it is kept as {}, what it led to is left as "
                             "it is, and profiles start afresh in a new database",
                             shown_path(db_path), shown_path(bak)));
    }
    // Left beside the new database, a journal would be played into it.
    for (const char* side : kProfileDbSideFiles) {
        const std::string path = db_path + side;
        if (!file_info(path, false)) continue;
        if (!rename_path(path, bak + side) && is_link(path)) (void)remove_file(path);
    }
    return {};
}

}  // namespace

std::optional<ProfileDb> open_profile_db() {
    const std::string& dir = data_dir();
    (void)create_dirs(dir, Access::Private);
    std::string path = join_path(dir, "profiles.db");
    std::expected<ProfileDb, DbError> db = [&]() -> std::expected<ProfileDb, DbError> {
        // SQLite is given the folder as the system finally finds it: a data folder the user reached
        // through a link of their own is no link to the no-follow open.
        auto folder = real_host_folder(dir);
        if (!folder)
            return std::unexpected(DbError{SQLITE_CANTOPEN, fmt::format("{}: {}", shown_path(dir), folder.error())});
        if (auto aside = set_planted_links_aside(path); !aside) return std::unexpected(aside.error());
        // SQLite gives its journal, WAL and shared-memory files the database file's mode, so a
        // private database file keeps them private too; ones left by an earlier run are narrowed.
        // A failure here leaves the open to SQLite, which names it.
        (void)prepare_private_file(path);
        for (const char* side : kProfileDbSideFiles) (void)make_private(path + side);
        return ProfileDb::open(*folder + "/profiles.db");
    }();
    if (!db) {
        log_error("Profiles are not available: " + describe_db_error(db.error()));
        return std::nullopt;
    }
    return std::move(*db);
}
