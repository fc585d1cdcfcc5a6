#pragma once
// The profile store: the profiles with their play totals, creating one, the automatic sign-in
// flag, the picture column and the most played game, over the App's one connection to
// profiles.db. Everything runs on the UI thread; reads never fail outward.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "profiles/db.h"

struct App;

// One profile with its play totals, in the column order of the profile select.
struct Profile {
    int64_t id = 0;
    std::string gamertag;
    std::string avatar;  // the picture file's path; empty for the initials disc
    int64_t colour = 0;  // as stored; the colour shown is this mod 10
    int64_t credits = 0;
    double created = 0;     // Unix seconds
    double last_login = 0;  // Unix seconds; 0 until the first sign-in
    bool auto_sign_in = false;
    double total_seconds = 0;
    int64_t session_count = 0;
    int64_t game_count = 0;
};

// Every profile with its totals from one pass over the sessions.
extern const char kProfileSelect[];

// The eleven columns of a profile select row; a NULL or a value of another kind (also text that is
// not UTF-8) makes the row unreadable, the first failing column naming the error.
std::expected<Profile, DbError> read_profile_row(const Statement& row);
// None when there is no such profile or anything fails.
std::optional<Profile> load_profile(ProfileDb& db, int64_t id);
// Refreshes the chooser's list (most recently signed in first, then oldest created first), clamps
// its selection and reads the signed-in profile again (nobody when it is gone).
void reload_profiles(App& app);
// 0 on any failure.
int64_t count_profiles(ProfileDb& db);
// Records a play session of the profile: the session row and the credits it earns (one a minute,
// at most 600, and 50 more for a first session of the game), written together or not at all.
// Returns the toast that tells the player about them.
std::expected<std::string, DbError> record_session(ProfileDb& db, int64_t profile, const std::string& game,
                                                   const std::string& name, double seconds);
// Validates the gamertag and password, stores the profile with 100 Credits and the colour taken
// mod 10, and reads it back. Returns the first failure's message.
std::expected<Profile, std::string> create_profile(ProfileDb& db, std::string_view gamertag, std::string_view password,
                                                   int64_t colour, bool auto_sign_in);
// Turning on turns the flag off for every other profile, in one transaction.
std::expected<void, std::string> set_auto_sign_in(ProfileDb& db, int64_t id, bool on);
std::expected<void, std::string> update_avatar(ProfileDb& db, int64_t id, std::string_view path);

struct MostPlayed {
    std::string game_name;
    double seconds = 0;
};
// None when the profile has no sessions or on any failure.
std::optional<MostPlayed> most_played_game(ProfileDb& db, int64_t id);

// "1,234,567"; "-4,500" for negative amounts.
std::string format_thousands(int64_t n);
// "59m" below an hour, "1h 00m" from an hour on; negative and NaN count as 0, huge values saturate.
std::string format_play_time(double seconds);
