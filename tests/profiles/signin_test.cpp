// Who gets signed in: the start-up choice, the daily bonus and the welcome notices, and the
// submission of the sign-in, create, change-password and remove forms.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/datadir.h"
#include "core/game.h"
#include "core/pathutil.h"
#include "platform/fs.h"
#include "profiles/auth_rig.h"
#include "profiles/avatars.h"

namespace {

using namespace auth_test;
namespace fs = std::filesystem;

std::string toast(const App& app) { return app.toast ? app.toast->text : ""; }

void fill(TextField& field, std::string_view text) {
    text_wipe(field);
    text_insert(field, text);
}

// The create form filled in and submitted.
void create(AuthRig& rig, std::string_view tag, std::string_view password, std::string_view confirm) {
    open_auth_screen(rig.app(), AuthMode::Create, std::nullopt);
    fill(rig->auth.gamertag, tag);
    fill(rig->auth.password, password);
    fill(rig->auth.confirm, confirm);
    submit_auth_form(rig.app());
}

TEST(SignIn, CreatingTheFirstProfileSignsInWithTheWelcomeBonus) {
    AuthRig rig;
    sign_in_at_start(rig.app());
    ASSERT_EQ(rig->screen, Screen::Profiles);
    EXPECT_EQ(rig->auth.mode, AuthMode::Create);
    EXPECT_TRUE(rig->auth.auto_sign_in);
    rig.heard();

    create(rig, " Ana ", "secret", "secret");
    ASSERT_TRUE(rig->profile);
    EXPECT_EQ(rig->profile->gamertag, "Ana");
    EXPECT_EQ(rig->profile->credits, 110);
    EXPECT_TRUE(rig->profile->auto_sign_in);
    EXPECT_EQ(rig->screen, Screen::Home);
    EXPECT_EQ(toast(rig.app()), "Welcome to URVO, Ana!  +110 Credits welcome bonus");
    EXPECT_TRUE(rig.heard().contains("game_open"));
    EXPECT_EQ(rig.value("SELECT last_bonus_day FROM profiles"), "2025-03-07");
    EXPECT_NE(read_text(rig.data / "launcher.log").find("INFO Signed in: profile 1"), std::string::npos);
    // The home row plays its entrance.
    EXPECT_EQ(rig->home.row_intro_at, mono_now());
    EXPECT_GE(rig->home.animate_until, mono_now() + 1s);
    // The form is empty again.
    EXPECT_TRUE(rig->auth.password.chars.empty() && rig->auth.gamertag.chars.empty());
}

TEST(SignIn, TheBonusComesOncePerLocalDay) {
    AuthRig rig;
    const int64_t ana = rig.add({"Ana", 0, true});
    sign_in_at_start(rig.app());
    EXPECT_EQ(toast(rig.app()), "Welcome back, Ana  -  +10 Credits for today's first sign-in");
    EXPECT_EQ(rig->profile->credits, 110);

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
        rig.clock.advance(s.later);
        sign_in(rig.app(), ana, false, s.automatic);
        EXPECT_EQ(toast(rig.app()), s.text);
        EXPECT_EQ(rig->profile->credits, s.credits);
    }
    EXPECT_EQ(rig.value("SELECT last_bonus_day FROM profiles"), "2025-03-08");
    EXPECT_NEAR(std::stod(rig.value("SELECT last_login FROM profiles")), unix_now(), 0.001);
}

TEST(SignIn, StartUpChoosesBetweenAutomaticChooserAndCreate) {
    AuthRig rig;
    rig.add({"Ana"});
    sign_in_at_start(rig.app());
    EXPECT_EQ(rig->screen, Screen::Profiles);
    EXPECT_EQ(rig->auth.mode, AuthMode::Chooser);
    EXPECT_FALSE(rig->profile);

    // Without a database nobody signs in, and the profile screen never shows.
    Config off = quiet_config();
    off.animation = "off";
    AuthRig without(off);
    without->db.reset();
    sign_in_at_start(without.app());
    EXPECT_EQ(without->screen, Screen::Home);
    EXPECT_FALSE(without->home.row_intro_at);
    without->auth.mode = AuthMode::Create;
    submit_auth_form(without.app());
    EXPECT_FALSE(without->profile);
}

