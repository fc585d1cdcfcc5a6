#include "library/folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/fs.h"
#include "support/fixtures.h"
#include "support/program_files.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kMiB = 1048576;

std::string P(const std::string& host) { return from_host_path(host); }

// A file of the given size that takes no room on disk: big programs stand in this way.
void program(const std::string& path, uint64_t size = 0) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary).put('M');
    fs::resize_file(path, size);
}

std::string real(const std::string& host) { return fs::canonical(host).string(); }

TEST(GamesFolder, AWatchedFolderProposesItsProgramsShortcutsAndSubFolders) {
    TempDir t;
    std::string w = real(t.path()) + "/Games";
    for (const char* f : {"Game.exe", "unins000.exe", "setup.exe", "Game.lnk", "Site.url", "start.bat", "run.cmd",
                          "README", "Uninstall.lnk", ".exe", "alpha.url"})
        program(w + "/" + f);
    program(w + "/Moon_Walker/MoonWalker.exe", 30 * kMiB);
    program(w + "/Moon_Walker/Launcher.exe", 100 * kMiB);
    program(w + "/Shortcut Only/bin/Play.lnk");
    program(w + "/Shortcut Only/bin/deeper/Other.lnk");
    program(w + "/Too Deep Shortcut/a/b/Far.lnk");
    program(w + "/Empty Folder/notes.txt");
    for (const char* skipped : {".cache", "Redist", "Engine", "__MACOSX"}) program(w + "/" + skipped + "/Hidden.exe");
    // A link to a game folder is not entered, and does not name a program itself.
    program(real(t.path()) + "/Elsewhere/Linked/Linked.exe");
    fs::create_directory_symlink(real(t.path()) + "/Elsewhere/Linked", w + "/Linked");

    std::string W = P(w);
    FolderScan scan = scan_games_folders({W}, never_stop());
    // Entries come ordered without regard to case, whatever the listing's byte order.
    std::vector<FolderCandidate> expected = {
        {W + "\\alpha.url", "Alpha"},
        {W + "\\Game.exe", "Game"},
        {W + "\\Game.lnk", "Game"},
        {W + "\\Moon_Walker\\MoonWalker.exe", "Moon Walker"},
        {W + "\\Shortcut Only\\bin\\Play.lnk", "Shortcut Only"},
        {W + "\\Site.url", "Site"},
        {W + "\\Uninstall.lnk", "Uninstall"},  // the helper names are for programs only
    };
    EXPECT_EQ(scan.candidates, expected);
    EXPECT_TRUE(scan.unreadable.empty());
}

// A native program: a sparse ELF program of the size, with its execute bit.
void elf(const std::string& path, uint64_t size = 0, bool library = false) {
    write_program_file(path, tiny_elf(library ? 3 : 2, false), 0755);
    if (size) fs::resize_file(path, size);
}
void script(const std::string& path, bool executable = true) {
    write_program_file(path, "#!/bin/sh\ncd \"$(dirname \"$0\")\"\n", executable ? 0755 : 0644);
}

