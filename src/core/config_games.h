#pragma once
// config.json parsed for reading: the games array is read as it streams past, the rest is kept as
// a document.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/config_json.h"
#include "core/game.h"

// config.json parsed: the top-level value without its games, and what the `games` array gives
// (nothing when there is none or it is no array): the entries read, and the log line of each
// entry skipped, in the array's order, to be written once the whole file has read.
struct ParsedConfig {
    Json root;
    std::vector<GameEntry> games;
    std::vector<std::string> skipped;
};

// The text parsed as parse_json would, with the same errors; the games of a top-level object
// are read into entries on the way.
std::expected<ParsedConfig, std::string> parse_config(std::string_view text);
