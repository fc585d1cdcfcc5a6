#pragma once
// The library's orders, its search and the texts for when a game was last played.
#include <compare>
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
// Every white-space separated word of the query occurs somewhere in the game's name, description,
// genres, source or platform words, ignoring case. A blank query matches every game.
bool game_matches_search(const GameEntry& game, std::string_view query);

// "Never played", "Played today", "Played yesterday", "Played 3 days ago", "Played 01 Feb 2024"
// (local calendar days), or "Played a while ago" for a time the calendar cannot hold.
std::string last_played_text(double time);
// "07 Mar 2024"
std::string format_play_date(const LocalTime& t);
