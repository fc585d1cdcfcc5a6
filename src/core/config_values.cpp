// The lenient value readers of config.json, which other modules share too.
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

#include "core/config_values.h"
#include "core/unicode.h"
#include "core/utf8.h"

// Turns loosely typed JSON values into plain C++ values. Each reader tests the JSON type before it
// calls get, which throws on a wrong type, and gives an empty, zero or default result where
// nothing fits. A number held in a text goes from json_number through parse_decimal, which checks
// its form before strtod_l converts it; finite_time then drops infinities and NaN. read_play_count
// reads digits by itself, so a count in a text stays exact where a double would round it.
std::string json_value_text(const Json* value) {
    if (!value || value->is_null()) return {};
    if (value->is_boolean()) return value->get<bool>() ? "true" : "";
    if (value->is_number()) {
        // 0, 0.0 and -0.0 all count as no value and give an empty text, while 5 gives "5".
        if (value->get<double>() == 0) return {};
        return dump_json_compact(*value);
    }
    if (value->is_string()) return value->get<std::string>();
    if (value->empty()) return {};
    return dump_json_compact(*value);
}

// The fallback stands in only for a value that is no array: an empty array gives an empty list,
// and [1, "a"] gives "1" and "a".
std::vector<std::string> json_string_list(const Json& value, std::vector<std::string> fallback) {
    if (!value.is_array()) return fallback;
    std::vector<std::string> out;
    out.reserve(value.size());
    for (const Json& item : value) out.push_back(item.is_string() ? item.get<std::string>() : dump_json_compact(item));
    return out;
}

std::vector<Collection> read_collections(const Json& value) {
    std::vector<Collection> out;
    if (!value.is_array()) return out;
    for (const Json& item : value) {
        if (!item.is_object()) continue;
        auto name_it = item.find("name");
        auto id_it = item.find("id");
        Collection c;
        c.name = std::string(trim_white_space(json_value_text(name_it != item.end() ? &*name_it : nullptr)));
        // Tested after trimming, so a name of blanks is dropped like a missing, false or 0 one. A
        // missing id is no reason to drop a collection.
        if (c.name.empty()) continue;
        c.id = json_value_text(id_it != item.end() ? &*id_it : nullptr);
        if (auto games = item.find("games"); games != item.end() && games->is_array())
            for (const Json& g : *games)
                if (g.is_string()) c.games.push_back(g.get<std::string>());
        out.push_back(std::move(c));
    }
    return out;
}