TEST(GamesFolder, LinuxGameFoldersGiveWhatTheirUserStarts) {
    TempDir t;
    std::string w = real(t.path()) + "/Games";
    // GOG's installer: a start script beside the game's own folder, which holds the real program
    // (whose name matches the folder's) and its libraries.
    script(w + "/Pixel Quest/start.sh");
    program(w + "/Pixel Quest/gameinfo");
    script(w + "/Pixel Quest/support/postinst.sh");
    elf(w + "/Pixel Quest/game/PixelQuest", 40 * kMiB);
    elf(w + "/Pixel Quest/game/lib64/libengine.so", 20 * kMiB, true);
    // itch.io, a Unity build: the program, its data folder and its engine library.
    elf(w + "/Star Drift/StarDrift.x86_64", kMiB);
    program(w + "/Star Drift/StarDrift_Data/level0", 90 * kMiB);
    elf(w + "/Star Drift/UnityPlayer.so", 30 * kMiB, true);
    // itch.io: one program without an extension and its data.
    elf(w + "/Moon Run/moonrun", 8 * kMiB);
    program(w + "/Moon Run/data/level1.pak", 300 * kMiB);
    // An AppImage alone, as a browser saves it: without its execute bit.
    program(w + "/Sky Hop/SkyHop-1.2-x86_64.AppImage", 120 * kMiB);
    // The installer's helpers beside the game are never proposed.
    script(w + "/Cave Tale/uninstall.sh");
    elf(w + "/Cave Tale/setup.x86_64", 50 * kMiB);
    elf(w + "/Cave Tale/game.x86_64", 5 * kMiB);
    // A script that lost its execute bit still counts by its name; an ELF file without one does not.
    script(w + "/Old Tale/run.sh", false);
    write_program_file(w + "/Old Tale/oldtale", tiny_elf(2, false), 0644);
    // 32- and 64-bit builds side by side: the 64-bit one, as "x64" wins in a Windows name.
    elf(w + "/Twin Arch/TwinArch.x86", 10 * kMiB);
    elf(w + "/Twin Arch/TwinArch.x86_64", 10 * kMiB);
    // Directly in the watched folder: programs by content and by name, helpers and plain files.
    program(w + "/Solo.AppImage");
    elf(w + "/tool");
    script(w + "/uninstall.sh");
    write_program_file(w + "/notes", "plain text\n", 0755);

    std::string W = P(w);
    FolderScan scan = scan_games_folders({W}, never_stop());
    std::vector<FolderCandidate> expected = {
        {W + "\\Cave Tale\\game.x86_64", "Cave Tale"},
        {W + "\\Moon Run\\moonrun", "Moon Run"},
        {W + "\\Old Tale\\run.sh", "Old Tale"},
        {W + "\\Pixel Quest\\start.sh", "Pixel Quest"},
        {W + "\\Sky Hop\\SkyHop-1.2-x86_64.AppImage", "Sky Hop"},
        {W + "\\Solo.AppImage", "Solo"},
        {W + "\\Star Drift\\StarDrift.x86_64", "Star Drift"},
        {W + "\\tool", "Tool"},
        {W + "\\Twin Arch\\TwinArch.x86_64", "Twin Arch"},
    };
    EXPECT_EQ(scan.candidates, expected);

    // Without its start script the GOG folder gives the program its name matches, one level down.
    fs::remove(w + "/Pixel Quest/start.sh");
    EXPECT_EQ(pick_main_exe(W + "\\Pixel Quest", never_stop()).best, W + "\\Pixel Quest\\game\\PixelQuest");
}

TEST(GamesFolder, UnreadableFoldersAreReportedAndRepeatedOnesProposedAgain) {
    TempDir t;
    std::string root = real(t.path());
    program(root + "/A/One.exe");
    program(root + "/B/Two/Two.exe");
    program(root + "/file.exe");
    std::string A = P(root + "/A"), B = P(root + "/B");
    std::string missing = root + "/missing", not_folder = root + "/file.exe";

    // An empty entry is no folder at all (and never the launcher's working folder).
    FolderScan scan = scan_games_folders({missing, A, "", not_folder, B, A}, never_stop());
    EXPECT_EQ(scan.unreadable, (std::vector<std::string>{missing, "", not_folder}));  // as written
    EXPECT_EQ(scan.candidates, (std::vector<FolderCandidate>{{A + "\\One.exe", "One"},
                                                             {B + "\\Two\\Two.exe", "Two"},
                                                             {A + "\\One.exe", "One"}}));

}

// A name that is not valid UTF-8 has no path the library can keep (it would name another file):
// the entry is skipped, and the log names it with replacement characters.
TEST(GamesFolder, EntriesWhoseNamesAreNotUtf8AreSkippedWithAWarning) {
    ScopedDataDir data;
    TempDir t;
    std::string root = real(t.path());
    program(root + "/C/caf\xe9.exe");
    program(root + "/C/Sp\xff\xfe" "el/Spiel.exe");
    program(root + "/C/Caf\xc3\xa9.exe");
    FolderScan scan = scan_games_folders({P(root + "/C")}, never_stop());
    EXPECT_EQ(scan.candidates, (std::vector<FolderCandidate>{{P(root + "/C") + "\\Caf\xc3\xa9.exe", "Caf\xc3\xa9"}}));
    const std::string log = read_text(data / "launcher.log");
    for (const std::string name : {"caf\xef\xbf\xbd.exe", "Sp\xef\xbf\xbd\xef\xbf\xbd" "el"})
        EXPECT_NE(log.find(" WARNING Skipped an entry of the games folder whose name is not valid UTF-8: " + root +
                           "/C/" + name + "\n"),
                  std::string::npos)
            << log;
}

