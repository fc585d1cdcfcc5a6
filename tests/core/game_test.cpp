/*
 * Pins down how a game record is built, repaired, looked up and given its id. make_game_entry()
 * turns a program or folder path into a full record, and tidy_game_entry() fills the gaps of one
 * that already exists; the title functions are checked on their own with tables of input and exact
 * output. Two of the id tests swap the process-wide random source and put it back before they end.
 * They ask for ids on new threads, because a generator is seeded on its thread's first call.
 */
#include "core/game.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>

#include "platform/random.h"
#include "support/fixtures.h"
#include "support/program_files.h"

namespace {

bool game_is_hex_id(const std::string& id) {
    // Both halves are needed: the length check rejects an empty string, which the search alone
    // would let through.
    return id.size() == 12 && id.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(GameRecord, MakeEntryFromAProgram) {
    FakeClock clock;
    // The test relies on the fake clock standing still: the time read here must equal the stored
    // one exactly, even as a double.
    double now = std::chrono::duration<double>(clock.system().time_since_epoch()).count();
    GameExtras extras;
    extras.source = "folder";
    GameEntry g = make_game_entry("D:/Games/Foo/foo_bar.exe", "", extras);
    EXPECT_EQ(g.name, "Foo Bar");
    EXPECT_EQ(g.source, "folder");
    EXPECT_EQ(g.kind, "pc");
    EXPECT_EQ(g.path, "D:\\Games\\Foo\\foo_bar.exe");
    EXPECT_TRUE(game_is_hex_id(g.id)) << g.id;
    EXPECT_EQ(g.added, now);
    EXPECT_EQ(g.playtime, 0);
    EXPECT_EQ(g.play_count, 0);
    EXPECT_FALSE(g.favourite);
    EXPECT_TRUE(g.uri.empty() && g.cover.empty() && g.background.empty() && g.icon_path.empty());
}

TEST(GameRecord, MakeEntryTitlesAndExtras) {
    struct Case {
        const char* path;
        const char* name;
        const char* title;
    };
    // The extension goes from a program path but not from a folder, and the machine suffix goes
    // only from Linux programs. Sky_Hop-1.2-x86_64.AppImage loses .AppImage and then -x86_64; its
    // underscore becomes a blank, and a name with a blank keeps its dots and hyphens, leaving Sky
    // Hop-1.2.
    const Case cases[] = {
        {"D:\\Games\\Moon.Walker", "", "Moon Walker"},       // a folder keeps its whole name
        {"D:\\Games\\THE-GAME.exe", "", "THE GAME"},         // capitals kept
        {"d:\\games\\super.game.exe", "", "Super Game"},     // only the last extension goes
        {"D:\\Games\\my_game.exe", "my_game (GOTY)", "my_game (GOTY)"},  // a given name is used as it is
        {"D:\\Games\\___.exe", "", "Untitled"},
        {"/games/Tool-x86_64.AppImage", "", "Tool"},         // the machine goes with the ending
        {"/games/Sky_Hop-1.2-x86_64.AppImage", "", "Sky Hop-1.2"},
        {"/games/Star.Drift.x86_64", "", "Star Drift"},
        {"/games/star-drift.x86_64.AppImage", "", "Star Drift"},
        // Windows programs and folders keep the title rules exactly: the machine stays in the name.
        {"D:\\Games\\Tool-x86.exe", "", "Tool x86"},
        {"D:\\Games\\Pro_x86_64.exe", "", "Pro x86 64"},
        {"D:\\Games\\Celeste-x86", "", "Celeste x86"},
    };
    for (const Case& c : cases) EXPECT_EQ(make_game_entry(c.path, c.name, {}).name, c.title) << c.path;

    // A Linux program without an ending is one by its bytes; the same name as a plain file is not.
    TempDir t;
    write_program_file(t / "Cave-x86_64", tiny_elf(2, false), 0755);
    write_program_file(t / "Notes-x86", "plain text\n", 0644);
    EXPECT_EQ(make_game_entry(t / "Cave-x86_64", "", {}).name, "Cave");
    EXPECT_EQ(make_game_entry(t / "Notes-x86", "", {}).name, "Notes x86");

    // The values go in by position, so they follow the field order of GameExtras. Each field takes
    // a string, so a reordering there would still compile and put them in the wrong places.
    GameExtras store{"steam://rungameid/440", "steam", "C:\\c.jpg", "C:\\b.jpg", "C:\\g\\game.exe"};
    GameEntry g = make_game_entry("C:\\Steam\\steamapps\\common\\Fortress", "Team Fortress", store);
    EXPECT_EQ(g.name, "Team Fortress");
    EXPECT_EQ(g.uri, store.uri);
    EXPECT_EQ(g.source, "steam");
    EXPECT_EQ(g.cover, store.cover);
    EXPECT_EQ(g.background, store.background);
    EXPECT_EQ(g.icon_path, store.icon_path);
    EXPECT_EQ(platform_key(g), "steam");
}

TEST(GameRecord, CleanTitleTable) {
    // Underscores become blanks. Dots and hyphens do so only if the name then still has no blank:
    // Tool-x86 turns into Tool x86, while moon-walker 2 keeps its hyphen. Letters are raised only
    // when the name has lower-case letters and no capital.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"___", ""},
        {"foo_bar", "Foo Bar"},
        {"Moon.Walker", "Moon Walker"},
        {"moon-walker 2", "Moon-Walker 2"},  // a name with blanks keeps its hyphens
        {"ACME_rally", "ACME rally"},         // a capital is present: no title case
        {"1080", "1080"},                     // no lower-case letter
        {"x360", "X360"},
        {"don't stop", "Don'T Stop"},         // apostrophes end a run of letters
        {"  many   \t blanks\u3000here ", "Many Blanks Here"},
        {"straße", "Straße"},
        {"ǆungla", "Ǆungla"},                  // upper case, not the title-case digraph
        {"ŉ-game", "ʼN Game"},                 // one character upper-cases into two
        // A Windows program's or folder's machine stays in its name.
        {"Tool-x86", "Tool x86"},
        {"Pro_x86_64", "Pro x86 64"},
        {"Celeste-x86", "Celeste x86"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(clean_title(in), out) << in;

    // A Linux build's machine goes; a version stays, tidied like the rest of the name.
    const std::vector<std::pair<std::string, std::string>> linux_builds = {
        {"Tool-x86_64", "Tool"},
        {"Tool-1.4.2-x86_64", "Tool 1 4 2"},
        {"tool_X86_64", "Tool"},
        {"Tool.x86_64", "Tool"},
        {"Tool.x86", "Tool"},
        {"Tool-x86", "Tool"},
        {"Tool-amd64", "Tool"},
        {"Tool-i386", "Tool"},
        {"Sky Hop-x86_64", "Sky Hop"},
        {"x86_64", "X86 64"},                  // nothing but the suffix: it is the name
        {"Tool-x86_64-beta", "Tool-x86 64-beta"},  // only at the end
        {"Tool-x8664", "Tool x8664"},
        {"foo_bar", "Foo Bar"},
    };
    // Tool-x86_64-beta shows the rules together: the machine is not at the end and stays, its
    // underscore becomes a blank, and that blank saves the hyphens.
    for (const auto& [in, out] : linux_builds) EXPECT_EQ(clean_linux_program_title(in), out) << in;
}

TEST(GameRecord, MatchKeyKeepsAsciiLettersAndDigits) {
    EXPECT_EQ(match_key("Moon-Walker 2"), "moonwalker2");
    EXPECT_EQ(match_key("moonwalker2"), "moonwalker2");
    // Letters outside ASCII are dropped, not folded to a plain one: É and Æ vanish, and ditionon3
    // is what remains.
    EXPECT_EQ(match_key("Édition ÆON 3"), "ditionon3");
    EXPECT_EQ(match_key(""), "");
}

TEST(GameRecord, GenresAreCleaned) {
    EXPECT_EQ(parse_genres("Action; RPG,,action , Indie"), (std::vector<std::string>{"Action", "RPG", "Indie"}));
    EXPECT_EQ(parse_genres(""), std::vector<std::string>{});
    // Duplicates are found after trimming and collapsing inner blanks, without regard to case even
    // outside ASCII, and the first spelling is the one kept.
    EXPECT_EQ(clean_genres({"  Role \t Playing ", "", "   ", "role playing", "ÉPIQUE", "épique", "Sim"}),
              (std::vector<std::string>{"Role Playing", "ÉPIQUE", "Sim"}));
}

TEST(GameRecord, TidyRepairsEveryField) {
    const std::vector<std::pair<std::string, std::string>> kinds = {
        {" PS3 ", "ps3"}, {"Xbox360", "xbox360"}, {"", "pc"}, {"pc", "pc"}, {"switch", "pc"}, {"ps3x", "pc"},
    };
    // The kind is trimmed and lower-cased, then must match as a whole: Xbox360 is accepted, while
    // ps3x becomes pc like an unknown one.
    for (const auto& [in, out] : kinds) {
        GameEntry g;
        g.kind = in;
        tidy_game_entry(g, 0);
        EXPECT_EQ(g.kind, out) << in;
    }

    GameEntry g;
    g.path = "C:\\Games\\.hidden";
    g.categories = {"a", "A", " "};
    tidy_game_entry(g, 77.5);
    EXPECT_TRUE(game_is_hex_id(g.id));
    EXPECT_EQ(g.name, "Hidden");  // a leading dot is no extension: the stem is ".hidden"
    EXPECT_EQ(g.categories, std::vector<std::string>{"a"});
    EXPECT_EQ(g.source, "manual");
    EXPECT_EQ(g.added, 77.5);

    GameEntry kept;
    kept.id = "keep";
    kept.name = "Name";
    kept.source = "epic";
    kept.added = 12;
    // Values already present win over the repair: the 99 passed in is ignored because added is 12.
    tidy_game_entry(kept, 99);
    EXPECT_EQ(kept.id, "keep");
    EXPECT_EQ(kept.name, "Name");
    EXPECT_EQ(kept.source, "epic");
    EXPECT_EQ(kept.added, 12);

    GameEntry zero;
    zero.path = "C:\\foo.";
    tidy_game_entry(zero, 0);
    EXPECT_EQ(zero.added, 0);
    EXPECT_EQ(zero.name, "Foo");  // "foo." is its own stem; its dot becomes a blank
}

TEST(GameRecord, StoreIdsFromLinks) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"steam://rungameid/440", "440"},
        {"steam://rungameid/440?x", "440"},
        {"steam://rungameid/", ""},
        {"STEAM://rungameid/440", ""},
        {"com.epicgames.launcher://apps/Sunflower?action=launch&silent=true", "Sunflower"},
        {"com.epicgames.launcher://apps/Sun/flower", "Sun"},
        {"com.epicgames.launcher://apps/", ""},
        {"", ""},
    };
    for (const auto& [uri, id] : cases) EXPECT_EQ(store_id_from_uri(uri), id) << uri;
}

