// Finding RPCS3 and Xenia: the built-in copies beside the launcher (on a Windows-style path mapped
// through drives/c), the usual install folders, and the program the user picks.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "core/datadir.h"
#include "core/pathutil.h"
#include "core/save_queue.h"
#include "launch/consoles.h"
#include "launch/launch_support.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/self.h"
#include "support/app_fixture.h"
#include "support/heard_sounds.h"
#include "support/scripted_dialog.h"

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Swaps what the launcher takes for its own executable's path and puts the real one back at the
// end of the scope, so a test that leaves early at a failed ASSERT cannot pass its fake path on to
// the next one. nullopt stands for a path the system could not tell.
class ScopedExe {
public:
    explicit ScopedExe(std::optional<std::string> path) { override_own_executable(std::move(path)); }
    ~ScopedExe() { restore_own_executable(); }
};

void touch(const std::string& host_path) {
    fs::create_directories(fs::path(host_path).parent_path());
    write_text(host_path, "MZ");
}

// A data folder whose drive C: is a folder of its own, and the launcher at C:\Apps\Launcher\bin.
struct DriveC {
    // The order of the members matters: c is built from data, and on the way out the executable is
    // restored before the data folder goes.
    ScopedDataDir data;
    std::string c = data / "drives/c";
    ScopedExe exe{"C:\\Apps\\Launcher\\bin\\UrvoLauncher.exe"};
    // Made at once, so that a case without files still has an empty drive C: instead of none.
    DriveC() { fs::create_directories(c); }
    // Gives the host's path of something on the drive: "Apps/x" becomes <data>/drives/c/Apps/x,
    // the file the launcher knows as C:\Apps\x.
    std::string operator/(const std::string& rel) const { return c + "/" + rel; }
};

