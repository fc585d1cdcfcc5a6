/*
 * Checks the life of config.json: lenient reading with repairs, the exact text written, saves that
 * reuse earlier records, and what a start does with a missing or broken file. Text is read over
 * the defaults with load_config or load_config_text, and config_text gives the text a save must
 * produce. save_config only queues its work, so the tests call wait_for_saves before they look at
 * the file or the log. Files are kept in folders that are removed after each test, and several
 * tests save, read and save again to show that nothing drifts.
 */
#include "core/config.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>

#include "core/config_json.h"
#include "core/save_queue.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;

namespace {

// The golden files are part of the source tree, so a deliberate change to the written layout has
// to update them too.
std::string golden(const std::string& name) { return read_text(std::string(URVO_SOURCE_DIR) + "/tests/core/golden/" + name); }

// Reads a config.json text over the defaults.
std::expected<Config, std::string> read_config_text(const std::string& text) {
    TempDir dir;
    write_text(dir / "config.json", text);
    Config config = default_config();
    auto loaded = load_config(config, dir / "config.json");
    if (!loaded) return std::unexpected(loaded.error());
    return config;
}

// A failed read is recorded as a test failure and the defaults are returned, so the caller's
// remaining checks run on a real Config instead of an empty result.
Config read_ok(const std::string& text) {
    auto config = read_config_text(text);
    EXPECT_TRUE(config.has_value()) << text << " -> " << (config ? "" : config.error());
    return config ? *config : default_config();
}

// Uses a data folder of its own, so a caller must not expect the file to be there afterwards.
std::string saved_text(const Config& config) {
    ScopedDataDir data;
    save_config(config);
    // Without this the file may not have been written yet when it is read.
    wait_for_saves();
    return read_text(data / "config.json");
}

std::string log_of(const ScopedDataDir& data) { return read_text(data / "launcher.log"); }

// nested(2) is "[[]]": the depth is the number of arrays open at the innermost point.
std::string nested(int depth) { return std::string(size_t(depth), '[') + std::string(size_t(depth), ']'); }

// The form of an id the launcher makes up itself: twelve lowercase hex digits.
bool is_hex_id(const std::string& id) {
    return id.size() == 12 && id.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(Config, DefaultsHoldTheDocumentedValues) {
    Config c = default_config();
    for (bool b : {c.auto_scan, c.cleanup_enabled, c.fullscreen, c.gpu_high_performance, c.controller_welcome, c.sound,
                   c.game_theme, c.emu_fullscreen, c.memory_saver, c.home_combo, c.startup_console, c.live_detect})
        EXPECT_TRUE(b);
    EXPECT_EQ(c.threshold_mb, 400);
    EXPECT_EQ(c.ui_scale, 1.0);
    ASSERT_EQ(c.protected_names.size(), 36u);
    EXPECT_NE(std::find(c.protected_names.begin(), c.protected_names.end(), "nvidia share.exe"), c.protected_names.end());
    EXPECT_EQ(c.always_close.size(), 6u);
    EXPECT_EQ(c.button_map[PadButton::Ls], Action::None);
    // A default that may not be put on a button would be refused when the saved file is read back,
    // so each one is checked against the same rule.
    for (Action a : c.button_map.actions) EXPECT_TRUE(action_allowed_on_button(a)) << action_name(a);
}

TEST(Config, DefaultConfigSavesExactlyAsTheGoldenFile) {
    EXPECT_EQ(saved_text(default_config()), golden("default_config.json"));
}

// The fixture is already in the form the writer uses, so reading and saving it must not change a
// byte. Quotes, an accented letter, an emoji, a fractional time and a negative play count all have
// to survive.
TEST(Config, CanonicalFileIsWrittenBackByteForByte) {
    std::string fixture = golden("rich_config.json");
    Config config = read_ok(fixture);
    ASSERT_EQ(config.games.size(), 3u);
    EXPECT_EQ(config.games[0].name, "Moon Walker – Édition \"Spéciale\" 🚀");
    EXPECT_EQ(config.games[1].store_playtime, 123456789.125);
    EXPECT_EQ(config.games[2].play_count, -3);
    EXPECT_EQ(config.button_map[PadButton::A], Action::Back);
    std::string first = saved_text(config);
    EXPECT_EQ(first, fixture);
    // One more round, starting from the launcher's own output.
    EXPECT_EQ(saved_text(read_ok(first)), first);
}

// The first save may differ from the messy input, since it writes the repaired values. From then
// on reading and saving must give the same text, or the file would change at each start.
TEST(Config, RepairedFileIsStableAfterTheFirstSave) {
    // Legacy keys, unknown keys, missing and null times, a repeated id, loose collections.
    std::string messy = R"({
      "kill_enabled": 0, "whitelist": ["a.exe", 7], "unknown": {"x": 1},
      "games": [
        {"path": "C:/Games/foo_bar.exe", "id": "aaaaaaaaaaaa", "playtime": null, "categories": "RPG; rpg ,Indie"},
        {"path": "C:\\Games\\two.EXE", "id": "aaaaaaaaaaaa", "kind": " XBOX360 ", "added": 5, "favourite": []},
        {"uri": "steam://rungameid/440", "name": 42, "play_count": "12"}
      ],
      "collections": [{"name": "  Mine  ", "games": ["aaaaaaaaaaaa", "nope", "aaaaaaaaaaaa"]}],
      "ui_scale": "1.3", "threshold_mb": 512.9
    })";
    std::string first = saved_text(read_ok(messy));
    EXPECT_EQ(saved_text(read_ok(first)), first);
    // Old and unknown keys are read past or translated, never written back.
    EXPECT_EQ(first.find("kill_enabled"), std::string::npos);
    EXPECT_EQ(first.find("whitelist"), std::string::npos);
    EXPECT_EQ(first.find("unknown"), std::string::npos);
}

struct LenientCase {
    const char* json;
    std::function<void(const Config&)> check;
};

