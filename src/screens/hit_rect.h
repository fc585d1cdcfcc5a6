#pragma once
// A clickable area of a page as it was last drawn, in layout units, with the index of what it
// stands for. Pages record a list of them every frame; clicks test the last list, first hit wins.
#include <cstdint>
#include <optional>
#include <vector>

struct HitRect {
    float x = 0, y = 0, w = 0, h = 0;
    uint64_t index = 0;

    // x <= px < x + w and y <= py < y + h.
    bool contains(float px, float py) const { return px >= x && px < x + w && py >= y && py < y + h; }
    bool operator==(const HitRect&) const = default;
};

// The first rectangle of the list that holds the point.
inline std::optional<uint64_t> first_hit(const std::vector<HitRect>& rects, float px, float py) {
    for (const HitRect& r : rects)
        if (r.contains(px, py)) return r.index;
    return std::nullopt;
}

// A drawn rectangle in layout units.
struct RectF {
    float x = 0, y = 0, width = 0, height = 0;
    bool contains(float px, float py) const { return px >= x && px < x + width && py >= y && py < y + height; }
    bool operator==(const RectF&) const = default;
};
