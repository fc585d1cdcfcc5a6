// The file dialogs as the App describes them: owned by the launcher's window wherever they are
// opened from, and starting in the folder chosen last.
#include <gtest/gtest.h>

#include <functional>
#include <tuple>
#include <thread>

#include "app/app.h"
#include "core/pathutil.h"
#include "launch/consoles.h"
#include "launch/firmware.h"
#include "profiles/avatars.h"
#include "screens/details.h"
#include "screens/home.h"
#include "screens/settings.h"
#include "screens/settings_rig.h"
#include "support/app_fixture.h"
#include "support/fixtures.h"
#include "support/scripted_dialog.h"

namespace {

// In decimal this is 60817415, the number expected after --attach= in the dialog's arguments.
constexpr uint64_t kWindowId = 0x3a00007;

// The member order matters: home_env needs home's path, and t comes last so that the App is
// destroyed before the folders, the environment and the dialog queue it uses.
struct DialogRig {
    ScopedDataDir data;
    TempDir home;
    ScopedEnv home_env{"HOME", home.path()};
    QueuedDialogs dialogs;  // every dialog is cancelled
    TestApp t;

    DialogRig() {
        Config config = default_config();
        config.auto_scan = false;
        config.live_detect = false;
        GameEntry game;
        game.id = "aaaaaaaaaaaa";
        game.name = "Moon Walker";
        game.path = "C:\\Games\\Moon Walker\\game.exe";
        game.source = "manual";
        game.kind = "pc";
        config.games.push_back(game);
        // An empty file is enough to give rpcs3_path a path that exists.
        write_text(home / "rpcs3", "");
        config.rpcs3_path = normalize_path(home / "rpcs3");
        t = make_test_app(std::move(config));
        t.window->native = kWindowId;
        t->screen = Screen::Home;
    }
    App& app() { return *t; }
};

// Opens each dialog through the function that the launcher's pages call, and recognises it by its
// title. One rig serves all rows, since a cancelled dialog leaves the App ready for the next.
TEST(FileDialogOwner, EveryDialogIsOwnedByTheLaunchersWindow) {
    const struct {
        const char* title;
        std::function<void(App&)> open;
    } cases[] = {
        {"Add games", [](App& a) { add_pc_games(a); }},
        {"Choose a folder that holds your games (one sub-folder per game)", [](App& a) { add_games_folder(a); }},
        {"Choose a PS3 game (.iso)", [](App& a) { add_console_game(a, "ps3", false); }},
        {"Choose the PS3 game folder (the one that contains PS3_GAME)", [](App& a) { add_console_game(a, "ps3", true); }},
        {"Choose an Xbox 360 game", [](App& a) { add_console_game(a, "xbox360", false); }},
        {"Choose the RPCS3 program", [](App& a) { choose_emulator_program(a, "ps3"); }},
        {"Choose a profile picture", [](App& a) { choose_picture_file(a); }},
        {"Cover image", [](App& a) { run_game_menu_choice(a, "cover"); }},
        {"Background image", [](App& a) { run_game_menu_choice(a, "background"); }},
        {"Choose the game's program or shortcut", [](App& a) { run_game_menu_choice(a, "relocate"); }},
        {"Choose a wallpaper",
         [](App& a) {
             open_settings(a, SettingsPageId::Library);
             // The row is looked up by its label, so moving it to another page or position does
             // not break the test.
             auto [page, item] = settings_test::row_of("Background wallpaper");
             a.settings.page = page;
             a.settings.item = item;
             a.settings.in_items = true;
             settings_input(a, Action::Accept);
         }},
        {"Choose the PS3 firmware file (PS3UPDAT.PUP)", [](App& a) { apply_firmware_button(a, "pick"); }},
    };
    DialogRig rig;
    int shown = 0;
    for (const auto& c : cases) {
        c.open(rig.app());
        // Each row must open exactly one dialog. The count is fatal because the arguments are read
        // by the index shown - 1.
        ASSERT_EQ(rig.dialogs.shown(), ++shown) << c.title;
        const std::string args = rig.dialogs.args(shown - 1);
        // The line break after the title makes the whole argument match, not just the start of a
        // longer title.
        EXPECT_NE(args.find(std::string("--title=") + c.title + "\n"), std::string::npos) << args;
        EXPECT_NE(args.find("--attach=60817415\n"), std::string::npos) << c.title << ":\n" << args;
    }
}

// Starts from a window with an id and a screen, then takes away one condition at a time: the right
// thread, the window's id, the window itself and the last folder.
TEST(FileDialogOwner, NoOwnerWithoutAWindowOrOffItsThread) {
    DialogRig rig;
    rig.app().config.last_dir = "D:\\Games";
    // A second screen to the right of a first one 1920 wide; its left edge must reach the dialog
    // along with its size.
    rig.t.window->screen = ScreenArea{1920, 0, 3840, 2160};
    rig.t.window->scale = 2;
    FileDialog owned = file_dialog(rig.app());
    EXPECT_EQ(owned.owner, kWindowId);
    EXPECT_EQ(owned.start_folder, "D:\\Games");
    // It fits the window's screen and scale.
    ASSERT_TRUE(owned.screen.has_value());
    EXPECT_EQ(std::tuple(owned.screen->x, owned.screen->width, owned.screen->height, owned.screen->scale),
              std::tuple(1920, 3840u, 2160u, 2.0));

    // Another thread than the window's gets a dialog of its own.
    FileDialog elsewhere;
    // Preset so that the empty owner checked below can only come from file_dialog's answer. The
    // thread is joined at once, so the App is not used from two threads together.
    elsewhere.owner = 1;
    std::thread([&] { elsewhere = file_dialog(rig.app()); }).join();
    EXPECT_FALSE(elsewhere.owner.has_value());
    EXPECT_FALSE(elsewhere.screen.has_value());

    // A window system without ids, and no window at all.
    rig.t.window->native.reset();
    EXPECT_FALSE(file_dialog(rig.app()).owner.has_value());
    rig.app().window.reset();
    // An empty last folder must give no start folder at all, rather than one with an empty path.
    rig.app().config.last_dir.clear();
    FileDialog bare = file_dialog(rig.app());
    EXPECT_FALSE(bare.owner.has_value());
    EXPECT_FALSE(bare.start_folder.has_value());
    EXPECT_FALSE(bare.title.has_value());
    EXPECT_TRUE(bare.filters.empty());
}

}  // namespace
