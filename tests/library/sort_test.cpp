/*
 * Checks the order of the game list, the search over it and the text for when a game was last
 * played. Order tests go through sorted_ids, which sorts pointers with sort_games and returns ids,
 * so that expected orders can be written as lists. Titles are compared by sort_key, which the
 * first test pins down and the others build on. Later tests cover sorts that follow one another,
 * keys with long common beginnings and times that are NaN. The last test sets and swaps the global
 * clock source, since its texts depend on today's date.
 */
#include "library/sort.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/fixtures.h"

namespace {

// NaN compares false with every number and with itself, so a plain comparison of times would give
// a sort no consistent order.
constexpr double kSortNaN = std::numeric_limits<double>::quiet_NaN();

// The id is copied from the name before the name is moved away. It stays as it was when a test
// renames the game.
GameEntry sort_game(std::string name, double added = 0) {
    GameEntry g;
    g.id = name;
    g.name = std::move(name);
    g.added = added;
    return g;
}

// The pointers refer into games and only they are reordered; games itself keeps its order.
std::vector<std::string> sorted_ids(const std::vector<GameEntry>& games, std::string_view key) {
    std::vector<const GameEntry*> refs;
    for (const GameEntry& g : games) refs.push_back(&g);
    sort_games(refs, key);
    std::vector<std::string> ids;
    for (const GameEntry* g : refs) ids.push_back(g->id);
    return ids;
}

TEST(Sort, KeysAndTitleOrder) {
    // One leading "the" goes, and only with the space after it: "The The" leaves "the", "The"
    // stays whole and "the " leaves nothing. Leading spaces are kept, so "  the x" does not begin
    // with the article. Lower case covers non-ASCII letters too.
    const std::pair<const char*, const char*> keys[] = {
        {"The Lighthouse", "lighthouse"}, {"Thermal Run", "thermal run"}, {"THE END", "end"},
        {"The The", "the"},               {"  the x", "  the x"},         {"The", "the"},
        {"the ", ""},                     {"\xc3\x89T\xc3\x89", "\xc3\xa9t\xc3\xa9"},
    };
    for (const auto& [title, key] : keys) EXPECT_EQ(sort_key(title), key) << title;

    // The article is left out of the comparison: abc comes before abd, and zoo after yak.
    EXPECT_EQ(compare_titles("the Abc", "Abd"), std::strong_ordering::less);
    EXPECT_EQ(compare_titles("Zoo", "the Yak"), std::strong_ordering::greater);
    EXPECT_EQ(compare_titles("abc", "abcd"), std::strong_ordering::less);
    EXPECT_EQ(compare_titles("Rally", "RALLY"), std::strong_ordering::equal);
}

TEST(Sort, OrdersAndTieBreaks) {
    // Both titles have the same sort key, so tie-breaks alone decide their order; the ids tell
    // them apart.
    GameEntry rally_new = sort_game("Rally", 300), rally_old = sort_game("RALLY", 100);
    rally_new.id = "rally-new";
    rally_old.id = "rally-old";
    GameEntry abc = sort_game("the Abc", 200), zoo = sort_game("Zoo", 300);
    abc.playtime = 50;
    abc.store_playtime = 500;  // the store's time counts when larger
    zoo.playtime = 400;
    rally_old.last_played = 10;
    zoo.store_last_played = 1700000000;
    abc.last_played = 1600000000;
    std::vector<GameEntry> games = {rally_new, abc, zoo, rally_old};

    // Equal titles go by the time added, oldest first: 100 before 300.
    EXPECT_EQ(sorted_ids(games, "name"), (std::vector<std::string>{"the Abc", "rally-old", "rally-new", "Zoo"}));
    EXPECT_EQ(sorted_ids(games, "Name"), sorted_ids(games, "name"));
    // A key that is not known sorts by name.
    EXPECT_EQ(sorted_ids(games, "rating"), sorted_ids(games, "name"));
    // Newest first; rally-new and Zoo tie at 300 and fall back to title order.
    EXPECT_EQ(sorted_ids(games, "added"), (std::vector<std::string>{"rally-new", "Zoo", "the Abc", "rally-old"}));
    // The times are 500 for the Abc (the larger of 50 and 500), 400 for Zoo and 0 for both Rally
    // games. Those two tie in title as well and keep the order given, with no look at the time
    // added.
    EXPECT_EQ(sorted_ids(games, "playtime"), (std::vector<std::string>{"the Abc", "Zoo", "rally-new", "rally-old"}));
    // Never played last, in title order; equal titles keep their order.
    EXPECT_EQ(sorted_ids(games, "recent"), (std::vector<std::string>{"Zoo", "the Abc", "rally-old", "rally-new"}));
}

// A sort may reuse the order of the sort before when nothing it depends on changed: the same games
// given in another order, a game renamed or played, or a different key must each be sorted anew.
TEST(Sort, ASortAfterAnotherIsItsOwn) {
    std::vector<GameEntry> games = {sort_game("Delta", 1), sort_game("alpha", 2), sort_game("Charlie", 3), sort_game("bravo", 4)};
    const std::vector<std::string> by_name = {"alpha", "bravo", "Charlie", "Delta"};
    EXPECT_EQ(sorted_ids(games, "name"), by_name);
    EXPECT_EQ(sorted_ids(games, "name"), by_name);  // the same again

    // The copies lie at other addresses and come in the opposite order, so neither the old
    // pointers nor the old positions fit them.
    std::vector<GameEntry> reversed(games.rbegin(), games.rend());
    EXPECT_EQ(sorted_ids(reversed, "name"), by_name);

    // Only the name changes. The game is still listed by its id alpha, now in the place of Echo,
    // behind Delta.
    games[1].name = "Echo";  // "alpha" renamed
    EXPECT_EQ(sorted_ids(games, "name"), (std::vector<std::string>{"bravo", "Charlie", "Delta", "alpha"}));
    EXPECT_EQ(sorted_ids(games, "added"), (std::vector<std::string>{"bravo", "Charlie", "alpha", "Delta"}));
    games[0].last_played = 5;
    EXPECT_EQ(sorted_ids(games, "recent"), (std::vector<std::string>{"Delta", "bravo", "Charlie", "alpha"}));
    // The same games and the same key as in the sort before: only the play times differ, and
    // Charlie must take Delta's place at the front.
    games[0].last_played = 0;
    games[2].last_played = 5;
    EXPECT_EQ(sorted_ids(games, "recent"), (std::vector<std::string>{"Charlie", "bravo", "Delta", "alpha"}));
    // The list is now one shorter, so an order kept for four games would include bravo, which is
    // gone.
    games.pop_back();
    EXPECT_EQ(sorted_ids(games, "recent"), (std::vector<std::string>{"Charlie", "Delta", "alpha"}));
}

// Keys are compared by their first 16 bytes before the rest: keys alike that far, of exactly 8 or
// 16 bytes, one a prefix of another, with NUL or non-ASCII bytes, must still sort as whole keys.
TEST(Sort, KeysAlikeInTheirFirstBytesSortAsWholeKeys) {
    const char* names[] = {"Game 000002", "game 000001", "Chronicles of the Sun: Part 2", "Chronicles of the Sun: Part 10",
                           "Chronicles of the Sun", "Chronicles of the Sun: Part 2", "Exactly8", "exactly8!",
                           "Sixteen bytes ok", "Sixteen bytes ok.", "Sixteen bytes o", "\xc3\x89t\xc3\xa9",
                           "Zed", "zed", "", "The Sixteen bytes ok!", "a",
                           "caf\xc3\xa9 racer", "cafe racer", "caf racer"};
    std::vector<GameEntry> games;
    // The times added run 0, 1, 2 and start over, which gives ties under "added" and different
    // times to some games with equal titles.
    for (const char* n : names) games.push_back(sort_game(n, double(games.size() % 3)));
    // The length is given because a string made from a plain literal would end at the NUL and lose
    // the byte after it.
    games.push_back(sort_game(std::string("nul\0b", 5), 1));
    games.push_back(sort_game(std::string("nul\0a", 5), 2));
    games.push_back(sort_game(std::string("nul", 3), 3));
    // Some titles occur twice, so the ids become positions: a swap of two equal titles then shows.
    for (size_t i = 0; i < games.size(); ++i) games[i].id = std::to_string(i);

    for (const char* key : {"name", "added"}) {
        std::vector<const GameEntry*> expected;
        for (const GameEntry& g : games) expected.push_back(&g);
        // The expected order comes from whole-title comparison with a stable sort. Under "added"
        // the newest comes first, then the title; under "name" the title comes first, then the
        // oldest. Games equal in both keep their order, as sort_games must keep it.
        std::stable_sort(expected.begin(), expected.end(), [&](const GameEntry* a, const GameEntry* b) {
            if (std::string_view(key) == "added" && a->added != b->added) return a->added > b->added;
            if (auto c = compare_titles(a->name, b->name); c != 0) return c < 0;
            return std::string_view(key) == "name" && a->added < b->added;
        });
        std::vector<std::string> want;
        for (const GameEntry* g : expected) want.push_back(g->id);
        EXPECT_EQ(sorted_ids(games, key), want) << key;
    }
}

TEST(Sort, TimesThatAreNotNumbersCountAsZero) {
    GameEntry a = sort_game("Alpha", kSortNaN), b = sort_game("Bravo", 5), c = sort_game("Charlie", kSortNaN), d = sort_game("Delta", -1);
    a.playtime = kSortNaN;
    a.store_playtime = 7;
    b.playtime = kSortNaN;
    c.last_played = kSortNaN;
    c.store_last_played = kSortNaN;
    d.last_played = 3;
    b.store_last_played = kSortNaN;
    b.last_played = 9;
    std::vector<GameEntry> games = {d, c, b, a};
    // Alpha's own time is NaN but the store's 7 still counts, so it leads. The other three count
    // as 0 and go by title.
    EXPECT_EQ(sorted_ids(games, "playtime"), (std::vector<std::string>{"Alpha", "Bravo", "Charlie", "Delta"}));
    // Bravo has 9 and Delta 3, whichever of the two fields holds the NaN; Alpha has no time and
    // Charlie two NaNs, so both count as never played.
    EXPECT_EQ(sorted_ids(games, "recent"), (std::vector<std::string>{"Bravo", "Delta", "Alpha", "Charlie"}));
    // NaN counts as 0 and not as the lowest value: Alpha and Charlie stand between Bravo's 5 and
    // Delta's -1.
    EXPECT_EQ(sorted_ids(games, "added"), (std::vector<std::string>{"Bravo", "Alpha", "Charlie", "Delta"}));
    EXPECT_EQ(sorted_ids(games, "name"), (std::vector<std::string>{"Alpha", "Bravo", "Charlie", "Delta"}));

    // Many NaNs among numbers: a broken order would scramble or crash a larger sort.
    std::vector<GameEntry> many;
    for (int i = 0; i < 200; ++i) {
        // The numbers run from 1000 to 1199, all of four digits, so that title order is also
        // number order.
        GameEntry g = sort_game("G" + std::to_string(1000 + i));
        // Real zeros occur among the NaNs, as for i = 7, and the two must tie.
        g.playtime = i % 3 == 0 ? kSortNaN : double(i % 7);
        many.push_back(g);
    }
    std::vector<std::string> ids = sorted_ids(many, "playtime");
    ASSERT_EQ(ids.size(), many.size());
    // Finds the game again by its id, G1007 being many[7], and reads NaN as 0 as the sort does.
    auto time_of = [&](const std::string& id) {
        double t = many[size_t(std::stoi(id.substr(1)) - 1000)].playtime;
        return std::isnan(t) ? 0.0 : t;
    };
    for (size_t i = 1; i < ids.size(); ++i) {
        ASSERT_GE(time_of(ids[i - 1]), time_of(ids[i]));
        // Among equal times the ids must rise, because id and title are the same here.
        if (time_of(ids[i - 1]) == time_of(ids[i])) {
            ASSERT_LT(ids[i - 1], ids[i]);
        }
    }
}

TEST(Sort, SearchMatchesEveryWordSomewhere) {
    GameEntry moon = sort_game("Moon-Walker");
    moon.description = "A lunar stroll";
    moon.categories = {"Action", "Indie Games"};
    moon.source = "folder";
    moon.kind = "pc";
    GameEntry ps3 = sort_game("Racer");
    ps3.source = "manual";
    ps3.kind = "ps3";
    GameEntry xbox = sort_game("Halo");
    xbox.source = "manual";
    xbox.kind = "xbox360";
    GameEntry epic = sort_game("Sunflower");
    epic.source = "epic";
    epic.kind = "pc";

    struct Case {
        const char* query;
        std::vector<bool> matches;  // moon, ps3, xbox, epic
    };
    // A query without words matches everything. Otherwise each word must be found, though in
    // different fields if need be: "lunar indie" takes one word from the description and one from
    // a category. Words of two different games don't add up, as "moon racer" shows. "wind" and
    // "rpcs3 sony" match words that no field set here holds. Punctuation counts: "alker" is in
    // Moon-Walker, but no hyphen follows it.
    const Case cases[] = {
        {"", {true, true, true, true}},
        {"  \t", {true, true, true, true}},
        {"ps3", {false, true, false, false}},
        {"xbox 360", {false, false, true, false}},
        {"epic", {false, false, false, true}},
        {"wind", {true, false, false, true}},
        {"moon WALKER", {true, false, false, false}},
        {"lunar indie", {true, false, false, false}},
        {"action games", {true, false, false, false}},
        {"rpcs3 sony", {false, true, false, false}},
        {"moon racer", {false, false, false, false}},
        {"ALKER-", {false, false, false, false}},
    };
    // The order must be that of the matches in each case, which are read by the same index.
    const GameEntry* games[] = {&moon, &ps3, &xbox, &epic};
    for (const Case& c : cases)
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(game_matches_search(*games[i], c.query), c.matches[i]) << c.query << " / " << games[i]->name;
}

TEST(Sort, LastPlayedTexts) {
    FakeClock clock;  // 2025-03-07 21:00 UTC, local time = UTC
    auto at = [](int y, unsigned m, unsigned d, int h, int min) {
        using namespace std::chrono;
        // The result is in seconds since 1970 in UTC, the unit of the play times.
        return double(duration_cast<seconds>((sys_days(year(y) / month(m) / day(d)) + hours(h) + minutes(min)).time_since_epoch()).count());
    };
    // Days are counted up to 13, and from 14 on the date is shown: 22 February is 13 days before 7
    // March 2025, 21 February is 14. A time that no calendar date can hold gets the vague text
    // instead of a failed conversion.
    const std::pair<double, const char*> cases[] = {
        {0, "Never played"},
        {at(2025, 3, 7, 0, 1), "Played today"},
        {at(2025, 3, 9, 12, 0), "Played today"},  // the future
        {at(2025, 3, 6, 9, 0), "Played yesterday"},  // 36 hours ago
        {at(2025, 3, 5, 23, 59), "Played 2 days ago"},
        {at(2025, 2, 22, 8, 0), "Played 13 days ago"},
        {at(2025, 2, 21, 23, 0), "Played 21 Feb 2025"},
        {at(2024, 3, 7, 12, 0), "Played 07 Mar 2024"},
        {at(2025, 3, 6, 23, 59) + 0.75, "Played yesterday"},
        {at(1600, 1, 1, 12, 0), "Played 01 Jan 1600"},  // before the nanosecond clock's range
        {1e12, "Played today"},                         // the future, in the year 33658
        {1e17, "Played a while ago"},                   // a year past what the calendar holds
        {kSortNaN, "Played a while ago"},
        {1e300, "Played a while ago"},
        {-1e300, "Played a while ago"},
        {std::numeric_limits<double>::infinity(), "Played a while ago"},
    };
    for (const auto& [time, text] : cases) EXPECT_EQ(last_played_text(time), text) << time;

    // Calendar days, not spans of 24 hours.
    clock.set_system(std::chrono::sys_days(std::chrono::year(2025) / 3 / 8) + std::chrono::minutes(1));
    // Only two minutes lie between 23:59 and the clock's 00:01, but midnight is among them.
    EXPECT_EQ(last_played_text(at(2025, 3, 7, 23, 59)), "Played yesterday");
    EXPECT_EQ(format_play_date(LocalTime{2024, 3, 7}), "07 Mar 2024");

    // The system's own calendar reaches as far, in whatever zone this machine is in.
    set_clock_source(nullptr);
    // With no source set the real clock is read, so only results that hold on any later day and in
    // any time zone are checked.
    EXPECT_EQ(last_played_text(1e12), "Played today");
    EXPECT_EQ(last_played_text(1e17), "Played a while ago");
    // Noon on 2 January can fall on a neighbouring day in some zones but stays in January 1600, so
    // the day is left out of the check.
    EXPECT_TRUE(last_played_text(at(1600, 1, 2, 12, 0)).ends_with(" Jan 1600"));
    set_clock_source(&clock);
    // The year is padded to four digits, as the day is to two.
    EXPECT_EQ(format_play_date(LocalTime{987, 12, 31}), "31 Dec 0987");
}

}  // namespace