// A value of the wrong type never fails the read: it is converted where that makes sense and
// otherwise the default stays. Booleans go by whether a value counts as empty, so 0, null and []
// are false while the text "false" is true. ui_scale moves to the nearest step, 1.3 to 1.25, and
// stops at 0.8 and 1.5. threshold_mb drops its fraction, 512.9 to 512, and 1e300 stops at the
// largest int64. An old key counts only when its new name is absent.
TEST(Config, LenientReadingRules) {
    const std::vector<LenientCase> cases = {
        {R"({})", [](const Config& c) { EXPECT_EQ(c, default_config()); }},
        {R"({"kill_enabled": false})", [](const Config& c) { EXPECT_FALSE(c.cleanup_enabled); }},
        {R"({"kill_enabled": false, "cleanup_enabled": true})", [](const Config& c) { EXPECT_TRUE(c.cleanup_enabled); }},
        {R"({"whitelist": "steam.exe"})", [](const Config& c) { EXPECT_EQ(c.protected_names, default_protected_list()); }},
        {R"({"whitelist": ["x.exe"], "protected": ["y.exe"]})",
         [](const Config& c) { EXPECT_EQ(c.protected_names, std::vector<std::string>{"y.exe"}); }},
        {R"({"sound": "false"})", [](const Config& c) { EXPECT_TRUE(c.sound); }},
        {R"({"sound": 0})", [](const Config& c) { EXPECT_FALSE(c.sound); }},
        {R"({"sound": null})", [](const Config& c) { EXPECT_FALSE(c.sound); }},
        {R"({"sound": ""})", [](const Config& c) { EXPECT_FALSE(c.sound); }},
        {R"({"sound": []})", [](const Config& c) { EXPECT_FALSE(c.sound); }},
        {R"({"live_detect": {"a": 1}, "fullscreen": 0.5})",
         [](const Config& c) { EXPECT_TRUE(c.live_detect); EXPECT_TRUE(c.fullscreen); }},
        {R"({"button_map": {"a": "back", "b": "accept"}})",
         [](const Config& c) {
             // The map is laid over the default one, so a button the file does not mention, here
             // x, keeps its default action.
             EXPECT_EQ(c.button_map[PadButton::A], Action::Back);
             EXPECT_EQ(c.button_map[PadButton::B], Action::Accept);
             EXPECT_EQ(c.button_map[PadButton::X], Action::Details);
         }},
        {R"({"button_map": {"a": "search"}})", [](const Config& c) { EXPECT_EQ(c.button_map, default_button_map()); }},
        {R"({"button_map": {"ls": "up", "rs": 4, "LS": "back"}})",
         [](const Config& c) {
             // "up" may not be put on a button, 4 is not an action name and "LS" is not a button
             // name because case counts; all three entries are ignored and the defaults remain.
             EXPECT_EQ(c.button_map[PadButton::Ls], Action::None);
             EXPECT_EQ(c.button_map[PadButton::Rs], Action::Favourite);
         }},
        {R"({"button_map": "a=back"})", [](const Config& c) { EXPECT_EQ(c.button_map, default_button_map()); }},
        {R"({"ui_scale": 1.05})", [](const Config& c) { EXPECT_EQ(c.ui_scale, 1.0); }},
        {R"({"ui_scale": 1.3})", [](const Config& c) { EXPECT_EQ(c.ui_scale, 1.25); }},
        {R"({"ui_scale": 2})", [](const Config& c) { EXPECT_EQ(c.ui_scale, 1.5); }},
        {R"({"ui_scale": 0})", [](const Config& c) { EXPECT_EQ(c.ui_scale, 0.8); }},
        {R"({"ui_scale": false})", [](const Config& c) { EXPECT_EQ(c.ui_scale, 0.8); }},
        {R"({"ui_scale": "1.1 "})", [](const Config& c) { EXPECT_EQ(c.ui_scale, 1.1); }},
        {R"({"ui_scale": "big"})", [](const Config& c) { EXPECT_EQ(c.ui_scale, 1.0); }},
        {R"({"ui_scale": null})", [](const Config& c) { EXPECT_EQ(c.ui_scale, 1.0); }},
        {R"({"ui_scale": "inf"})", [](const Config& c) { EXPECT_EQ(c.ui_scale, 0.8); }},
        {R"({"ui_scale": "-NaN"})", [](const Config& c) { EXPECT_EQ(c.ui_scale, 0.8); }},
        {R"({"threshold_mb": 512.9})", [](const Config& c) { EXPECT_EQ(c.threshold_mb, 512); }},
        {R"({"threshold_mb": "1e3"})", [](const Config& c) { EXPECT_EQ(c.threshold_mb, 1000); }},
        {R"({"threshold_mb": -5})", [](const Config& c) { EXPECT_EQ(c.threshold_mb, -5); }},
        {R"({"threshold_mb": true})", [](const Config& c) { EXPECT_EQ(c.threshold_mb, 1); }},
        {R"({"threshold_mb": 1e300})",
         [](const Config& c) { EXPECT_EQ(c.threshold_mb, std::numeric_limits<int64_t>::max()); }},
        {R"({"threshold_mb": "12 MB"})", [](const Config& c) { EXPECT_EQ(c.threshold_mb, 400); }},
        {R"({"protected": []})", [](const Config& c) { EXPECT_TRUE(c.protected_names.empty()); }},
        {R"({"protected": [1, "a.exe"]})",
         [](const Config& c) { EXPECT_EQ(c.protected_names, (std::vector<std::string>{"1", "a.exe"})); }},
        {R"({"always_close": {"x": 1}, "scan_dirs": "D:\\Games"})",
         [](const Config& c) {
             // A list setting given as an object or a text is ignored as a whole, unlike a real
             // list, whose items are converted one by one.
             EXPECT_EQ(c.always_close, default_always_close_list());
             EXPECT_TRUE(c.scan_dirs.empty());
         }},
        {R"({"theme": "Midnight", "wallpaper": 5, "view": "Recent", "accent": "gold"})",
         [](const Config& c) {
             // Choices must match exactly: "Recent" is not "recent" and falls back to "all", while
             // the valid accent beside it is still taken.
             EXPECT_EQ(c.theme, "urvo");
             EXPECT_EQ(c.wallpaper, "");
             EXPECT_EQ(c.view, "all");
             EXPECT_EQ(c.accent, "gold");
         }},
        {R"({"last_dir": " D:\\Games ", "layout": "row", "tile_size": 3})",
         [](const Config& c) {
             // A folder path keeps its surrounding spaces, since they may belong to its name.
             EXPECT_EQ(c.last_dir, " D:\\Games ");
             EXPECT_EQ(c.layout, "row");
             EXPECT_EQ(c.tile_size, "medium");
         }},
    };
    for (const LenientCase& tc : cases) {
        // Names the JSON of the failing row, because the checks themselves run inside lambdas that
        // know nothing of it.
        SCOPED_TRACE(tc.json);
        tc.check(read_ok(tc.json));
    }
}

