// Carrying out settings rows: the list editors and their answers, the power confirms, the
// wallpaper choice, opening an emulator, the button reset and the controller texts.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/picture_jobs.h"
#include "core/pathutil.h"
#include "gfx/imgutil.h"
#include "gfx/gfx_util.h"
#include "launch/fake_program.h"
#include "launch/launch_support.h"
#include "profiles/auth_rig.h"
#include "profiles/store.h"
#include "screens/settings_rig.h"
#include "support/pictures.h"
#include "support/scripted_dialog.h"
#include "ui/modal_result.h"

namespace {

using namespace settings_test;

// Drives single settings rows and checks what each leaves in the App. A test builds its own rig,
// puts the focus on a row, sends Action::Accept through settings_input and then reads the open
// modal, the toast, the sounds heard, the config and the saved file. A text dialog is finished
// through the answer helper, a confirm through apply_modal_result, and a picture only counts once
// its worker jobs have settled. State carries over between the presses of one test, so a leftover
// toast or modal is cleared before its absence is checked. Toast times are compared exactly, which
// needs mono_now() to stand still after the press.
std::chrono::milliseconds toast_ms(const App& app) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(app.toast->deadline - mono_now());
}

// Types the text into the open text dialog and confirms it.
void answer(App& app, std::string_view text) {
    // The fatal assertions guard the dereferences below. They need a void function and leave only
    // this helper, so the calling test carries on with its own checks after a failure.
    ASSERT_TRUE(app.modal);
    TextInputKind* input = text_input_of(*app.modal);
    ASSERT_TRUE(input);
    // Replaces the whole field, so the text the dialog was filled with is gone. The field has to
    // be set before the result is applied, because the result itself carries no text.
    input->field = make_text_field(text);
    apply_modal_result(app, ModalResult::TextEntered);
}

TEST(SettingsActivate, ProgramListsAreEditedAsText) {
    SettingsRig rig;
    App& app = rig.app();
    app.config.protected_names = {"steam.exe", "discord.exe"};
    rig.focus("Never close these apps");
    settings_input(app, Action::Accept);
    // The sounds come as a set, so the check is about which sounds were played and not how often.
    EXPECT_EQ(rig.heard(), std::set<std::string>{"select"});
    ASSERT_TRUE(app.modal);
    EXPECT_EQ(app.modal->title, "Never close these apps");
    EXPECT_EQ(app.modal->purpose.tag, ModalPurpose::AppListEditor);
    const TextInputKind* input = text_input_of(*app.modal);
    ASSERT_TRUE(input);
    EXPECT_EQ(input->hint, "One program per line, for example chrome.exe");
    EXPECT_TRUE(input->multiline);
    // The stored entries are joined with line breaks in their stored order, with none after the
    // last one.
    EXPECT_EQ(text_field_string(input->field), "steam.exe\ndiscord.exe");
    EXPECT_FALSE(input->keyboard) << "no controller in use: the on-screen keyboard stays hidden";

    // A comma separates entries just as a line break does. The space after it is trimmed and the
    // names are lowered, so "Firefox.EXE" is stored as "firefox.exe". The two old entries are
    // replaced, not added to.
    answer(app, "chrome.exe, Firefox.EXE");
    EXPECT_FALSE(app.modal);
    EXPECT_EQ(app.config.protected_names, (std::vector<std::string>{"chrome.exe", "firefox.exe"}));
    // Looks at the raw text of the file, which pins the key "protected" (the member is called
    // protected_names) and the layout with one entry per line. A round trip through the loader
    // would not notice a renamed key.
    EXPECT_NE(read_saved(rig.data / "config.json").find("\"protected\": [\n    \"chrome.exe\",\n    \"firefox.exe\"\n  ]"),
              std::string::npos);
    EXPECT_FALSE(app.toast);

    // Blank lines go, duplicates and order stay; the other list is the always-close one.
    rig.focus("Always close these apps");
    settings_input(app, Action::Accept);
    // The first line trims to "opera.exe", the empty line and the one with only a tab are dropped,
    // and the last line splits at its commas into "opera.exe", an empty piece that is dropped, and
    // "brave.exe". That makes three entries, with the repeated name kept.
    answer(app, "  Opera.exe \r\n\n\t\nopera.exe,,brave.exe");
    EXPECT_EQ(app.config.always_close, (std::vector<std::string>{"opera.exe", "opera.exe", "brave.exe"}));
    EXPECT_EQ(rig.saved()->always_close, app.config.always_close);
    // The two lists share the same kind of editor, so this makes sure the second answer did not
    // land in the first list.
    EXPECT_EQ(app.config.protected_names, (std::vector<std::string>{"chrome.exe", "firefox.exe"}));

    // An empty answer stores an empty list.
    rig.focus("Always close these apps");
    settings_input(app, Action::Accept);
    // Confirming a box with only white space is a real answer: the three stored entries are
    // cleared, not kept as they would be after a cancel.
    answer(app, " \n ");
    EXPECT_TRUE(app.config.always_close.empty());
}

