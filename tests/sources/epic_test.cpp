/*
 * Writes Epic manifests and install lists into temporary folders and checks which of their records
 * become StoreGame entries. epic_manifest_dir picks the folder from the registry, ProgramData or a
 * default; scan_epic_manifests reads the .item files there, and scan_epic_installed_list adds
 * games whose app names are not yet known. Records name folders by drive C: paths, which lead to
 * host folders through the data folder's drives entry or else the Wine prefix. ScopedDataDir has
 * to come before DriveC, which puts its link into that folder.
 */
#include "sources/epic.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/pathutil.h"
#include "platform/fs.h"
#include "platform/registry.h"
#include "sources/epic_fixture.h"
#include "support/fixtures.h"

namespace {

namespace fs = std::filesystem;
using epic_fixture::DriveC;
using epic_fixture::item;
using epic_fixture::js;
using epic_fixture::manifest;
using steam_fixture::put;

// The folder used when neither the registry nor ProgramData names another one.
const std::string kManifests = "C:\\ProgramData\\Epic\\EpicGamesLauncher\\Data\\Manifests";

// The record a scan should give for one game. Its link comes from epic_launch_link, the program's
// own function, so one case also compares a link with its full text.
StoreGame epic_game(std::string name, std::string path, const std::string& app, std::string icon = {}) {
    return StoreGame{std::move(name), std::move(path), epic_launch_link(app), "epic", "", "", std::move(icon), 0, 0};
}

// The bytes of a registry string: UTF-16 with the low byte first, closed by a two-byte zero. For
// example, u"C" becomes 43 00 00 00.
std::string utf16_sz(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) out += {char(c & 0xFF), char(c >> 8)};
    return out + std::string(2, '\0');
}

// Stores the folder that the launcher's registry key names. An empty text is written as just its
// closing zero, which is a value that exists but names nothing.
void set_app_data_path(const std::string& key, std::u16string_view value) {
    ASSERT_TRUE(reg_write_value(RegHive::LocalMachine, key, "AppDataPath", RegValue{RegType::Sz, utf16_sz(value)}));
}

