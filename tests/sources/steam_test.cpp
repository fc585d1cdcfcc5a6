/*
 * Writes small Steam trees into temporary folders and checks what the launcher's Steam source
 * makes of them, from finding the root to the finished list of games. Tests that scan fix the root
 * through a finder or through HOME, lay down manifests with the fixture's helpers, run the scan
 * and compare app ids or whole records. Others call single helpers directly, such as the checks on
 * names, app ids and wildcards. A random test holds the streaming reader of play times against a
 * plain walk of the parsed tree. Expected paths are converted from host form to the launcher's
 * form before comparing.
 */
#include "sources/steam.h"

#include "core/pathutil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "core/registry.h"
#include "platform/fs.h"
#include "platform/registry.h"
#include "sources/steam_fixture.h"
#include "sources/store_watch.h"
#include "sources/vdf.h"
#include "support/fixtures.h"
#include "support/sanitizers.h"

namespace {

namespace fs = std::filesystem;
using steam_fixture::app;
using steam_fixture::put;

// The registry stand-in answers SteamPath with this folder (or with nothing) while it lives.
class SteamRootScope {
public:
    // The finder holds its own copy of the folder, so it stays valid after the constructor
    // returns. An empty optional still installs a finder, one that answers with nothing, which
    // differs from having no finder at all.
    explicit SteamRootScope(std::optional<std::string> host) {
        set_steam_root_finder([host] { return host; });
    }
    // Declared after the TempDir in each test, the scope ends first, so no finder is left pointing
    // at a deleted folder.
    ~SteamRootScope() { set_steam_root_finder({}); }
};

// Callers either convert a complete host path or convert a prefix and append the rest with
// backslashes.
std::string as_launcher_path(const std::string& host) { return from_host_path(host); }

// Resolves links in the temporary path so that expected paths and reported ones share one
// spelling. The folder must already exist, since fs::canonical throws otherwise.
std::string steam_real(const std::string& host) { return fs::canonical(host).string(); }

// The set drops order and repeats, so use it only where the question is which apps survive. Scan
// order is checked by comparing vectors.
std::set<std::string> appids(const std::vector<StoreGame>& games) {
    std::set<std::string> out;
    for (const StoreGame& g : games) out.insert(store_id_from_uri(g.uri));
    return out;
}

// Makes a new token for each scan, so no state passes between scans through it.
std::vector<StoreGame> scan() {
    ScanToken token;
    return scan_steam({}, token);
}

// The defaults describe a game without artwork or play time. Play time is in seconds and the last
// start in Unix seconds, while Steam's file holds minutes for the former.
StoreGame steam_store_game(std::string name, std::string path, std::string appid, std::string cover = {},
                     std::string background = {}, double playtime = 0, double last = 0) {
    return StoreGame{std::move(name), std::move(path), "steam://rungameid/" + appid, "steam", std::move(cover),
                     std::move(background), "", playtime, last};
}

// Gives the raw bytes of a registry string: UTF-16 with the low byte first, then a two-byte
// terminator. "C:" becomes 43 00 3A 00 00 00. The terminator is built by count because a literal
// of zeros would end at its first one.
std::string steam_utf16_sz(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) out += {char(c & 0xFF), char(c >> 8)};
    return out + std::string(2, '\0');
}

// Compares whole records in order, so a change in scan order, path spelling, artwork choice or
// units shows up here.
TEST(Steam, FixtureGivesTheInstalledGamesWithTitlesArtworkAndPlayTimes) {
    ScopedDataDir data;
    TempDir t;
    std::string root = steam_real(t.path()) + "/Steam", second = steam_real(t.path()) + "/Library2";
    steam_fixture::build(root, second);
    SteamRootScope scope(root);

    std::string R = as_launcher_path(root), L = as_launcher_path(second), cache = R + "\\appcache\\librarycache";
    ASSERT_EQ(steam_root(), R);
    EXPECT_EQ(steam_library_folders(R), (std::vector<std::string>{R, L}));  // the root listed twice counts once

    // Order follows the manifest names as text, so 1245620 comes before 440, and the root library
    // comes before the second one. App 440 in the second library is a repeat and is dropped. User
    // 22222 has the newer file: "90" minutes give 5400 seconds, and the "-5" and "soon" of app 620
    // give zeros. For 440 the flat cover wins over the one in its folder; 730 has only a header,
    // which serves as cover and background.
    std::vector<StoreGame> expected = {
        steam_store_game("No Flags Game", R + "\\steamapps\\common\\No Flags Game", "102"),
        steam_store_game("Elden Ring", R + "\\steamapps\\common\\ELDEN RING", "1245620",
                   cache + "\\1245620\\5d3f\\library_600x900_2x.jpg", cache + "\\1245620\\library_hero.jpg"),
        steam_store_game("Team Fortress 2", R + "\\steamapps\\common\\Team Fortress 2", "440",
                   cache + "\\440_library_600x900.jpg", cache + "\\440_library_hero.jpg", 5400, 1700000000),
        steam_store_game("Counter-Strike 2", R + "\\steamapps\\common\\Counter-Strike Global Offensive", "730",
                   cache + "\\730_header.jpg", cache + "\\730_header.jpg", 0, 1690000000),
        steam_store_game("Portal 2", L + "\\steamapps\\common\\Portal 2", "620"),
    };
    std::vector<StoreGame> games = scan();
    // Must stop the test on a mismatch, as the loop below indexes both lists with one counter.
    ASSERT_EQ(games.size(), expected.size());
    for (size_t i = 0; i < games.size(); ++i) EXPECT_EQ(games[i], expected[i]) << expected[i].name;
    EXPECT_EQ(read_text(data / "launcher.log").find("Could not read"), std::string::npos);
}

