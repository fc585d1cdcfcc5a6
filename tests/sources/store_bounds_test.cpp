// Store files that are no store's own: larger than any the clients write, nested without end, or
// holding names of megabytes, put where another user can write them (a second Steam library that
// is open to everyone). Each is skipped with a WARNING, the rest of the store reads as ever, and
// the memory taken stays far below what the files would cost read whole.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <filesystem>
#include <set>

#include "core/pathutil.h"
#include "platform/fs.h"
#include "platform/registry.h"
#include "sources/epic.h"
#include "sources/epic_fixture.h"
#include "sources/steam.h"
#include "sources/steam_fixture.h"
#include "sources/store_files.h"
#include "sources/store_watch.h"
#include "support/fixtures.h"
#include "support/hostile_files.h"

namespace {

namespace fs = std::filesystem;
using steam_fixture::app;
using steam_fixture::put;

constexpr uint64_t kMemoryBound = uint64_t(150) << 20;

// The Steam root and a second library the whole machine may write to, both host paths.
struct OpenLibrary {
    ScopedDataDir data;
    TempDir t;
    std::string root = fs::canonical(t.path()).string() + "/Steam";
    std::string open = fs::canonical(t.path()).string() + "/Open";
    OpenLibrary() {
        put(library_list(), "\"libraryfolders\"{\"0\"{\"path\" \"" + root + "\"} \"1\"{\"path\" \"" + open + "\"}}");
        app(root, "440", "Team Fortress 2", "Team Fortress 2", "4");
        app(open, "620", "Portal 2", "Portal 2", "4");
        ::chmod(open.c_str(), 0777);
        ::chmod((open + "/steamapps").c_str(), 0777);
        set_steam_root_finder([r = root] { return std::optional<std::string>(r); });
    }
    ~OpenLibrary() { set_steam_root_finder({}); }
    std::string library_list() const { return root + "/steamapps/libraryfolders.vdf"; }
    std::string manifest(const std::string& appid) const { return open + "/steamapps/appmanifest_" + appid + ".acf"; }
    std::string log() const { return read_text(data / "launcher.log"); }
    std::string warning(const std::string& what, const std::string& path, const std::string& why) const {
        return " WARNING Skipped " + what + " " + path + ": " + why + "\n";
    }
};

std::vector<std::string> names_of(const std::vector<StoreGame>& games) {
    std::vector<std::string> out;
    for (const StoreGame& g : games) out.push_back(g.name);
    return out;
}

std::vector<StoreGame> scan_steam_now() {
    ScanToken token;
    return scan_steam({}, token);
}

// n times the same character, as text.
std::string repeat(std::string_view character, size_t n) {
    std::string out;
    out.reserve(character.size() * n);
    for (size_t i = 0; i < n; ++i) out += character;
    return out;
}

const std::string kTooLarge = "it is larger than 1 MiB";
const std::string kTooDeep = "its sections are nested deeper than 64";

TEST(StoreBounds, HostileManifestsInAnOpenLibraryAreSkippedWithAWarning) {
    OpenLibrary s;
    // Three of 32 MB of open braces, as the one user who found the open library left them.
    for (const char* id : {"1", "2", "3"}) put(s.manifest(id), std::string(size_t(32) << 20, '{'));
    put(s.manifest("4"), std::string(kStoreRecordCap, '{'));  // within the cap, nested without end
    app(s.open, "5", repeat("x", size_t(5) << 20), "Five", "4");
    // A name longer than a name: cut after 256 characters, none of them split.
    app(s.open, "6", repeat("\xc3\xa9", 300), "Cut", "4");
    app(s.open, "7", "Long Folder", repeat("d", 300), "4", false);
    app(s.open, "8", repeat("\xc3\xbc", 256), "Whole", "4");

    const uint64_t before = hostile::reset_peak_resident();
    std::vector<StoreGame> games = scan_steam_now();
    std::vector<std::string> lines = store_fingerprint_lines();
    const uint64_t grown = hostile::peak_growth_since(before);
    EXPECT_LT(grown, kMemoryBound);
    RecordProperty("peak_growth_bytes", std::to_string(grown));

    // Libraries in their order, the records of each in the order of their names.
    EXPECT_EQ(names_of(games), (std::vector<std::string>{"Team Fortress 2", repeat("\xc3\xa9", 256), "Portal 2",
                                                         repeat("\xc3\xbc", 256)}));
    const std::string log = s.log();
    for (const char* id : {"1", "2", "3", "5"})
        EXPECT_NE(log.find(s.warning("Steam manifest", s.manifest(id), kTooLarge)), std::string::npos) << id << log;
    EXPECT_NE(log.find(s.warning("Steam manifest", s.manifest("4"), kTooDeep)), std::string::npos) << log;
    EXPECT_NE(log.find(s.warning("Steam manifest", s.manifest("7"), "its install folder is longer than 256 characters")),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find(" ERROR "), std::string::npos) << log;

    // The watch sees the same games (the long folder's record does not name one either).
    const std::string R = path_key(from_host_path(s.root)), O = path_key(from_host_path(s.open));
    EXPECT_EQ(lines, (std::vector<std::string>{"s|440|" + R, "s|620|" + O, "s|6|" + O, "s|8|" + O}));
}

// The watch runs every 15 seconds: a file it refused is not read again while it stays the same.
TEST(StoreBounds, TheWatchReadsARefusedFileAgainOnlyOnceItChanges) {
    OpenLibrary s;
    const std::string deep = s.manifest("4");
    // Nested too deep, then the same size again as a real record: only a changed time tells.
    std::string refused = std::string(kStoreRecordCap / 2, '{');
    std::string valid = steam_fixture::manifest("4", "Four", "Four", "4");
    valid += std::string(refused.size() - valid.size(), ' ');
    fs::create_directories(s.open + "/steamapps/common/Four");
    put(deep, refused);
    const std::string O = path_key(from_host_path(s.open));
    auto has_four = [&] {
        std::vector<std::string> lines = store_fingerprint_lines();
        return std::find(lines.begin(), lines.end(), "s|4|" + O) != lines.end();
    };
    EXPECT_FALSE(has_four());

    const auto when = fs::last_write_time(deep);
    put(deep, valid);
    fs::last_write_time(deep, when);
    EXPECT_FALSE(has_four()) << "read again although it looked the same";
    fs::last_write_time(deep, when + std::chrono::seconds(1));
    EXPECT_TRUE(has_four());

    // A refused library list is not read again either, and the watch writes no line of its own.
    put(s.library_list(), std::string(kStoreRecordCap / 2, '{'));
    EXPECT_EQ(store_fingerprint_lines().size(), 1u);  // the root's game alone
    EXPECT_EQ(store_fingerprint_lines().size(), 1u);
    EXPECT_EQ(s.log().find("WARNING"), std::string::npos) << s.log();
}

TEST(StoreBounds, ALibraryListThatIsNoneLeavesTheRootLibrary) {
    struct Case {
        const char* label;
        std::string text;
        std::string why;
    } cases[] = {
        {"32 MB of open braces", std::string(size_t(32) << 20, '{'), kTooLarge},
        {"nested without end within the cap", std::string(kStoreRecordCap, '{'), kTooDeep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        OpenLibrary s;
        put(s.library_list(), c.text);
        const uint64_t before = hostile::reset_peak_resident();
        EXPECT_EQ(names_of(scan_steam_now()), std::vector<std::string>{"Team Fortress 2"});
        EXPECT_LT(hostile::peak_growth_since(before), kMemoryBound);
        EXPECT_NE(s.log().find(s.warning("Steam's library list", s.library_list(), c.why)), std::string::npos) << s.log();
    }
}

// One app of a large account's localconfig.vdf, with the sections Steam keeps for it, and its
// ticket: about 800 bytes.
std::string realistic_app(int appid) {
    return fmt::format(
        "\t\t\t\t\t\"{0}\"\n\t\t\t\t\t{{\n\t\t\t\t\t\t\"LastPlayed\"\t\t\"1700{0:06}\"\n\t\t\t\t\t\t\"Playtime2wks\"\t\t\"0\"\n"
        "\t\t\t\t\t\t\"Playtime\"\t\t\"{1}\"\n\t\t\t\t\t\t\"cloud\"\n\t\t\t\t\t\t{{\n\t\t\t\t\t\t\t\"last_sync_state\"\t\t"
        "\"synchronized\"\n\t\t\t\t\t\t\t\"quota_bytes\"\t\t\"1000000000\"\n\t\t\t\t\t\t\t\"quota_files\"\t\t\"1000\"\n"
        "\t\t\t\t\t\t\t\"used_bytes\"\t\t\"1234567\"\n\t\t\t\t\t\t\t\"used_files\"\t\t\"12\"\n\t\t\t\t\t\t}}\n"
        "\t\t\t\t\t\t\"autocloud\"\n\t\t\t\t\t\t{{\n\t\t\t\t\t\t\t\"lastlaunch\"\t\t\"1700000000\"\n\t\t\t\t\t\t\t"
        "\"lastexit\"\t\t\"1700003600\"\n\t\t\t\t\t\t}}\n\t\t\t\t\t\t\"BadgeData\"\t\t\"{2}\"\n"
        "\t\t\t\t\t\t\"ViewedLaunchEULA\"\t\t\"1\"\n\t\t\t\t\t}}\n\t\t\t\t\t\"ticket_{0}\"\t\t\"{3}\"\n",
        appid, 1 + appid % 5000, std::string(48, 'a'), std::string(330, 'Q'));
}

TEST(StoreBounds, TheUsersPlayTimesWithinTheirCap) {
    ScopedDataDir data;
    TempDir t;
    const std::string root = fs::canonical(t.path()).string();
    const std::string file = root + "/userdata/7/config/localconfig.vdf";

    // 10,000 apps, as a large library has them, fit well within the cap and read whole.
    std::string apps;
    for (int id = 1; id <= 10000; ++id) apps += realistic_app(id);
    steam_fixture::localconfig(root, "7", apps);
    const uint64_t realistic = fs::file_size(file);
    RecordProperty("realistic_localconfig_bytes", std::to_string(realistic));
    EXPECT_LT(realistic * 3 / 2, kSteamUserConfigCap) << realistic;
    SteamPlayTimes times = steam_play_times(from_host_path(root));
    EXPECT_EQ(times.size(), 10000u);
    EXPECT_EQ(times["42"], (std::pair<double, double>{43 * 60.0, 1700000042.0}));

    // Filled to the cap with nothing but apps that have play times: the map is all it keeps.
    std::string crowd;
    for (int id = 1; crowd.size() + 64 < kSteamUserConfigCap - 200; ++id)
        crowd += fmt::format("\"{}\"{{\"playtime\" \"1\"}}", id);
    steam_fixture::localconfig(root, "7", crowd);
    const uint64_t before = hostile::reset_peak_resident();
    times = steam_play_times(from_host_path(root));
    const uint64_t grown = hostile::peak_growth_since(before);
    EXPECT_LT(grown, kMemoryBound);
    RecordProperty("crowded_localconfig_peak_growth_bytes", std::to_string(grown));
    EXPECT_GT(times.size(), 500000u);

    // Past the cap, or nested without end: skipped with a WARNING, no play times.
    struct Case {
        std::string text, why;
    } cases[] = {
        {std::string(kSteamUserConfigCap + 1, ' '), "it is larger than 16 MiB"},
        {std::string(size_t(1) << 20, '{'), kTooDeep},
    };
    for (const Case& c : cases) {
        put(file, c.text);
        EXPECT_TRUE(steam_play_times(from_host_path(root)).empty());
        EXPECT_NE(read_text(data / "launcher.log").find(" WARNING Skipped Steam's play times " + file + ": " + c.why + "\n"),
                  std::string::npos);
    }
}

TEST(StoreBounds, EpicFilesLargerThanARealOneAndTextsLongerThanANameAreSkipped) {
    ScopedDataDir data;
    epic_fixture::DriveC c(data);
    using epic_fixture::item;
    using epic_fixture::manifest;
    fs::create_directories(c.host("Games/Moon"));
    // A folder whose path is longer than a store's folder can be (each of its names is not).
    const std::string part = repeat("d", 100);
    fs::create_directories(c.host("Games/" + part + "/" + part + "/" + part));
    item(c, "1.item", manifest("Moon", "Moon Walker", "C:\\Games\\Moon", "\"Padding\": \"" + repeat("p", 2 << 20) + "\""));
    item(c, "2.item", manifest("Moon", repeat("\xc3\xbc", 5000), "C:\\Games\\Moon"));
    item(c, "3.item", manifest(repeat("a", 300), "Long Id", "C:\\Games\\Moon"));
    item(c, "4.item", manifest("Deep", "Long Folder", "C:\\Games\\" + part + "\\" + part + "\\" + part));
    put(c.installed_list(), "{\"InstallationList\": [], \"Padding\": \"" + repeat("p", 2 << 20) + "\"}");

    ScanToken token;
    EXPECT_EQ(names_of(scan_epic_manifests({}, token)), std::vector<std::string>{repeat("\xc3\xbc", 256)});
    EXPECT_TRUE(scan_epic_installed_list({}, {}, token).empty());
    const std::string log = read_text(data / "launcher.log");
    const std::string manifests = data / "drives/c/ProgramData/Epic/EpicGamesLauncher/Data/Manifests/";
    EXPECT_NE(log.find(" WARNING Skipped Epic manifest " + manifests + "1.item: " + kTooLarge + "\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find(" WARNING Skipped Epic's install list " +
                       data / "drives/c/ProgramData/Epic/UnrealEngineLauncher/LauncherInstalled.dat: " + kTooLarge),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find(" ERROR "), std::string::npos) << log;
}

// Epic's files nest no deeper than Steam's may: one nested 65 deep (its own object the first level)
// is skipped with the WARNING, and one nested 64 deep is read.
TEST(StoreBounds, EpicFilesNestedDeeperThan64AreSkippedWithAWarning) {
    ScopedDataDir data;
    epic_fixture::DriveC c(data);
    using epic_fixture::item;
    using epic_fixture::manifest;
    for (const char* game : {"Games/Moon", "Games/Sky", "Games/Deep Sea", "Games/Deep Sky"})
        fs::create_directories(c.host(game));
    // An object and n - 1 arrays inside it, with a string of brackets that counts for nothing.
    auto nested = [](size_t n) { return "\"Tree\": \"[[[[\", \"Deep\": " + repeat("[", n - 1) + repeat("]", n - 1); };
    item(c, "1.item", manifest("Moon", "Moon Walker", "C:\\Games\\Moon", nested(64)));
    item(c, "2.item", manifest("DeepSea", "Deep Sea", "C:\\Games\\Deep Sea", nested(65)));
    auto list = [&](const std::string& app, const std::string& folder, size_t n) {
        return "{\"InstallationList\": [{\"AppName\": \"" + app + "\", \"InstallLocation\": \"C:\\\\Games\\\\" +
               folder + "\"}], " + nested(n) + "}";
    };
    put(c.installed_list(), list("Sky", "Sky", 64));

    ScanToken token;
    EXPECT_EQ(names_of(scan_epic_manifests({}, token)), std::vector<std::string>{"Moon Walker"});
    EXPECT_EQ(names_of(scan_epic_installed_list({}, {}, token)), std::vector<std::string>{"Sky"});
    std::vector<std::string> lines = store_fingerprint_lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("e|"); }), 1)
        << "the store watch refuses the deep manifest too";

    put(c.installed_list(), list("DeepSky", "Deep Sky", 65));
    EXPECT_TRUE(scan_epic_installed_list({}, {}, token).empty());

    const std::string log = read_text(data / "launcher.log");
    const std::string why = ": its objects and arrays are nested deeper than 64\n";
    // The paths as the log shows them: through drive C: of the data folder.
    const std::string epic = data / "drives/c/ProgramData/Epic/";
    EXPECT_NE(log.find(" WARNING Skipped Epic manifest " + epic + "EpicGamesLauncher/Data/Manifests/2.item" + why),
              std::string::npos)
        << log;
    const std::string list_path = epic + "UnrealEngineLauncher/LauncherInstalled.dat";
    EXPECT_NE(log.find(" WARNING Skipped Epic's install list " + list_path + why), std::string::npos)
        << log;
    EXPECT_EQ(log.find("1.item"), std::string::npos) << log;
    EXPECT_EQ(log.find(" ERROR "), std::string::npos) << log;
}

TEST(StoreBounds, NamesAreCutAtACharacterAndFoldersAreNeverCut) {
    EXPECT_EQ(store_name("Portal 2"), "Portal 2");
    EXPECT_EQ(store_name(repeat("x", 256)), repeat("x", 256));
    EXPECT_EQ(store_name(repeat("x", 257)), repeat("x", 256));
    EXPECT_EQ(store_name(repeat("\xf0\x9f\x9a\x80", 300)), repeat("\xf0\x9f\x9a\x80", 256));
    EXPECT_EQ(store_name("x" + repeat("\xe2\x82\xac", 300)), "x" + repeat("\xe2\x82\xac", 255));
    EXPECT_TRUE(within_store_limit(repeat("\xe2\x82\xac", 256)));
    EXPECT_FALSE(within_store_limit(repeat("\xe2\x82\xac", 257)));
    EXPECT_FALSE(within_store_limit(repeat("d", 257)));
}

}  // namespace