// Each field of a game has its own conversion. Counts given as text must be whole numbers within
// int64, so " +12 " is 12 but "1.5" is 0, and times that overflow a double, such as "1e400",
// become 0.
TEST(Config, GameFieldsFollowTheirOwnRules) {
    Config c = read_ok(R"({"games": [{
        "path": "C:\\a.exe", "name": 42, "categories": [" Action ", 3, "action"],
        "favourite": {}, "play_count": " +12 ", "playtime": "1e400", "last_played": "7.5",
        "added": null, "store_playtime": [], "source": "", "kind": "Xbox360"
      }, {
        "path": "C:\\b.exe", "play_count": 1e30, "favourite": "", "categories": 7
      }, {
        "path": "C:\\c.exe", "play_count": "1.5"
      }, {
        "path": "C:\\d.exe", "play_count": "-9223372036854775808"
      }, {
        "path": "C:\\e.exe", "play_count": "9223372036854775808"
      }]})");
    ASSERT_EQ(c.games.size(), 5u);
    const GameEntry& a = c.games[0];
    EXPECT_EQ(a.name, "42");
    // Categories are trimmed and turned into text, and "action" is dropped as a repeat of "Action"
    // because case does not count.
    EXPECT_EQ(a.categories, (std::vector<std::string>{"Action", "3"}));
    EXPECT_TRUE(a.favourite);
    EXPECT_EQ(a.play_count, 12);
    EXPECT_EQ(a.playtime, 0);
    EXPECT_EQ(a.last_played, 7.5);
    // A missing time is filled in from the clock instead of staying 0.
    EXPECT_GT(a.added, 0);
    EXPECT_EQ(a.store_playtime, 0);
    EXPECT_EQ(a.source, "manual");
    EXPECT_EQ(a.kind, "xbox360");
    // A number too large for int64 stops at the limit, whereas the same kind of excess written as
    // text, one past the limit in the last game, is refused and gives 0.
    EXPECT_EQ(c.games[1].play_count, std::numeric_limits<int64_t>::max());
    EXPECT_FALSE(c.games[1].favourite);
    EXPECT_TRUE(c.games[1].categories.empty());
    EXPECT_EQ(c.games[2].play_count, 0);
    EXPECT_EQ(c.games[3].play_count, std::numeric_limits<int64_t>::min());
    EXPECT_EQ(c.games[4].play_count, 0);
}

// An entry is kept when it has a store link, a startable program, a path without an extension, or
// a disc image with a kind that allows it. The kind is compared as written here, so "PS3" does not
// make an .iso startable while "ps3" does.
TEST(Config, GamesThatCannotStartAreSkippedAndLogged) {
    ScopedDataDir data;
    Config c = read_ok(R"({"games": [
        {"path": "C:\\notes\\readme.txt", "name": "skipped"},
        {"path": "D:\\x.iso", "kind": "PS3", "name": "skipped too"},
        {"path": "D:\\x.iso", "kind": "ps3", "name": "kept: ps3"},
        {"path": "D:\\Old\\x.ISO", "kind": "pc", "name": "kept: a PC game given a disc image"},
        {"path": "D:\\x.xex", "kind": "pc", "name": "kept: a PC game given an .xex"},
        {"path": "D:\\x.xex", "name": "skipped: no kind"},
        {"uri": "steam://rungameid/440", "name": "kept: store link"},
        {"path": "D:\\Game\\RUN.Bat", "name": "kept: program"},
        {"name": "no path"},
        {"path": "Z:\\Away\\native_game", "name": "kept: a program without extension on a drive away"},
        {"path": [], "name": "skipped: a list is no program's name"},
        {"path": false, "name": "skipped: nor is false"},
        "not an object", 5
      ]})");
    std::vector<std::string> names;
    for (const GameEntry& g : c.games) names.push_back(g.name);
    // Kept games stay in the order of the file.
    EXPECT_EQ(names, (std::vector<std::string>{"kept: ps3", "kept: a PC game given a disc image",
                                               "kept: a PC game given an .xex", "kept: store link", "kept: program",
                                               "kept: a program without extension on a drive away"}));
    std::string log = log_of(data);
    // The path is logged as JSON text, in quotes and with doubled backslashes, which is why raw
    // strings are used here.
    EXPECT_NE(log.find(R"( INFO Skipped an entry URVO cannot start: "C:\\notes\\readme.txt")" "\n"), std::string::npos);
    EXPECT_NE(log.find(R"( INFO Skipped an entry URVO cannot start: "D:\\x.iso")" "\n"), std::string::npos);
    EXPECT_NE(log.find(R"( INFO Skipped an entry URVO cannot start: "D:\\x.xex")" "\n"), std::string::npos);
    // Both a missing path and the value false leave nothing after the colon, while the empty list
    // is logged as [].
    EXPECT_NE(log.find(" INFO Skipped an entry URVO cannot start: \n"), std::string::npos);
    EXPECT_NE(log.find(" INFO Skipped an entry URVO cannot start: []\n"), std::string::npos);

    // What is kept reads back the same: saved and read again, the library is unchanged.
    Config again = default_config();
    // The rule that skips entries must accept all that it kept, or games would vanish at the
    // second start.
    ASSERT_TRUE(load_config_text(again, config_text(c)));
    EXPECT_EQ(config_text(again), config_text(c));
}

TEST(Config, RepeatedIdsAreRerolledAndCollectionsCleaned) {
    Config c = read_ok(R"({"games": [
        {"path": "C:\\one.exe", "id": "aaaaaaaaaaaa"},
        {"path": "C:\\two.exe", "id": "aaaaaaaaaaaa"},
        {"path": "C:\\three.exe", "id": "bbbbbbbbbbbb"}
      ], "collections": [
        {"id": "c1", "name": "   ", "games": ["aaaaaaaaaaaa"]},
        {"id": "c2", "name": "  Couch  ", "games": ["missing", "bbbbbbbbbbbb", 5, "aaaaaaaaaaaa", "bbbbbbbbbbbb"]},
        {"name": "No id"},
        "not an object"
      ]})");
    ASSERT_EQ(c.games.size(), 3u);
    // The first game with an id keeps it and the later one gets a new id, so a collection that
    // names the id still means the first game.
    EXPECT_EQ(c.games[0].id, "aaaaaaaaaaaa");
    EXPECT_NE(c.games[1].id, "aaaaaaaaaaaa");
    EXPECT_TRUE(is_hex_id(c.games[1].id)) << c.games[1].id;
    ASSERT_EQ(c.collections.size(), 2u);
    // The collection with a blank name is gone, so "c2" is now first.
    EXPECT_EQ(c.collections[0].id, "c2");
    EXPECT_EQ(c.collections[0].name, "Couch");
    // Unknown ids, values that are no ids and repeats are dropped; the rest keep the order of
    // their first appearance.
    EXPECT_EQ(c.collections[0].games, (std::vector<std::string>{"bbbbbbbbbbbb", "aaaaaaaaaaaa"}));
    EXPECT_EQ(c.collections[1].name, "No id");
    EXPECT_TRUE(is_hex_id(c.collections[1].id));
    EXPECT_TRUE(c.collections[1].games.empty());
}

// A game without an added time gets the current time less its distance from the end of the list:
// of three games the first gets now - 3 and the last now - 1. Sorting by newest then still tells
// them apart in library order. A stored 0 counts as missing too.
TEST(Config, MissingAddedTimesKeepLibraryOrder) {
    // Holds the time still, so the filled-in values can be compared exactly.
    FakeClock clock;
    double now = std::chrono::duration<double>(clock.system().time_since_epoch()).count();
    Config c = read_ok(R"({"games": [
        {"path": "C:\\a.exe"}, {"path": "C:\\b.exe", "added": 12.5}, {"path": "C:\\c.exe", "added": 0}
      ]})");
    ASSERT_EQ(c.games.size(), 3u);
    EXPECT_EQ(c.games[0].added, now - 3);
    EXPECT_EQ(c.games[1].added, 12.5);
    EXPECT_EQ(c.games[2].added, now - 1);
}