TEST(Steam, InstallStateFlags) {
    ScopedDataDir data;
    TempDir t;
    std::string root = steam_real(t.path());
    SteamRootScope scope(root);
    struct Case {
        const char* appid;
        std::optional<std::string> flags;
        bool kept;
    };
    // A record is dropped only when its flags read as a nonzero number without bit 4. So 6 (4+2),
    // 1028 (1024+4) and 1030 (1024+4+2) stay, while 2 and 1026 (1024+2) go. Absent, empty, zero
    // and unreadable flags keep the game. "+2" counts as the number 2, but "0x2" is no number here
    // and stays.
    const Case cases[] = {
        {"1", "4", true},       {"2", "6", true},         {"3", "1028", true},  {"4", "2", false},
        {"5", "1026", false},   {"6", "0", true},         {"7", std::nullopt, true}, {"8", "", true},
        {"9", "ready", true},   {"10", " 4 ", true},      {"11", "+2", false},  {"12", "0x2", true},
        {"13", "99999999999999999999", true},             {"14", " 1030\n", true},
    };
    std::set<std::string> want;
    for (const Case& c : cases) {
        // Every case gets its own existing folder, so the flags are the only thing that can drop
        // it.
        app(root, c.appid, std::string("Game ") + c.appid, std::string("dir") + c.appid, c.flags);
        if (c.kept) want.insert(c.appid);
    }
    EXPECT_EQ(appids(scan()), want);
}

TEST(Steam, ToolNames) {
    // True hides an entry from the games, so a wrong true loses a real game. The empty name is no
    // tool; a manifest with an empty name is dropped by the scan for its own reason.
    const std::pair<const char*, bool> cases[] = {
        {"Steamworks Common Redistributables", true},
        {"Proton 9.0", true},
        {"PROTON Experimental", true},
        {"Protonic Racer", true},  // no word boundary after the start
        {"SteamVR", true},
        {"Source SDK Base 2013 Multiplayer", true},
        {"Steam Linux Runtime 3.0 (sniper)", true},
        {"Some Game Dedicated Server", true},
        {"Microsoft Visual C++\nRedistributable", true},  // the dot crosses line breaks
        {"Wallpaper Engine", true},
        {"wallpaper engine", true},
        {"Wallpaper Engine Pro", false},    // that name must end there
        {"Wallpaper Engine\n", false},      // end of the text, not of a line
        {"Half-Life: Proton Edition", false},  // only the start counts
        {"My SteamVR Game", false},
        {"Portal 2", false},
        {"", false},
    };
    for (const auto& [name, tool] : cases) EXPECT_EQ(is_steam_tool_name(name), tool) << name;
}

