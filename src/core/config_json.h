#pragma once
// The JSON side of config.json: the strict parser with its limits, the writer's layout and the
// lenient value readers that other modules share.
#include <nlohmann/json.hpp>

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.h"

using Json = nlohmann::ordered_json;

// Nesting deeper than this many arrays and objects is an error.
inline constexpr int kJsonDepthLimit = 128;

// Exactly one JSON value, followed by nothing but JSON white space. Errors read
// "{description} at line {line} column {column}"; a number too large for a 64-bit float and
// nesting past the limit are errors too.
std::expected<Json, std::string> parse_json(std::string_view text);
// The same through the JSON library's own parser alone. parse_json reads well-formed text on a
// quicker road of its own and gives the same value, or the same error text, for any input.
std::expected<Json, std::string> parse_json_by_library(std::string_view text);
// Two blanks per level, one member per line, floats always with a fraction, NaN and infinities
// as null, no line break at the end. Invalid UTF-8 in a text is written as U+FFFD.
std::string dump_json_pretty(const Json& value);
// The compact form: 2.5, true, ["a",1].
std::string dump_json_compact(const Json& value);

// Text of a value: nothing, null, false, 0, [] and {} give ""; a string gives itself; anything
// else its compact JSON.
std::string json_value_text(const Json* value);
// An array gives one text per element (strings as they are, others as compact JSON); any other
// value gives the fallback.
std::vector<std::string> json_string_list(const Json& value, std::vector<std::string> fallback);
std::vector<Collection> read_collections(const Json& value);

// The object that config.json holds, with all 33 keys in the file's order.
Json config_to_json(const Config& config);
// The text written to config.json: dump_json_pretty(config_to_json(config)) but with each float in
// its shortest form (json_float_text), which the library's printer does not always find.
std::string config_text(const Config& config);
// A float as config.json holds it: the shortest decimal that reads back to the same double, laid
// out as the library prints floats ("61.5", "3.0", "1e-07", "1.7976931348623157e+308"); NaN and
// the infinities as null.
std::string json_float_text(double x);
