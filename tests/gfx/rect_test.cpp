#include "gfx/rect.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(Rect, ContainsTheLeftAndTopEdgesOnly) {
    // Two buttons side by side share the edge x = 20: a click on it is the right one's only.
    const Rect left{10, 10, 10, 10}, right{20, 10, 10, 10};
    struct Case {
        float x, y;
        bool in_left, in_right;
    } cases[] = {
        {10, 10, true, false},     // top-left corner
        {19.99f, 19.99f, true, false},
        {20, 15, false, true},     // the shared edge
        {15, 20, false, false},    // the bottom edge belongs below
        {30, 15, false, false},
        {9.99f, 15, false, false},
        {NAN, 15, false, false},
        {15, NAN, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(left.contains(c.x, c.y), c.in_left) << c.x << "," << c.y;
        EXPECT_EQ(right.contains(c.x, c.y), c.in_right) << c.x << "," << c.y;
    }
    EXPECT_FALSE((Rect{5, 5, 0, 0}).contains(5, 5)) << "an empty rectangle holds nothing";
    EXPECT_EQ(right.right(), 30);
    EXPECT_EQ(right.bottom(), 20);
}

}  // namespace
