// A real SDL virtual controller on Home, read by the launcher's own poll: the D-pad moves the
// focus along the row and A starts the focused game.
#include <gtest/gtest.h>

#include "screens/home_rig.h"
#include "shell/poll.h"
#include "system/virtual_pad.h"

namespace {

using namespace home_test;

TEST(HomeInput, AVirtualPadMovesTheFocusAndAStartsTheFocusedGame) {
    HomeRig rig(home_config({game("a", "Alpha", 1741300000), game("b", "Beta"), game("c", "Gamma")}));
    App& app = rig.app();
    ASSERT_TRUE(app.pads.xinput && app.pads.generic) << "SDL's controller support did not start";
    auto pass = [&] {
        rig.clock.advance(20ms);
        LoopControl control;
        poll(app, control);
        ASSERT_FALSE(control.exiting());
    };
    auto press = [&](VirtualPad& pad, SDL_GameControllerButton button) {
        pad.set(button, true);
        pass();
        pad.set(button, false);
        pass();
    };

    VirtualPad pad(0x045E, 0x02EA, "Xbox Wireless Controller");
    ASSERT_EQ(pad.error(), "");
    pass();
    ASSERT_EQ(app.pads.summary, "Xbox controller");
    ASSERT_EQ(tile_ids(app), (std::vector<std::string>{"a", "b", "c", "+"}));
    ASSERT_EQ(app.home.selected_tile, 0u);

    press(pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    EXPECT_EQ(app.home.selected_tile, 1u);
    press(pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    EXPECT_EQ(app.home.selected_tile, 2u);
    press(pad, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    EXPECT_EQ(app.home.selected_tile, 1u);
    EXPECT_TRUE(app.pads.used);
    EXPECT_TRUE(rig.heard().contains("tick"));

    // Up reaches the tab row and down comes back without moving along the row.
    press(pad, SDL_CONTROLLER_BUTTON_DPAD_UP);
    EXPECT_TRUE(app.home.tab_row_focus);
    press(pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    EXPECT_FALSE(app.home.tab_row_focus);
    EXPECT_EQ(app.home.selected_tile, 1u);

    EXPECT_FALSE(app.launch.launching());
    pad.set(SDL_CONTROLLER_BUTTON_A, true);
    pass();
    EXPECT_TRUE(app.launch.launching()) << "the launch is under way";
    EXPECT_EQ(app.launch.launching_id, "b");
}

}  // namespace
