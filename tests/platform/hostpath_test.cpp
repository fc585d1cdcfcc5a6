#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "core/datadir.h"
#include "core/pathutil.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "support/fixtures.h"

namespace {

TEST(HostPath, MapsProgramPathsToHostPaths) {
    ScopedDataDir data;
    std::string drives = data / "drives";
    struct Case {
        const char* program;
        std::optional<std::string> host;
    } cases[] = {
        {R"(\home\ana\x)", "/home/ana/x"},
        {"/home/ana/x", "/home/ana/x"},
        {R"(/home\ana/x)", "/home/ana/x"},
        {R"(C:\Games\x)", drives + "/c/Games/x"},
        {"c:/Games/x", drives + "/c/Games/x"},
        {"D:", drives + "/d"},
        {"D:x", drives + "/d/x"},
        {R"(rel\a.txt)", "rel/a.txt"},
        {R"(\\server\share\x)", std::nullopt},
        {R"(\\?\C:\Games)", std::nullopt},
        {"", std::nullopt},  // no host form, rather than an empty one
    };
    for (const auto& c : cases) EXPECT_EQ(host_path(c.program), c.host) << c.program;
}

TEST(HostPath, DrivesComeFromTheDrivesFolder) {
    ScopedDataDir data;
    TempDir c_root;
    std::filesystem::create_directories(data / "drives");
    std::filesystem::create_directory_symlink(c_root.path(), data / "drives/c");
    std::filesystem::create_directories(c_root / "Games/x");
    write_text(c_root / "Games/x/game.exe", "MZ");

    EXPECT_TRUE(path_exists(R"(C:\Games\x\game.exe)"));
    EXPECT_TRUE(path_exists(R"(c:/Games/../Games/x)"));
    EXPECT_TRUE(path_exists(R"(C:\)"));
    EXPECT_FALSE(path_exists(R"(D:\)"));  // no drives/d: a missing drive
    EXPECT_FALSE(path_exists(R"(D:\Games\x\game.exe)"));
    EXPECT_EQ(read_file(R"(C:\Games\x\game.exe)", 16).value_or(""), "MZ");

    // What the host reports from inside a drive root comes back in the drive's form.
    std::string real = std::filesystem::canonical(c_root.path()).string();
    EXPECT_EQ(from_host_path(real + "/Games/x/game.exe"), R"(C:\Games\x\game.exe)");
    EXPECT_EQ(from_host_path(real), "C:\\");
    EXPECT_EQ(from_host_path(real + "2/other"), normalize_path(real + "2/other"));
}

// A Wine prefix as Wine makes one: drive_c, and dosdevices with C: as a relative link to it and Z:
// as the host's root; D: here goes to a folder elsewhere, as a user maps a disk.
struct WinePrefix {
    TempDir dir;
    std::string root = std::filesystem::canonical(dir.path()).string();
    std::string prefix = root + "/prefix";
    WinePrefix() {
        std::filesystem::create_directories(prefix + "/drive_c/Games/x");
        std::filesystem::create_directories(prefix + "/dosdevices");
        std::filesystem::create_directories(root + "/disk");
        std::filesystem::create_directory_symlink("../drive_c", prefix + "/dosdevices/c:");
        std::filesystem::create_directory_symlink("/", prefix + "/dosdevices/z:");
        std::filesystem::create_directory_symlink(root + "/disk", prefix + "/dosdevices/d:");
        write_text(prefix + "/drive_c/Games/x/game.exe", "MZ");
    }
};

TEST(HostPath, ADriveWithoutAnEntryIsWhereTheWinePrefixHasIt) {
    ScopedDataDir data;
    WinePrefix wine;
    ScopedEnv prefix("WINEPREFIX", wine.prefix);
    const std::string drive_c = wine.prefix + "/drive_c";
    struct Case {
        const char* program;
        std::string host;
    } cases[] = {
        {R"(C:\Games\x\game.exe)", drive_c + "/Games/x/game.exe"},
        {"c:/Games", drive_c + "/Games"},
        {"C:", drive_c},
        {R"(C:\)", drive_c + "/"},
        {"C:x", drive_c + "/x"},
        {R"(D:\Games)", wine.root + "/disk/Games"},
        {R"(Z:\home\ana)", "/home/ana"},
        {"Z:", "/"},
        {R"(E:\x)", data / "drives/e/x"},  // in neither map: a missing drive, named where its entry would go
    };
    for (const auto& c : cases) EXPECT_EQ(host_path(c.program), c.host) << c.program;
    EXPECT_EQ(read_file(R"(C:\Games\x\game.exe)", 16).value_or(""), "MZ");
    EXPECT_FALSE(path_exists(R"(E:\)"));
    EXPECT_EQ(shown_path(R"(C:\Games\x)"), drive_c + "/Games/x");

    // Windows names know no case, and in Wine's prefix a store's record names the folder as
    // Windows would: what is not there as written is found as Wine finds it, through links, and
    // mapped to what was found (links resolved, as a running program in it is reported).
    std::filesystem::create_directories(wine.root + "/elsewhere/Store/Fort");
    write_text(wine.root + "/elsewhere/Store/Fort/Fort.exe", "MZ");
    std::filesystem::create_directory_symlink(wine.root + "/elsewhere/Store", drive_c + "/Linked");
    const std::string fort = wine.root + "/elsewhere/Store/Fort";
    const struct {
        const char* program;
        std::string host;
    } other_case[] = {
        {R"(C:\GAMES\X\GAME.EXE)", drive_c + "/Games/x/game.exe"},
        {R"(c:\linked\FORT)", fort},
        {R"(C:\LINKED\fort\FORT.EXE)", fort + "/Fort.exe"},
        {R"(C:\Linked\Fort)", drive_c + "/Linked/Fort"},            // there as written: taken so
        {R"(C:\GAMES\Gone\x.exe)", drive_c + "/GAMES/Gone/x.exe"},  // nowhere: as written
    };
    for (const auto& c : other_case) EXPECT_EQ(host_path(c.program), c.host) << c.program;
    EXPECT_TRUE(is_dir(R"(C:\LINKED\FORT)"));
    EXPECT_EQ(read_file(R"(C:\linked\fort\fort.exe)", 16).value_or(""), "MZ");
    EXPECT_EQ(shown_path(R"(C:\LINKED\FORT)"), fort);
    EXPECT_EQ(resolved_path(R"(C:\LINKED\FORT)"), normalize_path(fort)) << "where a running program is seen";
    EXPECT_FALSE(path_exists(R"(C:\GAMES\Gone)"));
    // The host's paths keep their form: Wine's Z: is the whole tree, and its C: a folder of it.
    EXPECT_EQ(from_host_path(drive_c + "/Games/x"), normalize_path(drive_c + "/Games/x"));

    // An entry of the drives folder comes first, even a link to nothing.
    TempDir own_c;
    std::filesystem::create_directories(data / "drives");
    std::filesystem::create_directory_symlink(own_c.path(), data / "drives/c");
    std::filesystem::create_directory_symlink(own_c / "nowhere", data / "drives/d");
    EXPECT_EQ(host_path(R"(C:\Games)"), data / "drives/c/Games");
    EXPECT_EQ(host_path(R"(D:\Games)"), data / "drives/d/Games");
    EXPECT_FALSE(path_exists(R"(C:\Games\x\game.exe)"));
    // The user's own drive is a host folder, whose names are the host's: they are taken as written.
    std::filesystem::create_directories(own_c / "Games");
    EXPECT_EQ(host_path(R"(C:\GAMES)"), data / "drives/c/GAMES");
    EXPECT_FALSE(path_exists(R"(C:\GAMES)"));
    EXPECT_FALSE(path_exists(R"(D:\)"));
}

TEST(HostPath, TheWinePrefixIsWineprefixElseTheHomesDotWine) {
    ScopedDataDir data;
    WinePrefix chosen, home;
    std::filesystem::rename(home.prefix, home.root + "/.wine");
    ScopedEnv home_env("HOME", home.root);
    struct Case {
        std::optional<std::string> wineprefix;
        std::string drive_c;
    } cases[] = {
        {chosen.prefix, chosen.prefix + "/drive_c"},
        {std::nullopt, home.root + "/.wine/drive_c"},
        {"", home.root + "/.wine/drive_c"},
        {"relative/prefix", home.root + "/.wine/drive_c"},  // Wine takes none but an absolute one
    };
    for (const Case& c : cases) {
        ScopedEnv prefix("WINEPREFIX", c.wineprefix);
        EXPECT_EQ(host_path(R"(C:\Games)"), c.drive_c + "/Games") << c.wineprefix.value_or("unset");
    }
    ScopedEnv prefix("WINEPREFIX", std::nullopt);
    ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_EQ(host_path(R"(C:\Games)"), data / "drives/c/Games");
}

TEST(HostPath, HostPathsEnterInProgramForm) {
    EXPECT_EQ(from_host_path("/home/ana/Games/x"), R"(\home\ana\Games\x)");
    EXPECT_EQ(path_key(from_host_path("/home/ana/Games/X/")), path_key(R"(\HOME\ana\games\x)"));
}

TEST(HostPath, ListingsAreSortedAndReportLinks) {
    TempDir dir;
    for (const char* n : {"zeta.exe", "Alpha.exe", "beta", "_x"}) write_text(dir / n, "");
    std::filesystem::remove(dir / "beta");
    std::filesystem::create_directory(dir / "beta");
    std::filesystem::create_directory_symlink(dir / "beta", dir / "link");
    auto entries = list_dir(dir.path());
    ASSERT_TRUE(entries.has_value());
    std::vector<std::string> names;
    for (const auto& e : *entries) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha.exe", "_x", "beta", "link", "zeta.exe"}));
    EXPECT_EQ((*entries)[2].kind, FileKind::Dir);
    EXPECT_EQ((*entries)[3].kind, FileKind::Link);
    EXPECT_EQ((*entries)[4].kind, FileKind::File);

    auto missing = list_dir(dir / "nope");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
    auto empty = list_dir("");
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error(), "No such file or directory (os error 2)");
}