TEST(GamesFolder, StoppingKeepsWhatWasFoundAndOpensNoFurtherFolder) {
    TempDir t;
    std::string root = real(t.path());
    for (const char* f : {"a.exe", "b.exe", "c.exe"}) program(root + "/W1/" + f);
    program(root + "/W2/d.exe");
    // Asked before the first folder, then before each of its entries: the fourth answer stops.
    int calls = 0;
    StopCheck stop = [&calls] { return ++calls >= 4; };
    FolderScan scan = scan_games_folders({P(root + "/W1"), root + "/missing", P(root + "/W2")}, stop);
    EXPECT_EQ(scan.candidates, (std::vector<FolderCandidate>{{P(root + "/W1") + "\\a.exe", "A"},
                                                             {P(root + "/W1") + "\\b.exe", "B"}}));
    EXPECT_TRUE(scan.unreadable.empty());  // the missing folder was never tried

    StopCheck stopped = [] { return true; };
    EXPECT_FALSE(pick_main_exe(P(root + "/W2"), stopped).best);
}

TEST(GamesFolder, TheMainProgramScore) {
    struct Case {
        const char* what;
        const char* folder;
        std::vector<std::pair<const char*, uint64_t>> programs;  // path in the folder, size
        const char* best;
    };
    const Case cases[] = {
        {"the name beats size: 3 + 60 against 10", "Moon_Walker",
         {{"Launcher.exe", 100 * kMiB}, {"MoonWalker.exe", 30 * kMiB}}, "MoonWalker.exe"},
        {"depth costs 25: -5 against 0.1", "Rocks", {{"bin/Big.exe", 500 * kMiB}, {"Small.exe", 1 * kMiB}}, "Small.exe"},
        {"size counts only up to 200 MiB", "Rocks", {{"bin/Huge.exe", 1000 * kMiB}, {"Small.exe", 1 * kMiB}}, "Small.exe"},
        {"a name inside the folder's gives 40", "Moon Walker Deluxe",
         {{"Big.exe", 150 * kMiB}, {"moonwalker.exe", 1 * kMiB}}, "moonwalker.exe"},
        {"the folder's name inside the program's", "Kite", {{"Big.exe", 150 * kMiB}, {"KiteGame-Win64.exe", 0}},
         "KiteGame-Win64.exe"},
        {"two letters are too short to count", "Moon Walker", {{"Big.exe", 10 * kMiB}, {"mw.exe", 0}}, "Big.exe"},
        {"win64 against win32: 6 points", "Rocks", {{"Rocks_Win32.exe", 5 * kMiB}, {"Rocks_Win64.exe", 5 * kMiB}},
         "Rocks_Win64.exe"},
        {"x86 against x64", "Other", {{"a_x86.exe", 5 * kMiB}, {"b_x64.exe", 5 * kMiB}}, "b_x64.exe"},
        {"equal scores: the first met wins", "Rocks", {{"Alpha.exe", 2 * kMiB}, {"Beta.exe", 2 * kMiB}}, "Alpha.exe"},
        {"helpers are never picked", "Rocks", {{"UnityCrashHandler64.exe", 90 * kMiB}, {"crashpad_handler.exe", 90 * kMiB},
                                               {"Small.exe", 0}}, "Small.exe"},
        {"depth 3 is walked", "Rocks", {{"a/b/c/Deep.exe", 0}}, "a/b/c/Deep.exe"},
        {"depth 4 is not", "Rocks", {{"a/b/c/d/Deeper.exe", 0}}, nullptr},
        {"skipped folders are not walked", "Rocks", {{"Engine/Binaries/Rocks.exe", 0}, {"redist/x.exe", 0}}, nullptr},
    };
    for (const Case& c : cases) {
        TempDir t;
        std::string dir = real(t.path()) + "/" + c.folder;
        fs::create_directories(dir);
        for (const auto& [path, size] : c.programs) program(dir + "/" + path, size);
        MainExePick pick = pick_main_exe(P(dir), never_stop());
        if (c.best) {
            std::string want = P(dir) + "\\" + c.best;
            for (char& ch : want)
                if (ch == '/') ch = '\\';
            EXPECT_EQ(pick.best, want) << c.what;
        } else {
            EXPECT_FALSE(pick.best) << c.what;
        }
    }
}

