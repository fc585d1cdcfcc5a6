// parse_json reads well-formed text on its own quick road and leaves everything else to the JSON
// library; either way the caller must get what the library alone would give: the same document
// (types included) or the same error text.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/config_json.h"
#include "core/json_quick.h"
#include "support/fixtures.h"

namespace {

// Equal values of equal types, floats bit for bit (so 1 and 1.0, or 0.0 and -0.0, differ), object
// members in the same order.
bool same_document(const Json& a, const Json& b) {
    if (a.type() != b.type()) return false;
    if (a.is_number_float()) return std::bit_cast<uint64_t>(a.get<double>()) == std::bit_cast<uint64_t>(b.get<double>());
    if (a.is_array()) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (!same_document(a[i], b[i])) return false;
        return true;
    }
    if (a.is_object()) {
        if (a.size() != b.size()) return false;
        for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
            if (ia.key() != ib.key() || !same_document(ia.value(), ib.value())) return false;
        return true;
    }
    return a == b;
}

void expect_as_library(const std::string& text) {
    SCOPED_TRACE(text.substr(0, 80));
    auto quick = parse_json(text);
    auto library = parse_json_by_library(text);
    ASSERT_EQ(quick.has_value(), library.has_value()) << (quick ? library.error() : quick.error());
    if (quick)
        EXPECT_TRUE(same_document(*quick, *library)) << quick->dump() << "\n" << library->dump();
    else
        EXPECT_EQ(quick.error(), library.error());
}

std::string json_quick_nested(int depth) { return std::string(size_t(depth), '[') + std::string(size_t(depth), ']'); }

TEST(JsonQuick, ReadsEveryInputAsTheLibraryDoes) {
    const std::vector<std::string> cases = {
        // Structure and white space.
        "{}", "[]", " \r\n\t{ } \n", "[1,[2,[3,{}]],{\"a\":{\"b\":[]}}]", "{\"\": 0}",
        "{\"a\": 1, \"b\": 2, \"a\": 3}",  // a repeated key keeps its first place, its last value
        "", " ", "{} {}", "{}\f", "[", "]", "{\"a\":", "{\"a\" 1}", "{\"a\":1,}", "[1,]", "[1 2]", "{1:2}",
        "{'a':1}", std::string("{}\0", 3), std::string("[\"a\0b\"]", 7), "[,1]", "{\"a\":1}}",
        // Literals.
        "[true,false,null]", "true", "null", "tru", "truex", "nul", "[True]", "[nulll]",
        // Numbers: integers stay integers (unsigned unless negative) while they fit 64 bits.
        "[0, -0, 7, -7, 18446744073709551615, 18446744073709551616, -9223372036854775808, -9223372036854775809]",
        "[0.0, -0.0, 2.5, 1e3, 1E+3, 1e-3, 0.5E-3, 61.5, 123456789012345678901234567890e-10]",
        "[1e308, 1.7976931348623157e308, 5e-324, 2.2250738585072011e-308, 0.1, 9007199254740993]",
        "[1e309]", "[-1e400]", "[1e-400]", "[2.4703282292062327e-324]", "[1" + std::string(400, '0') + "]",
        "[0." + std::string(800, '3') + "1]", "[01]", "[-]", "[1.]", "[.5]", "[+1]", "[1e]", "[1e+]", "[-01]",
        "[0x10]", "[1.5e3.2]", "[- 1]", "[NaN]", "[Infinity]", "-5", "3.25",
        // Escapes.
        R"(["\"\\\/\b\f\n\r\t", "\u0000", "\u00e9\u20AC\uFFFF", "\ud83d\ude00", "\uD83D\uDE00x"])",
        R"(["\ud83d"])", R"(["\ude00"])", R"(["\ud83d\u0041"])", R"(["\ud83d\\ude00"])", R"(["\x"])",
        R"(["\u12"])", R"(["\u12g4"])", R"(["\)", R"(["\'"])",
        // Raw bytes in strings: UTF-8 must be well formed, control characters are refused.
        "[\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x7F\"]", "[\"\xC0\xAF\"]", "[\"\xC2\"]", "[\"\xED\xA0\x80\"]",
        "[\"\xED\x9F\xBF\"]", "[\"\xF4\x90\x80\x80\"]", "[\"\xF4\x8F\xBF\xBF\"]", "[\"\xE0\x80\x80\"]",
        "[\"\xE0\xA0\x80\"]", "[\"\xF0\x80\x80\x80\"]", "[\"\xE2\x82\"]", "[\"\xFF\"]", "[\"\x80\"]",
        "[\"a\tb\"]", "[\"a\nb\"]", "[\"\x1F\"]", "\"abc", "[\"\xE2\x82\xAC", "[\xC3\xA9]",
        // A byte-order mark: the library takes one.
        "\xEF\xBB\xBF{}", "\xEF\xBB\xBF\xEF\xBB\xBF{}", "\xEF\xBB{}", "{}\xEF\xBB\xBF",
        // Nesting up to the limit and past it.
        json_quick_nested(128), json_quick_nested(129), "{\"a\": " + json_quick_nested(127) + "}", "{\"a\": " + json_quick_nested(128) + "}", json_quick_nested(600),
        std::string(100'000, '['),
    };
    for (const std::string& text : cases) expect_as_library(text);
}