// The search starts in the executable's folder, C:\Apps\Launcher\bin, and goes outwards through
// Launcher and Apps to C:\. In each folder it tries the program names in their order before it
// goes one folder up, so a plain xenia.exe in bin wins over a xenia_canary.exe in Launcher, while
// within one folder canary wins.
TEST(EmulatorDiscovery, BuiltInCopiesBesideTheLauncherOrUpToFourFoldersAbove) {
    struct Case {
        const char* name;
        Strings files;  // below C:
        // Made as folders even when the name ends in .exe, for the case where a folder must not
        // pass for the program.
        Strings folders;
        const char* kind;
        // In the launcher's own form, with drive letter and backslashes, though the files are made
        // through host paths.
        std::optional<std::string> found;
    } cases[] = {
        {"second parent", {"Apps/emulators/rpcs3/rpcs3.exe"}, {}, "ps3", "C:\\Apps\\emulators\\rpcs3\\rpcs3.exe"},
        {"third parent, the drive root", {"emulators/rpcs3/rpcs3.exe"}, {}, "ps3", "C:\\emulators\\rpcs3\\rpcs3.exe"},
        {"beside the executable",
         {"Apps/Launcher/bin/emulators/rpcs3/rpcs3.exe"},
         {},
         "ps3",
         "C:\\Apps\\Launcher\\bin\\emulators\\rpcs3\\rpcs3.exe"},
        {"Linux build", {"Apps/Launcher/emulators/rpcs3/rpcs3"}, {}, "ps3", "C:\\Apps\\Launcher\\emulators\\rpcs3\\rpcs3"},
        {"Windows name before the Linux one",
         {"Apps/emulators/rpcs3/rpcs3", "Apps/emulators/rpcs3/rpcs3.exe"},
         {},
         "ps3",
         "C:\\Apps\\emulators\\rpcs3\\rpcs3.exe"},
        {"both Xenias: canary",
         {"Apps/emulators/xenia/xenia.exe", "Apps/emulators/xenia/xenia_canary.exe"},
         {},
         "xbox360",
         "C:\\Apps\\emulators\\xenia\\xenia_canary.exe"},
        {"folders before program names",
         {"Apps/Launcher/bin/emulators/xenia/xenia.exe", "Apps/Launcher/emulators/xenia/xenia_canary.exe"},
         {},
         "xbox360",
         "C:\\Apps\\Launcher\\bin\\emulators\\xenia\\xenia.exe"},
        {"a folder named like the program is not one",
         {"emulators/rpcs3/rpcs3.exe"},
         {"Apps/Launcher/bin/emulators/rpcs3/rpcs3.exe"},
         "ps3",
         "C:\\emulators\\rpcs3\\rpcs3.exe"},
        {"XBOX360 in capitals is RPCS3's", {"Apps/emulators/rpcs3/rpcs3.exe", "Apps/emulators/xenia/xenia.exe"}, {},
         "XBOX360", "C:\\Apps\\emulators\\rpcs3\\rpcs3.exe"},
        {"an empty kind is RPCS3's", {"Apps/emulators/rpcs3/rpcs3.exe"}, {}, "", "C:\\Apps\\emulators\\rpcs3\\rpcs3.exe"},
        {"only Xenia there", {"Apps/emulators/xenia/xenia.exe"}, {}, "ps3", std::nullopt},
        {"nothing", {}, {}, "xbox360", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new drive for each case: a program left over from the case before could otherwise be
        // found first.
        DriveC drive;
        for (const std::string& f : c.files) touch(drive / f);
        for (const std::string& f : c.folders) fs::create_directories(drive / f);
        EXPECT_EQ(find_builtin_emulator(c.kind), c.found);
    }
}

TEST(EmulatorDiscovery, WithoutTheExecutablesPathNothingIsBuiltIn) {
    DriveC drive;
    // The program lies where the usual launcher path would find it, so only the unknown path can
    // explain the empty answer.
    touch(drive / "Apps/emulators/rpcs3/rpcs3.exe");
    // Takes the place of the path that DriveC has just set; it must therefore come after the
    // drive.
    ScopedExe unknown(std::nullopt);
    EXPECT_EQ(find_builtin_emulator("ps3"), std::nullopt);
    // Even the exact path is not built-in here, because there is no built-in copy to compare it
    // with.
    EXPECT_FALSE(is_builtin_emulator("ps3", "C:\\Apps\\emulators\\rpcs3\\rpcs3.exe"));
}

TEST(EmulatorDiscovery, TheRealExecutableIsAskedOfTheSystem) {
    // The test program itself, as /proc tells it, in the program's form.
    auto exe = own_executable();
    ASSERT_TRUE(exe.has_value());
    // The system writes the path with slashes; a leading backslash shows that it was converted,
    // while no drive letter was made up for it.
    EXPECT_TRUE(exe->starts_with("\\")) << *exe;
    // The file check has to take the converted form back to the host's path to find the file.
    EXPECT_TRUE(is_file(*exe));
}

TEST(EmulatorDiscovery, BuiltInIsComparedWithoutCaseOrSeparators) {
    DriveC drive;
    // The host's file system tells letter case apart, so this file is not the xenia_canary.exe the
    // search asks for, and plain xenia.exe is found although canary would come first.
    touch(drive / "Apps/emulators/xenia/XENIA_CANARY.exe");
    touch(drive / "Apps/emulators/xenia/xenia.exe");
    EXPECT_EQ(find_builtin_emulator("xbox360"), "C:\\Apps\\emulators\\xenia\\xenia.exe");
    // Same file in another spelling: the comparison is of the path's text with case and slashes
    // evened out, not of what the file system would open.
    EXPECT_TRUE(is_builtin_emulator("xbox360", "c:/apps/emulators/XENIA/Xenia.EXE"));
    EXPECT_TRUE(is_builtin_emulator("xbox360", "C:\\Apps\\Launcher\\..\\emulators\\.\\xenia\\xenia.exe"));
    EXPECT_FALSE(is_builtin_emulator("xbox360", ""));
    // Lying in the built-in folder is not enough: only the one program that the search picks
    // counts as built-in.
    EXPECT_FALSE(is_builtin_emulator("xbox360", "C:\\Apps\\emulators\\xenia\\XENIA_CANARY.exe"));
    // The kind chooses which program is searched for. No RPCS3 is on this drive, so Xenia's path
    // matches nothing.
    EXPECT_FALSE(is_builtin_emulator("ps3", "C:\\Apps\\emulators\\xenia\\xenia.exe"));
}

TEST(EmulatorDiscovery, XeniaStorageFolder) {
    DriveC drive;
    // In the launcher's form, as the argument carries it; drive.data / "xenia" below is the same
    // folder as the host names it.
    const std::string storage = join_path(data_dir(), "xenia");
    touch(drive / "Apps/emulators/xenia/xenia.exe");
    const std::string builtin = "C:\\Apps\\emulators\\xenia\\xenia.exe";

    // The flag says whether the copy is the built-in one. With false there is neither an argument
    // nor, as the next check shows, a folder made on the side.
    EXPECT_EQ(xenia_storage_args("C:\\Other\\xenia.exe", false), Strings{});
    EXPECT_FALSE(fs::exists(drive.data / "xenia")) << "no folder for a copy that is not the built-in one";

    // A portable.txt beside the program switches the storage argument off even for the built-in
    // copy, and again no folder may appear.
    touch(drive / "Apps/emulators/xenia/portable.txt");
    EXPECT_EQ(xenia_storage_args(builtin, true), Strings{});
    EXPECT_FALSE(fs::exists(drive.data / "xenia"));

    // With the file gone the very same call gives the argument, so portable.txt alone made the
    // difference.
    fs::remove(drive / "Apps/emulators/xenia/portable.txt");
    EXPECT_EQ(xenia_storage_args(builtin, true), Strings{"--storage_root=" + storage});
    // The folder is made by the call that returns the argument, so it exists before Xenia could be
    // started with it.
    EXPECT_TRUE(fs::is_directory(drive.data / "xenia"));
}

TEST(EmulatorDiscovery, XeniaStorageFolderThatCannotBeMadeIsWarnedAbout) {
    DriveC drive;
    // A plain file with the folder's name makes creating the folder fail, whatever rights the test
    // runs with.
    write_text(drive.data / "xenia", "a file in the way");
    // Without its folder the argument is left out altogether. The program's path need not exist,
    // since the flag already says it is built-in.
    EXPECT_EQ(xenia_storage_args("C:\\x\\xenia.exe", true), Strings{});
    std::string log = launcher_log();
    // The warning names the folder as the host writes it. The system's reason after the colon is
    // left open.
    EXPECT_NE(log.find(" WARNING Could not create the Xenia data folder " + drive.data / "xenia" + ": "),
              std::string::npos)
        << log;
}

TEST(EmulatorDiscovery, DefaultFirmwareFolderIsInTheDataFolder) {
    ScopedDataDir data;
    EXPECT_EQ(default_dev_flash_dir(), data.path() + "\\rpcs3\\dev_flash");
    // Asking for the default path must not create anything.
    EXPECT_FALSE(fs::exists(data / "rpcs3"));
}

// Stands in for the process's environment, so the roots do not depend on who runs the tests. The
// returned lookup owns its map and may outlive the call.
EnvLookup env_of(std::map<std::string, std::string> vars) {
    return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
        auto it = vars.find(std::string(name));
        // A missing name gives nullopt, while a variable set to nothing gives "". The search roots
        // treat the two differently.
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

TEST(EmulatorDiscovery, SearchRootsInOrder) {
    // These roots need no variable and close the list in each case, in this order.
    const Strings linux_and_fixed = {"\\opt",     "\\usr\\local\\bin", "\\usr\\bin",    "C:\\",
                                     "C:\\Emulators", "D:\\",         "D:\\Emulators", "C:\\Games",
                                     "D:\\Games"};
    // Puts the roots that a case's executable and variables give in front of the fixed ones. The
    // head is taken by value, so the fixed list stays as it is for the next case.
    auto with_tail = [&](Strings head) {
        head.insert(head.end(), linux_and_fixed.begin(), linux_and_fixed.end());
        return head;
    };
    struct Case {
        const char* name;
        std::optional<std::string> exe;
        std::map<std::string, std::string> env;
        // The whole list, compared in order. The launcher's emulators folder and its own folder
        // come first, then the program folders, then the user's. USERPROFILE wins over HOME for
        // Downloads, Documents and Desktop, but HOME still adds Applications and .local\bin. An
        // empty variable adds the root "" instead of being skipped.
        Strings roots;
    } cases[] = {
        {"Windows variables, ProgramFiles(x86) unset",
         "D:\\URVO\\UrvoLauncher.exe",
         {{"ProgramFiles", "C:\\Program Files"},
          {"LOCALAPPDATA", "C:\\Users\\ana\\AppData\\Local"},
          {"USERPROFILE", "C:\\Users\\ana"},
          {"HOME", "/home/ana"}},
         with_tail({"D:\\URVO\\emulators", "D:\\URVO", "C:\\Program Files", "C:\\Users\\ana\\AppData\\Local\\Programs",
                    "C:\\Users\\ana\\AppData\\Local", "C:\\Users\\ana\\Downloads", "C:\\Users\\ana\\Documents",
                    "C:\\Users\\ana\\Desktop", "C:\\Users\\ana", "\\home\\ana\\Applications",
                    "\\home\\ana\\.local\\bin"})},
        {"HOME stands in for USERPROFILE",
         "\\opt\\urvo\\urvo_launcher",
         {{"HOME", "/home/ana/"}},
         with_tail({"\\opt\\urvo\\emulators", "\\opt\\urvo", "\\home\\ana\\Downloads", "\\home\\ana\\Documents",
                    "\\home\\ana\\Desktop", "\\home\\ana", "\\home\\ana\\Applications", "\\home\\ana\\.local\\bin"})},
        {"an empty variable counts as set", std::nullopt, {{"ProgramFiles(x86)", ""}}, with_tail({""})},
        {"nothing known", std::nullopt, {}, linux_and_fixed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(emulator_search_roots(c.exe, env_of(c.env)), c.roots);
    }
}

TEST(EmulatorDiscovery, SearchLooksInEachRootAndOneLevelBelow) {
    DriveC drive;
    TempDir home;
    // Results come back in the launcher's form, so the expected paths start from the home folder
    // in that form too.
    const std::string h = normalize_path(home.path());
    // Worked out once for all cases: the list holds only paths, and the cases empty and refill the
    // folders behind them.
    auto roots = emulator_search_roots(std::nullopt, env_of({{"HOME", home.path()}}));
    struct Case {
        const char* name;
        Strings files;  // below the home folder; "C:/..." below drive C:
        const char* kind;
        std::optional<std::string> found;
    } cases[] = {
        {"a folder in Downloads", {"Downloads/RPCS3/rpcs3.exe"}, "ps3", h + "\\Downloads\\RPCS3\\rpcs3.exe"},
        {"the release AppImage in Downloads itself",
         {"Downloads/rpcs3-v0.0.35-1_linux64.AppImage"},
         "ps3",
         h + "\\Downloads\\rpcs3-v0.0.35-1_linux64.AppImage"},
        {"an AppImage one level down does not count", {"Downloads/x/rpcs3-v1_linux64.AppImage"}, "ps3", std::nullopt},
        {"two levels down is too deep", {"Downloads/Emus/RPCS3/rpcs3.exe"}, "ps3", std::nullopt},
        {"in the root itself", {"Desktop/xenia_canary"}, "xbox360", h + "\\Desktop\\xenia_canary"},
        {"~/.local/bin", {".local/bin/rpcs3"}, "ps3", h + "\\.local\\bin\\rpcs3"},
        {"C:\\Emulators through drives/c", {"C:/Emulators/RPCS3/rpcs3.exe"}, "ps3", "C:\\Emulators\\RPCS3\\rpcs3.exe"},
        {"earlier roots first",
         {"Documents/xenia/xenia.exe", "Downloads/xenia/xenia.exe"},
         "xbox360",
         h + "\\Downloads\\xenia\\xenia.exe"},
    };
    // Both the home folder and drive C: are emptied before each case, since a program left in an
    // earlier root would hide the one expected.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home.path());
        fs::create_directories(home.path());
        fs::remove_all(drive.c);
        fs::create_directories(drive.c);
        // For "C:/Emulators/RPCS3/rpcs3.exe" the first three characters are cut and the rest goes
        // below drives/c; other names go below the home folder.
        for (const std::string& f : c.files)
            touch(f.starts_with("C:/") ? drive / f.substr(3) : home / f);
        EXPECT_EQ(search_emulator_roots(c.kind, roots), c.found);
    }
}

// A root is read only up to its first 200 entries, in the file system's order: a folder past them
// is never looked at, even when its name sorts among the first 200.
TEST(EmulatorDiscovery, OnlyTheFirst200EntriesOfARootAreLookedAt) {
    TempDir root;
    make_scattered_entries(root.path(), 260, true, [](int i) { return fmt::format("entry{:03}", i); });
    // The order of reading is the file system's and cannot be foretold, so the test asks for it
    // and picks its two folders from the answer.
    const Strings read = names_as_read(root.path());
    ASSERT_EQ(read.size(), 260u);
    const Strings seen(read.begin(), read.begin() + 200);
    // The smallest name among the 60 entries past the cap, the one a search that sorted first
    // would be most likely to reach.
    const std::string unseen = *std::min_element(read.begin() + 200, read.end());
    ASSERT_LT(unseen, "entry200") << "fixture: a folder past the cap must sort among the first 200 names";
    const Strings roots = {root.path()};

    // Written inside a folder that is already there: the root gets no new entry, so the order read
    // above still holds.
    touch(root / unseen + "/rpcs3.exe");
    EXPECT_EQ(search_emulator_roots("ps3", roots), std::nullopt);
    // The last by name among the 200 that are read. The program in the unseen folder is still
    // there, so the answer must come from this one.
    const std::string last_seen = *std::max_element(seen.begin(), seen.end());
    touch(root / last_seen + "/rpcs3.exe");
    EXPECT_EQ(search_emulator_roots("ps3", roots), normalize_path(root / last_seen + "/rpcs3.exe"));
}

// The fake clock, the data folder and the dialogs are declared before the app, so they are in
// place when it is made and outlast it.
struct ChooseRig {
    FakeClock clock;
    ScopedDataDir data;
    QueuedDialogs dialogs;
    TestApp app = make_test_app();
    HeardSounds sounds;
};

TEST(EmulatorDiscovery, ChoosingTheProgram) {
    ChooseRig rig;
    App& app = *rig.app;
    TempDir games;
    app.config.last_dir = normalize_path(games.path());
    // No such folder exists, so the dialog falls back to last_dir as the place to open.
    app.config.rpcs3_path = "\\old\\rpcs3.exe";

    rig.dialogs.cancel();
    EXPECT_FALSE(choose_emulator_program(app, "ps3"));
    EXPECT_EQ(app.config.rpcs3_path, "\\old\\rpcs3.exe");
    EXPECT_FALSE(app.toast.has_value());
    // Saving runs through a queue. Without waiting, an unwanted save could still be on its way
    // when the file is looked for.
    wait_for_saves();
    EXPECT_FALSE(fs::exists(rig.data / "config.json"));
    // The dialog's arguments one to a line, with the start folder in the host's form and a slash
    // at its end. The brackets in the patterns accept either letter case.
    EXPECT_EQ(rig.dialogs.args(0), "--file-selection\n--title=Choose the RPCS3 program\n--filename=" + games.path() + "/\n"
                                   "--file-filter=Programs | *.[eE][xX][eE] *.[aA][pP][pP][iI][mM][aA][gG][eE] "
                                   "*.[xX]86_64 *.[xX]86 *.[sS][hH]\n"
                                   "--file-filter=All files | *\n");

    // Nothing lies at this path: the choice is taken as the dialog gives it and only turned into
    // the launcher's form.
    rig.dialogs.answer("/a/b/rpcs3");
    EXPECT_TRUE(choose_emulator_program(app, "ps3"));
    EXPECT_EQ(app.config.rpcs3_path, "\\a\\b\\rpcs3");
    ASSERT_TRUE(app.toast.has_value());
    EXPECT_EQ(app.toast->text, "RPCS3 set: rpcs3");
    // Exact, because the fake clock stands still between the toast and this line.
    EXPECT_EQ(app.toast->deadline - mono_now(), std::chrono::milliseconds(3500));
    EXPECT_EQ(rig.sounds.names(), std::set<std::string>{"notify"});
    // Choosing an emulator leaves the last folder as it was.
    EXPECT_EQ(app.config.last_dir, normalize_path(games.path()));
    // JSON doubles each backslash, so \a\b\rpcs3 stands in the file as \\a\\b\\rpcs3.
    EXPECT_NE(read_saved(rig.data / "config.json").find(R"("rpcs3_path": "\\a\\b\\rpcs3")"), std::string::npos);
}

TEST(EmulatorDiscovery, TheDialogOpensBesideTheProgramSetBefore) {
    ChooseRig rig;
    App& app = *rig.app;
    TempDir emus;
    touch(emus / "Xenia/xenia.exe");
    // Here the program's folder exists, so the dialog opens there and not in last_dir.
    app.config.xenia_path = normalize_path(emus / "Xenia/xenia.exe");
    rig.dialogs.answer(emus / "Xenia/xenia_canary.exe");
    EXPECT_TRUE(choose_emulator_program(app, "xbox360"));
    EXPECT_EQ(app.config.xenia_path, normalize_path(emus / "Xenia/xenia_canary.exe"));
    EXPECT_EQ(app.toast->text, "Xenia set: xenia_canary.exe");
    std::string args = rig.dialogs.args(0);
    EXPECT_NE(args.find("--title=Choose the Xenia program\n"), std::string::npos);
    // Only the folder is given, with a slash at its end, not the program that was set before.
    EXPECT_NE(args.find("--filename=" + emus.path() + "/Xenia/\n"), std::string::npos) << args;
}

}  // namespace