// Counts how often the part occurs. The search goes on one character after each match, so
// overlapping matches count too.
size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(Epic, ManifestsGiveTheInstalledGamesOnly) {
    ScopedDataDir data;
    DriveC c(data);
    ASSERT_EQ(epic_manifest_dir(), kManifests);
    fs::create_directories(c.host("Games/Strung"));
    fs::create_directories(c.host("Games/Tool"));
    put(c.host("Games/SugarRush/Bin/Sugar.exe"), "MZ");
    // A second program next to the one the manifest names. The icon must come from Bin\Sugar.exe,
    // so the manifest's choice wins over a search of the folder.
    put(c.host("Games/SugarRush/Sugar Launcher.exe"), "MZ");
    put(c.host("Games/OwlNight/Owl.exe"), "MZ");
    // Owl's manifest names a program that does not exist, so its folder is searched, and the
    // search has to prefer Owl.exe to this one.
    put(c.host("Games/OwlNight/Setup.exe"), "MZ");
    put(c.host("Games/Kite/Kite.exe"), "MZ");

    // File order decides which of two manifests of one app counts.
    item(c, "00_kite.item", manifest("Kite", "Kite (gone)", "C:\\Games\\NoSuchFolder"));
    item(c, "01_sugar.item", manifest("Sugar", "Sugar Rush", "C:\\Games\\SugarRush", R"("LaunchExecutable": "Bin\\Sugar.exe")"));
    // A MainGameAppName that differs from the record's own AppName marks an add-on, which is left
    // out. Owl below names itself there and stays a game.
    item(c, "02_addon.item", manifest("SugarDLC", "Sugar Rush Extra", "C:\\Games\\SugarRush", R"("MainGameAppName": "Sugar")"));
    item(c, "03_owl.item", manifest("Owl", "Owl Night", "C:\\Games\\OwlNight",
                                    R"("MainGameAppName": "Owl", "LaunchExecutable": "Missing.exe")"));
    item(c, "04_half.item", manifest("Half", "Half There", "C:\\Games\\Strung", R"("bIsIncompleteInstall": true)"));
    // Only a real JSON true marks an unfinished install. The text "true" does not, so this game is
    // listed while the one above is dropped.
    item(c, "05_strung.item", manifest("Strung", "Strung Along", "C:\\Games\\Strung", R"("bIsIncompleteInstall": "true")"));
    // The app is already known from 01_sugar.item, so this copy and its other title are ignored.
    item(c, "06_sugar_again.item", manifest("Sugar", "Sugar Rush Copy", "C:\\Games\\SugarRush"));
    // 00_kite.item names the same app, but its folder is missing and so it did not count. This one
    // is therefore no duplicate.
    item(c, "07_kite.item", manifest("Kite", "Kite", "C:\\Games\\Kite", R"("LaunchExecutable": "Kite.exe")"));
    item(c, "08_engine.item", manifest("UE_5.3", "Unreal Engine 5.3", "C:\\Games\\Tool"));
    // The UE_ prefix that drops the engine above is matched with its case, so ue_tool stays. An
    // empty MainGameAppName does not make it an add-on.
    item(c, "09_tool.item", manifest("ue_tool", "Lower Tool", "C:\\Games\\Tool", R"("MainGameAppName": "")"));
    item(c, "10_launcher.item", manifest("EGL", "The Epic Games Launcher", "C:\\Games\\Tool"));
    item(c, "11_broken.item", "{ \"AppName\": ");
    // The app name becomes part of the launch link, and this one would change what the link asks
    // for, so the record is dropped.
    item(c, "12_link.item", manifest("Sugar?action=uninstall&x=", "Sugar Rush", "C:\\Games\\SugarRush"));
    item(c, "13_array.item", "[1, 2]");
    item(c, "14_untitled.item", R"({"AppName": "Untitled", "InstallLocation": "C:\\Games\\Tool"})");
    // AppName appears twice here, as text and then as the number 42, and the record gives no game.
    item(c, "15_number.item", manifest("x", "Numbered", "C:\\Games\\Tool", R"("AppName": 42)"));
    // The byte E9 is é in Latin-1 but not valid UTF-8 at this place, so the file counts as broken.
    item(c, "16_latin1.item", "{\"AppName\": \"Caf\xe9\", \"DisplayName\": \"x\"}");
    item(c, "notes.txt", manifest("Notes", "Notes", "C:\\Games\\Tool"));
    // A folder with a manifest's name cannot be read as a file. It must give an error line and not
    // stop the scan.
    fs::create_directories(c.manifests() + "/17_folder.item");

    std::vector<StoreGame> expected = {
        epic_game("Sugar Rush", "C:\\Games\\SugarRush", "Sugar", "C:\\Games\\SugarRush\\Bin\\Sugar.exe"),
        epic_game("Owl Night", "C:\\Games\\OwlNight", "Owl", "C:\\Games\\OwlNight\\Owl.exe"),
        epic_game("Strung Along", "C:\\Games\\Strung", "Strung"),
        epic_game("Kite", "C:\\Games\\Kite", "Kite", "C:\\Games\\Kite\\Kite.exe"),
        epic_game("Lower Tool", "C:\\Games\\Tool", "ue_tool"),
    };
    ScanToken token;
    std::vector<StoreGame> games = scan_epic_manifests({}, token);
    // The sizes have to match before the loop, which uses one index for both lists.
    ASSERT_EQ(games.size(), expected.size());
    for (size_t i = 0; i < games.size(); ++i) EXPECT_EQ(games[i], expected[i]) << expected[i].name;
    EXPECT_EQ(games[0].uri, "com.epicgames.launcher://apps/Sugar?action=launch&silent=true");

    // Broken files are named, in full and as this system writes them (drive C: is the drives
    // folder's entry), without the cause; well-formed ones that fail a test are not.
    std::string log = read_text(data / "launcher.log");
    const std::string shown = data / "drives/c/ProgramData/Epic/EpicGamesLauncher/Data/Manifests/";
    EXPECT_NE(log.find("ERROR Could not read Epic manifest " + shown + "11_broken.item\n"), std::string::npos);
    EXPECT_NE(log.find("ERROR Could not read Epic manifest " + shown + "16_latin1.item\n"), std::string::npos);
    EXPECT_NE(log.find("ERROR Could not read Epic manifest " + shown + "17_folder.item\n"), std::string::npos);
    // Exactly the three above. The array, the record without a title and the one with a number for
    // its name are valid JSON and are passed over without a line.
    EXPECT_EQ(count(log, "Could not read Epic manifest"), 3u);

    // A program the library already knows spares the walk.
    IconFolders known{path_key("C:\\Games\\OwlNight")};
    EXPECT_EQ(scan_epic_manifests(known, token)[1].icon_path, "");
}