TEST(SettingsActivate, GamesFoldersKeepEveryNormalisedLineAndStartOneScan) {
    SettingsRig rig;
    App& app = rig.app();
    app.config.scan_dirs = {"D:\\Games"};
    rig.focus("Games folders to watch");
    settings_input(app, Action::Accept);
    ASSERT_TRUE(app.modal);
    EXPECT_EQ(app.modal->title, "Games folders to watch");
    EXPECT_EQ(app.modal->purpose.tag, ModalPurpose::GamesFoldersEditor);
    const TextInputKind* input = text_input_of(*app.modal);
    ASSERT_TRUE(input);
    EXPECT_EQ(input->hint,
              "One folder per line. Each folder holds one sub-folder per game (like Steam's \"common\" folder).\n"
              "URVO adds the games it finds there each time it starts.");
    EXPECT_EQ(text_field_string(input->field), "D:\\Games");

    // Four lines give three folders. "E:/Library/" gets backslashes and loses its last slash, the
    // second line is trimmed to the same path and stays as a duplicate, the blank line goes, and
    // "F:\Other\..\More" folds to "F:\More".
    answer(app, "E:/Library/\r\n  E:\\Library  \n\nF:\\Other\\..\\More");
    EXPECT_EQ(app.config.scan_dirs, (std::vector<std::string>{"E:\\Library", "E:\\Library", "F:\\More"}));
    EXPECT_EQ(rig.saved()->scan_dirs, app.config.scan_dirs);
    // Confirming the folders starts the scan at once, without waiting for the next launch. The
    // token is the sign that one was started, and scan_announce goes with the toast below.
    EXPECT_TRUE(app.scan_token);
    EXPECT_TRUE(app.scan_announce);
    EXPECT_EQ(rig.toast(), "Looking for Steam, Epic and folder games...");
}

