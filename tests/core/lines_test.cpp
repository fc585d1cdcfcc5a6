#include "core/lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string_view>;
using Cr = LineSplit::Cr;

TEST(Lines, SplitsAtLineFeeds) {
    struct Case {
        std::string_view text;
        Lines file;   // a final line feed ends the last line
        Lines drawn;  // the piece after the last line feed counts, empty or not
    } cases[] = {
        {"", {}, {""}},
        {"\n", {""}, {"", ""}},
        {"a", {"a"}, {"a"}},
        {"a\n", {"a"}, {"a", ""}},
        {"a\n\nb", {"a", "", "b"}, {"a", "", "b"}},
        {"\n\nb\n\n", {"", "", "b", ""}, {"", "", "b", "", ""}},
        {"a\r\nb\r", {"a\r", "b\r"}, {"a\r", "b\r"}},  // carriage returns are kept by default
    };
    for (const auto& c : cases) {
        EXPECT_EQ(split_lines(c.text), c.file) << c.text;
        EXPECT_EQ(split_lines(c.text, {.keep_empty_last = true}), c.drawn) << c.text;
    }
}

TEST(Lines, CarriageReturnRules) {
    struct Case {
        std::string_view text;
        Lines before_feed, always;
    } cases[] = {
        {"a\r\nb\r\n", {"a", "b"}, {"a", "b"}},
        // Only a return right before the feed goes; one at the very end stays with BeforeFeed.
        {"a\r\nb\r", {"a", "b\r"}, {"a", "b"}},
        {"a\r\r\n", {"a\r"}, {"a\r"}},
        {"a\rb\n", {"a\rb"}, {"a\rb"}},
        {"\r\n\r", {"", "\r"}, {"", ""}},
        {"\r", {"\r"}, {""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(split_lines(c.text, {.cr = Cr::BeforeFeed}), c.before_feed) << c.text;
        EXPECT_EQ(split_lines(c.text, {.cr = Cr::Always}), c.always) << c.text;
    }
}

}  // namespace
