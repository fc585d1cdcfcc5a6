/*
 * Turns profile and session rows into Profile values and writes changes back, checking column
 * types on the way. Both the list and the single load run the same select text and pass each row
 * through read_profile_row, so the select's columns and that function must change together.
 * Changes that take two statements run inside in_transaction. Database errors become messages or
 * DbError values for writers, while most readers answer with nothing or 0. Copies held in the App
 * stay as they were until reload_profiles, or another load, replaces them.
 */
#include "profiles/store.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "app/app.h"
#include "core/game.h"
#include "core/unicode.h"
#include "profiles/passwords.h"

// The LEFT JOIN keeps profiles that have no sessions. For them SUM is NULL and becomes 0, and
// COUNT(s.id) gives 0 where COUNT(*) would count the joined empty row as 1. The text ends before
// any WHERE or GROUP BY, which the two statements below add.
const char kProfileSelect[] =
    "\nSELECT p.id, p.gamertag, p.avatar, p.colour, p.credits, p.created, p.last_login, p.auto_sign_in,"
    "\n       COALESCE(SUM(s.seconds), 0), COUNT(s.id), COUNT(DISTINCT s.game_id)"
    "\nFROM profiles p LEFT JOIN sessions s ON s.profile_id = p.id";

namespace {

const std::string kListStatement = std::string(kProfileSelect) + " GROUP BY p.id ORDER BY p.last_login DESC, p.created ASC";
// The GROUP BY matters even for one profile: without it the aggregates would return a row of NULLs
// for an unknown id instead of no row.
const std::string kOneStatement = std::string(kProfileSelect) + " WHERE p.id = ?1 GROUP BY p.id";

const char* type_name(int type) {
    switch (type) {
        case SQLITE_INTEGER: return "an integer";
        case SQLITE_FLOAT: return "a real number";
        case SQLITE_TEXT: return "text";
        case SQLITE_BLOB: return "a blob";
        default: return "NULL";
    }
}

DbError column_error(const Statement& row, int index, std::string_view wanted) {
    return DbError{SQLITE_MISMATCH, fmt::format("column {} holds {} where {} was expected", index,
                                                type_name(row.column_type(index)), wanted)};
}

// Reads the row's columns in order, stopping at the first that does not read.
class RowReader {
public:
    explicit RowReader(const Statement& row) : row_(row) {}

    int64_t integer() {
        const int i = next_++;
        if (!error_ && row_.column_type(i) != SQLITE_INTEGER) error_ = column_error(row_, i, "an integer");
        return error_ ? 0 : row_.column_int(i);
    }
    double real() {
        const int i = next_++;
        const int type = row_.column_type(i);
        // Integers pass as well: the play total of a profile without sessions is the integer 0
        // from COALESCE.
        if (!error_ && type != SQLITE_FLOAT && type != SQLITE_INTEGER) error_ = column_error(row_, i, "a number");
        return error_ ? 0 : row_.column_double(i);
    }
    std::string text() {
        const int i = next_++;
        if (!error_ && row_.column_type(i) != SQLITE_TEXT) error_ = column_error(row_, i, "text");
        if (error_) return {};
        std::string value = row_.column_text(i);
        if (!is_valid_utf8(value)) error_ = DbError{SQLITE_MISMATCH, fmt::format("column {} is not UTF-8 text", i)};
        return value;
    }
    const std::optional<DbError>& error() const { return error_; }

private:
    const Statement& row_;
    int next_ = 0;
    std::optional<DbError> error_;
};

}  // namespace

std::expected<Profile, DbError> read_profile_row(const Statement& row) {
    RowReader r(row);
    Profile p;
    // These reads must follow the column order of kProfileSelect; swapping two of them shifts
    // values into the wrong fields, unnoticed where the types match.
    p.id = r.integer();
    p.gamertag = r.text();
    p.avatar = r.text();
    p.colour = r.integer();
    p.credits = r.integer();
    p.created = r.real();
    p.last_login = r.real();
    p.auto_sign_in = r.integer() != 0;
    p.total_seconds = r.real();
    p.session_count = r.integer();
    p.game_count = r.integer();
    if (r.error()) return std::unexpected(*r.error());
    return p;
}