TEST(Steam, AppIdsAndInstallFoldersThatLeaveSteamAreSkipped) {
    // Twenty ASCII digits are the longest id accepted. The second list holds one of 21 digits, a
    // path, a wildcard, a leading space and full-width digits.
    for (const char* ok : {"7", "440", "12345678901234567890"}) EXPECT_TRUE(is_valid_steam_appid(ok)) << ok;
    for (const char* bad : {"", "123456789012345678901", "44a", "440/../x", "*", " 440", "４４０"})
        EXPECT_FALSE(is_valid_steam_appid(bad)) << bad;
    // Dots are harmless inside a longer part of the path; only a part that is exactly ".." is a
    // step up.
    for (const char* ok : {"Portal 2", "a/b", "a..b", "...", "x\\..y"}) EXPECT_TRUE(is_safe_install_dir(ok)) << ok;
    // Both slash styles count. "a\\.." is refused although it would end at the common folder
    // itself, and "c:rel" is refused because it names a drive even without a slash after it.
    for (const char* bad : {"..", "../outside", "a/../../b", "a\\..", "C:\\Games", "c:rel", "\\\\server\\share\\x",
                            "/etc", "\\Windows"})
        EXPECT_FALSE(is_safe_install_dir(bad)) << bad;

    ScopedDataDir data;
    TempDir t;
    std::string root = steam_real(t.path());
    SteamRootScope scope(root);
    // This folder is where the first two records point. It has to exist, or they would be dropped
    // for a missing folder and the test would prove nothing.
    fs::create_directories(root + "/steamapps/outside");
    app(root, "1", "Climbs Out", "../outside", "4", false);
    app(root, "2", "Rooted", root + "/steamapps/outside", "4", false);
    app(root, "3", "Good", "Good", "4");
    // The file name is well formed and the folder exists from app 3, so the bad id inside the
    // manifest is the sole reason to skip it.
    put(root + "/steamapps/appmanifest_4.acf", steam_fixture::manifest("4*", "Star", "Good", "4"));
    app(root, "12345678901234567890", "Long Id", "Long", "4");
    EXPECT_EQ(appids(scan()), (std::set<std::string>{"3", "12345678901234567890"}));
    // Only the records that would lead out of the library are worth a line in the log.
    const std::string log = read_text(data / "launcher.log");
    for (const char* skipped : {"appmanifest_1.acf", "appmanifest_2.acf"})
        EXPECT_NE(log.find(std::string(skipped) + ": its install folder leaves the library\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("appmanifest_4.acf"), std::string::npos) << log;
}

TEST(Steam, RootCandidatesPassOverFoldersWithoutALibrary) {
    ScopedDataDir data;
    TempDir t;
    // With a finder that answers nothing, the search has to go on to the registry and the Program
    // Files folders.
    SteamRootScope scope(std::nullopt);
    ScopedEnv x86("ProgramFiles(x86)", std::nullopt), pf("ProgramFiles", std::nullopt);
    fs::create_directories(data / "drives");
    // Makes the temporary folder drive C, so "C:\\NoLibraryHere" in the registry is the
    // NoLibraryHere folder created below.
    fs::create_directory_symlink(steam_real(t.path()), data / "drives/c");
    ASSERT_TRUE(reg_write_value(RegHive::LocalMachine, "SOFTWARE\\WOW6432Node\\Valve\\Steam", "InstallPath",
                                RegValue{RegType::Sz, steam_utf16_sz(u"C:\\NoLibraryHere")}));
    // The folder exists but has no steamapps inside, which is what makes a candidate count as a
    // root.
    fs::create_directories(steam_real(t.path()) + "/NoLibraryHere");
    EXPECT_EQ(steam_root(), "");

    // Candidates gain a library from the weakest to the strongest: Program Files, then the x86
    // folder, then the registry's. Each new one must win over those already there, which fixes the
    // order of preference.
    fs::create_directories(steam_real(t.path()) + "/Program Files/Steam/steamapps");
    EXPECT_EQ(steam_root(), "C:\\Program Files\\Steam");
    fs::create_directories(steam_real(t.path()) + "/Program Files (x86)/Steam/steamapps");
    EXPECT_EQ(steam_root(), "C:\\Program Files (x86)\\Steam");
    fs::create_directories(steam_real(t.path()) + "/NoLibraryHere/steamapps");
    EXPECT_EQ(steam_root(), "C:\\NoLibraryHere");

    // Shadows the earlier scope on the same variable; scopes unwind in reverse, so the original
    // value comes back last. The registry's folder has to go first because it would still win.
    ScopedEnv custom("ProgramFiles(x86)", steam_real(t.path()) + "/elsewhere");
    fs::remove_all(steam_real(t.path()) + "/NoLibraryHere");
    fs::create_directories(steam_real(t.path()) + "/elsewhere/Steam/steamapps");
    EXPECT_EQ(steam_root(), normalize_path(steam_real(t.path()) + "/elsewhere/Steam"));  // the variable's text, as written
}

TEST(Steam, LibraryListLayouts) {
    ScopedDataDir data;
    TempDir t;
    std::string root = steam_real(t.path()) + "/Steam", a = steam_real(t.path()) + "/A", b = steam_real(t.path()) + "/B";
    for (const std::string& f : {root, a, b}) fs::create_directories(f + "/steamapps");
    // Exists without a steamapps folder, so a list entry that names it must be left out.
    fs::create_directories(steam_real(t.path()) + "/NoLibrary");
    std::string R = as_launcher_path(root), A = as_launcher_path(a), B = as_launcher_path(b);
    std::string vdf = root + "/steamapps/libraryfolders.vdf";
    EXPECT_EQ(steam_library_folders(R), std::vector<std::string>{R}) << "no list file";

    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> folders;
    };
    // The root comes first in every result, even when the list omits it or cannot be used. "A/./"
    // is the same folder as A and counts once, and entries whose path is missing or is a section
    // are skipped. In the older layout B is a real library, so only its non-numeric key keeps it
    // out. An entry that is a section with a path counts under any key, as "x" shows.
    const Case cases[] = {
        {"current layout", "\"libraryfolders\"{\"0\"{\"path\" \"" + root + "\"} \"1\"{\"path\" \"" + a +
                               "\"} \"2\"{\"path\" \"" + a + "/./\"} \"3\"{\"label\" \"x\"} \"4\"{\"path\"{}}}",
         {R, A}},
        {"older layout", "\"LibraryFolders\"{\"TimeNextStatsReport\" \"" + b + "\" \"1\" \"" + a + "\" \"2\" \"" +
                             steam_real(t.path()) + "/NoLibrary\" \"3\" \"\"}",
         {R, A}},
        {"both names: the lower-case one wins", "\"LibraryFolders\"{\"1\" \"" + b + "\"} \"libraryfolders\"{\"1\" \"" + a + "\"}",
         {R, A}},
        {"mixed entries", "\"libraryfolders\"{\"1\"{\"path\" \"" + b + "\"} \"x\"{\"path\" \"" + a + "\"}}", {R, B, A}},
        {"a text list", "\"libraryfolders\" \"" + a + "\"", {R}},
        {"an empty list", "\"libraryfolders\"{}", {R}},
        {"another key", "\"libraries\"{\"1\" \"" + a + "\"}", {R}},
    };
    for (const Case& c : cases) {
        // Overwrites the previous case's file, so nothing carries over between cases.
        put(vdf, c.text);
        EXPECT_EQ(steam_library_folders(R), c.folders) << c.name;
    }
}

TEST(Steam, PlayTimesOfTheNewestUser) {
    TempDir t;
    std::string root = steam_real(t.path());
    EXPECT_TRUE(steam_play_times(as_launcher_path(root)).empty()) << "no userdata";

    auto entry = [](const char* appid, const char* body) {
        return std::string("\"") + appid + "\"{" + body + "}\n";
    };
    // Apps 1, 2 and 5 hold a usable number. The rest have only zero, negative, non-finite or
    // unreadable values, a section where a number belongs, an id with a letter, or text in place
    // of the app's section.
    steam_fixture::localconfig(root, "5", entry("1", R"("playtime" "90")") + entry("2", R"("PlayTime" "0" "LastPlayed" "1700000000")") +
                                           entry("3", R"("playtime" "0" "lastplayed" "0")") +
                                           entry("4", R"("playtime" "-3" "lastplayed" "never")") +
                                           entry("5", R"("playtime" " 7 " "lastplayed" "1e3")") +
                                           entry("6", R"("playtime" "inf" "lastplayed" "nan")") +
                                           entry("7", R"("playtime" { "x" "1" })") + entry("x8", R"("playtime" "5")") +
                                           R"("9" "12")");
    // Each pair is seconds played and last start: 90 minutes become 5400, " 7 " becomes 420, and
    // "1e3" is read as 1000. One positive value is enough to keep an app.
    SteamPlayTimes expected = {{"1", {5400, 0}}, {"2", {0, 1700000000}}, {"5", {420, 1000}}};
    EXPECT_EQ(steam_play_times(as_launcher_path(root)), expected);

    // The user "0" never counts; of the others the newest file wins, the first in the listing on a tie.
    steam_fixture::localconfig(root, "0", entry("1", R"("playtime" "1")"));
    steam_fixture::localconfig(root, "4", entry("1", R"("playtime" "2")"));
    // One shared time makes users 4 and 5 an exact tie, while user 0 is an hour newer and must
    // still lose. User 4's 2 minutes give the 120 expected below; user 5 would have given 5400.
    auto when = fs::file_time_type::clock::now();
    for (const char* user : {"0", "4", "5"})
        fs::last_write_time(root + "/userdata/" + user + "/config/localconfig.vdf", user[0] == '0' ? when + std::chrono::hours(1) : when);
    EXPECT_EQ(steam_play_times(as_launcher_path(root)), (SteamPlayTimes{{"1", {120, 0}}}));

    // The newest file wins even with no apps in it: the result is empty and does not fall back to
    // user 5.
    put(root + "/userdata/4/config/localconfig.vdf", R"("userlocalconfigstore"{"software"{"valve"{"steam"{"apps"{}}}}})");
    fs::last_write_time(root + "/userdata/4/config/localconfig.vdf", when + std::chrono::hours(2));
    EXPECT_TRUE(steam_play_times(as_launcher_path(root)).empty()) << "an empty apps section";
}

// The play times as walking the whole tree gives them: each step down takes the first key that
// matches without regard to ASCII case. Numbers come from a table of the numbers the documents
// below hold (as values, or as keys that a missing brace or value turns into values); their other
// words are no numbers.
SteamPlayTimes play_times_by_tree(std::string_view text) {
    // Words missing from this table count as 0, which suits "0", "-5" and "x". A new positive
    // number in the random generator, or a new all-digit key, needs an entry here too.
    static const std::map<std::string, double, std::less<>> kNumbers = {
        {"90", 90}, {" 7 ", 7}, {"1e3", 1000}, {"+3", 3}, {"440", 440}, {"730", 730}};
    auto number = [](const VdfNode* n) {
        if (!n || n->is_object) return 0.0;
        auto it = kNumbers.find(n->text);
        return it == kNumbers.end() ? 0.0 : it->second;
    };
    auto tree = parse_vdf(text);
    if (!tree) return {};
    // Points into the tree, which must stay alive until the walk is done.
    const VdfNode* node = &*tree;
    for (std::string_view key : {"userlocalconfigstore", "software", "valve", "steam", "apps"}) {
        // The first match decides for good. If it is a text or an empty section, the result is
        // empty even when a later key of the same name leads to apps.
        node = vdf_find_nocase(*node, key);
        if (!node || !node->is_object || node->entries.empty()) return {};
    }
    SteamPlayTimes times;
    for (const VdfEntry& app : node->entries) {
        if (app.key.empty() || app.key.find_first_not_of("0123456789") != std::string::npos || !app.value.is_object)
            continue;
        const double minutes = number(vdf_find_nocase(app.value, "playtime"));
        const double last = number(vdf_find_nocase(app.value, "lastplayed"));
        // A repeated app replaces the earlier one only if it has a positive number itself; a
        // repeat with zeros leaves the earlier times in place.
        if (minutes > 0 || last > 0) times[app.key] = {minutes * 60.0, last};
    }
    return times;
}

// Random documents near Steam's layout: the path's keys in several spellings, met more than once,
// as texts where sections belong, apps given twice, stray and missing braces and keyless sections.
std::string random_localconfig(std::mt19937& rng, int depth = 0) {
    static const std::vector<std::string> kKeys = {
        "UserLocalConfigStore", "userlocalconfigstore", "Software", "software", "SOFTWARE", "Valve", "valve",
        "Steam",                "steam",                "apps",     "Apps",     "440",      "730",  "x1",
        "PlayTime",             "playtime",             "LastPlayed", "lastplayed"};
    static const std::vector<std::string> kValues = {"90", "0", "-5", "x", " 7 ", "1e3", "+3"};
    // Indexed by depth: 0 to 4 are the path down to the apps, 5 the app ids and 6 the fields of
    // one app.
    static const std::vector<std::string> kLevels[] = {{"UserLocalConfigStore", "userlocalconfigstore"},
                                                       {"Software", "software", "SOFTWARE"},
                                                       {"Valve", "valve"},
                                                       {"Steam", "steam"},
                                                       {"apps", "Apps"},
                                                       {"440", "730", "x1"},
                                                       {"PlayTime", "playtime", "LastPlayed", "lastplayed"}};
    // Needs a list that is not empty, as size() - 1 would wrap around. Each pick and chance
    // advances the generator, so adding or moving a call changes every later document.
    auto pick = [&](const auto& list) { return list[std::uniform_int_distribution<size_t>(0, list.size() - 1)(rng)]; };
    auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(rng) < percent; };
    std::string out;
    const int entries = std::uniform_int_distribution<int>(0, 4)(rng);
    for (int i = 0; i < entries; ++i) {
        // A section without a key, placed between ordinary entries.
        if (chance(3)) out += "{ \"" + pick(kKeys) + "\" \"" + pick(kValues) + "\" } ";
        // The key this level of Steam's layout wants, most of the time.
        const bool on_path = depth < int(std::size(kLevels)) && chance(depth < 5 ? 85 : 70);
        // on_path is false once depth passes the last level, which keeps the index inside kLevels.
        const std::string key = on_path ? pick(kLevels[size_t(depth)]) : pick(kKeys);
        out += "\"" + key + "\" ";
        // Sections are likely down to depth 5 and rare at depth 6, where values belong; at depth 7
        // the recursion ends. One section in twenty lacks its closing brace. A key that is no
        // section loses its value two times in a hundred, so the next key is read as that value.
        if (depth < 7 && chance(depth < 6 ? 80 : 15))
            out += "{ " + random_localconfig(rng, depth + 1) + (chance(95) ? "} " : "");
        else if (!chance(2))
            out += "\"" + pick(kValues) + "\" ";
    }
    // Only the outermost call adds this stray brace, so that it falls at the end of the whole
    // document.
    if (depth == 0 && chance(3)) out += "} \"apps\" { }";
    return out;
}

