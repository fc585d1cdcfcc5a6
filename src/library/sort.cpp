#include "library/sort.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>

#include "core/unicode.h"

namespace {

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Times read from files and stores may be anything; NaN would break the order's totality.
double time_value(double t) { return std::isnan(t) ? 0.0 : t; }

// Days since 1970-01-01 of a calendar date, for every year an int holds (the standard library's
// calendar types end at year 32767).
int64_t day_number(const LocalTime& t) {
    const int64_t y = int64_t(t.year) - (t.month <= 2 ? 1 : 0);
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t year_of_era = y - era * 400;
    const int64_t day_of_year = (153 * int64_t((t.month + 9) % 12) + 2) / 5 + t.day - 1;
    const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

void set_sort_key(std::string& key, std::string_view title) {
    unicode_lower_into(key, title);
    if (key.size() >= 4 && key.starts_with("the ")) key.erase(0, 4);
}

}  // namespace

std::string sort_key(std::string_view title) {
    std::string key;
    set_sort_key(key, title);
    return key;
}

std::strong_ordering compare_titles(std::string_view a, std::string_view b) {
    std::string ka = sort_key(a), kb = sort_key(b);
    return std::string_view(ka) <=> std::string_view(kb);
}

// The sort's records are outside this file's own namespace: a SortRoom that callers hold keeps one.
enum class SortBy { Title, PlayTime, Recent, Added };

// What the order of one sort depends on: each game's key, time and whether it was played, by
// position. Equal keys give the same order, as positions break every tie.
struct SortKeys {
    SortBy by = SortBy::Title;
    // The title keys end to end, and where each ends: one block rather than a string per game.
    std::string titles;
    std::vector<size_t> title_ends;
    std::vector<double> primary;  // larger first
    std::vector<char> played;
    bool operator==(const SortKeys&) const = default;

    std::string_view title(size_t i) const {
        const size_t from = i ? title_ends[i - 1] : 0;
        return std::string_view(titles).substr(from, title_ends[i] - from);
    }
};

// One game as the sort compares it: the first 16 bytes of its key as two big-endian words, so
// that most comparisons are of integers in the element itself rather than of strings elsewhere.
struct SortItem {
    uint64_t head[2];
    double primary;
    uint32_t index;
    uint32_t played;
};

// The last sort's keys and order, and the memory of the sort before it. The Home row and the
// library's results sort the same games the same way one after the other whenever the library
// changes; with a very large library the second sort is then a comparison of the keys instead of
// a second sort, and neither touches fresh memory page by page.
struct SortMemory {
    SortKeys last, next;
    std::string lower;  // one title lower-cased
    std::vector<uint32_t> order;
    std::vector<SortItem> items;
    std::vector<const GameEntry*> before;
};

SortRoom::SortRoom() : memory_(std::make_unique<SortMemory>()) {}
SortRoom::~SortRoom() = default;
SortRoom::SortRoom(SortRoom&&) noexcept = default;
SortRoom& SortRoom::operator=(SortRoom&&) noexcept = default;

namespace {

uint64_t big_endian_word(std::string_view key, size_t at) {
    uint64_t word = 0;
    for (size_t i = at; i < at + 8; ++i) word = word << 8 | (i < key.size() ? uint8_t(key[i]) : 0);
    return word;
}

void sort_by_keys(const SortKeys& keys, std::vector<SortItem>& items, std::vector<uint32_t>& order) {
    const size_t n = keys.title_ends.size();
    items.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const std::string_view t = keys.title(i);
        items[i] = {{big_endian_word(t, 0), big_endian_word(t, 8)}, keys.primary[i], uint32_t(i), uint32_t(keys.played[i])};
    }
    // Keys equal in their first 16 bytes are compared whole; a key that is a prefix of the other
    // comes first, as in compare_titles.
    auto title_order = [&](const SortItem& a, const SortItem& b) {
        if (a.head[0] != b.head[0]) return a.head[0] < b.head[0] ? -1 : 1;
        if (a.head[1] != b.head[1]) return a.head[1] < b.head[1] ? -1 : 1;
        return keys.title(a.index).compare(keys.title(b.index));
    };
    if (keys.by == SortBy::Title) {
        std::sort(items.begin(), items.end(), [&](const SortItem& a, const SortItem& b) {
            if (int c = title_order(a, b); c != 0) return c < 0;
            if (a.primary != b.primary) return a.primary > b.primary;
            return a.index < b.index;
        });
    } else {
        std::sort(items.begin(), items.end(), [&](const SortItem& a, const SortItem& b) {
            if (a.played != b.played) return a.played > b.played;  // never-played games come last
            if (a.primary != b.primary) return a.primary > b.primary;
            if (int c = title_order(a, b); c != 0) return c < 0;
            return a.index < b.index;
        });
    }
    order.resize(n);
    for (size_t i = 0; i < n; ++i) order[i] = items[i].index;
}

// The order of n games, each given by facts(i) (a game with a name and the five times), in the
// memory given: memory.order holds their positions, first to last.
//
// Keys and times are worked out once per game, not once per comparison, and positions are sorted
// with the earlier first among equals (the stable order) rather than stable-sorting records: a
// large library's sort then needs no buffer of fresh memory.
template <class Facts>
void sort_order(SortMemory& memory, size_t n, std::string_view key, Facts facts) {
    SortKeys& keys = memory.next;
    keys.by = key == "playtime" ? SortBy::PlayTime
              : key == "recent" ? SortBy::Recent
              : key == "added"  ? SortBy::Added
                                : SortBy::Title;
    keys.titles.clear();
    keys.title_ends.resize(n);
    keys.primary.resize(n);
    keys.played.assign(n, 1);
    for (size_t i = 0; i < n; ++i) {
        // Each game's record and name lie anywhere in memory: waiting for them one after the other
        // is most of the keys' cost, so those ahead are asked for early.
        if (i + 16 < n) {
            const auto& ahead = facts(i + 16);
            __builtin_prefetch(&ahead.name);
            __builtin_prefetch(&ahead.playtime);
            __builtin_prefetch(&ahead.added);
            __builtin_prefetch(facts(i + 8).name.data());
        }
        const auto& g = facts(i);
        set_sort_key(memory.lower, g.name);
        keys.titles += memory.lower;
        keys.title_ends[i] = keys.titles.size();
        switch (keys.by) {
            case SortBy::PlayTime: keys.primary[i] = std::max(time_value(g.playtime), time_value(g.store_playtime)); break;
            case SortBy::Recent:
                keys.primary[i] = std::max(time_value(g.last_played), time_value(g.store_last_played));
                keys.played[i] = keys.primary[i] != 0;
                break;
            case SortBy::Added: keys.primary[i] = time_value(g.added); break;
            case SortBy::Title: keys.primary[i] = -time_value(g.added); break;  // the earlier added first
        }
    }
    if (keys != memory.last) {
        sort_by_keys(keys, memory.items, memory.order);
        std::swap(memory.last, memory.next);
    }
}

// The words of the platform each kind of game is found by.
std::string_view platform_words(std::string_view kind) {
    if (kind == "ps3") return "ps3 playstation sony rpcs3";
    if (kind == "xbox360") return "xbox360 xbox 360 microsoft xenia";
    return "pc windows";
}

}  // namespace