TEST(Epic, TheInstallListAddsGamesTheManifestsMissed) {
    ScopedDataDir data;
    DriveC c(data);
    ASSERT_EQ(epic_installed_list_path(), "C:\\ProgramData\\Epic\\UnrealEngineLauncher\\LauncherInstalled.dat");
    put(c.host("Games/moon_walker/MoonWalker.exe"), "MZ");
    // These folders exist, so records that point to them and are still dropped fail for some other
    // reason than a missing folder.
    for (const char* f : {"Games/SugarRush", "Games/Kite", "Games/Epic Games Launcher", "Games/dot.name", "Games/ALL CAPS"})
        fs::create_directories(c.host(f));
    auto entry = [](const std::string& app, const std::string& location) {
        return "{\"AppName\": \"" + app + "\", \"InstallLocation\": \"" + js(location) + "\"}";
    };
    // Sugar, MoonApp, Dot.Name_1-2 and Caps can become games. The others have an unfit or missing
    // app name, the engine's prefix, no usable folder, the launcher itself, or are no object at
    // all. MoonApp's location ends in a backslash, which the result must not keep.
    std::string list = "{\"InstallationList\": [" + entry("Sugar", "C:\\Games\\SugarRush") + ", " +
                       entry("MoonApp", "C:\\Games\\moon_walker\\") + ", " + entry("Has Space", "C:\\Games\\Kite") + ", " +
                       entry("Caf\\u00e9", "C:\\Games\\Kite") + ", " + entry("Q?x", "C:\\Games\\Kite") + ", " +
                       entry("UE_Thing", "C:\\Games\\Kite") + ", " + entry("Gone", "C:\\Games\\Gone") + ", " +
                       entry("", "C:\\Games\\Kite") + ", " + entry("NoPlace", "") + ", \"not an object\", " +
                       entry("EGL", "C:\\Games\\Epic Games Launcher") + ", " + entry("Dot.Name_1-2", "C:\\Games\\dot.name") +
                       ", " + entry("Caps", "C:\\Games\\ALL CAPS") + ", {\"AppName\": 7, \"InstallLocation\": \"C:\\\\Games\\\\Kite\"}]}";
    put(c.installed_list(), list);

    ScanToken token;
    // App names the manifests already gave, which the list must not add a second time.
    std::set<std::string> known{"Sugar"};
    // The list holds no titles, so names are made from the folder's name: moon_walker becomes Moon
    // Walker and dot.name becomes Dot Name, while ALL CAPS stays as it is.
    std::vector<StoreGame> expected = {
        epic_game("Moon Walker", "C:\\Games\\moon_walker", "MoonApp", "C:\\Games\\moon_walker\\MoonWalker.exe"),
        epic_game("Dot Name", "C:\\Games\\dot.name", "Dot.Name_1-2"),
        epic_game("ALL CAPS", "C:\\Games\\ALL CAPS", "Caps"),
    };
    EXPECT_EQ(scan_epic_installed_list(known, {}, token), expected);
    EXPECT_EQ(scan_epic_installed_list({}, {}, token).front().name, "SugarRush");  // named after its folder
    IconFolders programs{path_key("C:\\Games\\moon_walker")};
    // The folder's program is already in the library, so it is not searched and the icon stays
    // empty.
    EXPECT_EQ(scan_epic_installed_list(known, programs, token).front().icon_path, "");

    // No list, or one that is not what is expected, gives nothing and says nothing.
    for (const char* text : {"", "{broken", "[]", "{\"InstallationList\": {}}", "{\"Other\": []}"}) {
        put(c.installed_list(), text);
        EXPECT_TRUE(scan_epic_installed_list({}, {}, token).empty()) << text;
    }
    fs::remove(c.installed_list());
    EXPECT_TRUE(scan_epic_installed_list({}, {}, token).empty());
    // Unlike a broken manifest, a broken list leaves no error in the log.
    EXPECT_EQ(read_text(data / "launcher.log").find("ERROR"), std::string::npos);
}