// load_config must either take the whole file or change nothing, as the caller goes on with the
// Config it passed in.
TEST(Config, ReadErrorsLeaveTheConfigUntouched) {
    struct ErrorCase {
        std::string text;
        std::string error;  // exact text, or the start of it when ending in "..."
    };
    // The nested row: the object is one level and its 128 arrays are the others, 129 in all. Six
    // characters come before the first bracket, so the bracket that goes too deep is at column 6 +
    // 128 = 134.
    const std::vector<ErrorCase> cases = {
        {"[]", "config is not an object"},
        {"null", "config is not an object"},
        {"\"text\"", "config is not an object"},
        {"{} {}", "...at line 1 column 4"},
        {"{\n  \"sound\": tru\n}", "...at line 2 column "},
        {"", "...at line 1 column 1"},
        {"{\"a\": 1e400}", "number out of range at line 1 column "},
        {"{\"a\": -1" + std::string(400, '0') + "}", "number out of range at line 1 column "},
        {"{\"a\": " + nested(128) + "}", "recursion limit exceeded at line 1 column 134"},
        {"{\"a\": \"\xff\"}", "stream did not contain valid UTF-8"},
    };
    for (const ErrorCase& tc : cases) {
        SCOPED_TRACE(tc.text.substr(0, 60));
        TempDir dir;
        write_text(dir / "config.json", tc.text);
        Config config = default_config();
        // Differs from the default, so the check at the end of the loop also notices a Config that
        // was reset to the defaults.
        config.sound = false;
        auto loaded = load_config(config, dir / "config.json");
        ASSERT_FALSE(loaded.has_value());
        // Rows that start with dots give only the position, because the words before it are the
        // JSON library's own.
        if (tc.error.starts_with("..."))
            EXPECT_TRUE(loaded.error().ends_with(tc.error.substr(3)) ||
                        loaded.error().find(tc.error.substr(3)) != std::string::npos)
                << loaded.error();
        else
            EXPECT_TRUE(loaded.error().starts_with(tc.error)) << loaded.error();
        EXPECT_FALSE(config.sound);
    }
    // The description comes before the position.
    auto err = read_config_text("{\n  \"sound\": tru\n}").error();
    EXPECT_NE(err.find("invalid literal"), std::string::npos) << err;
}

// 128 levels are allowed. The object around 127 arrays uses them all, as do 128 bare arrays; the
// 129th bracket is refused at its own column.
TEST(Config, NestingUpToTheLimitReads) {
    EXPECT_TRUE(read_config_text("{\"a\": " + nested(127) + "}").has_value());
    EXPECT_TRUE(parse_json(nested(128)).has_value());
    auto deep = parse_json(nested(129));
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ(deep.error(), "recursion limit exceeded at line 1 column 129");
    // Far past the limit is still an error and no crash.
    EXPECT_FALSE(parse_json(std::string(1'000'000, '[')).has_value());
}

// Any number of marks at the start is meant to be skipped, here two, but a mark after the closing
// brace is an error like any other stray text.
TEST(Config, ByteOrderMarksAreSkipped) {
    Config c = read_ok("\xEF\xBB\xBF\xEF\xBB\xBF{\"sound\": false}");
    EXPECT_FALSE(c.sound);
    auto inner = read_config_text("{\"sound\": false}\xEF\xBB\xBF");
    EXPECT_FALSE(inner.has_value());
}

TEST(Config, MissingFileIsAnError) {
    TempDir dir;
    Config config = default_config();
    auto loaded = load_config(config, dir / "config.json");
    ASSERT_FALSE(loaded.has_value());
    // 2 is ENOENT, no such file, which sets this error apart from a file that exists but cannot be
    // read.
    EXPECT_NE(loaded.error().find("(os error 2)"), std::string::npos) << loaded.error();
}

// A whole float keeps a ".0" so that it stays a float when read, and NaN and infinity, which JSON
// cannot express, become null. The text ends at the closing brace without a line break.
TEST(Config, WriterLayoutRules) {
    Config c = default_config();
    GameEntry g;
    g.id = "0123456789ab";
    g.name = "X";
    g.path = "C:\\x.exe";
    g.playtime = 0;
    // Not a number here and infinity below: both must come out as null instead of making the save
    // fail.
    g.last_played = std::numeric_limits<double>::quiet_NaN();
    g.added = std::numeric_limits<double>::infinity();
    c.games.push_back(g);
    c.collections.push_back({"cid", "Name", {"0123456789ab"}});
    std::string text = saved_text(c);
    EXPECT_NE(text.find("\"kind\": \"pc\","), std::string::npos);
    EXPECT_NE(text.find("\"playtime\": 0.0,"), std::string::npos);
    EXPECT_NE(text.find("\"last_played\": null,"), std::string::npos);
    EXPECT_NE(text.find("\"added\": null,"), std::string::npos);
    EXPECT_NE(text.find("    {\n      \"id\": \"cid\",\n      \"name\": \"Name\",\n      \"games\": [\n"), std::string::npos);
    EXPECT_FALSE(text.ends_with("\n"));
    Config back = read_ok(text);
    EXPECT_EQ(back.games[0].last_played, 0);
    EXPECT_GT(back.games[0].added, 0);  // null read as 0, then filled in

    // Text that is not valid UTF-8 is written with replacement characters instead of failing.
    c.games[0].name = "bad \xff byte";
    // The single byte 0xff becomes U+FFFD, the bytes EF BF BD; the text around it is untouched.
    EXPECT_NE(saved_text(c).find("bad \xEF\xBF\xBD byte"), std::string::npos);
}

