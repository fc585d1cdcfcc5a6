// Who is signed in: the automatic sign-in at start, the daily bonus and the welcome notice, and the
// submission of each profile form.
#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>

#include "app/app.h"
#include "app/toast.h"
#include "core/game.h"
#include "core/log.h"
#include "core/pathutil.h"
#include "platform/fs.h"
#include "profiles/auth.h"
#include "profiles/avatars.h"
#include "profiles/passwords.h"
#include "system/sounds.h"

namespace {

// Paid once per local calendar day, by the first sign-in that finds another day in last_bonus_day.
constexpr int64_t kDailyBonus = 10;
// Used for the toast text alone: create_profile stores the 100 starting credits itself, so the two
// numbers must change together.
constexpr int64_t kWelcomeBonus = 100;

// The home row plays its entrance after a sign-in.
void start_home_entrance(App& app) {
    if (app.config.animation == "off") return;
    const MonoTime now = mono_now();
    app.home.row_intro_at = now;
    // The max keeps an animation that already runs for longer from being cut short.
    app.home.animate_until = std::max(app.home.animate_until, now + std::chrono::seconds(1));
}

// The local date with leading zeros, such as "2024-03-07". It is stored and compared as text, so
// its format must stay the same or the stored day no longer matches.
std::string today() {
    const LocalTime t = local_now();
    return fmt::format("{:04}-{:02}-{:02}", t.year, t.month, t.day);
}

// The bonus given by this sign-in, with last_login and the bonus day recorded; 0 when the database
// fails (logged).
int64_t record_sign_in(ProfileDb& db, int64_t id) {
    // Taken once, so the day compared and the day stored agree even when midnight passes in
    // between.
    const std::string day = today();
    std::string last_day;
    {
        // The block ends this statement's life before the update is prepared; last_day keeps a
        // copy of the text.
        auto st = db.prepare("SELECT last_bonus_day FROM profiles WHERE id = ?1");
        std::expected<void, DbError> row = st ? first_row(*st, id) : std::unexpected(st.error());
        if (!row) {
            log_error(describe_db_error(row.error()));
            return 0;
        }
        last_day = st->column_text(0);
    }
    const int64_t bonus = last_day != day ? kDailyBonus : 0;
    // Runs with a bonus of 0 too, because last_login changes at each sign-in. Day and credits go
    // in one statement, so the bonus cannot be paid without the day being marked.
    auto updated = run_statement(db,
                                 "UPDATE profiles SET last_login = ?2, last_bonus_day = ?3, credits = credits + ?4 "
                                 "WHERE id = ?1",
                                 id, unix_now(), std::string_view(day), bonus);
    if (!updated) {
        log_error(describe_db_error(updated.error()));
        return 0;
    }
    return bonus;
}

// The focus is an index into the rows of the current mode, so the item's place is looked up; an
// item the mode does not show leaves the focus where it was.
void focus_item(AuthScreen& auth, AuthItem item) {
    auto rows = auth_rows(auth.mode);
    auto it = std::find(rows.begin(), rows.end(), item);
    if (it != rows.end()) auth.focus = size_t(it - rows.begin());
}

// Returns a plain string. For a password field the caller hands it straight to a SecretText, so
// the copy is zeroed after use.
std::string field_text(const TextField& field) { return text_field_string(field); }

void submit_sign_in(App& app) {
    AuthScreen& auth = app.auth;
    if (!auth.selected_id) return;
    const int64_t id = *auth.selected_id;
    PasswordCheck check;
    {
        // The inner block wipes the password copy before the verdict is acted on.
        SecretText password(field_text(auth.password));
        check = check_password(*app.db, id, password.text);
    }
    switch (check.kind) {
        case PasswordCheck::Refused:
            // Refused covers a lock-out and a database failure, so the focus stays put and the
            // message comes from check_password.
            text_wipe(auth.password);
            set_auth_error(app, check.text);
            break;
        case PasswordCheck::Wrong:
            text_wipe(auth.password);
            focus_item(auth, AuthItem::Password);
            set_auth_error(app, "That password isn't right. Try again.");
            break;
        case PasswordCheck::Right:
            // Stores the tick box either way, so clearing it also turns an earlier flag off. It
            // must come before sign_in, which clears the form and loads the profile with its flag.
            // A failure here does not stop the sign-in.
            if (auto stored = set_auto_sign_in(*app.db, id, auth.auto_sign_in); !stored)
                log_error("Could not save the automatic sign-in: " + stored.error());
            play_sound("game_open");
            sign_in(app, id, false, false);
            break;
    }
    request_redraw(app);
}

// The picture chosen in the create form, for the new profile; its failure is only logged. The
// sign-in goes on meanwhile, and the profile shows its picture once it is stored.
void attach_new_picture(App& app, int64_t id, std::string source) {
    // The callback may run after the form is gone, so it captures only the id and gets the App as
    // its argument.
    start_avatar_import(app, std::move(source), id, [id](App& app, const auto& imported) {
        if (!imported) {
            log_error("Profile picture: " + imported.error());
            return;
        }
        // Without a database no profile can refer to the imported file, so it is deleted again.
        if (!app.db) {
            (void)remove_file(*imported);
            return;
        }
        if (auto stored = store_avatar(*app.db, id, *imported); !stored)
            log_error("Could not save the profile picture: " + stored.error());
        // Reads both the chooser's list and the signed-in profile again, which is how the picture
        // reaches a profile that signed in before the import ended.
        reload_profiles(app);
        request_redraw(app);
    });
}

// Checks the fields in turn so that the focus can land on the one that failed. create_profile
// repeats the first two checks, but returns only a message, not which field it concerns.
void submit_create(App& app) {
    AuthScreen& auth = app.auth;
    const std::string tag = field_text(auth.gamertag);
    if (auto valid = validate_gamertag(tag); !valid) {
        focus_item(auth, AuthItem::Gamertag);
        set_auth_error(app, valid.error());
        return;
    }
    SecretText password(field_text(auth.password));
    if (auto valid = validate_password(password.text); !valid) {
        focus_item(auth, AuthItem::Password);
        set_auth_error(app, valid.error());
        return;
    }
    // Compares the fields' own contents, which needs no second text copy of the password. Only the
    // confirmation is wiped, so the first entry need not be typed again.
    if (auth.password.chars != auth.confirm.chars) {
        text_wipe(auth.confirm);
        focus_item(auth, AuthItem::Confirm);
        set_auth_error(app, "The two passwords are different. Type it again.");
        return;
    }
    auto created = create_profile(*app.db, tag, password.text, auth.colour, auth.auto_sign_in);
    if (!created) {
        focus_item(auth, AuthItem::Gamertag);
        set_auth_error(app, created.error());
        return;
    }
    // A picture still being looked at is the one chosen last; its import looks at it anyway.
    std::string picture = auth.picture_checking.empty() ? auth.picture_path : auth.picture_checking;
    // Needs the new row's id, so it can start only once the profile is stored.
    if (!picture.empty()) attach_new_picture(app, created->id, std::move(picture));
    play_sound("game_open");
    sign_in(app, created->id, true, false);
    request_redraw(app);
}

// The new password's checks in order; the message of the first that fails.
std::expected<void, std::string> change_password(App& app, int64_t id) {
    AuthScreen& auth = app.auth;
    // The new password is checked before the current one: a new password that breaks a rule then
    // costs none of the five tries before the lock-out.
    SecretText fresh(field_text(auth.password));
    if (auto valid = validate_password(fresh.text); !valid) return valid;
    PasswordCheck check;
    {
        SecretText current(field_text(auth.current_password));
        check = check_password(*app.db, id, current.text);
    }
    if (check.kind == PasswordCheck::Refused) return std::unexpected(check.text);
    if (check.kind == PasswordCheck::Wrong) return std::unexpected("The current password is not right.");
    // Hashed only after the current password has matched, with a fresh salt, so the stored text
    // changes even when the password stays the same.
    auto hash = hash_password(fresh.text);
    if (!hash) return std::unexpected(hash.error());
    auto stored = run_statement(*app.db, "UPDATE profiles SET pass_hash = ?2 WHERE id = ?1", id, std::string_view(*hash));
    if (!stored) return std::unexpected(describe_db_error(stored.error()));
    return {};
}

void submit_change_password(App& app) {
    AuthScreen& auth = app.auth;
    if (!auth.selected_id) return;
    if (auth.password.chars != auth.confirm.chars) {
        text_wipe(auth.confirm);
        focus_item(auth, AuthItem::Confirm);
        set_auth_error(app, "The two new passwords are different. Type it again.");
        request_redraw(app);
        return;
    }
    if (auto changed = change_password(app, *auth.selected_id); !changed) {
        // The new pair stays in the form; only the current password has to be typed again.
        text_wipe(auth.current_password);
        focus_item(auth, AuthItem::CurrentPassword);
        set_auth_error(app, changed.error());
        request_redraw(app);
        return;
    }
    // The form still holds three passwords here, so it is cleared before the screen changes.
    clear_auth_form(auth);
    app.screen = Screen::Settings;
    start_page_transition(app);
    show_toast(app, "Password changed", 3000, "notify");
    request_redraw(app);
}

// Deletes the profile after its password; returns its picture path, or the message.
std::expected<std::string, std::string> remove_profile(App& app, int64_t id) {
    PasswordCheck check;
    {
        SecretText password(field_text(app.auth.password));
        check = check_password(*app.db, id, password.text);
    }
    if (check.kind == PasswordCheck::Refused) return std::unexpected(check.text);
    if (check.kind == PasswordCheck::Wrong) return std::unexpected("The password is not right.");
    // The picture path must be read before the delete, since it goes with the row. A profile that
    // cannot be read gives an empty path, and submit_remove then deletes no file.
    const std::optional<Profile> profile = load_profile(*app.db, id);
    std::string avatar = profile ? profile->avatar : std::string();
    auto deleted = run_statement(*app.db, "DELETE FROM profiles WHERE id = ?1", id);
    if (!deleted) return std::unexpected(describe_db_error(deleted.error()));
    return avatar;
}

void submit_remove(App& app) {
    AuthScreen& auth = app.auth;
    if (!auth.selected_id) return;
    const int64_t id = *auth.selected_id;
    auto removed = remove_profile(app, id);
    if (!removed) {
        text_wipe(auth.password);
        set_auth_error(app, removed.error());
        request_redraw(app);
        return;
    }
    // Only a picture of our own folder goes with the profile; the path is compared after
    // normalising, so "avatars\..\" leads nowhere inside it.
    if (!removed->empty() && key_in_folder(path_key(*removed), path_key(avatars_folder())))
        (void)remove_file(*removed);
    // Removing the signed-in profile signs it out, or app.profile would describe a row that is
    // gone.
    if (app.profile && app.profile->id == id) app.profile.reset();
    // With no profile left there is nothing to choose from, so the create form opens instead of
    // the chooser.
    const int64_t left = count_profiles(*app.db);
    show_toast(app, "Profile removed", 3000, "notify");
    open_auth_screen(app, left == 0 ? AuthMode::Create : AuthMode::Chooser, std::nullopt);
    request_redraw(app);
}

}  // namespace