// An object of many members (a registry key of thousands of values) reads in one pass, and a
// repeated key still takes the first one's place with the last value, as in the library's own
// document, whether it repeats among the first members or the later ones.
TEST(JsonQuick, ALargeObjectWithRepeatedKeysReadsAsTheLibrarysOwnDocument) {
    std::string text = "{";
    for (int i = 0; i < 300; ++i) text += fmt::format("\"k{}\": {}, ", i, i);
    text += R"("k3": "again", "k200": {"a": 1, "a": [2]}, "k299": null, "new": true, "k0": [0])";
    text += "}";
    auto quick = parse_json(text);
    ASSERT_TRUE(quick.has_value()) << quick.error();
    const Json library = Json::parse(text);
    EXPECT_TRUE(same_document(*quick, library)) << quick->dump() << "\n" << library.dump();
    EXPECT_EQ(quick->size(), 301u);
}

// A whole config.json as the writer makes it, with texts in other scripts, escapes and every
// kind of number, reads to the very same document either way.
TEST(JsonQuick, ReadsAWrittenConfigAsTheLibraryDoes) {
    Config config = default_config();
    config.ui_scale = 1.25;
    config.threshold_mb = -5;
    config.scan_dirs = {"D:\\Games", "E:\\\"quoted\"\\", "tab\there"};
    for (int i = 0; i < 300; ++i) {
        GameEntry g;
        g.id = "id" + std::to_string(i);
        g.name = i % 3 == 0 ? "Spiel \xC3\xBC" "ber \xE2\x82\xAC " + std::to_string(i) : "Game " + std::to_string(i);
        g.path = "C:\\Games\\" + std::to_string(i) + "\\run.exe";
        g.description = "Line one\nline two\x01";
        g.categories = {"Action", "\xF0\x9F\x8E\xAE"};
        g.playtime = i * 61.5;
        g.last_played = 1.7e9 + i / 7.0;
        g.added = i % 2 ? 0.0 : -0.0;
        g.play_count = i % 2 ? -i : i * 1'000'000'000'000LL;
        g.favourite = i % 2;
        config.games.push_back(g);
    }
    config.collections = {{"c1", "Couch", {"id1", "id2"}}};
    expect_as_library(config_text(config));
}

// Only the lines a load writes about skipped games, in order.
std::vector<std::string> skipped_lines(const std::string& log) {
    std::vector<std::string> out;
    for (size_t at = log.find("Skipped"); at != std::string::npos; at = log.find("Skipped", at + 1))
        out.push_back(log.substr(at, log.find('\n', at) - at));
    return out;
}

