/*
 * Checks which games are reported missing and how the reason is put to the user. The walk tests
 * give find_missing_games pairs of id and path and compare the map it returns, from id to the word
 * "drive" or "file". Those words are the input of missing_file_text and missing_reason_text, which
 * the text tables cover. The walk tests build a Drives first, so that their results don't depend
 * on the drives of the machine. The last test covers path comparison and looking up a game's
 * folder by its id.
 */
#include "library/missing.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/fixtures.h"

namespace {

namespace fs = std::filesystem;

// A data folder whose drive C: is a temporary folder holding C:\Games\here.exe; no other drive exists.
struct Drives {
    ScopedDataDir data;
    TempDir c;
    Drives() {
        fs::create_directories(data / "drives");
        // The link named c is what makes drive C: exist, so it must be in place before a test
        // looks up a path on C:.
        fs::create_directory_symlink(c.path(), data / "drives/c");
        fs::create_directories(c / "Games");
        write_text(c / "Games/here.exe", "MZ");
    }
};

TEST(Missing, ReasonsByDriveAndFile) {
    Drives d;
    std::vector<std::pair<std::string, std::string>> games = {
        {"e1", "E:\\a.exe"},
        {"e2", "e:\\b.exe"},
        {"gone", "C:\\Games\\gone.exe"},
        {"here", "C:\\Games\\here.exe"},
        {"folder", "c:/Games"},  // a folder counts as present
        {"rel", "nothing-here.exe"},
        {"empty", ""},
        {"unc", "\\\\server\\share\\game.exe"},
        {"host", d.c / "Games/here.exe"},
        {"twice", "C:\\Games\\gone2.exe"},
        {"twice", "Q:\\x.exe"},  // a later reason for the same id replaces the earlier one
        {"twice", "C:\\Games\\here.exe"},  // no reason: the earlier one stays
    };
    // A path that is there adds no entry, so here, folder and host are absent. A relative or empty
    // path has no drive to blame and gives "file", while a network share counts as a drive.
    MissingMap expected = {{"e1", "drive"}, {"e2", "drive"}, {"gone", "file"},   {"rel", "file"},
                           {"empty", "file"}, {"unc", "drive"}, {"twice", "drive"}};
    EXPECT_EQ(find_missing_games(games, never_stop()), expected);
    EXPECT_TRUE(find_missing_games({}, never_stop()).empty());
}

TEST(Missing, StopTestEndsTheWalkKeepingWhatWasFound) {
    Drives d;
    std::vector<std::pair<std::string, std::string>> games = {{"a", "C:\\a.exe"}, {"b", "C:\\b.exe"}, {"c", "C:\\c.exe"}};
    EXPECT_TRUE(find_missing_games(games, [] { return true; }).empty());
    int asked = 0;
    // The stop test is asked once before each game: calls 1 and 2 return false and let a and b be
    // checked, call 3 returns true before c is reached.
    MissingMap partial = find_missing_games(games, [&] { return ++asked > 2; });
    EXPECT_EQ(partial, (MissingMap{{"a", "file"}, {"b", "file"}}));
}

TEST(Missing, Texts) {
    // Only the exact lower-case word "drive" names the drive; an empty or unknown reason falls
    // back to the plain file text.
    const std::tuple<const char*, const char*, const char*> files[] = {
        {"drive", "E:\\Games\\x.exe", "Drive E: is not connected"},
        {"drive", "e:\\x.exe", "Drive e: is not connected"},  // the prefix as written
        {"drive", "\\\\server\\share\\game.exe", "Drive \\\\server\\share is not connected"},
        {"file", "E:\\x.exe", "File not found"},
        {"", "E:\\x.exe", "File not found"},
        {"Drive", "E:\\x.exe", "File not found"},
    };
    for (const auto& [reason, path, text] : files) EXPECT_EQ(missing_file_text(reason, path), text) << reason << path;

    auto game = [](const char* uri, const char* source, const char* kind) {
        GameEntry g;
        g.path = "D:\\Steam\\common\\Game";
        g.uri = uri;
        g.source = source;
        g.kind = kind;
        return g;
    };
    // A missing drive is named even when the game has a store link. Otherwise a link with a store
    // id gives the install text, where a console kind goes before the source: steam with ps3 reads
    // PlayStation 3.
    const std::tuple<GameEntry, const char*, const char*> reasons[] = {
        {game("steam://rungameid/440", "steam", "pc"), "file", "Not installed  -  install it from Steam"},
        {game("steam://rungameid/440", "steam", "pc"), "drive", "Drive D: is not connected"},
        {game("com.epicgames.launcher://apps/Sunflower?action=launch&silent=true", "epic", "pc"), "file",
         "Not installed  -  install it from Epic Games"},
        {game("steam://rungameid/1", "steam", "ps3"), "file", "Not installed  -  install it from PlayStation 3"},
        {game("steam://rungameid/1", "manual", "xbox360"), "file", "Not installed  -  install it from Xbox 360"},
        {game("steam://rungameid/1", "folder", "pc"), "file", "Not installed  -  install it from PC"},
        {game("", "manual", "pc"), "file", "File not found"},
        {game("steam://rungameid/", "steam", "pc"), "file", "File not found"},  // no store id
    };
    for (const auto& [g, reason, text] : reasons) EXPECT_EQ(missing_reason_text(reason, g), text) << g.uri;
}

TEST(Missing, PathComparisonsAndFirmwareFolders) {
    EXPECT_FALSE(paths_differ("C:/Games/A.exe", "c:\\games\\a.EXE"));
    EXPECT_FALSE(paths_differ("C:\\Games\\.\\x\\..\\A.exe", "C:\\Games\\a.exe"));
    EXPECT_TRUE(paths_differ("C:\\Games\\a.exe", "C:\\Games\\b.exe"));
    // The first argument is a ready key and is not folded again; the second is folded, non-ASCII
    // letters included.
    EXPECT_FALSE(path_key_differs("d:\\games\\\xc3\xa9t\xc3\xa9.exe", "D:/Games/\xc3\x89T\xc3\x89.EXE"));
    EXPECT_TRUE(path_key_differs("D:\\Games\\a.exe", "D:\\Games\\a.exe"));  // a key is lower case

    GameEntry foo, bare, twin;
    foo.id = "f";
    foo.path = "D:\\Games\\Foo\\foo.exe";
    bare.id = "b";
    bare.path = "game.exe";
    twin.id = "f";
    twin.path = "E:\\Other\\x.exe";
    std::vector<GameEntry> games = {foo, bare, twin};
    using Folders = std::vector<std::pair<std::string, bool>>;
    // foo and twin share the id f, and the first match alone gives the folder. A bare file name
    // such as game.exe has no folder to list.
    EXPECT_EQ(game_folder_list(games, "f"), (Folders{{"D:\\Games\\Foo", false}}));
    EXPECT_EQ(game_folder_list(games, "b"), Folders{});
    EXPECT_EQ(game_folder_list(games, "zzz"), Folders{});
    EXPECT_EQ(game_folder_list(games, std::nullopt), Folders{});
    EXPECT_EQ(game_folder_list({}, "f"), Folders{});
}

}  // namespace