void sort_games(std::vector<const GameEntry*>& games, std::string_view key) {
    static thread_local SortMemory memory;
    sort_order(memory, games.size(), key, [&](size_t i) -> const GameEntry& { return *games[i]; });
    memory.before.assign(games.begin(), games.end());
    for (size_t i = 0; i < games.size(); ++i) games[i] = memory.before[memory.order[i]];
}

std::span<const uint32_t> sort_game_facts(std::span<const SortFacts> games, std::string_view key, SortRoom& room) {
    sort_order(*room.memory_, games.size(), key, [&](size_t i) -> const SortFacts& { return games[i]; });
    return room.memory_->order;
}

bool game_matches_search(const GameEntry& game, std::string_view query) {
    static thread_local std::vector<std::string_view> genres;
    genres.assign(game.categories.begin(), game.categories.end());
    return SearchQuery(query).matches(game.name, game.description.str(), genres, game.source, game.kind);
}

SearchQuery::SearchQuery(std::string_view query) : lower_(unicode_lower(query)), words_(split_white_space(lower_)) {}

// The search text of a game is its texts joined by blanks, lower-cased as a whole. Each text is
// lower-cased on its own here instead, into memory the thread keeps: the same, since a blank
// separates every case mapping's context (it is neither cased nor ignored by case), and a word,
// which holds no blank, can only occur within one text.
bool SearchQuery::matches(std::string_view name, std::string_view description, std::span<const std::string_view> genres,
                          std::string_view source, std::string_view kind) const {
    if (words_.empty()) return true;
    static thread_local std::vector<char> found;
    static thread_local std::string lower;
    found.assign(words_.size(), 0);
    size_t missing = words_.size();
    // The short texts first: a word found there is not looked for in a long description.
    auto look_in = [&](std::string_view text, bool lowered) {
        if (missing == 0) return;
        if (!lowered) {
            unicode_lower_into(lower, text);
            text = lower;
        }
        for (size_t i = 0; i < words_.size(); ++i)
            if (!found[i] && text.find(words_[i]) != std::string_view::npos) {
                found[i] = 1;
                --missing;
            }
    };
    look_in(platform_words(kind), true);
    look_in(source, false);
    look_in(name, false);
    for (std::string_view genre : genres) look_in(genre, false);
    look_in(description, false);
    return missing == 0;
}

std::string format_play_date(const LocalTime& t) {
    const char* month = t.month >= 1 && t.month <= 12 ? kMonths[t.month - 1] : "???";
    return fmt::format("{:02} {} {:04}", t.day, month, t.year);
}

std::string last_played_text(double time) {
    if (time == 0) return "Never played";
    // Whole seconds in 64 bits reach past every date the calendar can show; NaN fails the test.
    const double whole = std::trunc(time);
    if (!(whole >= -0x1p63 && whole < 0x1p63)) return "Played a while ago";
    const std::optional<LocalTime> then = local_time_of_seconds(int64_t(whole));
    if (!then) return "Played a while ago";
    const int64_t days = day_number(local_time(system_now())) - day_number(*then);
    if (days <= 0) return "Played today";
    if (days == 1) return "Played yesterday";
    if (days <= 13) return fmt::format("Played {} days ago", days);
    return "Played " + format_play_date(*then);
}