// config.json's games are read straight from the parser's events when the quick reader takes the
// text, and from the library's document otherwise. A member the quick reader leaves to the
// library (a number that underflows) sends the same file down the other road: both must give the
// same Config and the same log lines, games whose members repeat, nest or are unknown included.
TEST(ConfigRead, BothRoadsGiveTheSameConfigAndLog) {
    const std::vector<std::string> bodies = {
        R"("games": [
            {"path": "C:\\a.exe", "id": "a1", "added": 5, "name": "A", "extra": {"deep": [1, {"x": [2]}]}},
            {"path": "C:\\notes.txt", "id": "s1"},
            {"id": "s2", "path": ["C:\\list.exe"]},
            {"id": "s3", "path": null},
            {"id": "s4"},
            7, "text", [1, {"path": "C:\\inner.exe"}], null,
            {"path": "C:\\b.exe", "id": "b1", "added": 6, "name": {"first": [1, 2.5]}, "args": [true],
             "categories": ["RPG", 3, {"k": "v"}, "rpg"], "favourite": {}, "play_count": "-12",
             "playtime": "1e3", "last_played": true, "store_playtime": [], "description": false},
            {"path": "C:\\c.exe", "path": "C:\\notes.txt", "id": "c1", "added": 7},
            {"path": "C:\\d.txt", "path": "C:\\d.exe", "id": "d1", "id": "d2", "added": 8},
            {"uri": "steam://rungameid/10", "id": "e1", "added": 9, "categories": "Action; RPG,,action"},
            {"kind": "ps3", "path": "D:\\x.iso", "id": "f1", "added": 10},
            {"kind": "PS3", "path": "D:\\y.iso", "id": "g1", "added": 11}
          ], "sound": false, "collections": [{"id": "k", "name": " Couch ", "games": ["a1", "d2", "zz"]}])",
        // A later `games` replaces an earlier one, whose skipped entries are not logged.
        R"("games": [{"path": "C:\\first.txt"}, {"path": "C:\\first.exe", "id": "x1", "added": 1}],
           "view": "recent", "games": [{"path": "C:\\second.exe", "id": "y1", "added": 2}, {"path": "C:\\second.txt"}])",
        R"("games": [{"path": "C:\\first.exe", "id": "x1", "added": 1}, {"path": "C:\\gone.txt"}], "games": {"a": [1]})",
        R"("games": [{"path": "C:\\first.exe", "id": "x1", "added": 1}], "games": "none", "kill_enabled": false)",
        R"("games": [], "whitelist": "one", "button_map": {"a": "back", "b": "accept"}, "ui_scale": "1.3")",
        R"("nested": {"games": [{"path": "C:\\not_the_library.exe"}]}, "list": [{"games": 1}])",
    };
    FakeClock clock;
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body.substr(0, 80));
        const std::string quick_text = "{" + body + "}";
        const std::string library_text = "{\"zz\": 1e-400, " + body + "}";
        Json unused;
        nlohmann::detail::json_sax_dom_parser<Json> sax(unused, false);
        ASSERT_TRUE(json_quick::sax_parse(quick_text, sax));
        ASSERT_FALSE(json_quick::sax_parse(library_text, sax)) << "the file would not go the library's road";

        ScopedDataDir quick_data;
        Config quick = default_config();
        ASSERT_TRUE(load_config_text(quick, quick_text).has_value());
        const auto quick_log = skipped_lines(read_text(quick_data / "launcher.log"));
        ScopedDataDir library_data;
        Config library = default_config();
        ASSERT_TRUE(load_config_text(library, library_text).has_value());
        EXPECT_TRUE(quick == library);
        EXPECT_EQ(quick_log, skipped_lines(read_text(library_data / "launcher.log")));
    }
}

// Nothing is logged about skipped games when the file then fails to read.
TEST(ConfigRead, ABrokenFileLogsNoSkippedGames) {
    for (const std::string text : {R"({"games": [{"path": "C:\notes.txt"}], "sound": tru})",
                                   R"({"games": [{"path": "C:\notes.txt"}], "sound": 1e400})",
                                   R"({"games": [{"path": "C:\notes.txt"}]} {})"}) {
        SCOPED_TRACE(text);
        ScopedDataDir data;
        Config config = default_config();
        EXPECT_FALSE(load_config_text(config, text).has_value());
        EXPECT_EQ(skipped_lines(read_text(data / "launcher.log")), std::vector<std::string>{});
    }
}

}  // namespace
