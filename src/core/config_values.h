#pragma once
// The lenient value rules of config.json: what a value of any JSON type gives for a flag, a
// number, a time, a count or a button map. A wrong type never fails; it falls back.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/config.h"
#include "core/config_json.h"

// The member of an object, or nothing when the key is absent.
const Json* json_member(const Json& object, std::string_view key);
Json* json_member(Json& object, std::string_view key);

// Null is false; a number is true when not 0; a string, array or object when not empty.
bool truthy(const Json& v);
// Numbers as 64-bit floats, true 1, false 0, a text that reads as a decimal number; else none.
std::optional<double> json_number(const Json& v);
// Truncated toward zero, saturating at the limits; NaN gives 0.
int64_t saturating_i64(double x);
// A game's time: the number rule, and 0 without a number or for an infinite or NaN one.
double finite_time(const Json* v);
// A game's play count: true 1, a number truncated, a text of decimal digits with an optional
// sign; 0 for anything else or on overflow.
int64_t read_play_count(const Json* v);
// A game's favourite mark: like truthy, but any array or object is true, even an empty one.
bool read_favourite(const Json* v);
// A game's path as the start test sees it: absent or null give "", a string its text, any other
// value its compact JSON.
std::string path_value_text(const Json* v);
// An object over the default map; the default map when the value is no object or the result
// leaves accept or back without a button.
ButtonMap read_button_map(const Json& v);
// The interface size step nearest to x (the smaller step on a tie); 0.8 for NaN and infinities.
double nearest_ui_scale(double x);