TEST(GamesFolder, TheWalkCollectsShortcutsNearTheTopAndKeepsToItsBudget) {
    TempDir t;
    std::string root = real(t.path());
    program(root + "/G/Top.lnk");
    program(root + "/G/sub/Uninstall.url");
    program(root + "/G/sub/deep/Far.lnk");
    program(root + "/G/sub/Setup.exe");
    MainExePick pick = pick_main_exe(P(root + "/G"), never_stop());
    EXPECT_FALSE(pick.best);
    EXPECT_EQ(pick.shortcuts, (std::vector<std::string>{P(root + "/G") + "\\Top.lnk", P(root + "/G") + "\\sub\\Uninstall.url"}));

    // The budget is charged per listed folder, before its entries are handled.
    program(root + "/B/a/x.exe");
    program(root + "/B/b.exe");
    program(root + "/B/c.exe");
    struct Case {
        int64_t budget;
        size_t found;
        int64_t left;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{3, 2, 0}, Case{4, 3, 0}, Case{2, 2, -1}}) {
        ExeWalk walk;
        walk.stop = never_stop();
        walk.budget = c.budget;
        collect_exe_candidates(walk, P(root + "/B"), 0);
        EXPECT_EQ(walk.candidates.size(), c.found) << c.budget;
        EXPECT_EQ(walk.budget, c.left) << c.budget;
    }
    ExeWalk walk;
    walk.stop = never_stop();
    collect_exe_candidates(walk, P(root + "/B"), 0);
    ASSERT_EQ(walk.candidates.size(), 3u);
    EXPECT_EQ(walk.candidates[0].path, P(root + "/B") + "\\a\\x.exe");
    EXPECT_EQ(walk.candidates[0].depth, 1u);
    EXPECT_EQ(walk.budget, 60000 - 4);
}

TEST(GamesFolder, HelperProgramNames) {
    const std::pair<const char*, bool> cases[] = {
        {"unins000", true},
        {"UNINSTALL", true},
        {"Setup_x64", true},
        {"installer", true},
        {"vc_redist.x64", true},
        {"vcredist_x86", true},
        {"DXSETUP", true},
        {"dxsetup2", false},
        {"UE4PrereqSetup_x64", true},
        {"ueprereq", true},
        {"ue\xd9\xa3prereq", true},  // an Arabic-Indic digit is a digit too
        {"UnityCrashHandler64", true},
        {"update", true},
        {"updater", true},
        {"updates", false},
        {"helper", true},
        {"MyHelper", false},
        {"python3", true},
        {"pythonw", true},
        {"python-3", false},  // "-" is no word character
        {"install\xc3\xa9", true},  // a letter outside ASCII is one
        {"setup game", false},
        {"setup\n", false},         // the whole stem must match, up to its very end
        {"7z", true},
        {"7za", false},
        {"node", true},
        {"nodejs", false},
        {"EasyAntiCheat_EOS_Setup", true},
        {"Game", false},
        {"", false},
    };
    for (const auto& [stem, helper] : cases) EXPECT_EQ(is_helper_exe_name(stem), helper) << stem;
}

TEST(GamesFolder, SkippedFolderNames) {
    const std::pair<const char*, bool> cases[] = {
        {"", false},         {".cache", true},   {".", true},         {"redist", true},
        {"Redist", false},   // callers lower-case first
        {"engine", true},    {"engine2", false}, {"$recycle.bin", true}, {"system volume information", true},
        {"__macosx", true},  {"_commonredist", true}, {"bin", false},
    };
    for (const auto& [name, skipped] : cases) EXPECT_EQ(is_skipped_folder(name), skipped) << name;
}

}  // namespace