TEST(GameRecord, PlatformKeysAndLookup) {
    // A console kind decides the key before the source counts. For pc the store's name is used,
    // and a source that is no store, such as folder, falls back to pc.
    GameEntry g;
    g.kind = "ps3";
    g.source = "steam";
    EXPECT_EQ(platform_key(g), "ps3");
    g.kind = "xbox360";
    EXPECT_EQ(platform_key(g), "xbox360");
    g.kind = "pc";
    g.source = "folder";
    EXPECT_EQ(platform_key(g), "pc");
    g.source = "epic";
    EXPECT_EQ(platform_key(g), "epic");

    std::vector<GameEntry> games(3);
    games[0].id = "a";
    games[1].id = "b";
    games[1].name = "first b";
    games[2].id = "b";
    EXPECT_EQ(find_game(games, "b")->name, "first b");
    EXPECT_EQ(find_game(games, "B"), nullptr);
    EXPECT_EQ(find_game(std::as_const(games), "a"), &games[0]);
}

// Each record's first place is what find_game finds for its id, with ids repeated or not.
TEST(GameRecord, FirstPlacesAreWhatTheLookupFinds) {
    auto expect_lookup = [](const std::vector<GameEntry>& games) {
        const FirstPlaces first(games);
        // Comparing addresses rather than contents proves the place itself is right, as records
        // with the same id could otherwise pass for one another.
        for (size_t i = 0; i < games.size(); ++i) EXPECT_EQ(&games[first[i]], find_game(games, games[i].id)) << i;
    };
    std::vector<GameEntry> games(6);
    for (size_t i = 0; i < games.size(); ++i) games[i].id = std::string(1, char('a' + i));
    expect_lookup(games);
    games[4].id = "b";
    expect_lookup(games);
    // After the swap and the two assignments the ids read f, b, f, f, b, a, so the first places
    // are 0, 1, 0, 0, 1, 5.
    std::swap(games[0], games[5]);
    games[2].id = games[0].id;
    games[3].id = games[0].id;
    expect_lookup(games);
    expect_lookup({});
}