// The text is written straight from the record; it must be exactly what the document writer
// makes of the same record, for every kind of value the file holds (floats here are ones the
// library's printer also writes in their shortest form).
TEST(Config, TextIsTheDocumentsPrettyForm) {
    Config c = default_config();
    const std::string texts[] = {"",
                                 "plain",
                                 "C:\\Games\\Quote \"here\"\\game.exe",
                                 "tab\tnew\nline\r\b\f\x01\x1f\x7f",
                                 "Pok\xC3\xA9mon \xE2\x98\x85 \xF0\x9F\x8E\xAE",
                                 "bad \xff byte \xC3 cut \xE2\x98",
                                 "/"};
    // Both zeros, the smallest denormal, a value near the largest double and the three values that
    // are no finite number, next to everyday ones.
    const double numbers[] = {0.0,     -0.0,   61.5,    1.0 / 3,   1e21,  1e-7, 1735689600.25, 123456789012345678.0,
                              5e-324, 1.7e308, -2.5, std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    // Counts through all 7 x 14 = 98 games and varies the other fields: game 0 has a kind,
    // categories and the largest play count, while game 1 has neither kind nor categories, a count
    // of -1 and is a favourite.
    size_t i = 0;
    for (const std::string& t : texts)
        for (double x : numbers) {
            GameEntry g;
            g.id = fmt::format("{:012x}", i++);
            g.name = g.description = g.args = t;
            g.path = "C:\\" + t;
            g.kind = i % 3 ? "" : "ps3";
            g.categories = i % 2 ? std::vector<std::string>{} : std::vector<std::string>{t, "Indie"};
            g.playtime = g.last_played = g.added = g.store_playtime = g.store_last_played = x;
            g.play_count = i % 2 ? -int64_t(i) : std::numeric_limits<int64_t>::max();
            g.favourite = i % 2;
            c.games.push_back(g);
        }
    // A collection without games, to cover how an empty list is laid out inside an object.
    c.collections.push_back({"c1", texts[3], {}});
    c.collections.push_back({"c2", texts[4], {"000000000000", texts[5]}});
    c.scan_dirs = {texts[2], texts[5]};
    c.wallpaper = texts[4];
    c.ui_scale = 1.25;
    c.threshold_mb = -7;
    // There are two writers, so a field added to one has to be added to the other in the same
    // place, or this comparison fails.
    EXPECT_EQ(config_text(c), dump_json_pretty(config_to_json(c)));
    EXPECT_EQ(config_text(default_config()), dump_json_pretty(config_to_json(default_config())));
}

// The new text is prepared in config.tmp and then takes the place of config.json, so after a good
// save only the latter may exist.
TEST(Config, SaveReplacesTheFileAndLeavesNoTemporary) {
    ScopedDataDir data;
    write_text(data / "config.json", "old");
    Config c = default_config();
    c.sort = "added";
    save_config(c);
    wait_for_saves();
    EXPECT_EQ(read_ok(read_text(data / "config.json")).sort, "added");
    EXPECT_FALSE(fs::exists(data / "config.tmp"));
}

// The defaults and n games numbered from 0, each with a description of its own when asked for.
Config numbered_library(int n, size_t description = 0) {
    Config c = default_config();
    for (int i = 0; i < n; ++i) {
        GameEntry g;
        // Ids start at 1, so the game at index 600 is number 601, hex 259, with the id
        // 000000000259.
        g.id = fmt::format("{:012x}", i + 1);
        g.name = fmt::format("Game {}", i);
        g.path = fmt::format("C:\\Games\\{}.exe", i);
        // A different letter for neighbouring games, so a record written for the wrong game shows
        // up in the text.
        if (description) g.description = std::string(description, char('a' + i % 26));
        c.games.push_back(std::move(g));
    }
    return c;
}

// A save keeps each unchanged game's record from the save before; whatever happened to the library
// in between, the file holds the library as it is at the save.
TEST(Config, EachSaveWritesTheLibraryAsItIsWhateverChangedSinceTheLast) {
    ScopedDataDir data;
    Config c = numbered_library(8, 300);
    // Gives the first save something to compare the library with, so that already the first step
    // tests the reuse of records.
    keep_snapshot_base(c);
    // The steps build on each other: each one starts from the library and the kept records the one
    // before left behind. Removing, reversing and inserting shift games to other positions, so a
    // record may not be reused by index alone, and the repeated id shows that the id alone is not
    // enough either. A NaN time never equals itself, so a game with one cannot be taken as
    // unchanged by comparing its fields.
    const struct {
        const char* label;
        std::function<void(Config&)> change;
    } steps[] = {
        {"a setting only", [](Config& c) { c.sort = "added"; }},
        {"a game in the middle", [](Config& c) { c.games[3].playtime += 60; }},
        {"a description", [](Config& c) { c.games[5].description = "Rewritten"; }},
        {"a game removed", [](Config& c) { c.games.erase(c.games.begin() + 2); }},
        {"the library reordered", [](Config& c) { std::reverse(c.games.begin(), c.games.end()); }},
        {"a game added at the front", [](Config& c) {
             // A copy of the last game with only the id changed; inserted at the front, it moves
             // each other game one place on.
             GameEntry g = c.games.back();
             g.id = "00000000fff1";
             c.games.insert(c.games.begin(), g);
         }},
        {"two games with one id", [](Config& c) { c.games[1].id = c.games[0].id; }},
        {"a time that equals nothing", [](Config& c) { c.games[0].last_played = std::nan(""); }},
        {"the last games dropped", [](Config& c) { c.games.resize(3); }},
        {"nothing", [](Config&) {}},
        {"no games", [](Config& c) { c.games.clear(); }},
        {"games again", [](Config& c) {
             GameEntry g;
             g.id = "aaaaaaaaaaaa";
             g.name = "Back";
             c.games.push_back(g);
         }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.label);
        step.change(c);
        save_config(c);
        wait_for_saves();
        // config_text works from the Config alone and knows nothing of earlier saves, which makes
        // it the measure for the reused records.
        EXPECT_EQ(read_text(data / "config.json"), config_text(c));
    }
}

// A caller that says what it changed hands over only that; the file is the same as when it says
// nothing. A change named that cannot be the whole of it (the library grew, shrank or moved) is
// taken as a change of everything. The library spans several of the blocks records are kept in.
TEST(Config, SavesToldWhatChangedWriteTheLibraryAsItIs) {
    ScopedDataDir data;
    // With 700 games the indexes used below, from 0 to 699, fall into different blocks, including
    // the first and the last.
    Config c = numbered_library(700);
    keep_snapshot_base(c);
    using Save = std::function<void(Config&)>;
    // Takes an index and not a pointer: the address is worked out when the save runs, after the
    // change, because removing or adding a game can move the others in the vector.
    auto game = [](size_t i) -> Save { return [i](Config& c) { save_config(c, &c.games[i]); }; };
    const Save settings = [](Config& c) { save_config(c, SaveChange::Settings); };
    // In the last rows the named change is not the whole one. Two games trade places but one is
    // named, a removal moves all games behind it, and a game is added while only settings are
    // named. The file must still hold the full library, and so it must after a null game.
    const struct {
        const char* label;
        std::function<void(Config&)> change;
        Save save;
    } steps[] = {
        {"a favourite", [](Config& c) { c.games[300].favourite = true; }, game(300)},
        {"the first game played", [](Config& c) { c.games[0].play_count = 1; c.games[0].last_played = 1.7e9; }, game(0)},
        {"the last game renamed", [](Config& c) { c.games[699].name = "Last"; }, game(699)},
        {"the same game again", [](Config& c) { c.games[300].favourite = false; }, game(300)},
        {"a setting", [](Config& c) { c.theme = "ember"; }, settings},
        {"a setting and a game in one", [](Config& c) { c.sort = "added"; c.games[512].args = "-w"; }, game(512)},
        {"a game not found", [](Config& c) { c.games[5].favourite = true; }, [](Config& c) { save_config(c, nullptr); }},
        {"two games swapped, one told", [](Config& c) { std::swap(c.games[1], c.games[2]); }, game(1)},
        {"a game removed, another told", [](Config& c) { c.games.erase(c.games.begin() + 10); }, game(20)},
        {"a game added, settings told", [](Config& c) {
             GameEntry g;
             g.id = "00000000fff1";
             g.name = "New";
             c.games.push_back(g);
         }, settings},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.label);
        step.change(c);
        step.save(c);
        wait_for_saves();
        // Checked after each step, so a record left stale by one save is found before a later one
        // could cover it.
        EXPECT_EQ(read_text(data / "config.json"), config_text(c));
    }
}