std::optional<Profile> load_profile(ProfileDb& db, int64_t id) {
    auto st = db.prepare(kOneStatement);
    // A failed prepare, a failed bind, no row and an unreadable row all end as none, so callers
    // cannot tell a missing profile from a failure.
    if (!st || !st->bind(1, id)) return std::nullopt;
    auto row = st->step();
    if (!row || !*row) return std::nullopt;
    auto profile = read_profile_row(*st);
    if (!profile) return std::nullopt;
    return std::move(*profile);
}

void reload_profiles(App& app) {
    std::vector<Profile> list;
    if (app.db) {
        // The chooser asks for the list again and again: it stays prepared between calls.
        if (auto st = app.db->prepare_cached(kListStatement)) {
            for (;;) {
                auto row = st->step();
                if (!row || !*row) break;
                // An unreadable row is left out and the loop goes on, so one damaged profile does
                // not hide the others.
                if (auto profile = read_profile_row(*st)) list.push_back(std::move(*profile));
            }
        }
    }
    app.auth.profiles = std::move(list);
    // The selection may equal the list's size, one past the last profile: with selection 3 and two
    // profiles left it becomes 2.
    app.auth.selection = std::min(app.auth.selection, app.auth.profiles.size());
    if (app.profile) app.profile = app.db ? load_profile(*app.db, app.profile->id) : std::nullopt;
}

int64_t count_profiles(ProfileDb& db) {
    auto st = db.prepare("SELECT COUNT(*) FROM profiles");
    if (!st) return 0;
    auto row = st->step();
    if (!row || !*row || st->column_type(0) != SQLITE_INTEGER) return 0;
    return st->column_int(0);
}

std::expected<Profile, std::string> create_profile(ProfileDb& db, std::string_view gamertag, std::string_view password,
                                                   int64_t colour, bool auto_sign_in) {
    // The trimmed gamertag is what gets stored, not the text passed in.
    auto trimmed = validate_gamertag(gamertag);
    if (!trimmed) return std::unexpected(trimmed.error());
    if (auto valid = validate_password(password); !valid) return std::unexpected(valid.error());
    auto hash = hash_password(password);
    if (!hash) return std::unexpected(hash.error());
    // The second step brings negative remainders into 0 to 9: -3 gives -3, then 7, and 7 stays; 23
    // gives 3, then 13, then 3.
    const int64_t stored_colour = (colour % 10 + 10) % 10;
    auto inserted = run_statement(
        db, "INSERT INTO profiles (gamertag, pass_hash, colour, credits, created) VALUES (?1, ?2, ?3, ?4, ?5)",
        std::string_view(*trimmed), std::string_view(*hash), stored_colour, int64_t(100), unix_now());
    if (!inserted) return std::unexpected(describe_db_error(inserted.error()));
    // Must be read before anything else is inserted on this connection, or it would name another
    // row.
    const int64_t id = db.last_insert_rowid();
    // Goes through set_auto_sign_in instead of the INSERT, so the flag is taken from the profile
    // that held it before.
    if (auto_sign_in)
        if (auto on = set_auto_sign_in(db, id, true); !on) return std::unexpected(on.error());
    auto profile = load_profile(db, id);
    if (!profile) return std::unexpected("The new profile could not be read back.");
    return std::move(*profile);
}

std::expected<void, std::string> set_auto_sign_in(ProfileDb& db, int64_t id, bool on) {
    auto done = in_transaction(db, [&]() -> std::expected<void, DbError> {
        // Clearing comes first; the other way round it would wipe the flag just set. Turning off
        // touches this profile alone.
        if (on)
            if (auto r = run_statement(db, "UPDATE profiles SET auto_sign_in = 0"); !r) return r;
        return run_statement(db, "UPDATE profiles SET auto_sign_in = ?2 WHERE id = ?1", id, int64_t(on ? 1 : 0));
    });
    if (!done) return std::unexpected(describe_db_error(done.error()));
    return {};
}

// Changes only the column; the picture files themselves are not touched here.
std::expected<void, std::string> update_avatar(ProfileDb& db, int64_t id, std::string_view path) {
    auto done = run_statement(db, "UPDATE profiles SET avatar = ?2 WHERE id = ?1", id, path);
    if (!done) return std::unexpected(describe_db_error(done.error()));
    return {};
}