// Epic's own launcher installed under Wine keeps its records in the Wine prefix's drive C:, and
// its manifests name the games by their drive C: paths. Drive C: without an entry in the drives
// folder is that prefix's, so they are found there; an entry of the drives folder comes first.
TEST(Epic, TheWinePrefixsLauncherIsFoundWithoutADrivesEntry) {
    ScopedDataDir data;
    TempDir t;
    // The root is resolved first, because shown_path gives resolved paths and a temporary folder
    // behind a link would not match them.
    const std::string root = fs::canonical(t.path()).string(), prefix = root + "/wine";
    fs::create_directories(prefix + "/dosdevices");
    // Wine keeps its drives as links in dosdevices. The target is relative to that folder, so it
    // leads to drive_c in the prefix.
    fs::create_directory_symlink("../drive_c", prefix + "/dosdevices/c:");
    ScopedEnv wine("WINEPREFIX", prefix);
    // With ProgramData unset the scans use the default below C:\ProgramData, which here leads into
    // the prefix.
    ScopedEnv program_data("ProgramData", std::nullopt);
    const std::string drive_c = prefix + "/drive_c";
    const std::string manifests = drive_c + "/ProgramData/Epic/EpicGamesLauncher/Data/Manifests";
    put(drive_c + "/Program Files/Epic Games/MoonWalker/Binaries/MoonWalker.exe", "MZ");
    put(manifests + "/A1.item", manifest("Moon", "Moon Walker", "C:\\Program Files\\Epic Games\\MoonWalker",
                                         R"("LaunchExecutable": "Binaries\\MoonWalker.exe")"));
    put(drive_c + "/Games/sky_race/Sky.exe", "MZ");
    // Records that write a folder in other letters than the disk has it, as Windows lets them,
    // here through a linked folder: found as Wine finds them, and kept as the record names them.
    put(root + "/Library/Store/Fort/Fort.exe", "MZ");
    put(root + "/Library/Store/kite_run/Kite.exe", "MZ");
    fs::create_directory_symlink(root + "/Library/Store", drive_c + "/Store");
    // The disk has Store/Fort/Fort.exe, so the folder and the program are both found only if the
    // letters' case is ignored.
    put(manifests + "/F1.item", manifest("Fort", "Fort", "C:\\STORE\\FORT", R"("LaunchExecutable": "FORT.EXE")"));
    put(drive_c + "/ProgramData/Epic/UnrealEngineLauncher/LauncherInstalled.dat",
        R"({"InstallationList": [{"AppName": "Sky", "InstallLocation": "C:\\Games\\sky_race"},
                                 {"AppName": "Kite", "InstallLocation": "c:\\store\\KITE_RUN"}]})");

    ScanToken token;
    std::vector<StoreGame> games = scan_epic_manifests({}, token);
    ASSERT_EQ(games.size(), 2u);
    EXPECT_EQ(games[0], epic_game("Moon Walker", "C:\\Program Files\\Epic Games\\MoonWalker", "Moon",
                                  "C:\\Program Files\\Epic Games\\MoonWalker\\Binaries\\MoonWalker.exe"));
    // host_path leads into the prefix's drive_c, although the record itself keeps its drive C:
    // path.
    EXPECT_EQ(host_path(games[0].path), drive_c + "/Program Files/Epic Games/MoonWalker");
    EXPECT_EQ(shown_path(games[0].icon_path), drive_c + "/Program Files/Epic Games/MoonWalker/Binaries/MoonWalker.exe");
    EXPECT_EQ(games[1], epic_game("Fort", "C:\\STORE\\FORT", "Fort", "C:\\STORE\\FORT\\FORT.EXE"));
    // shown_path follows the link and uses the disk's own letters, so it ends in
    // Library/Store/Fort and not in STORE/FORT.
    EXPECT_EQ(shown_path(games[1].path), root + "/Library/Store/Fort");
    EXPECT_EQ(shown_path(games[1].icon_path), root + "/Library/Store/Fort/Fort.exe");
    // Neither known app is in the list, so both of its records come through.
    std::vector<StoreGame> listed = scan_epic_installed_list({"Moon", "Fort"}, {}, token);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0], epic_game("Sky Race", "C:\\Games\\sky_race", "Sky", "C:\\Games\\sky_race\\Sky.exe"));
    EXPECT_EQ(host_path(listed[0].path), drive_c + "/Games/sky_race");
    // Named after its folder as the list writes it; its program as the folder's walk finds it.
    EXPECT_EQ(listed[1], epic_game("KITE RUN", "c:\\store\\KITE_RUN", "Kite", "c:\\store\\KITE_RUN\\Kite.exe"));
    EXPECT_EQ(shown_path(listed[1].path), root + "/Library/Store/kite_run");

    // The user's own drive C: wins over the prefix's.
    DriveC own(data);
    fs::create_directories(own.host("Games/Kite"));
    item(own, "B.item", manifest("Kite", "Kite", "C:\\Games\\Kite"));
    games = scan_epic_manifests({}, token);
    // The drives entry replaces the prefix's drive C: and is not merged with it, so Moon Walker
    // and Fort are no longer found.
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(games[0].name, "Kite");
    // The prefix still has its list, but the user's drive C: has none, and the search does not
    // fall back.
    EXPECT_TRUE(scan_epic_installed_list({}, {}, token).empty());
}