// A caller that changes more than it names would see the rest of its change written as it was
// before: every save the tests make is checked, and such a save is caught with the game it left out.
TEST(Config, ASaveThatNamesLessThanItChangedIsCaught) {
    // Declared before the object that installs the check, because the check holds a reference to
    // this list and has to be replaced before the list goes.
    std::vector<std::string> caught;
    struct CatchingSaves {
        explicit CatchingSaves(std::vector<std::string>& into) {
            // From here on a report lands in the list instead of failing the test.
            set_save_check([&into](const std::string& why) { into.push_back(why); });
        }
        // Installs a check that fails the running test, also when an ASSERT leaves this test
        // early; otherwise the check would keep writing to a list that no longer exists.
        ~CatchingSaves() {
            set_save_check([](const std::string& why) { ADD_FAILURE() << why; });
        }
    } catching(caught);
    using Save = std::function<void(Config&)>;
    // The first two rows change a game and do not name it. In the last two the save is whole,
    // either because it names nothing and so covers everything, or because it names the one game
    // that changed.
    const struct {
        const char* label;
        std::function<void(Config&)> change;
        Save save;
        const char* left_out;  // the id the check names; none when the save is whole
    } cases[] = {
        {"two games changed, one named", [](Config& c) { c.games[3].favourite = true; c.games[600].name = "Renamed"; },
         [](Config& c) { save_config(c, &c.games[3]); }, "000000000259"},
        {"a game changed, settings named", [](Config& c) { c.games[0].playtime = 60; },
         [](Config& c) { save_config(c, SaveChange::Settings); }, "000000000001"},
        {"two games changed, nothing named", [](Config& c) { c.games[3].favourite = true; c.games[600].name = "Renamed"; },
         [](Config& c) { save_config(c); }, nullptr},
        {"one game changed and named", [](Config& c) { c.games[600].args = "-w"; },
         [](Config& c) { save_config(c, &c.games[600]); }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ScopedDataDir data;
        // A new library and base for each row, as a save that leaves something out would make the
        // next comparison start from wrong records.
        Config config = numbered_library(700);
        keep_snapshot_base(config);
        caught.clear();
        c.change(config);
        c.save(config);
        wait_for_saves();
        if (!c.left_out) {
            // The message is put together only when the check fails, so front() is not called on
            // an empty list.
            EXPECT_TRUE(caught.empty()) << caught.front();
            continue;
        }
        ASSERT_EQ(caught.size(), 1u);
        // Only the game that was left out is counted, not the one that was named: two changed, one
        // named, one reported.
        EXPECT_NE(caught[0].find("named less than it changed: 1 of its 700 games"), std::string::npos) << caught[0];
        EXPECT_NE(caught[0].find(std::string("the game ") + c.left_out), std::string::npos) << caught[0];
    }
}

TEST(Config, FailedSaveLogsAndKeepsTheOldFile) {
    // Blocks the save at its two stages. A folder in place of config.tmp stops the writing, and
    // one in place of config.json stops the final replacement.
    for (const char* blocker : {"config.tmp", "config.json"}) {
        SCOPED_TRACE(blocker);
        ScopedDataDir data;
        write_text(data / "config.json", "old");
        // The file has to go first, because the folder is about to take its name.
        if (std::string(blocker) == "config.json") fs::remove(data / "config.json");
        // The inner folder keeps the blocker from being empty, so it cannot simply be removed or
        // replaced on the way.
        fs::create_directories(data / (std::string(blocker) + "/inside"));
        save_config(default_config());
        wait_for_saves();
        EXPECT_NE(log_of(data).find(" ERROR Could not save config: "), std::string::npos);
        if (std::string(blocker) == "config.tmp") {
            EXPECT_EQ(read_text(data / "config.json"), "old");
        }
        // The save must not clear away what stands in its path.
        EXPECT_TRUE(fs::is_directory(data / blocker));
    }
}

// On Linux a rename over a file asks only for write permission on the folder, so replacing the
// file would succeed in spite of its mode. The save has to respect the mode of config.json itself.
TEST(Config, AReadOnlyFileIsLeftAsItWas) {
    ScopedDataDir data;
    write_text(data / "config.json", "old");
    fs::permissions(data / "config.json", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    Config c = default_config();
    c.sort = "added";
    save_config(c);
    wait_for_saves();
    EXPECT_NE(log_of(data).find(" ERROR Could not save config: Permission denied (os error 13)\n"), std::string::npos);
    EXPECT_EQ(read_text(data / "config.json"), "old");
    // The mode is compared as well, since a replaced file would come with the mode of the new one.
    EXPECT_EQ(fs::status(data / "config.json").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_FALSE(fs::exists(data / "config.tmp"));

    // Once it may be written again, the next save brings the change.
    fs::permissions(data / "config.json", fs::perms::owner_write, fs::perm_options::add);
    // The failed save must not count as written: saving the same Config again has to bring the
    // change to the file.
    save_config(c);
    wait_for_saves();
    EXPECT_EQ(read_ok(read_text(data / "config.json")).sort, "added");
}

// No file is the normal state of a new installation, so it is neither logged as an error nor
// followed by a backup.
TEST(Config, StartupWithoutAFileIsAFirstRun) {
    ScopedDataDir data;
    StartupConfig s = read_startup_config();
    EXPECT_TRUE(s.first_run);
    EXPECT_EQ(s.config, default_config());
    EXPECT_EQ(log_of(data).find("ERROR"), std::string::npos);
    EXPECT_FALSE(fs::exists(data / "config.bak"));
}

// The unreadable file is moved to config.bak, replacing an older copy there, so the next save
// cannot destroy what the user may want to repair. It is not a first run, since a file did exist.
TEST(Config, StartupWithABadFileKeepsItAsBak) {
    ScopedDataDir data;
    write_text(data / "config.json", "{\"games\": [oops");
    write_text(data / "config.bak", "older copy");
    StartupConfig s = read_startup_config();
    EXPECT_FALSE(s.first_run);
    EXPECT_EQ(s.config, default_config());
    EXPECT_NE(log_of(data).find(" ERROR Could not read config, starting fresh: "), std::string::npos);
    EXPECT_EQ(read_text(data / "config.bak"), "{\"games\": [oops");
    EXPECT_FALSE(fs::exists(data / "config.json"));
}

TEST(Config, StartupWithAGoodFileReadsIt) {
    ScopedDataDir data;
    write_text(data / "config.json", "{\"view\": \"new\"}");
    StartupConfig s = read_startup_config();
    EXPECT_FALSE(s.first_run);
    EXPECT_EQ(s.config.view, "new");
}

// Marks a folder immutable for the test's lifetime: nothing in it can be renamed, but files in
// it can still be written.
class ImmutableFolder {
public:
    // The flags belong to the open folder, so the descriptor is kept for the object's lifetime. If
    // the folder cannot be opened or its flags cannot be read, active_ stays false and nothing has
    // been changed.
    explicit ImmutableFolder(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY)) {
        if (fd_ < 0 || ::ioctl(fd_, FS_IOC_GETFLAGS, &old_) != 0) return;
        int flags = old_ | FS_IMMUTABLE_FL;
        // Linux lets only a privileged process set this flag and not all file systems have it, so
        // a refusal is an expected outcome that the caller asks about through active().
        active_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
    }
    // The old flags go back before the descriptor is closed; a folder left immutable could not be
    // emptied and deleted by its owner.
    ~ImmutableFolder() {
        if (active_) ::ioctl(fd_, FS_IOC_SETFLAGS, &old_);
        if (fd_ >= 0) ::close(fd_);
    }
    bool active() const { return active_; }

private:
    int fd_;
    // The flags as they were found. They are written back whole, so other flags of the folder are
    // kept.
    int old_ = 0;
    bool active_ = false;
};

TEST(Config, BadFileIsCopiedWhenItCannotBeRenamed) {
    ScopedDataDir data;
    write_text(data / "config.json", "not json");
    // Has to exist beforehand, as no new file can be created in an immutable folder; the copy goes
    // into this one.
    write_text(data / "config.bak", "older copy");
    {
        // Declared after the data folder and in a block of its own, so the folder is writable
        // again before the checks and before it is deleted.
        ImmutableFolder lock(data.path());
        if (!lock.active()) GTEST_SKIP() << "this file system or user cannot mark a folder immutable";
        read_startup_config();
    }
    EXPECT_EQ(read_text(data / "config.bak"), "not json");
    // The bad file is still in place because only its content could be copied.
    EXPECT_EQ(read_text(data / "config.json"), "not json");
    EXPECT_NE(log_of(data).find("; it is kept as " + data / "config.bak" + " and the launcher starts with the defaults\n"),
              std::string::npos);
    // Keeping the copy succeeded, so no second error may be logged about reading the file.
    EXPECT_EQ(log_of(data).find("ERROR Could not read " + data / "config.json"), std::string::npos);
}

// A library far past the former 64 MiB read cap, as the launcher writes it: the next start must
// read it all, and the save after that must write the very same bytes.
TEST(Config, ALibraryOfSeventyMegabytesSurvivesAStartAndASave) {
    ScopedDataDir data;
    Config c = default_config();
    const std::string words = "A long description of the game, with its story, its modes and its makers. ";
    // 11000 descriptions of at least 6500 bytes are 71.5 MB on their own; names, paths and times
    // bring the file above the 72 MB asked for below.
    for (int i = 0; i < 11000; ++i) {
        GameEntry g;
        g.id = fmt::format("{:012x}", i);
        g.name = fmt::format("Game {}", i);
        g.path = fmt::format("C:\\Games\\Game {}\\game.exe", i);
        g.source = "folder";
        g.kind = "pc";
        std::string description = fmt::format("Game {}: ", i);
        while (description.size() < 6500) description += words;
        // Characters of two and three bytes in every hundredth game, spread over the file so that
        // a reader working in pieces could meet one at a boundary.
        if (i % 100 == 0) description += "Pok\xC3\xA9mon \xE2\x98\x85";
        g.description = std::move(description);
        // Fractional times, so that a float read or written inexactly shows up in the comparison
        // of the bytes.
        g.added = 1679607679.161394 + i;
        g.last_played = 57018.93534 * i;
        c.games.push_back(std::move(g));
    }
    save_config(c);
    wait_for_saves();
    const std::string saved = read_text(data / "config.json");
    // Guards the test itself: if the texts were made shorter, it would no longer reach the size it
    // is about.
    ASSERT_GT(saved.size(), 72'000'000u);

    StartupConfig start = read_startup_config();
    EXPECT_FALSE(start.first_run);
    EXPECT_EQ(log_of(data).find("ERROR"), std::string::npos) << log_of(data).substr(0, 2000);
    EXPECT_FALSE(fs::exists(data / "config.bak"));
    ASSERT_EQ(start.config.games.size(), 11000u);
    // Compared inside EXPECT_TRUE, here and for the text below, so a failure does not print tens
    // of megabytes.
    EXPECT_TRUE(start.config.games == c.games);
    save_config(start.config);
    wait_for_saves();
    EXPECT_TRUE(read_text(data / "config.json") == saved);
}

// Floats are written in their shortest form that reads back to the same double, in the layout the
// file has always had.
TEST(Config, FloatsAreWrittenInTheirShortestForm) {
    // Plain digits are used from 0.0001 up to below 1e15 and an exponent outside that range, with
    // at least two digits in it: 1e-05. Whole numbers in the plain form end in ".0".
    const std::vector<std::pair<double, std::string>> cases = {
        {57018.93534, "57018.93534"},
        {1679607679.161394, "1679607679.161394"},
        {0.1, "0.1"},
        {1e-7, "1e-07"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {9007199254740993.0, "9.007199254740992e+15"},  // 2^53 + 1 is the double 2^53
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {3.0, "3.0"},
        {-2.5, "-2.5"},
        {100000000000000.0, "100000000000000.0"},
        {1e15, "1e+15"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {1e100, "1e+100"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& [x, text] : cases) {
        EXPECT_EQ(json_float_text(x), text) << fmt::format("{:.17g}", x);
        // The sign of -0.0 is checked only by the text above, because -0.0 and 0.0 compare equal
        // as doubles.
        if (std::isfinite(x)) { EXPECT_EQ(std::strtod(text.c_str(), nullptr), x) << text; }
    }
    // The same numbers once more through a whole save, to show that the file uses this form.
    Config c = default_config();
    GameEntry g;
    g.id = "0123456789ab";
    g.name = "X";
    g.path = "C:\\x.exe";
    g.added = 1679607679.161394;
    g.playtime = 57018.93534;
    c.games.push_back(g);
    const std::string text = saved_text(c);
    EXPECT_NE(text.find("\"added\": 1679607679.161394,"), std::string::npos);
    EXPECT_NE(text.find("\"playtime\": 57018.93534,"), std::string::npos);
}

// Against the library's own printer over many doubles: never longer, the same layout (digits
// aside) when as long, and always the same double when read back.
TEST(Config, ShortestFloatsKeepTheLibrarysLayout) {
    // Replaces each digit by d, so 1.5e-07 becomes d.de-dd and two texts can be compared by point,
    // sign and exponent alone.
    auto shape = [](std::string s) {
        for (char& ch : s)
            if (ch >= '0' && ch <= '9') ch = 'd';
        return s;
    };
    // A fixed seed, so a failure comes back with the same number in the next run.
    std::mt19937_64 random(7);
    for (int i = 0; i < 200000; ++i) {
        const uint64_t bits = random();
        double x;
        // Even rounds take the random bits as a double, which covers the whole range of exponents.
        std::memcpy(&x, &bits, sizeof x);
        // Odd rounds give everyday sizes: the top 53 bits become a fraction from 0 to below 1,
        // which is then scaled by a power of ten from -20 to 19.
        if (i % 2) x = std::ldexp(double(bits >> 11), -53) * std::pow(10.0, int(bits % 40) - 20);
        // Some bit patterns are NaN or infinity; they are written as null and have no digits to
        // compare.
        if (!std::isfinite(x)) continue;
        const std::string ours = json_float_text(x);
        const std::string library = Json(x).dump();
        ASSERT_EQ(std::strtod(ours.c_str(), nullptr), x) << ours;
        ASSERT_LE(ours.size(), library.size()) << ours << " " << library;
        // With equal length the digits may still differ, as two shortest forms can both read back
        // to the same double, so only the layout is compared.
        if (ours.size() == library.size()) { ASSERT_EQ(shape(ours), shape(library)) << ours << " " << library; }
    }
}

TEST(Config, TenThousandGameTimesRoundTripExactly) {
    Config c = default_config();
    std::mt19937_64 random(11);
    for (int i = 0; i < 10000; ++i) {
        GameEntry g;
        g.id = fmt::format("{:012x}", i);
        g.name = fmt::format("Game {}", i);
        g.path = fmt::format("C:\\Games\\{}.exe", i);
        g.source = "folder";
        g.kind = "pc";
        // Times as clocks give them, to the microsecond, and play times to the millisecond.
        auto micros = [&] { return 1.5e9 + double(random() % 300'000'000'000'000ull) / 1e6; };
        // Each call draws a new time between 1.5e9 and 1.8e9 seconds, so the three times of a game
        // differ.
        g.added = micros();
        g.last_played = micros();
        g.store_last_played = micros();
        // Up to 100000 seconds, a little under 28 hours, in steps of a millisecond.
        g.playtime = double(random() % 100'000'000) / 1000;
        g.store_playtime = double(random() % 100'000'000) / 1000;
        c.games.push_back(std::move(g));
    }
    const std::string text = config_text(c);
    // The library's own printer writes some of these longer than they need.
    EXPECT_NE(text, dump_json_pretty(config_to_json(c)));
    Config back = default_config();
    ASSERT_TRUE(load_config_text(back, text).has_value());
    EXPECT_TRUE(back.games == c.games);
    EXPECT_TRUE(config_text(back) == text);
}

// What the launcher writes in its data folder is the user's alone, and a link planted in the
// temporary file's place is never written through.
TEST(Config, SavedAndKeptFilesArePrivateAndAPlantedLinkIsNotFollowed) {
    // With this mask an ordinary new file would get mode 0644, so the 0600 expected below must
    // come from the launcher itself.
    ScopedUmask umask(022);
    ScopedDataDir data;
    TempDir elsewhere;
    write_text(elsewhere / "victim", "keep me");
    // Stands where the save puts its temporary file. Opening that name for writing without care
    // would follow the link and overwrite the file it points to.
    fs::create_symlink(elsewhere / "victim", data / "config.tmp");
    save_config(default_config());
    wait_for_saves();
    EXPECT_EQ(mode_of(data / "config.json"), 0600);
    EXPECT_EQ(read_text(elsewhere / "victim"), "keep me");
    // symlink_status looks at the link itself; a plain exists would follow it and find the target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(data / "config.tmp")));
    EXPECT_EQ(log_of(data).find("ERROR"), std::string::npos);

    // An unreadable file from before kept aside: private as well.
    write_text(data / "config.json", "not json");
    // Readable by everyone, so a backup made by a mere rename would keep that mode; it has to be
    // narrowed when the file is kept.
    fs::permissions(data / "config.json", fs::perms(0644));
    read_startup_config();
    EXPECT_EQ(read_text(data / "config.bak"), "not json");
    EXPECT_EQ(mode_of(data / "config.bak"), 0600);
}

// Values that count as empty, such as null, false, 0 and empty collections, give no text. A text
// is returned as it is, without quotes, and other values in compact JSON form.
TEST(Config, JsonValueTextTable) {
    const std::vector<std::pair<Json, std::string>> cases = {
        {Json(nullptr), ""},   {Json(false), ""},       {Json(true), "true"},      {Json(0), ""},
        {Json(0.0), ""},       {Json(2.5), "2.5"},      {Json(-3), "-3"},          {Json("x y"), "x y"},
        {Json(""), ""},        {Json::array(), ""},     {Json::object(), ""},      {Json::array({1, "a"}), "[1,\"a\"]"},
        {Json::object({{"k", "\\"}}), "{\"k\":\"\\\\\"}"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(json_value_text(&value), text) << value.dump();
    // A null pointer is accepted as well and reads like an empty value, so a caller can pass on
    // the result of a failed lookup.
    EXPECT_EQ(json_value_text(nullptr), "");
}

// Only the last part of the path counts, after trailing separators and a final "." are dropped:
// "go.bat\\." still gives ".bat". Both kinds of slash separate parts, and so does the colon of a
// drive. A name that begins with its only dot has no extension, and neither has one that ends in a
// dot. Lowering covers letters beyond ASCII, and text that is not valid UTF-8 gives no extension.
TEST(Config, StartableFilesByExtension) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"D:\\Games\\Run.EXE", ".exe"},  {"a/b/archive.tar.gz", ".gz"}, {"C:\\x\\.hidden", ""},
        {"C:\\x\\name.", ""},            {"C:\\Games\\Folder\\", ""},   {"C:\\Games\\go.lnk\\", ".lnk"},
        {"C:\\Games\\go.bat\\.", ".bat"}, {"C:\\Games\\..", ""},        {"C:\\", ""},
        {"C:run.cmd", ".cmd"},           {"", ""},                      {"x.\xC3\x89XE", ".\xC3\xA9xe"},
        {"bad\xff.exe", ""},
    };
    for (const auto& [path, ext] : cases) EXPECT_EQ(lower_extension(path), ext) << path;
    for (const char* p : {"a.exe", "a.LNK", "a.bat", "a.Cmd", "a.url"}) EXPECT_TRUE(is_startable_file(p)) << p;
    // Only the last extension decides, so "a.exe.txt" is refused, and ".exe" alone is a name
    // without an extension.
    for (const char* p : {"a.txt", "a.exe.txt", "exe", ".exe"}) EXPECT_FALSE(is_startable_file(p)) << p;
}

}  // namespace
