#include "platform/display_scale.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace {

TEST(DesktopScale, FollowsXftDpiThenGdkScaleThenTheScreen) {
    const std::optional<std::string_view> none;
    const struct {
        std::optional<std::string_view> dpi, gdk;
        int w, h;
        double scale;
    } cases[] = {
        // No desktop setting: the screen decides, in quarter steps, never below 1.
        {none, none, 1280, 720, 1.0},
        {none, none, 1920, 1080, 1.0},
        {none, none, 1920, 1200, 1.0},     // taller only: the width still fits one page
        {none, none, 2560, 1080, 1.0},     // an ultra-wide screen is no taller than 1080
        {none, none, 2560, 1440, 1.25},    // 1.333 goes down to the quarter below
        {none, none, 2880, 1620, 1.5},
        {none, none, 3440, 1440, 1.25},    // the smaller side decides
        {none, none, 3840, 2160, 2.0},
        {none, none, 3839, 2160, 1.75},    // one pixel short of 2 steps down
        {none, none, 7680, 4320, 4.0},
        {none, none, 0, 0, 1.0},
        // Xft.dpi wins over everything, on any screen.
        {"144", none, 1920, 1080, 1.5},
        {"96", none, 3840, 2160, 1.0},
        {" 192 ", "3", 1280, 720, 2.0},
        {"120.0", none, 1920, 1080, 1.25},
        // GDK_SCALE when Xft.dpi is missing or not a positive number.
        {none, "2", 1920, 1080, 2.0},
        {none, "1.5", 3840, 2160, 1.5},
        {"", "2", 1920, 1080, 2.0},
        {"0", "2", 1920, 1080, 2.0},
        {"-96", "2", 1920, 1080, 2.0},
        {"96dpi", "2", 1920, 1080, 2.0},
        {"nan", "2", 1920, 1080, 2.0},
        {"inf", "2", 1920, 1080, 2.0},
        // Neither is a positive number: back to the screen.
        {"abc", "0", 3840, 2160, 2.0},
        {none, "-1", 3840, 2160, 2.0},
        {none, "", 2560, 1440, 1.25},
        {none, "2x", 1920, 1080, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "dpi " << (c.dpi ? "\"" + std::string(*c.dpi) + "\"" : "unset") << ", GDK_SCALE "
                                        << (c.gdk ? "\"" + std::string(*c.gdk) + "\"" : "unset") << ", " << c.w << "x"
                                        << c.h);
        EXPECT_DOUBLE_EQ(desktop_scale_factor(c.dpi, c.gdk, c.w, c.h), c.scale);
    }
}

}  // namespace
