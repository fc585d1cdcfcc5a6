/*
 * Table-driven checks of the path functions, from splitting a prefix off a path up to comparing
 * whole paths as keys. Each table puts an input beside the exact text expected, so the rows
 * together are the rule for drive, share and slash handling. The key tests build on normalising:
 * two spellings of one place must give one key, and containment is then asked of keys, not of raw
 * paths. Only the last test needs real files, which it makes in a temporary folder.
 */
#include "core/pathutil.h"

#include <gtest/gtest.h>

#include "platform/fs.h"
#include "support/fixtures.h"

namespace {

struct PrefixCase {
    const char* path;
    const char* prefix;
    const char* rest;
};

TEST(PathUtil, SplitPrefix) {
    // In each row the prefix followed by the rest gives the path back, so the separator after a
    // prefix belongs to the rest. A drive needs a letter, and a share needs two equal slashes, a
    // server and a share name; otherwise the prefix is empty.
    const PrefixCase cases[] = {
        {R"(C:\Games\x.exe)", "C:", R"(\Games\x.exe)"},
        {"c:", "c:", ""},
        {R"(1:\x)", "", R"(1:\x)"},
        {R"(\\server\share\dir)", R"(\\server\share)", R"(\dir)"},
        {"//server/share", "//server/share", ""},
        {R"(\\server)", "", R"(\\server)"},
        {R"(\\\x)", "", R"(\\\x)"},
        {R"(\/server\share)", "", R"(\/server\share)"},
        {R"(\\?\C:\Games)", R"(\\?\C:)", R"(\Games)"},
        {"", "", ""},
        {"C", "", "C"},
        {R"(C:games)", "C:", "games"},
    };
    for (const auto& c : cases) {
        auto [prefix, rest] = split_path_prefix(c.path);
        EXPECT_EQ(prefix, c.prefix) << c.path;
        EXPECT_EQ(rest, c.rest) << c.path;
    }
}

struct Case2 {
    const char* a;
    const char* b;
    const char* want;
};

TEST(PathUtil, Join) {
    // A second part that has a prefix or starts with a slash replaces the first. An empty second
    // part still adds the separator, while an empty first part adds none.
    const Case2 cases[] = {
        {R"(C:\Games)", "x.exe", R"(C:\Games\x.exe)"},
        {R"(C:\Games\)", "x.exe", R"(C:\Games\x.exe)"},
        {R"(C:\Games)", "", R"(C:\Games\)"},
        {"", "x.exe", "x.exe"},
        {"", "", ""},
        {R"(C:\Games)", "D:x", "D:x"},
        {R"(C:\Games)", "D:", "D:"},
        {R"(C:\Games)", "/x", "/x"},
        {R"(C:\Games)", R"(\\srv\share\y)", R"(\\srv\share\y)"},
        {"/home/ana", ".urvo_launcher", R"(/home/ana\.urvo_launcher)"},
        {R"(C:\Games)", R"(..\x)", R"(C:\Games\..\x)"},
    };
    for (const auto& c : cases) EXPECT_EQ(join_path(c.a, c.b), c.want) << c.a << " + " << c.b;
}

struct Case1 {
    const char* in;
    const char* want;
};

TEST(PathUtil, FileName) {
    const Case1 cases[] = {
        {R"(C:\Games\x.exe)", "x.exe"}, {"C:x.exe", "x.exe"}, {R"(C:\Games\)", ""},
        {"C:", ""},                     {"a/b/c.txt", "c.txt"}, {R"(\\srv\share)", ""},
        {"plain", "plain"},
    };
    for (const auto& c : cases) EXPECT_EQ(file_name(c.in), c.want) << c.in;
}

TEST(PathUtil, FileStem) {
    // Only the last dot cuts, and not when it starts or ends the name. A dot in a folder's name
    // does not count.
    const Case1 cases[] = {
        {R"(C:\Games\archive.tar.gz)", "archive.tar"},
        {R"(C:\Games\.hidden)", ".hidden"},
        {R"(C:\Games\name.)", "name."},
        {R"(C:\my.games\readme)", "readme"},
        {R"(C:\Games\x.exe)", "x"},
    };
    for (const auto& c : cases) EXPECT_EQ(file_stem(c.in), c.want) << c.in;
}

TEST(PathUtil, ParentDir) {
    // A root is its own parent, so a loop that climbs must stop once the result equals its input.
    const Case1 cases[] = {
        {R"(C:\Games\x.exe)", R"(C:\Games)"}, {R"(C:\x.exe)", R"(C:\)"},
        {R"(C:\)", R"(C:\)"},                 {R"(C:\Games\)", R"(C:\Games)"},
        {R"(C:\Games\\x.exe)", R"(C:\Games)"}, {"x.exe", ""},
        {"C:x.exe", "C:"},                     {"/home/ana/x", "/home/ana"},
        {R"(\\srv\share\x)", R"(\\srv\share\)"}, {"//", "//"},
    };
    for (const auto& c : cases) EXPECT_EQ(parent_dir(c.in), c.want) << c.in;
}

TEST(PathUtil, Normalize) {
    // In a\..\..\b the first .. cancels a and the second stays, giving ..\b; below a root, a
    // surplus .. is dropped instead.
    const Case1 cases[] = {
        {"", "."},
        {"C:/Games//x/./y/../z.exe", R"(C:\Games\x\z.exe)"},
        {R"(C:\..\..\x)", R"(C:\x)"},
        {R"(a\..\..\b)", R"(..\b)"},
        {R"(..\..\b)", R"(..\..\b)"},
        {R"(a\..)", "."},
        {"C:", "C:"},
        {R"(C:a\..\..)", "C:.."},
        {"/", "\\"},
        {"//server/share/x/", R"(\\server\share\x)"},
        {"/home/ana/Games/x", R"(\home\ana\Games\x)"},
        {R"(C:\Games\Ünïcode\X.EXE)", R"(C:\Games\Ünïcode\X.EXE)"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_path(c.in), c.want) << c.in;
}

TEST(PathUtil, KeysFoldCaseSeparatorsAndDots) {
    EXPECT_EQ(path_key("C:/GAMES/./Witcher/../Witcher/W.EXE"), path_key(R"(c:\games\witcher\w.exe)"));
    // Folding reaches past ASCII: Ä must become ä.
    EXPECT_EQ(path_key(R"(D:\SPIELE\ÄPFEL.EXE)"), R"(d:\spiele\äpfel.exe)");
    EXPECT_NE(path_key(R"(C:\Games\a.exe)"), path_key(R"(C:\Games\b.exe)"));
}

TEST(PathUtil, FolderContainment) {
    // The folder is passed as a key too, since the raw spelling would not match.
    std::string games = path_key(R"(C:\Games)");
    EXPECT_TRUE(key_in_folder(path_key(R"(C:\Games\x.exe)"), games));
    EXPECT_TRUE(key_in_folder(path_key(R"(c:/games/sub/x.exe)"), games));
    // Games2 begins with the folder's whole key, so comparing leading characters is not enough: a
    // separator must follow.
    EXPECT_FALSE(key_in_folder(path_key(R"(C:\Games2\x.exe)"), games));
    EXPECT_FALSE(key_in_folder(path_key(R"(C:\Games)"), games));
    EXPECT_FALSE(key_in_folder(path_key(R"(D:\Games\x.exe)"), games));
}

TEST(PathUtil, PathExists) {
    TempDir dir;
    write_text(dir / "game.exe", "x");
    EXPECT_FALSE(path_exists(""));
    EXPECT_TRUE(path_exists(dir.path()));
    EXPECT_TRUE(path_exists(dir / "game.exe"));
    EXPECT_TRUE(path_exists(from_host_path(dir / "game.exe")));
    EXPECT_FALSE(path_exists(dir / "other.exe"));
    EXPECT_FALSE(path_exists(R"(\\server\share\game.exe)"));
}

}  // namespace