TEST(Steam, PlayTimesReadAsTheTextGoesByAreThoseOfTheWholeTree) {
    // The fixed seed repeats the same documents on every run with the same standard library, so a
    // failing one can be met again.
    std::mt19937 rng(46);
    int with_times = 0;
    const int documents = full_or_under_tsan(20000, 1000);
    for (int i = 0; i < documents; ++i) {
        const std::string doc = random_localconfig(rng);
        auto streamed = play_times_in(doc);
        // Even a malformed document must give a result, if an empty one; the check also has to
        // pass before the value is read.
        ASSERT_TRUE(streamed.has_value()) << doc;
        ASSERT_EQ(*streamed, play_times_by_tree(doc)) << doc;
        with_times += !streamed->empty();
    }
    // Two empty results agree trivially, so enough documents must yield times for the comparison
    // to mean something: over 500 of 20000, or over 25 of 1000.
    EXPECT_GT(with_times, documents / 40) << "the documents reach the apps often enough to tell";
}

TEST(Steam, WildcardsAndListings) {
    // The pattern has to cover the whole name, and "*" may stand for nothing at all, so
    // "appmanifest_.acf" matches while a trailing ".bak" does not.
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"appmanifest_*.acf", "appmanifest_440.acf", true},
        {"APPMANIFEST_*.ACF", "appmanifest_1.acf", true},
        {"appmanifest_*.acf", "appmanifest_.acf", true},
        {"appmanifest_*.acf", "appmanifest_1.acf.bak", false},
        {"*", "", true},
        {"a*b*c", "aXbYbc", true},
        {"a*b", "a", false},
        {"?.jpg", "x.jpg", false},  // only "*" is a wildcard
        {"?.jpg", "?.jpg", true},
        {"[a].jpg", "[a].jpg", true},
        {"*_library_600x900*.jpg", "440_library_600x900_2x.jpg", true},
        {"\xc3\x89t\xc3\xa9*", "\xc3\xa9T\xc3\x89 2", true},  // Unicode letters ignore case too
    };
    for (const auto& [pattern, name, match] : cases) EXPECT_EQ(wildcard_match(pattern, name), match) << pattern << " " << name;

    ScopedDataDir data;
    TempDir t;
    std::string root = steam_real(t.path());
    put(root + "/d/b.jpg", "");
    put(root + "/d/A.JPG", "");
    put(root + "/d/sub/c.jpg", "");
    put(root + "/d/sub/deeper/d.jpg", "");
    // A folder with a matching name separates the helpers: the plain listing reports it, while the
    // deep listing and the search for an existing file pass over it.
    fs::create_directories(root + "/d/folder.jpg");
    // The deep listing must not follow this link, or c.jpg and d.jpg would turn up a second time.
    fs::create_directory_symlink(root + "/d/sub", root + "/d/link");
    std::string D = as_launcher_path(root + "/d");
    EXPECT_EQ(list_matching_files(D, "*.jpg"), (std::vector<std::string>{D + "\\A.JPG", D + "\\b.jpg", D + "\\folder.jpg"}));
    EXPECT_EQ(list_matching_files_deep(D, "*.jpg"),
              (std::vector<std::string>{D + "\\A.JPG", D + "\\b.jpg", D + "\\sub\\c.jpg", D + "\\sub\\deeper\\d.jpg"}));
    EXPECT_TRUE(list_matching_files(D + "\\missing", "*").empty());
    // Groups are tried in order, and paths in order within each. The empty group, the empty path,
    // the folder and the missing file all fail, so b.jpg from the last group wins over A.JPG
    // behind it.
    EXPECT_EQ(first_existing_file({{}, {"", D + "\\folder.jpg", D + "\\none.jpg"}, {D + "\\b.jpg", D + "\\A.JPG"}}),
              D + "\\b.jpg");
    EXPECT_EQ(first_existing_file({{D + "\\folder.jpg"}}), "");

    // A folder named like a manifest matches the listing and fails to read.
    SteamRootScope scope(root);
    fs::create_directories(root + "/steamapps/appmanifest_9.acf");
    app(root, "10", "Fine", "Fine", "4");
    EXPECT_EQ(appids(scan()), std::set<std::string>{"10"});
    // The log gives the path in host form, and the unreadable record does not cost the scan its
    // other game.
    EXPECT_NE(read_text(data / "launcher.log").find("ERROR Could not read Steam manifest " + root +
                                                    "/steamapps/appmanifest_9.acf\n"),
              std::string::npos);
}

