#pragma once
// The library's orders, its search and the texts for when a game was last played.
#include <compare>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/game.h"
#include "platform/clock.h"

// Lower-cased, with one leading "the " dropped: "The Lighthouse" -> "lighthouse".
std::string sort_key(std::string_view title);
// The sort keys compared byte by byte; a key that is a prefix of the other comes first.
std::strong_ordering compare_titles(std::string_view a, std::string_view b);
// Stable sort by "playtime", "recent" or "added" (largest first, then by title), or by title (then
// the earlier added) for "name" and any other key. Times that are not numbers count as 0.
void sort_games(std::vector<const GameEntry*>& games, std::string_view key);

// What the orders read of a game, for games not held as records (a copy made for another thread).
struct SortFacts {
    std::string_view name;
    double playtime = 0, store_playtime = 0, last_played = 0, store_last_played = 0, added = 0;
};
// The memory one sort keeps for the next: a sort by the same keys as the sort before reuses its
// order, and neither touches fresh memory. sort_games keeps one per thread; sorts that each run on
// a thread of their own keep theirs with their other memory.
class SortRoom {
public:
    SortRoom();
    ~SortRoom();
    SortRoom(SortRoom&&) noexcept;
    SortRoom& operator=(SortRoom&&) noexcept;

private:
    friend std::span<const uint32_t> sort_game_facts(std::span<const SortFacts>, std::string_view, SortRoom&);
    std::unique_ptr<struct SortMemory> memory_;
};
// The order sort_games gives such games: their positions, first to last (until the room's next sort).
std::span<const uint32_t> sort_game_facts(std::span<const SortFacts> games, std::string_view key, SortRoom& room);

// Every white-space separated word of the query occurs somewhere in the game's name, description,
// genres, source or platform words, ignoring case. A blank query matches every game.
bool game_matches_search(const GameEntry& game, std::string_view query);

// A search query made ready once for many games: lower-cased and split into its words.
class SearchQuery {
public:
    explicit SearchQuery(std::string_view query);
    // The words point into the query's own text.
    SearchQuery(const SearchQuery&) = delete;
    SearchQuery& operator=(const SearchQuery&) = delete;
    // A blank query: every game matches.
    bool blank() const { return words_.empty(); }
    // game_matches_search for a game given by its texts.
    bool matches(std::string_view name, std::string_view description, std::span<const std::string_view> genres,
                 std::string_view source, std::string_view kind) const;

private:
    std::string lower_;
    std::vector<std::string_view> words_;  // into lower_
};

// "Never played", "Played today", "Played yesterday", "Played 3 days ago", "Played 01 Feb 2024"
// (local calendar days), or "Played a while ago" for a time the calendar cannot hold.
std::string last_played_text(double time);
// "07 Mar 2024"
std::string format_play_date(const LocalTime& t);