TEST(SettingsActivate, PowerRowsAskFirst) {
    // One line per power row. Only the wording, the danger mark and the action differ: the two
    // rows that end open programs carry the warning and the mark, Sleep has neither.
    struct Case {
        const char* label;
        const char* title;
        const char* message;
        bool danger;
        PowerAction action;
    } cases[] = {
        {"Sleep", "Sleep?", "The PC goes to sleep.", false, PowerAction::Sleep},
        {"Restart", "Restart?", "Save your games first: anything unsaved in open programs is lost.", true,
         PowerAction::Restart},
        {"Shut down", "Shut down?", "Save your games first: anything unsaved in open programs is lost.", true,
         PowerAction::ShutDown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh rig for each case, so the dialog of the case before cannot satisfy the checks of
        // this one.
        SettingsRig rig;
        App& app = rig.app();
        rig.focus(c.label);
        settings_input(app, Action::Accept);
        EXPECT_EQ(rig.heard(), std::set<std::string>{"select"});
        ASSERT_TRUE(app.modal);
        EXPECT_EQ(app.modal->title, c.title);
        EXPECT_EQ(app.modal->purpose.tag, ModalPurpose::PowerAction);
        // The action travels inside the modal's purpose, which is how one shared PowerAction tag
        // can stand for three different rows.
        EXPECT_EQ(app.modal->purpose.power, c.action);
        const auto* confirm = std::get_if<ConfirmKind>(&app.modal->kind);
        ASSERT_TRUE(confirm);
        EXPECT_EQ(confirm->lines, std::vector<std::string>{c.message});
        EXPECT_EQ(confirm->confirm_label, c.label);
        EXPECT_EQ(confirm->danger, c.danger);
        // Never confirmed here: that would ask the real session to sleep or end.
    }
}

TEST(SettingsActivate, ResetButtonsAsksAndTheAnswerRestoresTheStandardMap) {
    SettingsRig rig;
    App& app = rig.app();
    // Changes the config's map directly, so the reset has an entry of its own to put back.
    app.config.button_map[PadButton::X] = Action::Favourite;
    rig.focus("Reset buttons to the standard layout");
    settings_input(app, Action::Accept);
    ASSERT_TRUE(app.modal);
    EXPECT_EQ(app.modal->title, "Reset the buttons?");
    const auto* confirm = std::get_if<ConfirmKind>(&app.modal->kind);
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->confirm_label, "Reset");
    EXPECT_FALSE(confirm->danger);
    apply_modal_result(app, ModalResult::Confirmed);
    EXPECT_EQ(app.config.button_map, default_button_map());
    // The pads work from live_map, which is held apart from the config. Both have to be reset, or
    // the settings would show the standard layout while the buttons still acted on the old one.
    EXPECT_EQ(app.pads.live_map, default_button_map());
    EXPECT_EQ(rig.toast(), "Controller buttons are back to the standard layout");
}

TEST(SettingsActivate, AWallpaperThatDoesNotDecodeIsRefused) {
    TempDir pictures;
    // The file has the right extension and starts with the PNG signature, but no image follows. A
    // check of the name or of the first bytes would let it through, so only a real decode can
    // refuse it.
    write_text(pictures / "broken.png", "\x89PNG\r\n\x1a\nnot really");
    auto png = encode_png(solid_image(8, 8, 200, 40, 40));
    ASSERT_TRUE(png);
    write_text(pictures / "sky.png", *png);

    QueuedDialogs dialogs;
    SettingsRig rig;
    App& app = rig.app();
    rig.focus("Background wallpaper");

    // The answer has to be queued before the press, since the press is what opens the dialog and
    // takes it.
    dialogs.answer(pictures / "broken.png");
    settings_input(app, Action::Accept);
    EXPECT_FALSE(app.toast) << "the picture is looked at on a worker";
    // Until the worker's result has been handled here, there is neither a toast nor a decision
    // about the picture.
    ASSERT_TRUE(settle_picture_jobs(app));
    EXPECT_EQ(rig.toast(), "That picture could not be opened (use PNG, JPEG, WebP or BMP).");
    EXPECT_EQ(toast_ms(app), 4000ms);
    EXPECT_EQ(rig.heard(), (std::set<std::string>{"select", "error"}));
    EXPECT_EQ(app.config.wallpaper, "");
    // A refused picture must not even cause a save: nothing else in this test has written the
    // config so far, so there is no file to load.
    EXPECT_FALSE(rig.saved());
    EXPECT_NE(dialogs.args(0).find("Choose a wallpaper"), std::string::npos);

    // The refusal's toast would still be there, so it is dropped first. Only then does a missing
    // toast show that a cancel is silent.
    app.toast.reset();
    dialogs.cancel();
    settings_input(app, Action::Accept);
    EXPECT_EQ(app.config.wallpaper, "");
    EXPECT_FALSE(app.toast);

    dialogs.answer(pictures / "sky.png");
    settings_input(app, Action::Accept);
    ASSERT_TRUE(settle_picture_jobs(app));
    // Two waits in this order: the first lets the decoded picture become the setting, the second
    // lets the backdrop load the path that was set.
    settle_backdrop_pictures(app);
    EXPECT_EQ(app.config.wallpaper, normalize_path(pictures / "sky.png"));
    ASSERT_TRUE(rig.saved());
    EXPECT_EQ(rig.saved()->wallpaper, app.config.wallpaper);
    // With no layers, back() would be undefined, so an empty string stands in. It differs from the
    // stored path and the check fails in the normal way.
    EXPECT_EQ(app.backdrop.layers.empty() ? std::string() : app.backdrop.layers.back().path, app.config.wallpaper)
        << "the backdrop takes the new picture";
}

