#pragma once
// A clickable area of a page as it was last drawn, in layout units, with the index of what it
// stands for. Pages record a list of them every frame; clicks test the last list, first hit wins.
#include <cstdint>
#include <optional>
#include <vector>

#include "gfx/rect.h"

struct PageHit {
    Rect rect;
    uint64_t index = 0;
    bool operator==(const PageHit&) const = default;
};

// The first area of the list that holds the point.
inline std::optional<uint64_t> first_hit(const std::vector<PageHit>& hits, float px, float py) {
    for (const PageHit& hit : hits)
        if (hit.rect.contains(px, py)) return hit.index;
    return std::nullopt;
}
