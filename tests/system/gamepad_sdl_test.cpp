// The controller read on real SDL pads: virtual joysticks stand in for an Xbox pad and a DualSense,
// and the launcher's own poll reads them and dispatches their actions.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <chrono>

#include "app/app.h"
#include "support/app_fixture.h"
#include "support/fixtures.h"
#include "system/gamepad.h"
#include "system/pad_print.h"
#include "system/virtual_pad.h"
#include "shell/poll.h"

namespace {

using namespace std::chrono_literals;

struct LoopRig {
    ScopedDataDir data;
    FakeClock clock;
    TestApp t;
    std::vector<Action> actions;

    LoopRig() {
        Config c = default_config();
        c.auto_scan = false;
        c.live_detect = false;
        t = make_test_app(c);
        t->pads.observer = [this](Action a) { actions.push_back(a); };
    }
    // One pass of the event loop's poll, 20 ms after the last, so the controller read is due.
    void pass() {
        clock.advance(20ms);
        LoopControl control;
        poll(*t, control);
        ASSERT_FALSE(control.exiting());
    }
    std::vector<Action> take() { return std::exchange(actions, {}); }
};

TEST(Controller, VirtualPadsDriveThePollIntoDispatch) {
    LoopRig rig;
    App& app = *rig.t;
    ASSERT_TRUE(app.pads.xinput && app.pads.generic) << "SDL's controller support did not start";

    VirtualPad xbox(0x045E, 0x02EA, "Xbox Wireless Controller");
    VirtualPad dualsense(0x054C, 0x0CE6, "DualSense Wireless Controller");
    ASSERT_EQ(xbox.error(), "");
    ASSERT_EQ(dualsense.error(), "");
    ASSERT_EQ(xbox.type(), SDL_CONTROLLER_TYPE_XBOXONE);

    // Both are found on the boot screen, without a notice; the Xbox pad takes the first XInput slot.
    app.screen = Screen::Splash;
    rig.pass();
    EXPECT_EQ(app.pads.summary, "Xbox controller + DualSense Wireless Controller");
    EXPECT_EQ(app.pads.connected, (std::vector<ConnectedController>{
                                      {"Xbox controller", ControllerFamily::Xbox},
                                      {"DualSense Wireless Controller", ControllerFamily::PlayStation}}));
    EXPECT_EQ(app.pads.xinput_slots, std::set<uint32_t>{0});
    EXPECT_FALSE(app.toast);
    EXPECT_TRUE(rig.take().empty());
    EXPECT_FALSE(app.pads.used);

    // A on the DualSense is accept; on the boot screen dispatch ends the boot.
    dualsense.set(SDL_CONTROLLER_BUTTON_A, true);
    rig.pass();
    EXPECT_EQ(rig.take(), std::vector{Action::Accept});
    EXPECT_TRUE(app.boot_finished);
    EXPECT_TRUE(app.pads.used);
    EXPECT_EQ(app.pads.family, ControllerFamily::PlayStation);
    dualsense.set(SDL_CONTROLLER_BUTTON_A, false);
    rig.pass();
    EXPECT_TRUE(rig.take().empty());

    app.screen = Screen::Home;
    // Each D-pad direction of the Xbox pad, through the XInput slot.
    const std::pair<SDL_GameControllerButton, Action> dpad[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, Action::Up},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, Action::Down},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, Action::Left},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, Action::Right},
    };
    for (auto [button, action] : dpad) {
        xbox.set(button, true);
        rig.pass();
        EXPECT_EQ(rig.take(), std::vector{action}) << action_name(action);
        xbox.set(button, false);
        rig.pass();
        EXPECT_TRUE(rig.take().empty());
    }
    EXPECT_EQ(app.pads.family, ControllerFamily::Xbox);

    // The stick: pushed down past the threshold (SDL's Y grows downward, ours upward).
    xbox.set_axis(SDL_CONTROLLER_AXIS_LEFTY, 30000);
    rig.pass();
    EXPECT_EQ(rig.take(), std::vector{Action::Down});
    xbox.set_axis(SDL_CONTROLLER_AXIS_LEFTY, 0);

    // A on the Xbox pad, and Guide, which asks for the quick menu.
    xbox.set(SDL_CONTROLLER_BUTTON_A, true);
    rig.pass();
    EXPECT_EQ(rig.take(), std::vector{Action::Accept});
    xbox.set(SDL_CONTROLLER_BUTTON_A, false);
    xbox.set(SDL_CONTROLLER_BUTTON_GUIDE, true);
    rig.pass();
    EXPECT_EQ(rig.take(), std::vector{Action::QuickMenu});
    xbox.set(SDL_CONTROLLER_BUTTON_GUIDE, false);

    // The D-pad of the DualSense through the generic layer, held: at once, then after 0.4 s.
    dualsense.set(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
    rig.pass();
    EXPECT_EQ(rig.take(), std::vector{Action::Right});
    for (int i = 0; i < 20; ++i) rig.pass();
    EXPECT_EQ(rig.take(), std::vector{Action::Right});
    dualsense.set(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false);

    // Unplugging both.
    xbox.unplug();
    rig.pass();
    EXPECT_EQ(app.pads.summary, "DualSense Wireless Controller");
    EXPECT_FALSE(app.toast);
    dualsense.unplug();
    rig.pass();
    EXPECT_EQ(app.pads.summary, "");
    ASSERT_TRUE(app.toast);
    EXPECT_EQ(app.toast->text, "Controller disconnected");
}