TEST(Steam, ManifestKeysAreExact) {
    ScopedDataDir data;
    TempDir t;
    std::string root = steam_real(t.path());
    SteamRootScope scope(root);
    // All manifests here share this existing folder, so a missing folder is never the reason for a
    // drop.
    fs::create_directories(root + "/steamapps/common/G");
    // Unlike the keys on the way to the play times, "AppState" and "appid" must match in exact
    // case. The next records fail through an empty name, a section in place of the id and a text
    // that is no manifest; only app 5 passes.
    put(root + "/steamapps/appmanifest_1.acf", R"("appstate"{"appid" "1" "name" "Lower" "installdir" "G"})");
    put(root + "/steamapps/appmanifest_2.acf", R"("AppState"{"AppID" "2" "name" "Other case" "installdir" "G"})");
    put(root + "/steamapps/appmanifest_3.acf", R"("AppState"{"appid" "3" "name" "" "installdir" "G"})");
    put(root + "/steamapps/appmanifest_4.acf", R"("AppState"{"appid" {"4" "4"} "name" "Object id" "installdir" "G"})");
    put(root + "/steamapps/appmanifest_5.acf", R"("AppState"{"appid" "5" "name" " Spaced  Name " "installdir" "G"})");
    put(root + "/steamapps/appmanifest_6.acf", "\xff\xfe garbage");
    std::vector<StoreGame> games = scan();
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(games[0].name, " Spaced  Name ");  // the store's title, unchanged
    EXPECT_EQ(games[0].uri, "steam://rungameid/5");
}