// The pointer leads into the object itself, so it holds only while that member stays in place.
const Json* json_member(const Json& object, std::string_view key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

Json* json_member(Json& object, std::string_view key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Only emptiness counts for a string, so the texts "false" and "0" are true.
bool truthy(const Json& v) {
    if (v.is_null()) return false;
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0;
    if (v.is_string()) return !v.get_ref<const std::string&>().empty();
    return !v.empty();
}

namespace {

// Made once and kept for the whole run. Plain strtod follows the process locale, where the decimal
// point may be a comma.
locale_t c_locale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return loc;
}

// Optional sign, then inf/infinity/nan in any case, or digits with an optional point (at least
// one digit on either side) and an optional exponent.
std::optional<double> parse_decimal(std::string_view s) {
    // The form is checked by hand because strtod_l would also take hexadecimal such as "0x10" and
    // stop quietly at trailing text.
    std::string_view body = s;
    bool negative = false;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    if (ascii_iequal(body, "inf") || ascii_iequal(body, "infinity"))
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (ascii_iequal(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
    size_t i = 0, digits = 0;
    auto is_digit = [&](size_t k) { return k < body.size() && body[k] >= '0' && body[k] <= '9'; };
    while (is_digit(i)) ++i, ++digits;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (is_digit(i)) ++i, ++digits;
    }
    // "5." and ".5" pass with one digit each; "", "+" and "." end here.
    if (digits == 0) return std::nullopt;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
        if (!is_digit(i)) return std::nullopt;
        while (is_digit(i)) ++i;
    }
    // Anything left over refuses the whole text: "12px" stops at 2 of 4 characters.
    if (i != body.size()) return std::nullopt;
    // A view need not end in a null character, which strtod_l needs. The copy still has its sign,
    // and "1e999" comes out as infinity.
    std::string copy(s);
    return strtod_l(copy.c_str(), nullptr, c_locale());
}

}  // namespace

std::optional<double> json_number(const Json& v) {
    if (v.is_number()) return v.get<double>();
    if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
    if (v.is_string()) return parse_decimal(trim_white_space(v.get_ref<const std::string&>()));
    return std::nullopt;
}

int64_t saturating_i64(double x) {
    if (std::isnan(x)) return 0;
    // The largest int64_t has no exact double, so the test is against 2^63 itself; casting that or
    // more would be undefined.
    if (x >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    if (x <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return int64_t(x);
}

double finite_time(const Json* v) {
    if (!v) return 0;
    auto x = json_number(*v);
    if (!x || !std::isfinite(*x)) return 0;
    return *x;
}

// A fraction is cut only in a JSON number: 3.5 gives 3, but the text "3.5" gives 0 at its point.
int64_t read_play_count(const Json* v) {
    if (!v) return 0;
    if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
    if (v->is_number()) return saturating_i64(v->get<double>());
    if (!v->is_string()) return 0;
    std::string_view s = trim_white_space(v->get_ref<const std::string&>());
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return 0;
    // Accumulate toward the sign so that the most negative value still fits.
    int64_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return 0;
        int d = c - '0';
        if (negative) {
            // Tested before the multiplication, as signed overflow is undefined. With n at
            // -922337203685477580, a digit 8 still fits and gives the minimum, while 9 makes the
            // bound -922337203685477579 and returns 0.
            if (n < (std::numeric_limits<int64_t>::min() + d) / 10) return 0;
            n = n * 10 - d;
        } else {
            if (n > (std::numeric_limits<int64_t>::max() - d) / 10) return 0;
            n = n * 10 + d;
        }
    }
    return n;
}

bool read_favourite(const Json* v) {
    if (!v || v->is_null()) return false;
    if (v->is_boolean()) return v->get<bool>();
    if (v->is_number()) return v->get<double>() != 0;
    if (v->is_string()) return !v->get_ref<const std::string&>().empty();
    return true;  // any array or object, even an empty one
}

// Unlike json_value_text, false, 0 and [] keep their text here: "false", "0" and "[]".
std::string path_value_text(const Json* v) {
    if (!v || v->is_null()) return {};
    if (v->is_string()) return v->get<std::string>();
    return dump_json_compact(*v);
}

ButtonMap read_button_map(const Json& v) {
    ButtonMap map = default_button_map();
    if (!v.is_object()) return map;
    for (auto it = v.begin(); it != v.end(); ++it) {
        if (!it.value().is_string()) continue;
        auto action = action_from_name(it.value().get_ref<const std::string&>());
        // A skipped entry leaves its button with the default action, not without one.
        if (!action || !action_allowed_on_button(*action)) continue;
        for (size_t b = 0; b < kPadButtonCount; ++b)
            if (pad_button_key(PadButton(b)) == it.key()) map.actions[b] = *action;
    }
    bool has_accept = false, has_back = false;
    for (Action a : map.actions) {
        has_accept = has_accept || a == Action::Accept;
        has_back = has_back || a == Action::Back;
    }
    // Accept and Back may sit on any button, but losing either discards the whole map, valid
    // entries included.
    return has_accept && has_back ? map : default_button_map();
}

double nearest_ui_scale(double x) {
    const auto& steps = ui_scale_steps();
    double best = steps[0];
    double best_distance = std::fabs(steps[0] - x);
    for (double step : steps) {
        double d = std::fabs(step - x);
        // Strictly less keeps the earlier step on a tie. For NaN or an infinity no distance is
        // less than the first, so steps[0] stays.
        if (d < best_distance) {
            best = step;
            best_distance = d;
        }
    }
    return best;
}