// Without a database the launcher still reaches the home screen, with nobody signed in.
void sign_in_at_start(App& app) {
    if (!app.db) {
        go_home(app);
        start_home_entrance(app);
        return;
    }
    std::optional<int64_t> automatic;
    if (auto st = app.db->prepare("SELECT id FROM profiles WHERE auto_sign_in = 1 LIMIT 1")) {
        auto row = st->step();
        if (row && *row && st->column_type(0) == SQLITE_INTEGER) automatic = st->column_int(0);
    }
    // Loaded here only as a test: sign_in returns without opening any screen when the profile
    // cannot be read, so that case must fall through to the auth screen.
    if (automatic && load_profile(*app.db, *automatic)) {
        sign_in(app, *automatic, false, true);
        return;
    }
    open_auth_screen(app, count_profiles(*app.db) == 0 ? AuthMode::Create : AuthMode::Chooser, std::nullopt);
}

// The bonus is recorded before the profile is loaded, so app.profile already holds the new credits
// and last_login. If the load fails, the form is cleared but the screen stays.
void sign_in(App& app, int64_t id, bool created, bool automatic) {
    if (!app.db) return;
    const int64_t bonus = record_sign_in(*app.db, id);
    app.profile = load_profile(*app.db, id);
    clear_auth_form(app.auth);
    if (!app.profile) return;
    log_info(fmt::format("Signed in: profile {}", id));
    go_home(app);
    start_home_entrance(app);
    const std::string& name = app.profile->gamertag;
    std::string text;
    // The order decides the text: a new profile gets the welcome even when the daily bonus was
    // paid too, and the toast then adds them up, 100 + 10 = 110.
    if (created)
        text = fmt::format("Welcome to URVO, {}!  +{} Credits welcome bonus", name, kWelcomeBonus + bonus);
    else if (bonus > 0)
        text = fmt::format("Welcome back, {}  -  +{} Credits for today's first sign-in", name, bonus);
    else if (automatic)
        text = fmt::format("Signed in as {}", name);
    else
        text = fmt::format("Welcome back, {}", name);
    show_toast(app, std::move(text), 4000, "notify");
}

void submit_auth_form(App& app) {
    // The submit functions below use *app.db without a check of their own, so this test must stay
    // in front of them.
    if (!app.db) return;
    switch (app.auth.mode) {
        case AuthMode::Chooser: request_redraw(app); return;
        case AuthMode::SignIn: submit_sign_in(app); return;
        case AuthMode::Create: submit_create(app); return;
        case AuthMode::ChangePassword: submit_change_password(app); return;
        case AuthMode::Remove: submit_remove(app); return;
    }
}