TEST(Epic, WhereTheManifestsAre) {
    ScopedDataDir data;
    DriveC c(data);
    // This key is asked before the plain one: further down, the plain key's folder is used just
    // until this key's folder has manifests too.
    const std::string wow = "SOFTWARE\\WOW6432Node\\Epic Games\\EpicGamesLauncher";
    const std::string plain = "SOFTWARE\\Epic Games\\EpicGamesLauncher";
    EXPECT_EQ(epic_manifest_dir(), kManifests) << "nothing in the registry";

    // A value naming a folder without manifests passes to the next; the default is used unchecked.
    set_app_data_path(wow, u"C:\\First\\.\\");
    set_app_data_path(plain, u"C:\\Second");
    // Neither folder has a Manifests folder yet, so both values are passed over.
    EXPECT_EQ(epic_manifest_dir(), kManifests);
    fs::create_directories(c.host("Second/Manifests"));
    EXPECT_EQ(epic_manifest_dir(), "C:\\Second\\Manifests");
    fs::create_directories(c.host("First/Manifests"));
    EXPECT_EQ(epic_manifest_dir(), "C:\\First\\Manifests");  // normalised

    // An empty value names no folder, not the current one.
    fs::path here = fs::current_path() / "Manifests";
    std::error_code error;
    // Puts a Manifests folder into the current directory, so an empty value wrongly taken as a
    // relative path would find one. The result is false if the folder was already there, and then
    // it is not removed afterwards.
    bool made = fs::create_directory(here, error);
    set_app_data_path(wow, u"");
    set_app_data_path(plain, u"");
    EXPECT_EQ(epic_manifest_dir(), kManifests);
    if (made) fs::remove(here, error);

    // Both registry values are still empty, so ProgramData now decides where the manifests and the
    // list are.
    ScopedEnv program_data("ProgramData", "D:\\Data");
    EXPECT_EQ(epic_manifest_dir(), "D:\\Data\\Epic\\EpicGamesLauncher\\Data\\Manifests");
    EXPECT_EQ(epic_installed_list_path(), "D:\\Data\\Epic\\UnrealEngineLauncher\\LauncherInstalled.dat");
    // The byte FF is never valid in UTF-8. Such a value is ignored as a whole and the default is
    // used again.
    ScopedEnv invalid("ProgramData", "D:\\\xff");
    EXPECT_EQ(epic_installed_list_path(), "C:\\ProgramData\\Epic\\UnrealEngineLauncher\\LauncherInstalled.dat");

    ScanToken token;
    EXPECT_TRUE(scan_epic_manifests({}, token).empty()) << "the default folder does not exist";
}

TEST(Epic, AppNamesThatCanGoIntoALink) {
    // ASCII letters, digits, dots, underscores and hyphens may go into a link. UE_5.3 passes here
    // as well, since leaving out the engine is up to the scans.
    for (const char* ok : {"Sugar", "a1b2c3d4e5f6", "Dot.Name_1-2", "UE_5.3"}) EXPECT_TRUE(is_valid_epic_app_name(ok)) << ok;
    // The whole name is checked, so a line break at the end fails, and so does a name that is
    // already percent-encoded.
    for (const char* bad : {"", "Has Space", "Q?x", "a&b", "a/b", "a#b", "a%20b", "Caf\xc3\xa9", "x\n"})
        EXPECT_FALSE(is_valid_epic_app_name(bad)) << bad;
    Json m = Json::parse(R"({"LaunchExecutable": "Bin\\Game.exe"})");
    // The program is returned as the manifest writes it, relative to the install folder and with
    // backslashes.
    EXPECT_EQ(epic_launch_exe(m), "Bin\\Game.exe");
    // A value of the wrong type, a missing one, and JSON that is no object all give an empty text
    // and do not throw.
    for (const char* text : {R"({"LaunchExecutable": 5})", R"({})", R"([])", R"("Game.exe")"})
        EXPECT_EQ(epic_launch_exe(Json::parse(text)), "") << text;
}

}  // namespace
