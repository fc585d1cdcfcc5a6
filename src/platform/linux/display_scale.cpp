/*
 * Takes the desktop scale from the first usable source: the DPI text, then the scale text, then
 * the screen's size; text that does not parse counts as absent.
 */
#include "platform/display_scale.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// A positive, finite number written alone (surrounding blanks allowed, as resource files have).
std::optional<double> positive_scale(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    std::string_view s = *text;
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    double value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // Parsing stops at the first character that does not fit, so "96dpi" is refused by the end
    // check; "inf" parses and needs the finite check.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value) || value <= 0)
        return std::nullopt;
    return value;
}

}  // namespace

double desktop_scale_factor(std::optional<std::string_view> xft_dpi, std::optional<std::string_view> gdk_scale,
                            int screen_width, int screen_height) {
    if (auto dpi = positive_scale(xft_dpi)) return *dpi / 96.0;
    if (auto scale = positive_scale(gdk_scale)) return *scale;
    if (screen_width <= 1920 && screen_height <= 1080) return 1.0;
    const double fits = std::min(screen_width / 1920.0, screen_height / 1080.0);
    // Rounds down to quarter steps: 2560x1440 fits 1.33 times and gives 1.25. A wide but low
    // screen can fit below 1, hence the floor of 1.0.
    return std::max(1.0, std::floor(fits * 4.0) / 4.0);
}
