/*
 * Turns stored keys and seconds into screen text and steps through choice lists. Input that fits
 * nothing gets a fallback, not an error: an unknown key, a NaN time or an empty list.
 */
#include "core/choice.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kSortLabels = {{
    {"name", "Name"},
    {"recent", "Last played"},
    {"playtime", "Most played"},
    {"added", "Newest first"},
}};

int64_t whole_minutes(double seconds) {
    double minutes = std::floor(seconds / 60.0);
    // Converting NaN or an out-of-range double to an integer is undefined, so these cases are
    // settled first.
    if (std::isnan(minutes)) return 0;
    if (minutes >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    if (minutes <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return int64_t(minutes);
}

}  // namespace

std::string_view sort_label(std::string_view sort_key) {
    for (const auto& [key, label] : kSortLabels)
        if (key == sort_key) return label;
    return "Name";
}

std::string play_time_text(double seconds) {
    int64_t minutes = whole_minutes(seconds);
    if (minutes <= 0) return "under a minute";
    if (minutes < 60) return fmt::format("{}m", minutes);
    // 3725 seconds are 62 whole minutes, shown as "1h 02m".
    return fmt::format("{}h {:02}m", minutes / 60, minutes % 60);
}

std::string cycle_choice(const std::vector<std::string>& choices, std::string_view current, int step) {
    if (choices.empty()) return std::string(current);
    int64_t n = int64_t(choices.size());
    int64_t pos = 0;
    for (int64_t i = 0; i < n; ++i)
        if (choices[size_t(i)] == current) {
            pos = i;
            break;
        }
    // The remainder takes the sign of its left side, hence the added n: of 4 choices, position 0
    // and step -1 give -1, then 3.
    int64_t next = ((pos + step) % n + n) % n;
    return choices[size_t(next)];
}