TEST(SignIn, WrongPasswordEmptiesTheFieldAndTheToggleDecidesAutomaticSignIn) {
    AuthRig rig;
    const int64_t ana = rig.add({"Ana", 0, true});
    const int64_t bob = rig.add({"Bob"});
    open_auth_screen(rig.app(), AuthMode::SignIn, bob);
    EXPECT_FALSE(rig->auth.auto_sign_in);
    rig->auth.focus = 3;
    fill(rig->auth.password, "nope");
    rig.heard();
    submit_auth_form(rig.app());
    EXPECT_EQ(rig->auth.error, "That password isn't right. Try again.");
    EXPECT_TRUE(rig->auth.error_time);
    EXPECT_EQ(rig->auth.focus, 0u);
    EXPECT_TRUE(rig->auth.password.chars.empty());
    EXPECT_TRUE(rig.heard().contains("error"));
    EXPECT_EQ(rig->screen, Screen::Profiles);

    rig->auth.auto_sign_in = true;
    fill(rig->auth.password, "secret");
    submit_auth_form(rig.app());
    ASSERT_TRUE(rig->profile);
    EXPECT_EQ(rig->profile->id, bob);
    EXPECT_EQ(rig.value("SELECT group_concat(auto_sign_in) FROM profiles"), "0,1");

    open_auth_screen(rig.app(), AuthMode::SignIn, bob);
    EXPECT_TRUE(rig->auth.auto_sign_in);
    rig->auth.auto_sign_in = false;
    fill(rig->auth.password, "secret");
    submit_auth_form(rig.app());
    EXPECT_EQ(rig.value("SELECT group_concat(auto_sign_in) FROM profiles"), "0,0");
    (void)ana;
}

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
        EXPECT_EQ(rig->auth.confirm.chars.empty(), c.focus == AuthItem::Confirm) << c.error;
        EXPECT_FALSE(rig->profile);
    }
    EXPECT_EQ(count_profiles(rig.db()), 1);
}

TEST(SignIn, ChangingThePassword) {
    AuthRig rig;
    const int64_t ana = rig.add({"Ana"});
    sign_in(rig.app(), ana, false, false);
    open_auth_screen(rig.app(), AuthMode::ChangePassword, ana);
    rig->auth.return_screen = Screen::Settings;

    // The mismatch is reported first, even with a wrong current password.
    fill(rig->auth.current_password, "wrong");
    fill(rig->auth.password, "better one");
    fill(rig->auth.confirm, "better on");
    submit_auth_form(rig.app());
    EXPECT_EQ(rig->auth.error, "The two new passwords are different. Type it again.");
    EXPECT_EQ(focused_auth_item(rig->auth), AuthItem::Confirm);
    EXPECT_EQ(rig.value("SELECT failed FROM profiles"), "0");

    fill(rig->auth.confirm, "better one");
    submit_auth_form(rig.app());
    EXPECT_EQ(rig->auth.error, "The current password is not right.");
    EXPECT_EQ(focused_auth_item(rig->auth), AuthItem::CurrentPassword);
    EXPECT_TRUE(rig->auth.current_password.chars.empty());
    EXPECT_EQ(rig.value("SELECT failed FROM profiles"), "1");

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
    EXPECT_TRUE(verify_password("better one", rig.value("SELECT pass_hash FROM profiles")));
    EXPECT_EQ(rig.value("SELECT failed FROM profiles"), "0");
    EXPECT_TRUE(rig->auth.password.chars.empty() && rig->auth.current_password.chars.empty());
}

TEST(SignIn, RemovingProfiles) {
    AuthRig rig;
    const int64_t ana = rig.add({"Ana"});
    const int64_t bob = rig.add({"Bob"});
    rig.add_session(ana, "g1", 600);
    // Ana's picture lies in the avatars folder; Bob's path climbs out of it to a file that must stay.
    const std::string avatars = avatars_folder();
    ASSERT_TRUE(create_dirs(avatars));
    write_text(rig.data / "avatars/profile-1-5.png", "png");
    write_text(rig.data / "keep.txt", "keep");
    ASSERT_TRUE(update_avatar(rig.db(), ana, join_path(avatars, "profile-1-5.png")));
    ASSERT_TRUE(update_avatar(rig.db(), bob, avatars + "\\..\\keep.txt"));
    sign_in(rig.app(), ana, false, false);

    open_auth_screen(rig.app(), AuthMode::Remove, ana);
    fill(rig->auth.password, "nope");
    submit_auth_form(rig.app());
    EXPECT_EQ(rig->auth.error, "The password is not right.");
    EXPECT_TRUE(rig->auth.password.chars.empty());
    EXPECT_EQ(count_profiles(rig.db()), 2);

    fill(rig->auth.password, "secret");
    submit_auth_form(rig.app());
    EXPECT_FALSE(rig->profile);  // the signed-in profile is gone
    EXPECT_EQ(toast(rig.app()), "Profile removed");
    EXPECT_EQ(rig->auth.mode, AuthMode::Chooser);
    EXPECT_FALSE(fs::exists(rig.data / "avatars/profile-1-5.png"));
    EXPECT_EQ(rig.value("SELECT COUNT(*) FROM sessions"), "0");

    open_auth_screen(rig.app(), AuthMode::Remove, bob);
    fill(rig->auth.password, "secret");
    submit_auth_form(rig.app());
    EXPECT_EQ(rig->auth.mode, AuthMode::Create);  // the last one went
    EXPECT_EQ(read_text(rig.data / "keep.txt"), "keep");
}

}  // namespace