TEST(Controller, XboxPadsTakeTheLowestFreeXInputSlot) {
    ControllerLayers layers = open_controller_layers();
    ASSERT_TRUE(layers.xinput && layers.generic) << layers.generic_error;
    XInputSource& xinput = *layers.xinput;

    auto first = std::make_unique<VirtualPad>(0x045E, 0x02EA, "Xbox One S");
    VirtualPad second(0x045E, 0x0B12, "Xbox Series");
    VirtualPad dualsense(0x054C, 0x0CE6, "DualSense Wireless Controller");
    ASSERT_EQ(second.type(), SDL_CONTROLLER_TYPE_XBOXONE);
    EXPECT_TRUE(xinput.get_state(0));
    EXPECT_TRUE(xinput.get_state(1));
    EXPECT_FALSE(xinput.get_state(2));
    EXPECT_FALSE(xinput.get_state(4)) << "there are four slots";

    // The first one leaves; a newcomer takes its slot, the second keeps its own.
    first.reset();
    EXPECT_FALSE(xinput.get_state(0));
    VirtualPad third(0x045E, 0x028E, "Xbox 360");
    ASSERT_EQ(third.type(), SDL_CONTROLLER_TYPE_XBOX360);
    third.set(SDL_CONTROLLER_BUTTON_GUIDE, true);
    third.set_axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    auto state = xinput.get_state(0);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->buttons, kXInputGuide);
    EXPECT_EQ(state->left_trigger, 0);
    EXPECT_EQ(state->right_trigger, 255);
    ASSERT_TRUE(xinput.get_state(1));
    EXPECT_EQ(xinput.get_state(1)->buttons, 0);

    // Only the DualSense is the generic layer's, with its vendor id; its trigger is a button there.
    dualsense.set_axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    dualsense.set(SDL_CONTROLLER_BUTTON_BACK, true);
    layers.generic->drain_events();
    std::vector<GenericPad> pads = layers.generic->pads();
    ASSERT_EQ(pads.size(), 1u);
    EXPECT_EQ(pads[0].name, "DualSense Wireless Controller");
    EXPECT_EQ(pads[0].vendor_id, 0x054C);
    EXPECT_EQ(pads[0].pressed, control_bit(GenericControl::LeftTrigger) | control_bit(GenericControl::Select));
}

TEST(Controller, VirtualPadConnectingOnTheHomeScreenIsAnnounced) {
    LoopRig rig;
    App& app = *rig.t;
    app.screen = Screen::Home;
    rig.pass();
    EXPECT_FALSE(app.toast);

    // No vendor and no name: generic, listed by its family.
    VirtualPad pad(0, 0, "");
    ASSERT_EQ(pad.error(), "");
    rig.pass();
    ASSERT_TRUE(app.toast);
    EXPECT_EQ(app.toast->text, "Controller connected: Xbox controller");
    EXPECT_TRUE(app.pads.xinput_slots.empty());
    pad.set(SDL_CONTROLLER_BUTTON_B, true);
    rig.pass();
    EXPECT_EQ(rig.take(), std::vector{app.config.button_map[PadButton::B]});
}

}  // namespace
