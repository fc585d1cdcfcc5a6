#pragma once
// The round profile avatar (its picture, or a colour disc with initials), the golden Credits badge
// and the ten profile colours, drawn on the profile screen, the home top bar, Settings and the
// quick menu.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/canvas.h"
#include "profiles/store.h"

struct TextStyle;

// The ten profile colours; a profile's colour index picks the entry index mod 10 (never negative).
struct ProfileColour {
    std::string_view name;
    uint8_t r = 0, g = 0, b = 0;
};
extern const std::array<ProfileColour, 10> kProfileColours;
const ProfileColour& profile_colour(int64_t index);
Rgba profile_rgba(int64_t index, float alpha = 255);

// Avatars rendered once per look and size, and the pictures decoded for them. Both are bounded.
struct AvatarCache {
    struct Rendered {
        std::string avatar;
        int64_t colour = 0;
        std::string initials;
        uint32_t size = 0;  // pixels a side
        std::shared_ptr<const Pixmap> pixmap;  // premultiplied, already round
    };
    std::vector<Rendered> rendered;  // oldest first, at most 24
    // Path to the picture covering 256 x 256 (premultiplied), or none for a file that did not decode.
    std::map<std::string, std::optional<std::shared_ptr<const Pixmap>>> pictures;  // at most 17
};
inline constexpr size_t kRenderedAvatars = 24;
inline constexpr size_t kDecodedAvatarPictures = 17;

// The avatar centred at (cx, cy) with radius r, with a glow and ring in the ring colour when one is
// given, else a thin light outline.
void draw_avatar(Canvas& canvas, AvatarCache& cache, const Profile& profile, float cx, float cy, float r,
                 const std::optional<Rgba>& ring);
// The gem and "{amount with separators}{suffix}" from x, centred on the line y; returns the width.
float draw_credits_badge(Canvas& canvas, float x, float y, int64_t amount, const TextStyle& style,
                         std::string_view suffix);