TEST(SettingsActivate, OpeningAnEmulatorSaysSoOrShowsItsError) {
    SettingsRig rig;
    App& app = rig.app();
    ScopedExe exe(std::nullopt);  // no built-in copies
    rig.focus("Open RPCS3 (change emulator settings)");
    settings_input(app, Action::Accept);
    EXPECT_EQ(rig.toast(), "RPCS3 was not found. Choose its program in Settings first.");
    EXPECT_EQ(toast_ms(app), 6000ms);
    EXPECT_TRUE(rig.heard().contains("error"));

    TempDir dir;
    const std::string record = dir / "runs";
    FakeBehaviour b = fake_exit(0);
    b.record = record;
    install_fake_program(dir / "rpcs3/rpcs3", b);
    install_fake_program(dir / "xenia/xenia_canary", b);
    app.config.rpcs3_path = dir / "rpcs3/rpcs3";
    app.config.xenia_path = dir / "xenia/xenia_canary";
    // The focus is still on the RPCS3 row, so the same press that failed above now finds a program
    // through the configured path.
    settings_input(app, Action::Accept);
    EXPECT_EQ(rig.toast(), "Opening RPCS3...");
    EXPECT_EQ(toast_ms(app), 2500ms);
    // Exactly "select" and no "error": the sounds of the failed press were already taken by the
    // earlier call to heard().
    EXPECT_EQ(rig.heard(), std::set<std::string>{"select"});
    rig.focus("Open Xenia (change emulator settings)");
    settings_input(app, Action::Accept);
    EXPECT_EQ(rig.toast(), "Opening Xenia...");
}

TEST(SettingsActivate, ControllerTexts) {
    SettingsRig rig;
    App& app = rig.app();
    rig.focus("Connected controllers");
    settings_input(app, Action::Accept);
    EXPECT_EQ(rig.toast(), "No controller is connected. Xbox and PlayStation pads work over USB or Bluetooth.");
    EXPECT_EQ(toast_ms(app), 4000ms);

    // The summary and the family are filled in by hand, so no real pad is needed to get the
    // connected text.
    app.pads.summary = "DualSense Wireless Controller";
    app.pads.family = ControllerFamily::PlayStation;
    settings_input(app, Action::Accept);
    EXPECT_EQ(rig.toast(), "Connected: DualSense Wireless Controller. Button pictures: PlayStation.");
    // A chosen prompt style wins over the detected family. The family is still PlayStation here,
    // and only the part about button pictures changes while the pad keeps its name.
    app.config.prompt_style = "nintendo";
    settings_input(app, Action::Accept);
    EXPECT_EQ(rig.toast(), "Connected: DualSense Wireless Controller. Button pictures: Nintendo.");
}

TEST(SettingsActivate, AboutAndCreditsLists) {
    SettingsRig rig;
    App& app = rig.app();
    rig.focus("About URVO");
    settings_input(app, Action::Accept);
    ASSERT_TRUE(app.modal);
    EXPECT_EQ(app.modal->title, "URVO Varnel 3.5.0");
    auto* about = std::get_if<MessageTextKind>(&app.modal->kind);
    ASSERT_TRUE(about);
    // A fatal check, because the lines are indexed up to 4 below. The last line is compared by its
    // ending only, which leaves its beginning free to vary.
    ASSERT_EQ(about->lines.size(), 5u);
    EXPECT_EQ(about->lines[1],
              "URVO turns a Windows PC into a game console: PC games from Steam, Epic and your folders, plus PS3 and "
              "Xbox 360 games through the built-in emulators.");
    EXPECT_TRUE(about->lines[4].ends_with("  Not affiliated with Microsoft, Sony, Valve, Epic Games or NVIDIA."));

    // The About dialog is still open at this point. settings_input acts on the row directly, so
    // the next press puts the credits in its place.
    rig.focus("Credits");
    settings_input(app, Action::Accept);
    ASSERT_TRUE(app.modal);
    EXPECT_EQ(app.modal->title, "Credits");
    auto* credits = std::get_if<MessageTextKind>(&app.modal->kind);
    ASSERT_TRUE(credits);
    ASSERT_EQ(credits->lines.size(), 6u);
    EXPECT_EQ(credits->lines[4], "All emulation credit belongs to the RPCS3 and Xenia developers. URVO only starts "
                                 "them with the game you choose.");
    EXPECT_NE(credits->lines[5].find("NOTICE.txt"), std::string::npos);
}

}  // namespace

