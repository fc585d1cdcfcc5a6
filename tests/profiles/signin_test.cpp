// Who gets signed in: the start-up choice, the daily bonus and the welcome notices, and the
// submission of the sign-in, create, change-password and remove forms.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "app/picture_jobs.h"
#include "core/datadir.h"
#include "core/game.h"
#include "core/pathutil.h"
#include "gfx/imgutil.h"
#include "platform/fs.h"
#include "profiles/auth_rig.h"
#include "profiles/avatars.h"
#include "profiles/db.h"
#include "screens/settings.h"

namespace {

using namespace auth_test;
namespace fs = std::filesystem;

// An empty string when no toast is up, so a missing toast shows as a plain mismatch.
std::string toast(const App& app) { return app.toast ? app.toast->text : ""; }

// The field is emptied first because text_insert() adds to what is there; text left from an
// earlier attempt would otherwise become part of the new one.
void fill(TextField& field, std::string_view text) {
    text_wipe(field);
    text_insert(field, text);
}

// The create form filled in and submitted.
void create(AuthRig& rig, std::string_view tag, std::string_view password, std::string_view confirm) {
    // The mode has to be set before submission, since submit_auth_form() serves all the forms and
    // acts on the one that is open. No profile id is passed because none exists yet.
    open_auth_screen(rig.app(), AuthMode::Create, std::nullopt);
    fill(rig->auth.gamertag, tag);
    fill(rig->auth.password, password);
    fill(rig->auth.confirm, confirm);
    submit_auth_form(rig.app());
}

TEST(SignIn, CreatingTheFirstProfileSignsInWithTheWelcomeBonus) {
    AuthRig rig;
    // With no profile in the database there is nobody to choose, so start-up goes straight to the
    // create form, with automatic sign-in already ticked.
    sign_in_at_start(rig.app());
    ASSERT_EQ(rig->screen, Screen::Profiles);
    EXPECT_EQ(rig->auth.mode, AuthMode::Create);
    EXPECT_TRUE(rig->auth.auto_sign_in);
    rig.heard();

    create(rig, " Ana ", "secret", "secret");
    ASSERT_TRUE(rig->profile);
    // The gamertag is stored trimmed, though the form was given spaces around it.
    EXPECT_EQ(rig->profile->gamertag, "Ana");
    // The toast announces the whole 110 as one welcome bonus. The day is recorded as well, so
    // another sign-in on the same day adds nothing more.
    EXPECT_EQ(rig->profile->credits, 110);
    EXPECT_TRUE(rig->profile->auto_sign_in);
    EXPECT_EQ(rig->screen, Screen::Home);
    EXPECT_EQ(toast(rig.app()), "Welcome to URVO, Ana!  +110 Credits welcome bonus");
    EXPECT_TRUE(rig.heard().contains("game_open"));
    EXPECT_EQ(rig.value("SELECT last_bonus_day FROM profiles"), "2025-03-07");
    // The log gives the profile's id and not the gamertag.
    EXPECT_NE(read_text(rig.data / "launcher.log").find("INFO Signed in: profile 1"), std::string::npos);
    // The home row plays its entrance.
    EXPECT_EQ(rig->home.row_intro_at, mono_now());
    // The home screen must go on drawing for at least a second after the sign-in, or the entrance
    // would stop part-way.
    EXPECT_GE(rig->home.animate_until, mono_now() + 1s);
    // The form is empty again.
    EXPECT_TRUE(rig->auth.password.chars.empty() && rig->auth.gamertag.chars.empty());
}

TEST(SignIn, TheBonusComesOncePerLocalDay) {
    AuthRig rig;
    // Ana has automatic sign-in on, so start-up signs her in without showing the profile screen.
    // She begins with 100 credits, and the first bonus makes 110.
    const int64_t ana = rig.add({"Ana", 0, true});
    sign_in_at_start(rig.app());
    EXPECT_EQ(toast(rig.app()), "Welcome back, Ana  -  +10 Credits for today's first sign-in");
    EXPECT_EQ(rig->profile->credits, 110);

    // The hours add up from row to row. The clock starts at 21:00 on 7 March, so two hours later
    // it is 23:00 and the day is the same; one more hour reaches midnight and the bonus is due
    // again, from 110 to 120. The last row is an automatic sign-in too, yet it shows the bonus
    // text and not the short "Signed in as Ana".
    const struct {
        std::chrono::hours later;
        bool automatic;
        const char* text;
        int64_t credits;
    } steps[] = {
        {0h, true, "Signed in as Ana", 110},
        {0h, false, "Welcome back, Ana", 110},
        {2h, false, "Welcome back, Ana", 110},  // 23:00 is still the same day
        {1h, true, "Welcome back, Ana  -  +10 Credits for today's first sign-in", 120},
    };
    for (const auto& s : steps) {
        // The clock moves before the sign-in, so each row's hours count towards its own result.
        rig.clock.advance(s.later);
        sign_in(rig.app(), ana, false, s.automatic);
        EXPECT_EQ(toast(rig.app()), s.text);
        EXPECT_EQ(rig->profile->credits, s.credits);
    }
    EXPECT_EQ(rig.value("SELECT last_bonus_day FROM profiles"), "2025-03-08");
    // The time has been through a database column and a text conversion, so it is compared with a
    // small tolerance.
    EXPECT_NEAR(std::stod(rig.value("SELECT last_login FROM profiles")), unix_now(), 0.001);
}

TEST(SignIn, StartUpChoosesBetweenAutomaticChooserAndCreate) {
    AuthRig rig;
    rig.add({"Ana"});
    // Ana exists but has automatic sign-in off, so the chooser is shown and nobody is signed in.
    sign_in_at_start(rig.app());
    EXPECT_EQ(rig->screen, Screen::Profiles);
    EXPECT_EQ(rig->auth.mode, AuthMode::Chooser);
    EXPECT_FALSE(rig->profile);

    // Without a database nobody signs in, and the profile screen never shows.
    Config off = quiet_config();
    off.animation = "off";
    AuthRig without(off);
    // An empty db is how the launcher runs when the profile database could not be opened.
    without->db.reset();
    sign_in_at_start(without.app());
    EXPECT_EQ(without->screen, Screen::Home);
    EXPECT_FALSE(without->home.row_intro_at);
    // Set by hand because the profile screen never opens in this state. A submission that arrives
    // all the same must do nothing and must not reach for the missing database.
    without->auth.mode = AuthMode::Create;
    submit_auth_form(without.app());
    EXPECT_FALSE(without->profile);
}

TEST(SignIn, WrongPasswordEmptiesTheFieldAndTheToggleDecidesAutomaticSignIn) {
    AuthRig rig;
    const int64_t ana = rig.add({"Ana", 0, true});
    const int64_t bob = rig.add({"Bob"});
    open_auth_screen(rig.app(), AuthMode::SignIn, bob);
    // The toggle on the form starts from the setting stored for the chosen profile. Bob's is off,
    // although Ana's is on.
    EXPECT_FALSE(rig->auth.auto_sign_in);
    // Moves the focus away from the first item, so its return to 0 after the error can be seen.
    rig->auth.focus = 3;
    fill(rig->auth.password, "nope");
    rig.heard();
    submit_auth_form(rig.app());
    EXPECT_EQ(rig->auth.error, "That password isn't right. Try again.");
    EXPECT_TRUE(rig->auth.error_time);
    EXPECT_EQ(rig->auth.focus, 0u);
    // The wrong password is removed, so the next attempt starts in an empty field.
    EXPECT_TRUE(rig->auth.password.chars.empty());
    EXPECT_TRUE(rig.heard().contains("error"));
    EXPECT_EQ(rig->screen, Screen::Profiles);

    rig->auth.auto_sign_in = true;
    fill(rig->auth.password, "secret");
    submit_auth_form(rig.app());
    ASSERT_TRUE(rig->profile);
    EXPECT_EQ(rig->profile->id, bob);
    // The flags are listed as Ana, Bob. Ana's was on and is now off: turning it on for one profile
    // turns it off for the other, so start-up never has two to choose between.
    EXPECT_EQ(rig.value("SELECT group_concat(auto_sign_in) FROM profiles"), "0,1");

    open_auth_screen(rig.app(), AuthMode::SignIn, bob);
    // Opened again, the form shows what the last sign-in saved.
    EXPECT_TRUE(rig->auth.auto_sign_in);
    rig->auth.auto_sign_in = false;
    fill(rig->auth.password, "secret");
    submit_auth_form(rig.app());
    // Turning Bob's flag off does not give it back to Ana, so the next start would show the
    // chooser.
    EXPECT_EQ(rig.value("SELECT group_concat(auto_sign_in) FROM profiles"), "0,0");
    (void)ana;
}

// Each row is refused for one reason, and the focus goes to the field to correct. The second row
// has two faults, a password that is too short and a confirmation that differs; the short password
// is the one reported. The last row shows that "ANA" counts as taken when "Ana" exists.
TEST(SignIn, CreateFormReportsTheFirstProblem) {
    AuthRig rig;
    rig.add({"Ana"});
    const struct {
        const char* tag;
        const char* password;
        const char* confirm;
        const char* error;
        AuthItem focus;
    } cases[] = {
        {"x", "secret", "secret", "A gamertag needs at least 3 characters.", AuthItem::Gamertag},
        {"Neo", "abc", "abd", "The password needs at least 4 characters.", AuthItem::Password},
        {"Neo", "secret", "secreT", "The two passwords are different. Type it again.", AuthItem::Confirm},
        {"ANA", "secret", "secret", "That gamertag is already taken on this PC.", AuthItem::Gamertag},
    };
    for (const auto& c : cases) {
        create(rig, c.tag, c.password, c.confirm);
        EXPECT_EQ(rig->auth.error, c.error);
        EXPECT_EQ(focused_auth_item(rig->auth), c.focus) << c.error;
        // The confirmation is emptied only when it is what was wrong. After any of the other
        // errors it keeps its text, so the user need not type it again.
        EXPECT_EQ(rig->auth.confirm.chars.empty(), c.focus == AuthItem::Confirm) << c.error;
        EXPECT_FALSE(rig->profile);
    }
    // None of the refused forms left a profile behind.
    EXPECT_EQ(count_profiles(rig.db()), 1);
}

TEST(SignIn, ChangingThePassword) {
    AuthRig rig;
    const int64_t ana = rig.add({"Ana"});
    sign_in(rig.app(), ana, false, false);
    open_auth_screen(rig.app(), AuthMode::ChangePassword, ana);
    // Where the form goes once it succeeds. It is set after opening, so it replaces whatever the
    // opening chose.
    rig->auth.return_screen = Screen::Settings;

    // The mismatch is reported first, even with a wrong current password.
    fill(rig->auth.current_password, "wrong");
    fill(rig->auth.password, "better one");
    fill(rig->auth.confirm, "better on");
    submit_auth_form(rig.app());
    EXPECT_EQ(rig->auth.error, "The two new passwords are different. Type it again.");
    EXPECT_EQ(focused_auth_item(rig->auth), AuthItem::Confirm);
    // The current password was wrong too, but the mismatch stopped the form before it was checked.
    // A slip in typing the new password therefore does not count towards the lock-out.
    EXPECT_EQ(rig.value("SELECT failed FROM profiles"), "0");

    // Only the confirmation is typed again; the other two fields kept their text through the
    // error.
    fill(rig->auth.confirm, "better one");
    submit_auth_form(rig.app());
    EXPECT_EQ(rig->auth.error, "The current password is not right.");
    EXPECT_EQ(focused_auth_item(rig->auth), AuthItem::CurrentPassword);
    EXPECT_TRUE(rig->auth.current_password.chars.empty());
    // A wrong current password here counts towards the same lock-out as one at sign-in, so this
    // form is no way around the limit.
    EXPECT_EQ(rig.value("SELECT failed FROM profiles"), "1");

    // Has to be typed again because the wrong one was emptied. The two new passwords now match, so
    // the length rule is what refuses them.
    fill(rig->auth.current_password, "secret");
    fill(rig->auth.password, "abc");
    fill(rig->auth.confirm, "abc");
    submit_auth_form(rig.app());
    EXPECT_EQ(rig->auth.error, "The password needs at least 4 characters.");

    fill(rig->auth.current_password, "secret");
    fill(rig->auth.password, "better one");
    fill(rig->auth.confirm, "better one");
    submit_auth_form(rig.app());
    EXPECT_EQ(rig->screen, Screen::Settings);
    EXPECT_EQ(toast(rig.app()), "Password changed");
    // Checked against the stored hash, not the toast alone, to show that the new password really
    // was saved.
    EXPECT_TRUE(verify_password("better one", rig.value("SELECT pass_hash FROM profiles")));
    // The right current password cleared the one wrong attempt counted above.
    EXPECT_EQ(rig.value("SELECT failed FROM profiles"), "0");
    EXPECT_TRUE(rig->auth.password.chars.empty() && rig->auth.current_password.chars.empty());
}

TEST(SignIn, RemovingProfiles) {
    AuthRig rig;
    const int64_t ana = rig.add({"Ana"});
    const int64_t bob = rig.add({"Bob"});
    // A session of Ana's, which has to disappear together with her profile.
    rig.add_session(ana, "g1", 600);
    // Ana's picture lies in the avatars folder; Bob's path climbs out of it to a file that must stay.
    const std::string avatars = avatars_folder();
    ASSERT_TRUE(create_dirs(avatars));
    write_text(rig.data / "avatars/profile-1-5.png", "png");
    write_text(rig.data / "keep.txt", "keep");
    ASSERT_TRUE(update_avatar(rig.db(), ana, join_path(avatars, "profile-1-5.png")));
    // The path starts with the avatars folder, so comparing beginnings would accept it. Only once
    // the ".." is resolved, with backslashes taken as separators, does it turn out to lie outside.
    ASSERT_TRUE(update_avatar(rig.db(), bob, avatars + "\\..\\keep.txt"));
    sign_in(rig.app(), ana, false, false);

    open_auth_screen(rig.app(), AuthMode::Remove, ana);
    fill(rig->auth.password, "nope");
    submit_auth_form(rig.app());
    EXPECT_EQ(rig->auth.error, "The password is not right.");
    EXPECT_TRUE(rig->auth.password.chars.empty());
    // A wrong password removes nothing, although Ana is already signed in; the form asks for it
    // every time.
    EXPECT_EQ(count_profiles(rig.db()), 2);

    fill(rig->auth.password, "secret");
    submit_auth_form(rig.app());
    EXPECT_FALSE(rig->profile);  // the signed-in profile is gone
    EXPECT_EQ(toast(rig.app()), "Profile removed");
    // Bob is still there, so the chooser comes next and not the create form.
    EXPECT_EQ(rig->auth.mode, AuthMode::Chooser);
    // The picture lay inside the avatars folder, so it was removed with the profile. The sessions
    // went with the row, through the foreign key.
    EXPECT_FALSE(fs::exists(rig.data / "avatars/profile-1-5.png"));
    EXPECT_EQ(rig.value("SELECT COUNT(*) FROM sessions"), "0");

    open_auth_screen(rig.app(), AuthMode::Remove, bob);
    fill(rig->auth.password, "secret");
    submit_auth_form(rig.app());
    EXPECT_EQ(rig->auth.mode, AuthMode::Create);  // the last one went
    // Bob was removed all the same; only the file outside the avatars folder was left alone.
    EXPECT_EQ(read_text(rig.data / "keep.txt"), "keep");
}

// The launcher never makes a link in its data folder, so one found there was planted (the folder
// may be one that others can write to), and no sign-in or other write goes through it: a link at
// profiles.db is kept aside as profiles.bak (never over a file of that name) and profiles start
// afresh in a new database; a link at a side file's name is removed. A data folder that is itself
// a link is the folder it leads to, and is used as it is.
TEST(SignIn, NoWriteGoesThroughALinkPlantedInTheDataFolder) {
    TempDir elsewhere;
    // Another database of the user's, with a profile of its own, and a file a side file may lead to.
    const std::string other = elsewhere / "other.db", side = elsewhere / "side";
    {
        auto db = ProfileDb::open(other);
        ASSERT_TRUE(db.has_value());
        ASSERT_TRUE(run_statement(*db, "INSERT INTO profiles (gamertag, pass_hash, created) VALUES ('Eve', 'x', 1)"));
    }
    // Read after the scope above has closed the connection. By then SQLite has moved the
    // write-ahead log into the main file, so the bytes are final and can be compared later.
    const std::string other_bytes = read_text(other);
    write_text(side, "side");
    // Makes an ordinary database of the launcher's own with one profile in it. It serves both as a
    // planting step by itself and as the first half of another, and it closes its connection
    // before returning.
    const auto own_database_with_bo = [](const std::string& data) {
        auto db = ProfileDb::open(data + "/profiles.db");
        ASSERT_TRUE(db.has_value());
        ASSERT_TRUE(run_statement(*db, "INSERT INTO profiles (gamertag, pass_hash, created) VALUES ('Bo', 'x', 1)"));
    };

    // Each row prepares the folder, then says what should be left. "Ana" alone means a new
    // database was started; "Bo,Ana" means the existing one was kept and Ana was added to it.
    // "Eve" in the list would mean that the link had been followed.
    const struct {
        const char* label;
        std::function<void(const std::string& data)> plant;
        fs::file_type kept;           // what profiles.bak is afterwards
        const char* profiles;         // the gamertags of the database in use afterwards
        bool data_through_link = false;  // the data folder is named through a link to it
    } cases[] = {
        {"a link to another database", [&](const std::string& d) { fs::create_symlink(other, d + "/profiles.db"); },
         fs::file_type::symlink, "Ana"},
        {"a link to a name that is not there yet",
         [&](const std::string& d) { fs::create_symlink(elsewhere / "new.db", d + "/profiles.db"); },
         fs::file_type::symlink, "Ana"},
        {"a link, beside an older profiles.bak of the user's",
         [&](const std::string& d) {
             fs::create_symlink(other, d + "/profiles.db");
             // The name profiles.bak is already taken by a file of the user's. That file has to
             // survive with its text, so the link cannot be kept under that name.
             write_text(d + "/profiles.bak", "older");
         },
         fs::file_type::regular, "Ana"},
        {"links at the side files' names beside the launcher's own database",
         [&](const std::string& d) {
             own_database_with_bo(d);
             // Planted after the database has been closed, so that SQLite's own side files are not
             // in the way of the links.
             for (const char* suffix : {"-journal", "-wal", "-shm"}) fs::create_symlink(side, d + "/profiles.db" + suffix);
         },
         fs::file_type::not_found, "Bo,Ana"},
        {"the data folder named through a link", own_database_with_bo, fs::file_type::not_found, "Bo,Ana", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        AuthRig rig;
        // The rig comes with a database of its own. It is closed first and its files removed, so
        // planting starts from a folder without one.
        rig->db.reset();
        for (const char* file : {"profiles.db", "profiles.db-wal", "profiles.db-shm"}) fs::remove(rig.data / file);
        c.plant(rig.data.path());
        const std::string link = elsewhere / "data-link";
        // Clears the link left by an earlier row. Removing a link takes away the link itself and
        // not the folder it leads to.
        fs::remove(link);
        if (c.data_through_link) {
            fs::create_directory_symlink(rig.data.path(), link);
            override_data_dir(link);
        }
        // The open is the step under test, since it deals with any links before SQLite touches the
        // file. The folder's plain path is put back straight afterwards for the rest of the row.
        rig->db = open_profile_db();
        override_data_dir(rig.data.path());
        ASSERT_TRUE(rig->db.has_value()) << read_text(rig.data / "launcher.log");

        // A profile made and signed in, its colour changed: each a write to the database in use.
        create(rig, "Ana", "secret", "secret");
        ASSERT_TRUE(rig->profile);
        const int64_t colour = rig->profile->colour;
        change_profile_colour(rig.app(), +1);
        // There are ten colours and the step wraps round, so 9 is followed by 0.
        EXPECT_EQ(rig->profile->colour, (colour + 1) % 10);
        // The inner query sets the order by id, so the older profile comes first and the text can
        // be compared as it stands.
        EXPECT_EQ(rig.value("SELECT group_concat(gamertag) FROM (SELECT gamertag FROM profiles ORDER BY id)"), c.profiles);
        // Closed before the files are looked at, so that anything waiting in a write-ahead log has
        // reached its final place and would be seen.
        rig->db.reset();

        EXPECT_EQ(read_text(other), other_bytes) << "the other database is unchanged, byte for byte";
        EXPECT_EQ(read_text(side), "side");
        // Side files beside the other database would show that it had been opened, even with its
        // bytes unchanged. "new.db" is the name that led nowhere; writing through that link would
        // have created it.
        for (const char* file : {"other.db-wal", "other.db-shm", "other.db-journal", "new.db"})
            EXPECT_FALSE(fs::exists(fs::symlink_status(elsewhere / file))) << file;
        // Asks about the entry itself. A check that follows links would report a regular file even
        // if the link were still in place.
        EXPECT_EQ(fs::symlink_status(rig.data / "profiles.db").type(), fs::file_type::regular);
        // The side files may be gone after the close, so they are only required not to be links.
        for (const char* suffix : {"-journal", "-wal", "-shm"})
            EXPECT_FALSE(fs::is_symlink(rig.data / ("profiles.db" + std::string(suffix)))) << suffix;
        EXPECT_EQ(fs::symlink_status(rig.data / "profiles.bak").type(), c.kept);
        if (c.kept == fs::file_type::regular) {
            EXPECT_EQ(read_text(rig.data / "profiles.bak"), "older");
        }
        // A link that was set aside has to be mentioned in the log with both paths, so the user
        // can find it. Planting must never make profiles unavailable, which the last check covers
        // for every row.
        const std::string log = read_text(rig.data / "launcher.log");
        if (c.kept == fs::file_type::symlink) {
            EXPECT_NE(log.find(" WARNING " + rig.data / "profiles.db" + " was a link the launcher did not make; it is "
                               "kept as " + rig.data / "profiles.bak"),
                      std::string::npos)
                << log;
        }
        EXPECT_EQ(log.find("Profiles are not available"), std::string::npos) << log;
    }
}

// A profile write that fails is logged as an ERROR with its reason, as every failed save is; what
// the screen shows goes on as it would have. The database refuses writes (it is read-only), or,
// where the form writes before it gets there, it is already in a transaction, so the automatic
// sign-in's own cannot begin.
TEST(SignIn, AFailedProfileWriteIsLoggedWithItsReason) {
    // SQLite goes on reading in this mode but refuses each write with "attempt to write a readonly
    // database", so the screens still have their data and only the saves fail.
    constexpr const char* kReadOnly = "PRAGMA query_only = ON";
    // Leaves a transaction open on the connection. Single writes still work inside it, but code
    // that begins a transaction of its own is refused.
    constexpr const char* kInTransaction = "BEGIN";
    TempDir pics;
    // A real picture, since the picture job has to succeed up to the point where its result is
    // saved.
    write_text(pics / "me.png", encode_png(RgbaImage(40, 40)).value());
    const struct {
        const char* label;
        const char* failure;
        std::function<void(AuthRig&)> act;
        const char* line;
        std::function<void(AuthRig&)> then;
    } cases[] = {
        {"the colour from the profile menu", kReadOnly, [](AuthRig& r) { change_profile_colour(r.app(), +1); },
         "Could not save the profile colour: Profile database error: attempt to write a readonly database",
         [](AuthRig& r) { EXPECT_EQ(r->profile->colour, 0); }},
        {"switching profile", kReadOnly, [](AuthRig& r) { switch_profile(r.app()); },
         "Could not save the automatic sign-in: Profile database error: attempt to write a readonly database",
         [](AuthRig& r) {
             // The profile is signed out and the chooser shown even though the flag could not be
             // saved.
             EXPECT_FALSE(r->profile);
             EXPECT_EQ(r->screen, Screen::Profiles);
         }},
        {"automatic sign-in in Settings", kReadOnly,
         [](AuthRig& r) {
             open_settings(r.app(), SettingsPageId::Account);
             r->settings.in_items = true;
             r->settings.item = 4;  // Sign me in automatically
             settings_input(r.app(), Action::Accept);
         },
         "Could not save the automatic sign-in: Profile database error: attempt to write a readonly database",
         [](AuthRig& r) { EXPECT_TRUE(r->profile->auto_sign_in); }},
        {"removing the picture", kReadOnly, [](AuthRig& r) { reset_profile_picture(r.app()); },
         "Could not save the profile picture: Profile database error: attempt to write a readonly database",
         [](AuthRig& r) { EXPECT_EQ(r->profile->avatar, "C:\\me.png"); }},
        {"the picture of a new profile", kReadOnly,
         [&](AuthRig& r) {
             // Signs Ana out and lets writes through again, because making Bob's profile has to
             // succeed.
             r->profile.reset();
             ASSERT_TRUE(r.db().execute_batch("PRAGMA query_only = OFF"));
             open_auth_screen(r.app(), AuthMode::Create, std::nullopt);
             fill(r->auth.gamertag, "Bob");
             fill(r->auth.password, "secret");
             fill(r->auth.confirm, "secret");
             r->auth.picture_path = pics / "me.png";
             submit_auth_form(r.app());
             ASSERT_TRUE(r->profile) << r->auth.error;
             // Writes are refused again after the profile exists but before the picture job has
             // finished, so saving the picture is the one step that fails. The order of these
             // lines is what makes the case work.
             ASSERT_TRUE(r.db().execute_batch(kReadOnly));
             ASSERT_TRUE(settle_picture_jobs(r.app()));
         },
         "Could not save the profile picture: Profile database error: attempt to write a readonly database",
         [](AuthRig& r) {
             ASSERT_TRUE(r->profile);
             EXPECT_EQ(r->profile->gamertag, "Bob");
             // The profile in memory does not show a picture the database does not have. Bob stays
             // signed in without one.
             EXPECT_EQ(r->profile->avatar, "");
             EXPECT_EQ(r->screen, Screen::Home);
         }},
        {"signing in with the automatic sign-in toggled", kInTransaction,
         [](AuthRig& r) {
             r->profile.reset();
             open_auth_screen(r.app(), AuthMode::SignIn, 1);
             // Ana's stored flag is on, so switching it off here makes the sign-in try to save the
             // change, which needs the transaction it cannot begin.
             r->auth.auto_sign_in = false;
             fill(r->auth.password, "secret");
             submit_auth_form(r.app());
         },
         "Could not save the automatic sign-in: Profile database error: cannot start a transaction within a transaction",
         [](AuthRig& r) {
             ASSERT_TRUE(r->profile);
             // The flag in memory keeps its old value, matching what is still stored, and the
             // sign-in itself goes through.
             EXPECT_TRUE(r->profile->auto_sign_in);
             EXPECT_EQ(r->screen, Screen::Home);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        AuthRig rig;
        const int64_t ana = rig.add({"Ana", 0, true});
        // Gives Ana a picture, so that removing it is a real change. The path need not lead to a
        // file.
        ASSERT_TRUE(run_statement(rig.db(), "UPDATE profiles SET avatar = 'C:\\me.png'"));
        // Loaded after the update so that it carries the picture, and assigned directly instead of
        // through sign_in(), which would write to the database as well.
        rig->profile = load_profile(rig.db(), ana);
        // Comes last in the preparation, since the writes above would be refused after it.
        ASSERT_TRUE(rig.db().execute_batch(c.failure));
        c.act(rig);
        // The line break is part of the search, so the reason must end the log line with nothing
        // after it.
        EXPECT_NE(read_text(rig.data / "launcher.log").find(std::string(" ERROR ") + c.line + "\n"), std::string::npos)
            << read_text(rig.data / "launcher.log");
        // Runs after the log check and looks at what the user is left with, which is part of the
        // rule: a failed save is reported but does not stop the screen.
        c.then(rig);
    }
}

}  // namespace