TEST(Steam, LinuxHomeFindsTheRootOnce) {
    TempDir t;
    std::string home = steam_real(t.path());
    ScopedEnv home_env("HOME", home), xdg("XDG_DATA_HOME", std::nullopt);
    // Clears any finder so that the search starts from HOME.
    set_steam_root_finder({});
    // The order is the order of preference, and the candidates are listed whether or not they
    // exist.
    EXPECT_EQ(steam_root_candidates(),
              (std::vector<std::string>{home + "/.local/share/Steam", home + "/.steam/steam", home + "/.steam/root",
                                        home + "/.steam/debian-installation",
                                        home + "/.var/app/com.valvesoftware.Steam/.local/share/Steam",
                                        home + "/snap/steam/common/.local/share/Steam"}));
    {
        // A relative value is ignored in favour of the default under HOME, while the absolute one
        // below replaces it. Both scopes end with this block, leaving the variable unset for the
        // cases that follow.
        ScopedEnv relative("XDG_DATA_HOME", "relative/data");
        EXPECT_EQ(steam_root_candidates().front(), home + "/.local/share/Steam");
        ScopedEnv absolute("XDG_DATA_HOME", "/data/x");
        EXPECT_EQ(steam_root_candidates().front(), "/data/x/Steam");
    }

    struct Case {
        const char* name;
        const char* real_root;            // relative to HOME
        std::vector<const char*> links;   // links to it, relative to HOME
        std::vector<const char*> empty;   // leftover folders without a library
    };
    const Case cases[] = {
        {"the XDG place with the usual link", ".local/share/Steam", {".steam/steam", ".steam/root"}, {}},
        {"the Debian package's place", ".steam/debian-installation", {".steam/steam"}, {}},
        {"Flatpak behind a leftover folder", ".var/app/com.valvesoftware.Steam/.local/share/Steam", {}, {".local/share/Steam"}},
        {"Snap", "snap/steam/common/.local/share/Steam", {}, {}},
    };
    for (const Case& c : cases) {
        // Starts each case from an empty home, as a root or link left by the last one could be
        // found first.
        fs::remove_all(home);
        fs::create_directories(home);
        std::string root = home + "/" + c.real_root;
        app(root, "440", "Team Fortress 2", "Team Fortress 2", "4");
        put(root + "/steamapps/libraryfolders.vdf", "\"libraryfolders\"{\"0\"{\"path\" \"" + root + "\"}}");
        for (const char* link : c.links) {
            fs::create_directories(fs::path(home + "/" + link).parent_path());
            fs::create_directory_symlink(root, home + "/" + link);
        }
        for (const char* e : c.empty) fs::create_directories(home + "/" + e);

        ScopedDataDir data;
        // The root is reported by its real path even when a link is found first. In the Debian
        // case .steam/steam comes earlier in the candidates, yet the answer is
        // .steam/debian-installation. The Flatpak case must pass over the leftover first
        // candidate, which has no steamapps.
        EXPECT_EQ(steam_root(), as_launcher_path(root)) << c.name;
        // The list file names the root itself, which must not produce a second library or a second
        // copy of the game.
        EXPECT_EQ(steam_library_folders(steam_root()), std::vector<std::string>{as_launcher_path(root)}) << c.name;
        EXPECT_EQ(scan().size(), 1u) << c.name;
    }

    fs::remove_all(home);
    fs::create_directories(home + "/.local/share/Steam");
    ScopedDataDir data;
    EXPECT_EQ(steam_root(), "") << "no library anywhere";
    EXPECT_TRUE(scan().empty());
}