namespace {

using namespace auth_test;

TEST(SettingsActivate, TheProfileSummary) {
    AuthRig rig;
    App& app = rig.app();
    const int64_t ana = rig.add({.gamertag = "Ana", .colour = 2, .created = 1741305600 + 12 * 3600, .credits = 12450});
    rig.add_session(ana, "g1", 3000);
    // The sessions add up to 3000 + 11100 + 60 = 14160 seconds, shown as 3h 56m. Game g2 has 11160
    // of them, shown as 3h 06m, and counts once among the games, which gives 3 sessions but 2
    // games.
    rig.add_session(ana, "g2", 3 * 3600 + 5 * 60);
    rig.add_session(ana, "g2", 60);
    reload_profiles(app);
    // The profile is loaded after its sessions are stored and is then the one signed in, which is
    // whose summary the row shows.
    app.profile = load_profile(rig.db(), ana);
    ASSERT_TRUE(app.profile);
    open_settings(app, SettingsPageId::Account);
    app.settings.in_items = true;
    settings_input(app, Action::Accept);
    ASSERT_TRUE(app.modal);
    EXPECT_EQ(app.modal->title, "Ana");
    const auto* list = std::get_if<MessageTextKind>(&app.modal->kind);
    ASSERT_TRUE(list);
    // The expected date goes through the local time conversion as well, so the text does not
    // depend on the time zone of the machine running the test.
    const LocalTime created = *local_time_of_seconds(1741305600 + 12 * 3600);
    EXPECT_EQ(list->lines,
              (std::vector<std::string>{
                  "Play time: 3h 56m   |   Sessions: 3   |   Games played: 2", "URVO Credits: 12,450",
                  "Most played: Game g2 (3h 06m)",
                  "Member since " + long_date_text(created) +
                      ". Credits: 100 for joining, 10 for the first sign-in each day, 1 per minute played, 50 for "
                      "each new game."}));

    // A profile that has not played yet says so.
    const int64_t bo = rig.add({.gamertag = "Bo"});
    app.profile = load_profile(rig.db(), bo);
    settings_input(app, Action::Accept);
    ASSERT_TRUE(app.modal);
    // The sentence takes the place of the "Most played" line, so the list keeps its order for a
    // new profile.
    EXPECT_EQ(std::get<MessageTextKind>(app.modal->kind).lines[2], "No games played yet on this profile.");

    // Without a profile store there is nothing to show.
    app.modal.reset();
    // Bo is still signed in, so the missing store alone is what stops the summary. The modal was
    // cleared just before, or Bo's would still be found below.
    app.db.reset();
    settings_input(app, Action::Accept);
    EXPECT_FALSE(app.modal);
}

TEST(SettingsActivate, AccountRowsWorkOnTheSignedInProfile) {
    AuthRig rig;
    App& app = rig.app();
    const int64_t ana = rig.add({.gamertag = "Ana"});
    reload_profiles(app);
    app.profile = load_profile(rig.db(), ana);
    open_settings(app, SettingsPageId::Account);
    app.settings.in_items = true;

    // Rows are picked by position in this test, so adding or moving a row on the Account page
    // means changing the numbers here and in the loop below.
    app.settings.item = 4;  // Sign me in automatically
    settings_input(app, Action::Accept);
    EXPECT_TRUE(app.profile->auto_sign_in);
    // The switch has to reach the database as well as the loaded profile. Ana is the only profile
    // added, hence id 1.
    EXPECT_EQ(rig.value("SELECT auto_sign_in FROM profiles WHERE id = 1"), "1");
    settings_input(app, Action::Accept);
    EXPECT_FALSE(app.profile->auto_sign_in);

    for (auto [item, mode] : {std::pair{size_t(3), AuthMode::ChangePassword}, std::pair{size_t(6), AuthMode::Remove}}) {
        // The page is opened anew on each pass, because the pass before left the app on the
        // profiles screen.
        open_settings(app, SettingsPageId::Account);
        app.settings.in_items = true;
        app.settings.item = item;
        settings_input(app, Action::Accept);
        EXPECT_EQ(app.screen, Screen::Profiles);
        EXPECT_EQ(app.auth.mode, mode);
        EXPECT_EQ(app.auth.selected_id, ana);
        EXPECT_EQ(app.auth.return_screen, Screen::Settings) << "the form comes back to Settings";
    }
}

}  // namespace

