/*
 * Checks the fingerprint that tells whether the installed Steam and Epic games have changed, and
 * what the app does with it. The stores are boiled down to sorted text lines, the lines are joined
 * and hashed with MD5, and eight bytes of the hash become the number that is compared. The tests
 * build stores on a made-up drive C:, look at the lines or the number, change something on disk
 * and look again. The last one hands the numbers to the app as events, where the first is a
 * baseline and a later, different one starts a scan.
 */
#include "sources/store_watch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <thread>

#include "app/app.h"
#include "app/events.h"
#include "core/pathutil.h"
#include "platform/fs.h"
#include "platform/registry.h"
#include "sources/epic_fixture.h"
#include "sources/steam_fixture.h"
#include "support/app_fixture.h"
#include "support/fixtures.h"
#include "app/scan.h"
#include "shell/events.h"

namespace {

namespace fs = std::filesystem;
using epic_fixture::item;
using epic_fixture::manifest;
using steam_fixture::app;
using steam_fixture::put;

// Drive C: with Epic's default places, and Steam (when asked for) at C:\Steam with a second
// library at C:\Library2. Nothing of this machine takes part.
struct Stores {
    // The order of these members matters: the drive is built on the data folder, and the two
    // library paths are taken from the drive.
    ScopedDataDir data;
    epic_fixture::DriveC c{data};
    ScopedEnv x86{"ProgramFiles(x86)", std::nullopt}, pf{"ProgramFiles", std::nullopt};
    std::string steam = c.host("Steam"), second = c.host("Library2");

    // A finder that returns nothing means no Steam, so a test sees Epic alone until it calls
    // use_steam.
    Stores() { set_steam_root_finder([] { return std::optional<std::string>(); }); }
    ~Stores() { set_steam_root_finder({}); }

