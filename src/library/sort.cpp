#include "library/sort.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>

#include "core/unicode.h"

namespace {

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Times read from files and stores may be anything; NaN would break the order's totality.
double time_value(double t) { return std::isnan(t) ? 0.0 : t; }

std::string platform_words(std::string_view kind) {
    if (kind == "ps3") return "ps3 playstation sony rpcs3";
    if (kind == "xbox360") return "xbox360 xbox 360 microsoft xenia";
    return "pc windows";
}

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

}  // namespace

std::string sort_key(std::string_view title) {
    std::string key = unicode_lower(title);
    if (key.size() >= 4 && key.starts_with("the ")) key.erase(0, 4);
    return key;
}

std::strong_ordering compare_titles(std::string_view a, std::string_view b) {
    std::string ka = sort_key(a), kb = sort_key(b);
    return std::string_view(ka) <=> std::string_view(kb);
}

namespace {

enum class SortBy { Title, PlayTime, Recent, Added };

// What the order of one sort depends on: each game's key, time and whether it was played, by
// position. Equal keys give the same order, as positions break every tie.
struct SortKeys {
    SortBy by = SortBy::Title;
    std::vector<std::string> titles;
    std::vector<double> primary;  // larger first
    std::vector<char> played;
    bool operator==(const SortKeys&) const = default;
};

// The last sort's keys and order. The Home row and the library's results sort the same games the
// same way one after the other whenever the library changes; with a very large library the
// second sort is then a comparison of the keys instead of a second sort.
struct LastSort {
    SortKeys keys;
    std::vector<uint32_t> order;
};

LastSort& last_sort() {
    static thread_local LastSort last;
    return last;
}

}  // namespace

void sort_games(std::vector<const GameEntry*>& games, std::string_view key) {
    // Keys and times are worked out once per game, not once per comparison, into arrays of their
    // own, and positions are sorted with the earlier first among equals (the stable order) rather
    // than stable-sorting records: a large library's sort then needs no buffer of fresh memory.
    const SortBy by = key == "playtime" ? SortBy::PlayTime
                      : key == "recent" ? SortBy::Recent
                      : key == "added"  ? SortBy::Added
                                        : SortBy::Title;
    const size_t n = games.size();
    SortKeys keys;
    keys.by = by;
    keys.titles.reserve(n);
    keys.primary.resize(n);
    keys.played.assign(n, 1);
    for (size_t i = 0; i < n; ++i) {
        const GameEntry* g = games[i];
        keys.titles.push_back(sort_key(g->name));
        switch (by) {
            case SortBy::PlayTime: keys.primary[i] = std::max(time_value(g->playtime), time_value(g->store_playtime)); break;
            case SortBy::Recent:
                keys.primary[i] = std::max(time_value(g->last_played), time_value(g->store_last_played));
                keys.played[i] = keys.primary[i] != 0;
                break;
            case SortBy::Added: keys.primary[i] = time_value(g->added); break;
            case SortBy::Title: keys.primary[i] = -time_value(g->added); break;  // the earlier added first
        }
    }
    LastSort& last = last_sort();
    if (keys != last.keys) {
        const auto& titles = keys.titles;
        const auto& primary = keys.primary;
        const auto& played = keys.played;
        std::vector<uint32_t> order(n);
        std::iota(order.begin(), order.end(), 0u);
        std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
            if (by == SortBy::Title) {
                if (int c = titles[a].compare(titles[b]); c != 0) return c < 0;
                if (primary[a] != primary[b]) return primary[a] > primary[b];
                return a < b;
            }
            if (played[a] != played[b]) return played[a] > played[b];  // never-played games come last
            if (primary[a] != primary[b]) return primary[a] > primary[b];
            if (int c = titles[a].compare(titles[b]); c != 0) return c < 0;
            return a < b;
        });
        last.keys = std::move(keys);
        last.order = std::move(order);
    }
    const std::vector<const GameEntry*> before = games;
    for (size_t i = 0; i < n; ++i) games[i] = before[last.order[i]];
}

bool game_matches_search(const GameEntry& game, std::string_view query) {
    std::string lower_query = unicode_lower(query);
    std::vector<std::string_view> words = split_white_space(lower_query);
    if (words.empty()) return true;
    std::string text = game.name + " " + game.description.str() + " ";
    for (size_t i = 0; i < game.categories.size(); ++i) {
        if (i) text += ' ';
        text += game.categories[i];
    }
    text += " " + game.source + " " + platform_words(game.kind);
    std::string haystack = unicode_lower(text);
    return std::all_of(words.begin(), words.end(),
                       [&](std::string_view w) { return haystack.find(w) != std::string::npos; });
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