namespace {

using namespace settings_test;

// Builds a process table entry that uses the given number of megabytes. The size is multiplied in
// 64 bits, so 2000 MB does not overflow, and the start time follows from the pid, so entries with
// different pids differ there too.
ProcessEntry program_using(int pid, std::string name, uint64_t mb) {
    ProcessEntry e;
    e.pid = pid;
    e.name = name;
    e.program = "C:\\Apps\\" + name;
    e.resident_bytes = mb * 1024 * 1024;
    e.parent = 1;
    e.start_time = 1000 + uint64_t(pid);
    return e;
}

TEST(SettingsActivate, TheCleanupPreviewNamesSixAndCountsAll) {
    FakeProcessTable table;
    SettingsRig rig;
    App& app = rig.app();
    rig.focus("Preview: what would close right now?");
    settings_input(app, Action::Accept);
    EXPECT_EQ(rig.toast(), "Nothing would be closed right now");
    EXPECT_EQ(toast_ms(app), 3500ms);

    // The seven sizes add up to 8900 MB, and 8900 / 1024 is shown as 8.7 GB. Sorted by size, six
    // are named from app1 (2000) down to app0 (800). app5 with 600 MB is the "1 more", but it is
    // part of the count and the sum.
    const uint64_t mb[] = {800, 2000, 1500, 1800, 1000, 600, 1200};
    for (int i = 0; i < 7; ++i) table.entries.push_back(program_using(4000 + i, fmt::format("app{}.exe", i), mb[i]));
    table.entries.push_back(program_using(4100, "small.exe", 50));  // under the threshold
    settings_input(app, Action::Accept);
    EXPECT_EQ(rig.toast(),
              "Would close 7 apps, about 8.7 GB: app1.exe (2000 MB), app3.exe (1800 MB), app2.exe (1500 MB), "
              "app6.exe (1200 MB), app4.exe (1000 MB), app0.exe (800 MB) and 1 more");
    EXPECT_EQ(toast_ms(app), 9000ms);
    EXPECT_EQ(rig.heard(), std::set<std::string>{"select"});

    // Keeps app0 and app1: 2800 MB, shown as 2.7 GB. The larger one still comes first although it
    // is second in the table, and with no more than six programs the "and more" ending is left
    // out.
    table.entries.resize(2);
    settings_input(app, Action::Accept);
    EXPECT_EQ(rig.toast(), "Would close 2 apps, about 2.7 GB: app1.exe (2000 MB), app0.exe (800 MB)");
}

TEST(SettingsActivate, TheGraphicsCheckStartsOnceAtATime) {
    SettingsRig rig;
    App& app = rig.app();
    // Cleared by hand, so the first press is free to start a check whatever state the rig came up
    // in.
    app.gpu_probe_running = false;
    rig.focus("Graphics check (DirectX 12 + GPU)");
    settings_input(app, Action::Accept);
    EXPECT_TRUE(app.gpu_probe_running);
    EXPECT_EQ(rig.toast(), "Checking your graphics cards...");
    EXPECT_EQ(toast_ms(app), 2000ms);
    // Nothing handles the check's result between the two presses, so the running flag still
    // stands. With the old toast gone, a second start would show itself by a new one.
    app.toast.reset();
    settings_input(app, Action::Accept);
    EXPECT_FALSE(app.toast) << "one check at a time";
}

}  // namespace