TEST(GameRecord, IdsComeFromTheSeededGenerator) {
    struct CountingSource : RandomSource {
        bool fill(std::span<uint8_t> out) override {
            for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(i + 1);
            return true;
        }
    } source;
    // The source lives on this test's stack, so the pointer must be cleared again before the test
    // returns.
    set_random_source(&source);
    std::vector<std::string> ids;
    // A new thread seeds its generator on its first call.
    std::thread([&] { ids = {new_game_id(), new_game_id()}; }).join();
    set_random_source(nullptr);
    // Fixed bytes give fixed ids. A change to the seeding or to the generator's steps changes
    // these two strings.
    EXPECT_EQ(ids, (std::vector<std::string>{"fd76953a3ecd", "0a8438404ef8"}));
}

TEST(GameRecord, IdsDifferAcrossThreadsEvenWithoutTheRandomSource) {
    struct FailingSource : RandomSource {
        bool fill(std::span<uint8_t>) override { return false; }
    } source;
    set_random_source(&source);
    std::string a, b;
    // The first thread has ended before the second starts, so its thread id may be reused; a
    // fallback seed built on that alone could repeat.
    std::thread([&] { a = new_game_id(); }).join();
    std::thread([&] { b = new_game_id(); }).join();
    set_random_source(nullptr);
    EXPECT_TRUE(game_is_hex_id(a) && game_is_hex_id(b)) << a << " " << b;
    EXPECT_NE(a, b);
}

TEST(GameRecord, IdsAreUniqueAcrossThreads) {
    std::mutex lock;
    std::set<std::string> all;
    size_t made = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            // Ids are made outside the lock so that the threads can run new_game_id() at the same
            // time; the lock covers only the shared set and counter.
            std::vector<std::string> mine;
            for (int i = 0; i < 2000; ++i) mine.push_back(new_game_id());
            std::lock_guard guard(lock);
            for (auto& id : mine) {
                EXPECT_TRUE(game_is_hex_id(id)) << id;
                all.insert(id);
                ++made;
            }
        });
    for (auto& t : threads) t.join();
    // A repeated id would be stored once but counted twice, leaving the set smaller than the 8 *
    // 2000 = 16000 ids made.
    EXPECT_EQ(all.size(), made);
}

}  // namespace