// A capped listing holds the first entries the file system hands out, sorted; it never reads the
// whole folder to pick the first names.
TEST(HostPath, CappedListingReadsOnlyUpToTheCap) {
    TempDir dir;
    make_scattered_entries(dir.path(), 60, false, [](int i) { return fmt::format("f{:02}", i); });
    const std::vector<std::string> read = names_as_read(dir.path());
    ASSERT_EQ(read.size(), 60u);

    auto names_of = [](const std::vector<DirEntry>& entries) {
        std::vector<std::string> names;
        for (const DirEntry& e : entries) names.push_back(e.name);
        return names;
    };
    for (size_t cap : {size_t(0), size_t(1), size_t(10), size_t(59), size_t(60), size_t(1000)}) {
        SCOPED_TRACE(cap);
        std::vector<std::string> expected(read.begin(), read.begin() + std::min(cap, read.size()));
        std::sort(expected.begin(), expected.end());
        auto capped = list_dir_capped(dir.path(), cap);
        ASSERT_TRUE(capped.has_value());
        EXPECT_EQ(names_of(*capped), expected);
    }
    EXPECT_EQ(names_of(*list_dir_capped(dir.path(), 1000)), names_of(*list_dir(dir.path())));
    auto missing = list_dir_capped(dir / "nope", 10);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST(HostPath, EnvironmentFallsBackToCaseInsensitiveNames) {
    ScopedEnv exact("URVO_TEST_VAR", "exact");
    ScopedEnv other("Urvo_Other_Var", "folded");
    EXPECT_EQ(env_var("URVO_TEST_VAR"), "exact");
    EXPECT_EQ(env_var("URVO_OTHER_VAR"), "folded");
    EXPECT_EQ(env_var("URVO_MISSING_VAR"), std::nullopt);
    EXPECT_EQ(env_var(""), std::nullopt);
}

TEST(HostPath, FileOperationsReportSystemErrors) {
    TempDir dir;
    auto r = write_file(dir / "sub/none.txt", "x");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
    ASSERT_TRUE(create_dirs(dir / "sub/deeper").has_value());
    ASSERT_TRUE(write_file(dir / "sub/a.txt", "abc", true).has_value());
    ASSERT_TRUE(rename_path(dir / "sub/a.txt", dir / "sub/b.txt").has_value());
    EXPECT_EQ(read_text(dir / "sub/b.txt"), "abc");
    EXPECT_FALSE(read_file(dir / "sub", 16).has_value());
}

}  // namespace