std::optional<MostPlayed> most_played_game(ProfileDb& db, int64_t id) {
    // Grouped by game id, so sessions recorded under different names of one game add up; the name
    // shown comes from one of them.
    auto st = db.prepare(
        "SELECT game_name, SUM(seconds) AS t FROM sessions WHERE profile_id = ?1 GROUP BY game_id ORDER BY t DESC "
        "LIMIT 1");
    if (!st || !st->bind(1, id)) return std::nullopt;
    auto row = st->step();
    if (!row || !*row) return std::nullopt;
    const int name_type = st->column_type(0), total_type = st->column_type(1);
    if (name_type != SQLITE_TEXT || (total_type != SQLITE_FLOAT && total_type != SQLITE_INTEGER)) return std::nullopt;
    return MostPlayed{st->column_text(0), st->column_double(1)};
}

std::string format_thousands(int64_t n) {
    // The magnitude as unsigned, so the smallest 64-bit number has one too.
    uint64_t magnitude = n < 0 ? 0 - uint64_t(n) : uint64_t(n);
    std::string digits = std::to_string(magnitude);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where a multiple of three digits is left: for "1234567" before the 2
        // (six left) and the 5 (three left). The i > 0 test keeps one from leading "123456".
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return n < 0 ? "-" + out : out;
}

std::string format_play_time(double seconds) {
    const double whole = std::floor(seconds / 60);
    uint64_t minutes = 0;
    // Converting a double outside the integer's range is undefined, so both ends are caught first.
    // The constant rounds to 2^64, the first value that does not fit. NaN fails both comparisons
    // and leaves 0 minutes.
    if (whole >= 18446744073709551615.0)
        minutes = std::numeric_limits<uint64_t>::max();
    else if (whole > 0)
        minutes = uint64_t(whole);
    if (minutes < 60) return fmt::format("{}m", minutes);
    // For example 3725 seconds are 62 whole minutes, shown as "1h 02m".
    return fmt::format("{}h {:02}m", minutes / 60, minutes % 60);
}

namespace {

// A first session of a game earns this on top of its minutes.
constexpr int64_t kNewGameCredits = 50;
// One credit a minute, for at most ten hours of a session.
constexpr int64_t kMaxSessionCredits = 600;

std::expected<int64_t, DbError> count_sessions(ProfileDb& db, int64_t profile, const std::string& game) {
    auto st = db.prepare("SELECT COUNT(*) FROM sessions WHERE profile_id = ?1 AND game_id = ?2");
    if (!st) return std::unexpected(st.error());
    if (auto row = first_row(*st, profile, std::string_view(game)); !row) return std::unexpected(row.error());
    return st->column_int(0);
}

}  // namespace

std::expected<std::string, DbError> record_session(ProfileDb& db, int64_t profile, const std::string& game,
                                                   const std::string& name, double seconds) {
    // Counted before the insert, since the new row would otherwise make a first session look like
    // a second.
    auto earlier = count_sessions(db, profile, game);
    if (!earlier) return std::unexpected(earlier.error());
    // Part minutes earn nothing, and the new-game bonus is added after the cap: 90 minutes of a
    // new game give 90 + 50 = 140, and 700 minutes give 600 + 50 = 650.
    int64_t credits = std::clamp(int64_t(std::floor(seconds / 60)), int64_t(0), kMaxSessionCredits);
    const bool first = *earlier == 0;
    if (first) credits += kNewGameCredits;

    auto written = in_transaction(db, [&]() -> std::expected<void, DbError> {
        // The start is worked out backwards from now, so the call belongs at the end of the
        // session.
        if (auto r = run_statement(db,
                                   "INSERT INTO sessions (profile_id, game_id, game_name, started, seconds) "
                                   "VALUES (?1, ?2, ?3, ?4, ?5)",
                                   profile, std::string_view(game), std::string_view(name), unix_now() - seconds,
                                   seconds);
            !r)
            return r;
        // Adds to the stored amount in SQL, so an outdated copy of the profile in memory cannot
        // overwrite it.
        return run_statement(db, "UPDATE profiles SET credits = credits + ?2 WHERE id = ?1", profile, credits);
    });
    if (!written) return std::unexpected(written.error());
    std::string text = fmt::format("{}: played {}  -  +{} Credits", name, format_play_time(seconds), credits);
    if (first) text += fmt::format(" (incl. {} for a new game)", kNewGameCredits);
    return text;
}
