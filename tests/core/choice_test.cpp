/*
 * Checks the texts shown for sort orders and play times, and the stepping through lists of
 * choices, including what unknown values fall back to.
 */
#include "core/choice.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/config.h"

namespace {

// Keys match by exact case; an unknown one is labelled as the sort by name.
TEST(Choice, SortLabels) {
    EXPECT_EQ(sort_label("name"), "Name");
    EXPECT_EQ(sort_label("recent"), "Last played");
    EXPECT_EQ(sort_label("playtime"), "Most played");
    EXPECT_EQ(sort_label("added"), "Newest first");
    EXPECT_EQ(sort_label("Name"), "Name");
    EXPECT_EQ(sort_label("Added"), "Name");
    EXPECT_EQ(sort_label(""), "Name");
}

// Minutes are rounded down: 366000 s is 6100 minutes, 101 h 40 m. Infinity stops at the largest
// int64 number of minutes, 9223372036854775807, whose remainder by 60 is 7.
TEST(Choice, PlayTimeText) {
    const std::vector<std::pair<double, std::string>> cases = {
        {0, "under a minute"},
        {59.9, "under a minute"},
        {-30, "under a minute"},
        {std::numeric_limits<double>::quiet_NaN(), "under a minute"},
        {-std::numeric_limits<double>::infinity(), "under a minute"},
        {60, "1m"},
        {3599, "59m"},
        {3600, "1h 00m"},
        {3660, "1h 01m"},
        {366000, "101h 40m"},
        {std::numeric_limits<double>::infinity(), "153722867280912930h 07m"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(play_time_text(seconds), text) << seconds;
}

// An unknown value counts as the first entry, so stepping back from "violet" wraps to "gold", the
// last.
TEST(Choice, CycleWrapsAtBothEnds) {
    const auto& accents = accent_choices();
    EXPECT_EQ(cycle_choice(accents, "gold", +1), "auto");
    EXPECT_EQ(cycle_choice(accents, "auto", -1), "gold");
    EXPECT_EQ(cycle_choice(accents, "blue", +1), "cyan");
    EXPECT_EQ(cycle_choice(accents, "Blue", +1), "blue");  // not in the list: counts as the first
    EXPECT_EQ(cycle_choice(accents, "violet", -1), "gold");
    EXPECT_EQ(cycle_choice({"only"}, "only", +1), "only");
    EXPECT_EQ(cycle_choice(layout_choices(), "row", +1), "grid");
}

}  // namespace