    void use_steam() {
        fs::create_directories(steam + "/steamapps");
        set_steam_root_finder([root = steam] { return std::optional<std::string>(root); });
    }
    std::string log() const { return read_text(data / "launcher.log"); }
};

// One Steam game in each library, one Epic game and the install list.
void small_fixture(Stores& s) {
    s.use_steam();
    put(s.steam + "/steamapps/libraryfolders.vdf",
        "\"libraryfolders\"{\"0\"{\"path\" \"" + s.steam + "\"} \"1\"{\"path\" \"" + s.second + "\"}}");
    app(s.steam, "440", "Team Fortress 2", "Team Fortress 2", "4");
    app(s.second, "620", "Portal 2", "Portal 2", "4");
    fs::create_directories(s.c.host("Games/SugarRush"));
    item(s.c, "sugar.item", manifest("Sugar", "Sugar Rush", "C:\\Games\\SugarRush"));
    // This text is 24 bytes long, so it adds the line l|24.
    put(s.c.installed_list(), "{\"InstallationList\": []}");
}

TEST(StoreWatch, EmptyStoresHaveTheFingerprintOfNothing) {
    Stores s;
    EXPECT_TRUE(store_fingerprint_lines().empty());
    // MD5 of no bytes begins d4 1d 8c d9 8f 00 b2 04, read from the lowest byte up.
    EXPECT_EQ(store_fingerprint(), 0x04b2008fd98c1dd4u);
    EXPECT_EQ(fingerprint_of_lines({}), 0x04b2008fd98c1dd4u);
    // MD5 of "a" begins 0c c1 75 b9 c0 f1 b6 a8. Lines are joined by line feeds, none at the end.
    EXPECT_EQ(fingerprint_of_lines({"a"}), 0xa8b6f1c0b975c10cu);
    // The line feed between lines keeps a split apart from a joined text: "a\nb" is not "ab".
    EXPECT_NE(fingerprint_of_lines({"a", "b"}), fingerprint_of_lines({"ab"}));
    // An empty last line still adds its line feed, so "a\nb\n" and "a\nb" differ.
    EXPECT_NE(fingerprint_of_lines({"a", "b"}), fingerprint_of_lines({"a", "b", ""}));
}

TEST(StoreWatch, TheLinesOfAFixture) {
    Stores s;
    s.use_steam();
    steam_fixture::build(s.steam, s.second);
    // Names the second library by its Windows path, where small_fixture gives a host path. The
    // doubled backslash is the escape inside the quoted text.
    put(s.steam + "/steamapps/libraryfolders.vdf",
        "\"libraryfolders\"{\"0\"{\"path\" \"" + s.steam + "\"} \"1\"{\"path\" \"C:\\\\Library2\"}}");
    for (const char* g : {"Games/SugarRush", "Games/Strung", "Games/Misc"}) fs::create_directories(s.c.host(g));
    item(s.c, "a.item", manifest("Sugar", "Sugar Rush", "C:\\Games\\SugarRush"));
    // Shares its folder with c.item, so the folder is there and the missing line for Half is due
    // to the flag. As the text "true" in c.item the flag does not count, and Strung gets its line.
    item(s.c, "b.item", manifest("Half", "Half", "C:\\Games\\Strung", R"("bIsIncompleteInstall": true)"));
    item(s.c, "c.item", manifest("Strung", "Strung", "C:\\Games\\Strung", R"("bIsIncompleteInstall": "true")"));
    // No folder was made for this one, so it gets no line.
    item(s.c, "d.item", manifest("Gone", "Gone", "C:\\Games\\Gone"));
    // An app name that is a number reads as empty, and the game still counts, as e||c:\games\misc.
    item(s.c, "e.item", manifest("x", "Numbered", "C:\\Games\\Misc", R"("AppName": 42)"));
    // This record and the next two give no line and no error: an array instead of an object,
    // broken JSON, and a place that is not text.
    item(s.c, "f.item", "[\"not\", \"an\", \"object\"]");
    item(s.c, "g.item", "{ broken");
    item(s.c, "h.item", R"({"AppName": "NoPlace", "InstallLocation": 5})");
    item(s.c, "i.item", manifest("UE_5.3", "Epic Games Launcher", "C:\\Games\\Misc", R"("MainGameAppName": "Other")"));
    put(s.c.installed_list(), "{\"InstallationList\": []}");  // 24 bytes

    // The root is the host folder Steam was found in (inside drive C here, so it reads as C:\Steam);
    // the second library is the path the list names.
    std::string root = path_key(from_host_path(s.steam));
    std::vector<std::string> expected = {
        "e|Strung|c:\\games\\strung",
        "e|Sugar|c:\\games\\sugarrush",
        "e|UE_5.3|c:\\games\\misc",  // the scan's other tests do not apply
        "e||c:\\games\\misc",
        "l|24",
        "s|102|" + root,
        "s|1245620|" + root,
        "s|1493710|" + root,  // tools and runtimes count too
        "s|228980|" + root,
        "s|2805730|" + root,
        "s|440|c:\\library2",  // one line per library
        "s|440|" + root,
        "s|500|" + root,
        "s|620|c:\\library2",
        "s|730|" + root,
    };
    // The lines are sorted as text, not by number, so app 1245620 comes before 228980, and the
    // empty Epic id comes last of its kind because | sorts after the letters.
    EXPECT_EQ(store_fingerprint_lines(), expected);
    EXPECT_EQ(store_fingerprint(), fingerprint_of_lines(expected));
    EXPECT_EQ(s.log().find("ERROR"), std::string::npos) << "the watch logs nothing";
}

TEST(StoreWatch, TheSameGamesInAnotherOrderOnDiskGiveTheSameFingerprint) {
    Stores s;
    small_fixture(s);
    app(s.steam, "730", "Counter-Strike 2", "Counter-Strike 2", "4");
    fs::create_directories(s.c.host("Games/Owl"));
    item(s.c, "owl.item", manifest("Owl", "Owl", "C:\\Games\\Owl"));
    uint64_t before = store_fingerprint();
    std::vector<std::string> lines = store_fingerprint_lines();

    // Each store file now holds another's record, so the listing meets them the other way round.
    auto swap_files = [](const std::string& a, const std::string& b) {
        // Both texts are read before either file is written, or one record would be lost.
        std::string ta = read_text(a), tb = read_text(b);
        write_text(a, tb);
        write_text(b, ta);
    };
    swap_files(s.steam + "/steamapps/appmanifest_440.acf", s.steam + "/steamapps/appmanifest_730.acf");
    swap_files(s.c.manifests() + "/owl.item", s.c.manifests() + "/sugar.item");
    EXPECT_EQ(store_fingerprint_lines(), lines);
    EXPECT_EQ(store_fingerprint(), before);
}

TEST(StoreWatch, WhichChangesCount) {
    // One change made to the small fixture, and whether the fingerprint must differ afterwards.
    struct Case {
        const char* what;
        std::function<void(Stores&)> change;
        bool changed;
    };
    const Case cases[] = {
        {"a download still running", [](Stores& s) { app(s.steam, "900", "New", "New", "1026"); }, false},
        {"a finished install", [](Stores& s) { app(s.steam, "900", "New", "New", "4"); }, true},
        {"a game moved to the other library",
         [](Stores& s) {
             // The app id stays the same and the library in its line changes: s|620|c:\library2
             // becomes s|620|c:\steam.
             fs::remove(s.second + "/steamapps/appmanifest_620.acf");
             app(s.steam, "620", "Portal 2", "Portal 2", "4");
         },
         true},
        {"its folder renamed within its library", [](Stores& s) { app(s.steam, "440", "Team Fortress 2", "TF2", "4"); },
         false},
        {"its folder deleted", [](Stores& s) { fs::remove_all(s.steam + "/steamapps/common/Team Fortress 2"); }, true},
        {"the same app in the second library too",
         [](Stores& s) { app(s.second, "440", "Team Fortress 2", "Team Fortress 2", "4"); }, true},
        {"a tool the scan leaves out", [](Stores& s) { app(s.steam, "1493710", "Proton Experimental", "Proton", "4"); }, true},
        {"an app id that names no game",
         [](Stores& s) {
             put(s.steam + "/steamapps/appmanifest_901.acf", steam_fixture::manifest("9|x", "Odd", "Odd", "4"));
             // The folder exists, so it is the id 9|x that keeps the game out, not a missing
             // folder.
             fs::create_directories(s.steam + "/steamapps/common/Odd");
         },
         false},
        {"an install folder outside the library",
         [](Stores& s) {
             // From steamapps/common three steps up lead to the drive's root, so the record's path
             // reaches this real folder. It is left out for lying outside the library, not for
             // being absent.
             fs::create_directories(s.c.host("Outside"));
             put(s.steam + "/steamapps/appmanifest_902.acf", steam_fixture::manifest("902", "Out", "../../../Outside", "4"));
         },
         false},
        {"an unfinished Epic install",
         [](Stores& s) {
             fs::create_directories(s.c.host("Games/Owl"));
             item(s.c, "owl.item", manifest("Owl", "Owl", "C:\\Games\\Owl", R"("bIsIncompleteInstall": true)"));
         },
         false},
        {"an Epic install whose flag is text",
         [](Stores& s) {
             fs::create_directories(s.c.host("Games/Owl"));
             item(s.c, "owl.item", manifest("Owl", "Owl", "C:\\Games\\Owl", R"("bIsIncompleteInstall": "true")"));
         },
         true},
        {"an Epic game's folder deleted", [](Stores& s) { fs::remove_all(s.c.host("Games/SugarRush")); }, true},
        {"the install list rewritten at the same size",
         [](Stores& s) { put(s.c.installed_list(), "{\"InstallationList\":[] }"); }, false},
        {"the install list grown", [](Stores& s) { put(s.c.installed_list(), "{\"InstallationList\": [{}]}"); }, true},
        {"the install list gone", [](Stores& s) { fs::remove(s.c.installed_list()); }, true},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so no change carries over into the next.
        Stores s;
        small_fixture(s);
        uint64_t before = store_fingerprint();
        c.change(s);
        EXPECT_EQ(store_fingerprint() != before, c.changed) << c.what;
    }
}

TEST(StoreWatch, AStoreThatCannotBeReadGivesZero) {
    Stores s;
    set_steam_root_finder([]() -> std::optional<std::string> { throw std::runtime_error("broken"); });
    // Zero stands for a failed read and differs from the fingerprint of empty stores, which is the
    // MD5 of no bytes. The exception must not get out.
    EXPECT_EQ(store_fingerprint(), 0u);
    fingerprint_stores(EventPoster{});  // no event loop: the value is dropped
}

TEST(StoreWatch, AChangeStartsOneQuietScan) {
    Stores s;
    small_fixture(s);
    TestApp t = make_test_app();
    // Plays the part of the watch's worker: marks a watch as running, then hands its result to the
    // app on this thread.
    auto deliver = [&](uint64_t digest) {
        t->store_watch_running = true;
        UserEvent event(StoreFingerprint{digest});
        handle_user_event(*t, event);
    };
    // Counts the log lines that announce a change, one for each scan the watch has started.
    auto changed_lines = [&] {
        std::string log = s.log();
        size_t n = 0;
        const std::string line = "INFO Steam / Epic changed: looking for games";
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
        return n;
    };

    deliver(store_fingerprint());  // the first one is the baseline
    deliver(store_fingerprint());
    EXPECT_FALSE(t->scan_token);
    EXPECT_EQ(changed_lines(), 0u);

    app(s.steam, "900", "New", "New", "4");
    uint64_t after = store_fingerprint();
    deliver(after);
    EXPECT_EQ(changed_lines(), 1u);
    // The token is copied and its owners are counted below, so the test cannot go on without one.
    ASSERT_TRUE(t->scan_token);
    EXPECT_FALSE(t->scan_announce);
    EXPECT_FALSE(t->toast) << "a quiet scan says nothing";
    std::shared_ptr<ScanToken> scan = t->scan_token;
    // The new value has become the baseline, so the same number again starts nothing, even with
    // the scan's token still set.
    deliver(after);
    EXPECT_EQ(changed_lines(), 1u);
    EXPECT_EQ(t->store_fingerprint, after);

    // The scan reads the same stores; wait for its worker to let go before they are removed.
    for (int i = 0; i < 3000 && scan.use_count() > 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The two owners left are the app and the copy held here; a third would be the worker still
    // reading. The wait gives up after 3000 rounds of 10 ms, about 30 seconds.
    EXPECT_EQ(scan.use_count(), 2);
}

}  // namespace
