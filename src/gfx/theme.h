#pragma once
// The interface's tint: the fixed themes and accents the settings offer, and the colours taken
// from a game's artwork.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "gfx/imgutil.h"

struct Rgb8 {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb8&) const = default;
};

struct ThemeDef {
    std::string_view key, label;
    Rgb8 primary, secondary;
};

struct AccentDef {
    std::string_view key, label;
    Rgb8 colour;  // zero for "auto": no fixed accent
};

// The stored values of the theme and accent settings, in the order the settings step through them.
inline constexpr std::array<ThemeDef, 6> THEMES{{
    {"urvo", "URVO Blue", {0x2e, 0x8c, 0xff}, {0x54, 0xd6, 0xff}},
    {"midnight", "Midnight", {0x5c, 0x68, 0xff}, {0xa8, 0x78, 0xff}},
    {"carbon", "Carbon", {0x96, 0xa0, 0xb2}, {0xd2, 0xda, 0xe6}},
    {"aurora", "Aurora", {0x18, 0xc4, 0x96}, {0x78, 0xe6, 0xff}},
    {"ember", "Ember", {0xff, 0x70, 0x36}, {0xff, 0xbe, 0x5a}},
    {"sakura", "Sakura", {0xec, 0x54, 0x96}, {0xff, 0xa8, 0xcd}},
}};

inline constexpr std::array<AccentDef, 9> ACCENTS{{
    {"auto", "From the game", {0, 0, 0}},
    {"blue", "Blue", {0x2e, 0x8c, 0xff}},
    {"cyan", "Cyan", {0x28, 0xc8, 0xeb}},
    {"green", "Green", {0x28, 0xc8, 0x6e}},
    {"purple", "Purple", {0x96, 0x64, 0xff}},
    {"pink", "Pink", {0xf0, 0x50, 0xa0}},
    {"red", "Red", {0xeb, 0x40, 0x40}},
    {"orange", "Orange", {0xff, 0x8c, 0x28}},
    {"gold", "Gold", {0xf0, 0xc4, 0x32}},
}};

// Rows by exact key; none when the key is not in the table.
const ThemeDef* find_theme(std::string_view key);
const AccentDef* find_accent(std::string_view key);

struct ColourPair {
    Rgb8 primary, secondary;
    bool operator==(const ColourPair&) const = default;
};

// The dominant vivid colour of a picture and a companion at least 60 degrees of hue away (or one
// derived from it); none for empty pictures and pictures without enough bright, saturated colour.
std::optional<ColourPair> accent_from_image(const RgbaImage& picture);
// The dark ink of text on a fill too light for white.
inline constexpr Rgba kDarkInk{8, 20, 42, 255};

// WCAG 2 relative luminance of an sRGB colour (channels 0..255): 0 for black, 1 for white.
float relative_luminance(const Rgba& colour);
// WCAG 2 contrast ratio of two luminances, from 1 (none) to 21.
float contrast_ratio(float luminance_a, float luminance_b);
// The colour of text on a filled shape (a button, chip, selected row, badge): white where it has a
// contrast of at least 3:1 with the fill, and wherever the fill is no lighter than the lightest
// colour of the built-in themes and accents (which are made for white text), else kDarkInk. A
// fill that lets the page through is taken over the page's dark ground.
Rgba text_on_fill(const Rgba& fill);

// Hue, saturation and value in 0..1 (the hue wraps) to 8-bit channels, rounded.
Rgb8 hsv_to_rgb(float h, float s, float v);
// The colour lifted to a value of at least 0.78 and a saturation of at least 0.62.
Rgb8 vivid_colour(Rgb8 colour);