TEST(Steam, SteamappsCommonAndInstallFoldersAreFoundInAnyLetterCase) {
    TempDir t;
    std::string home = steam_real(t.path());
    ScopedEnv home_env("HOME", home), xdg("XDG_DATA_HOME", std::nullopt);
    set_steam_root_finder({});
    // The root's folders are spelled the older way, the second library's in capitals; two
    // manifests name their install folders in another case than the disk has them.
    std::string root = home + "/.local/share/Steam", second = home + "/Library2";
    put(root + "/SteamApps/appmanifest_440.acf", steam_fixture::manifest("440", "Team Fortress 2", "TF2", "4"));
    fs::create_directories(root + "/SteamApps/common/TF2");
    put(root + "/SteamApps/appmanifest_1245620.acf",
        steam_fixture::manifest("1245620", "Elden Ring", "ELDEN RING", "4"));
    fs::create_directories(root + "/SteamApps/common/Elden Ring");
    put(root + "/SteamApps/appmanifest_70.acf", steam_fixture::manifest("70", "Half-Life", "half-life\\VALVE", "4"));
    fs::create_directories(root + "/SteamApps/common/Half-Life/valve");
    put(root + "/SteamApps/appmanifest_80.acf", steam_fixture::manifest("80", "Gone", "GONE\\valve", "4"));
    // Matching the first part in another case is not enough; every part of the install folder must
    // be found, so app 80 is left out.
    fs::create_directories(root + "/SteamApps/common/Gone");  // its inner folder is missing
    put(root + "/SteamApps/libraryfolders.vdf", "\"libraryfolders\"{\"1\"{\"path\" \"" + second + "\"}}");
    put(second + "/STEAMAPPS/appmanifest_620.acf", steam_fixture::manifest("620", "Portal 2", "Portal 2", "4"));
    fs::create_directories(second + "/STEAMAPPS/Common/Portal 2");

    ScopedDataDir data;
    EXPECT_EQ(steam_root(), as_launcher_path(root));
    EXPECT_EQ(steam_library_folders(as_launcher_path(root)), (std::vector<std::string>{as_launcher_path(root), as_launcher_path(second)}));
    std::vector<std::pair<std::string, std::string>> found;
    for (const StoreGame& g : scan()) found.emplace_back(g.name, g.path);
    // Paths carry the spelling on disk, not the manifest's: "half-life\\VALVE" is reported as
    // Half-Life/valve.
    EXPECT_EQ(found, (std::vector<std::pair<std::string, std::string>>{
                         {"Elden Ring", as_launcher_path(root + "/SteamApps/common/Elden Ring")},
                         {"Team Fortress 2", as_launcher_path(root + "/SteamApps/common/TF2")},
                         {"Half-Life", as_launcher_path(root + "/SteamApps/common/Half-Life/valve")},
                         {"Portal 2", as_launcher_path(second + "/STEAMAPPS/Common/Portal 2")}}));
    // The store watch sees the same games.
    EXPECT_EQ(store_fingerprint_lines(),
              (std::vector<std::string>{"s|1245620|" + path_key(as_launcher_path(root)), "s|440|" + path_key(as_launcher_path(root)),
                                        "s|620|" + path_key(as_launcher_path(second)), "s|70|" + path_key(as_launcher_path(root))}));
}

}  // namespace
