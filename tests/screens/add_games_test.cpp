// Adding game files and games folders from Home, with the file dialog answered by a scripted
// dialog program on PATH.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/pathutil.h"
#include "core/save_queue.h"
#include "ui/modal_result.h"
#include "screens/home_rig.h"
#include "support/scripted_dialog.h"

namespace fs = std::filesystem;

namespace {

using namespace home_test;

// Runs the two flows that add games from Home and checks what they leave in the config, the toast,
// the tiles and the saved file. A test scripts the reply with dialog.answer before it starts a
// flow, and dialog.args then tells what the dialog was asked, one argument to a line. Memory and
// config.json are checked separately, because a change can be in one and not yet in the other. A
// folder flow also starts a scan, which the test cancels itself.
struct AddGamesRig {
    // Members are built in this order and destroyed in reverse, so the folder and the scripted
    // dialog are in place before Home starts and outlast it.
    TempDir files;
    ScriptedDialog dialog;
    HomeRig rig;

    explicit AddGamesRig(Config config) : rig(std::move(config)) {}
    // Writes a small file and returns its path as the dialog would give it, not normalised. MZ are
    // the two bytes that open a Windows program.
    std::string file(const std::string& name) {
        write_text(files / name, "MZ");
        return files / name;
    }
    std::string config_json() { return read_saved(rig.data / "config.json"); }
};

// The view decides which tab Home starts on.
Config with_games(std::vector<GameEntry> games, std::string view = "all") {
    Config c = home_config(std::move(games));
    c.view = view;
    return c;
}

TEST(AddGames, TwoOfThreeProgramsAreNewAndTheRowShowsTheLastOne) {
    // A folder apart from the rig's own, since the config needs the game's path before the rig can
    // be built.
    TempDir files;
    write_text(files / "owned.exe", "MZ");
    GameEntry owned = game("own", "Owned");
    owned.path = normalize_path(files / "owned.exe");
    owned.favourite = true;
    AddGamesRig a(with_games({owned}, "favourites"));
    App& app = a.rig.app();
    ASSERT_EQ(app.home.home_tab, "favourites");
    // Both new files lie in the rig's folder and owned.exe in another, so last_dir shows later
    // whose folder was taken.
    const std::string first = a.file("Zed Runner.exe"), third = a.file("Apex Quest.EXE");

    // The owned game sits between the two new ones: it must be skipped without ending the loop,
    // giving 1 + 2 = 3 games. The names are the file names without their extension, in capitals or
    // not.
    a.dialog.answer({first, files / "owned.exe", third});
    // Goes through the menu's result instead of calling the flow directly, so the "files" entry is
    // covered too.
    app.modal = open_menu_at(ModalPurpose::AddGamesMenu, {{"Game files...", "files"}}, 0, 0);
    apply_modal_result(app, ModalResult::button_chosen(0));

    ASSERT_EQ(app.config.games.size(), 3u);
    EXPECT_EQ(app.config.games[1].name, "Zed Runner");
    EXPECT_EQ(app.config.games[2].name, "Apex Quest");
    EXPECT_EQ(app.config.games[1].source, "manual");
    ASSERT_TRUE(app.toast);
    EXPECT_EQ(app.toast->text, "Added 2 games");
    // An exact match needs a clock that stands still between the flow and this line.
    EXPECT_EQ(app.toast->deadline, mono_now() + 3000ms);
    EXPECT_TRUE(a.rig.heard().contains("notify"));

    // Home shows every game now, focused on the second of the two.
    EXPECT_EQ(app.home.home_tab, "all");
    EXPECT_EQ(app.config.view, "all");
    EXPECT_EQ(app.home.home_tiles[app.home.selected_tile].id, app.config.games[2].id);
    // The file holds the new games but still the old tab: the tab reaches it with the next save.
    const std::string saved = a.config_json();
    EXPECT_NE(saved.find("Apex Quest"), std::string::npos);
    EXPECT_NE(saved.find("\"view\": \"favourites\""), std::string::npos);
    // The next dialog opens where the first file was.
    EXPECT_EQ(app.config.last_dir, normalize_path(a.files.path()));
    EXPECT_NE(saved.find("\"last_dir\""), std::string::npos);
}

TEST(AddGames, TheDialogAsksForSeveralGameFilesFromTheLastFolder) {
    AddGamesRig a(with_games({}));
    App& app = a.rig.app();
    app.config.last_dir = normalize_path(a.files.path());
    a.dialog.answer({a.file("One.exe")});
    add_pc_games(app);
    const std::string args = a.dialog.args();
    // The line break at the end of the searched text makes sure that the whole argument matches,
    // not just its beginning.
    EXPECT_NE(args.find("--title=Add games\n"), std::string::npos);
    EXPECT_NE(args.find("--multiple\n"), std::string::npos);
    // The slash at the end marks last_dir as a folder to open in, not as a file name to preselect.
    EXPECT_NE(args.find("--filename=" + a.files.path() + "/\n"), std::string::npos);
    // The order of the filters matters as well as their presence, so their offsets in the argument
    // text are compared.
    const size_t pc = args.find("--file-filter=PC games | "), programs = args.find("--file-filter=Programs | "),
                 shortcuts = args.find("--file-filter=Shortcuts | "), all = args.find("--file-filter=All files | *");
    ASSERT_NE(pc, std::string::npos);
    EXPECT_LT(pc, programs);
    EXPECT_LT(programs, shortcuts);
    EXPECT_LT(shortcuts, all);
    ASSERT_TRUE(app.toast);
    EXPECT_EQ(app.toast->text, "Added 1 game");
}

TEST(AddGames, ADesktopEntryFromTheDialogJoinsUnderItsName) {
    AddGamesRig a(with_games({}));
    App& app = a.rig.app();
    // The file name and the Name key differ on purpose: the game must be called "Pixel Quest", not
    // "com.example.PixelQuest".
    write_text(a.files / "com.example.PixelQuest.desktop",
               "[Desktop Entry]\nType=Application\nName=Pixel Quest\nExec=/bin/true %U\n");
    a.dialog.answer({a.files / "com.example.PixelQuest.desktop"});
    add_pc_games(app);
    // Each letter is given in both cases because the patterns are case-sensitive; this way
    // "GAME.LNK" is offered as well as "game.lnk".
    EXPECT_NE(a.dialog.args().find("--file-filter=Shortcuts | *.[lL][nN][kK] *.[uU][rR][lL] *.[dD][eE][sS][kK][tT][oO][pP]\n"),
              std::string::npos)
        << a.dialog.args();
    ASSERT_TRUE(app.toast);
    EXPECT_EQ(app.toast->text, "Added 1 game");
    ASSERT_EQ(app.config.games.size(), 1u);
    EXPECT_EQ(app.config.games[0].name, "Pixel Quest");
    EXPECT_EQ(app.config.games[0].path, normalize_path(a.files / "com.example.PixelQuest.desktop"));
}

TEST(AddGames, NothingNewOrNothingStartable) {
    TempDir files;
    write_text(files / "have.exe", "MZ");
    write_text(files / "notes.txt", "hello");
    GameEntry have = game("have", "Have");
    have.path = normalize_path(files / "have.exe");
    // HAVE.exe is never written here: a path that differs from an owned one only in case must
    // count as the same game. The two cases tell a known game from a file that cannot be started,
    // each with its own message.
    const struct {
        const char* name;
        std::vector<std::string> chosen;
        const char* toast;
    } cases[] = {
        {"only games already there", {files / "have.exe", files / "HAVE.exe"}, "Those games are already in your library"},
        {"a text file", {files / "notes.txt"}, "That file is not a program or shortcut URVO can start."},
    };
    for (const auto& c : cases) {
        AddGamesRig a(with_games({have, game("b", "Beta")}, "new"));
        App& app = a.rig.app();
        // Focus is moved off the first tile, so a flow that wrongly reset it to 0 would be
        // noticed.
        select_home_tile(app, 1, false, false);
        const auto before = tile_ids(app);
        a.dialog.answer(c.chosen);
        add_pc_games(app);
        ASSERT_TRUE(app.toast) << c.name;
        EXPECT_EQ(app.toast->text, c.toast);
        // These messages stay up for 4500 ms, longer than the 3000 ms of a successful add.
        EXPECT_EQ(app.toast->deadline, mono_now() + 4500ms);
        EXPECT_FALSE(a.rig.heard().contains("notify"));
        EXPECT_EQ(app.home.home_tab, "new") << "the tab stays";
        EXPECT_EQ(tile_ids(app), before);
        EXPECT_EQ(app.home.selected_tile, 1u) << "and so does the focus";
        EXPECT_EQ(app.config.games.size(), 2u);
    }
}

TEST(AddGames, ACancelledDialogChangesNothing) {
    AddGamesRig a(with_games({game("a", "Alpha")}));
    App& app = a.rig.app();
    app.config.last_dir = "C:\\Before";
    // With the file gone, any save would create it again, so its absence later proves that nothing
    // was saved.
    fs::remove(a.rig.data / "config.json");
    for (auto flow : {add_pc_games, add_games_folder}) {
        // The second argument is the dialog program's exit status; 1 stands for a cancel.
        a.dialog.answer({}, 1);
        flow(app);
        EXPECT_TRUE(a.dialog.shown());
        EXPECT_EQ(app.config.last_dir, "C:\\Before");
        // Saves go through a queue, so looking for the file without waiting could miss one still
        // on its way.
        wait_for_saves();
        EXPECT_FALSE(fs::exists(a.rig.data / "config.json"));
        EXPECT_FALSE(app.toast);
        EXPECT_FALSE(app.scan_token);
    }
    // An answer without any path counts as a cancel too.
    a.dialog.answer({}, 0);
    add_pc_games(app);
    EXPECT_FALSE(app.toast);
    EXPECT_EQ(app.config.games.size(), 1u);
}

TEST(AddGames, AGamesFolderIsWatchedOnceAndScannedAtOnce) {
    TempDir root;
    const std::string games = root / "Games";
    fs::create_directories(games);
    Config config = with_games({});
    config.scan_dirs = {normalize_path(root / "GAMES")};  // the same folder in other letters
    AddGamesRig a(config);
    App& app = a.rig.app();

    a.dialog.answer({games});
    add_games_folder(app);
    EXPECT_NE(a.dialog.args().find("--title=Choose a folder that holds your games (one sub-folder per game)\n"),
              std::string::npos);
    EXPECT_NE(a.dialog.args().find("--directory\n"), std::string::npos);
    // The chosen "Games" matches the stored "GAMES", so no second entry appears and the stored
    // spelling stays.
    EXPECT_EQ(app.config.scan_dirs, std::vector<std::string>{normalize_path(root / "GAMES")});
    // The parent of the chosen folder is remembered, not the folder itself.
    EXPECT_EQ(app.config.last_dir, normalize_path(root.path()));
    EXPECT_NE(a.config_json().find("\"last_dir\""), std::string::npos) << "saved even when nothing was added";
    ASSERT_TRUE(app.scan_token) << "an announced scan runs";
    EXPECT_TRUE(app.scan_announce);
    // Tells the scan to stop, as only its start matters here.
    app.scan_token->cancel = true;

    // A new folder joins the list as chosen, normalised.
    app.scan_token.reset();
    const std::string more = root / "More Games";
    fs::create_directories(more);
    // The slash at the end must be gone from the stored path, or the same folder could be listed
    // twice.
    a.dialog.answer({more + "/"});
    add_games_folder(app);
    EXPECT_EQ(app.config.scan_dirs,
              (std::vector<std::string>{normalize_path(root / "GAMES"), normalize_path(root / "More Games")}));
    // The token was cleared before the second call, so this one belongs to a new scan.
    ASSERT_TRUE(app.scan_token);
    app.scan_token->cancel = true;
}

}  // namespace
