/*
 * Drives the controller code with fake XInput and generic pads and a clock that moves when a test
 * advances it, so no hardware or waiting is involved. The lower-level tests call the conversion,
 * mapping and repeat functions directly. The others build a Rig, change what the fake layers
 * report, run a read, and then look at the dispatched actions, the toast, the sounds and the app's
 * pad state. State carries over from read to read, so the order of the steps within a test and the
 * time between them are part of what is checked.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>

#include <fmt/format.h>

#include "app/app.h"
#include "platform/audio.h"
#include "support/app_fixture.h"
#include "support/fixtures.h"
#include "system/gamepad.h"
#include "system/fake_pads.h"
#include "system/pad_print.h"

namespace {

using namespace std::chrono_literals;

// Notes the sounds that would have played.
class SoundRecorder : public AudioBackend {
public:
    // The recorder registers itself as the backend on construction and clears it on destruction,
    // so it has to stay in place and outlive whatever may still play a sound.
    SoundRecorder() { set_audio_backend(this); }
    ~SoundRecorder() override { set_audio_backend(nullptr); }
    bool play_memory(std::span<const uint8_t>) override { return note("wav"); }
    bool play_file(std::string_view path) override { return note(std::string(path)); }
    bool play_alias(std::string_view alias) override { return note(std::string(alias)); }
    void purge() override {}
    // Handing over the list also empties it, so each check covers just the sounds since the
    // previous take().
    std::vector<std::string> take() { return std::exchange(played, {}); }

private:
    bool note(std::string s) {
        played.push_back(std::move(s));
        return true;
    }
    std::vector<std::string> played;
};

// The alias that the "notify" sound plays when the Windows media folder has no file for it.
const std::string kNotify = "Notification.Default";

// The button map stays at its default here, which the tests that expect Accept from A or Back from
// B depend on.
Config quiet_config() {
    Config c = default_config();
    c.auto_scan = false;
    c.live_detect = false;
    return c;
}

// Sticks and pressed bits keep their defaults, which give a pad at rest; a missing vendor id
// leaves the family to the name.
GenericPad generic(std::string name, std::optional<uint16_t> vendor = std::nullopt) {
    GenericPad p;
    p.name = std::move(name);
    p.vendor_id = vendor;
    return p;
}

// An App whose controllers are fakes, on the home screen, with every dispatched action noted.
struct Rig {
    // Members are built in this order and destroyed in reverse. The data folder, fake clock and
    // sound recorder therefore exist before the app starts and are still there while it is torn
    // down.
    ScopedDataDir data;
    FakeClock clock;
    SoundRecorder sounds;
    TestApp t = make_test_app(quiet_config());
    // Both pointers are borrowed: the constructor moves the owning unique_ptrs into the app's
    // controller layers and keeps these so that a test can change the fakes between reads.
    FakeXInput* xinput = nullptr;
    FakeGeneric* pads = nullptr;
    std::vector<Action> actions;

    explicit Rig(Screen screen = Screen::Home) {
        auto x = std::make_unique<FakeXInput>();
        auto g = std::make_unique<FakeGeneric>();
        xinput = x.get();
        pads = g.get();
        init_controllers(*t, ControllerLayers{std::move(x), std::move(g), {}});
        t->screen = screen;
        // The lambda captures this, so a Rig must stay where it was constructed.
        t->pads.observer = [this](Action a) { actions.push_back(a); };
    }

    App& app() { return *t; }
    void read() { read_controllers(*t, mono_now()); }
    // Time moves before the read, so the read happens at the new instant. The default 20 ms is
    // well short of the 400 ms repeat delay and the 1500 ms rescan interval; use read() alone to
    // read again at the same instant.
    void step(std::chrono::milliseconds d = 20ms) {
        clock.advance(d);
        read();
    }
    std::vector<Action> take() { return std::exchange(actions, {}); }
    std::optional<std::string> toast() const {
        return t.app->toast ? std::optional(t.app->toast->text) : std::nullopt;
    }
};

// ---- families ----------------------------------------------------------------------------------

TEST(Controller, FamilyFromVendorIdThenName) {
    using F = ControllerFamily;
    struct Case {
        std::optional<uint16_t> vendor;
        std::string name;
        F family;
    };
    // Rows run from strongest rule to weakest: known vendor, PlayStation words, Nintendo words,
    // then Xbox as the fallback. The 0x046D row ends at that fallback, since neither its vendor
    // nor its name matches anything earlier.
    const Case cases[] = {
        // The three vendors decide whatever the name says.
        {0x045E, "DualSense Wireless Controller", F::Xbox},
        {0x054C, "Xbox Wireless Controller", F::PlayStation},
        {0x057E, "", F::Nintendo},
        {0x057E, "Xbox Series X Controller", F::Nintendo},
        // Another vendor falls through to the name.
        {0x046D, "Logitech Gamepad F310", F::Xbox},
        {0x2DC8, "8BitDo Pro 2 (Switch mode)", F::Nintendo},
        {0x0F0D, "HORI Wired PS4 pad", F::PlayStation},
        // Names, without regard to case.
        {std::nullopt, "DualSense Wireless Controller", F::PlayStation},
        {std::nullopt, "Sony DUALSHOCK 4", F::PlayStation},
        {std::nullopt, "PLAYSTATION(R)3 Controller", F::PlayStation},
        {std::nullopt, "PS5 Controller", F::PlayStation},
        {std::nullopt, "Nintendo Switch Pro Controller", F::Nintendo},
        {std::nullopt, "Joy-Con (L)", F::Nintendo},
        // The playstation words are tested first.
        {std::nullopt, "PS4 to Switch adapter", F::PlayStation},
        // "wireless controller" only as the whole name.
        {std::nullopt, "Wireless Controller", F::PlayStation},
        {std::nullopt, "WIRELESS CONTROLLER", F::PlayStation},
        {std::nullopt, "Wireless Controller 2", F::Xbox},
        {std::nullopt, " wireless controller", F::Xbox},
        {std::nullopt, "Generic USB Joystick", F::Xbox},
        {std::nullopt, "", F::Xbox},
    };
    // The message prints the vendor with its prefix and leading zero, so 0x045E shows as 0x045e,
    // and quotes the name so that an empty one or a leading space is visible.
    for (const auto& c : cases)
        EXPECT_EQ(controller_family(c.vendor, c.name), c.family)
            << (c.vendor ? fmt::format("{:#06x} ", *c.vendor) : "no vendor ") << '"' << c.name << '"';
}

TEST(Controller, FamilyLabels) {
    EXPECT_EQ(controller_family_label(ControllerFamily::Xbox), "Xbox");
    EXPECT_EQ(controller_family_label(ControllerFamily::PlayStation), "PlayStation");
    EXPECT_EQ(controller_family_label(ControllerFamily::Nintendo), "Nintendo");
}

// ---- reading a pad -----------------------------------------------------------------------------

TEST(Controller, XInputRecordBecomesPadState) {
    struct Case {
        const char* what;
        XInputGamepad pad;
        std::set<Action> directions;
        std::set<PadButton> buttons;
        bool guide;
    };
    // Arguments are buttons, left trigger, right trigger, stick X, stick Y; leaving out the tail
    // means released triggers and a centred stick.
    auto rec = [](uint16_t buttons, uint8_t lt = 0, uint8_t rt = 0, int16_t lx = 0, int16_t ly = 0) {
        XInputGamepad g;
        g.buttons = buttons;
        g.left_trigger = lt;
        g.right_trigger = rt;
        g.thumb_lx = lx;
        g.thumb_ly = ly;
        return g;
    };
    using A = Action;
    using B = PadButton;
    // Limits are strict on both sides: 15000 gives no direction and 15001 does, and trigger 150 is
    // released while 151 is pressed. The -32768 row matters because its magnitude does not fit in
    // an int16_t, so flipping the sign in 16 bits would lose the direction.
    const Case cases[] = {
        {"rest", rec(0), {}, {}, false},
        {"stick at the threshold", rec(0, 0, 0, 15000, 15000), {}, {}, false},
        {"stick just past it", rec(0, 0, 0, 15001, 15001), {A::Up, A::Right}, {}, false},
        {"stick down-left", rec(0, 0, 0, -15001, -15001), {A::Down, A::Left}, {}, false},
        {"stick at the negative threshold", rec(0, 0, 0, -15000, -15000), {}, {}, false},
        {"stick at its ends", rec(0, 0, 0, -32768, 32767), {A::Up, A::Left}, {}, false},
        {"d-pad", rec(0x000F), {A::Up, A::Down, A::Left, A::Right}, {}, false},
        {"d-pad and stick agree", rec(kXInputDpadUp, 0, 0, 0, 30000), {A::Up}, {}, false},
        {"triggers at 150", rec(0, 150, 150), {}, {}, false},
        {"triggers at 151", rec(0, 151, 255), {}, {B::Lt, B::Rt}, false},
        {"face buttons", rec(0xF000), {}, {B::A, B::B, B::X, B::Y}, false},
        {"middle and stick buttons", rec(0x00F0), {}, {B::Start, B::Select, B::Ls, B::Rs}, false},
        {"shoulders", rec(0x0300), {}, {B::Lb, B::Rb}, false},
        {"guide only", rec(kXInputGuide), {}, {}, true},
        {"unused bits", rec(0x0800), {}, {}, false},
    };
    for (const auto& c : cases) {
        // A fresh input per row keeps one row's known slots from reaching the next. It has no
        // answering slots on record, so slot 1 is found through the full poll that the true
        // argument asks for.
        ControllerInput in;
        auto fake = std::make_unique<FakeXInput>();
        fake->slots[1] = c.pad;
        in.xinput = std::move(fake);
        auto pads = poll_xinput(in, true);
        // This is an ASSERT because the lines below index pads[0]; a failure ends the whole test,
        // so later rows are not tried.
        ASSERT_EQ(pads.size(), 1u) << c.what;
        EXPECT_EQ(pads[0].directions, c.directions) << c.what;
        EXPECT_EQ(pads[0].buttons, c.buttons) << c.what;
        EXPECT_EQ(pads[0].guide, c.guide) << c.what;
        // any_input() has to agree with the three parts: one direction, one button or Guide alone
        // is enough, while a stick resting on the threshold is not input.
        EXPECT_EQ(pads[0].any_input(), !c.directions.empty() || !c.buttons.empty() || c.guide) << c.what;
    }
}

TEST(Controller, GenericPadBecomesPadState) {
    GenericPad g = generic("DualSense Wireless Controller", 0x054C);
    PadState rest = generic_pad_state(g);
    EXPECT_FALSE(rest.any_input());
    EXPECT_EQ(rest.family, ControllerFamily::PlayStation);
    EXPECT_EQ(rest.name, "DualSense Wireless Controller");

    // Half way is not yet a direction; Y grows upward.
    g.left_x = 0.5f;
    g.left_y = -0.5f;
    EXPECT_TRUE(generic_pad_state(g).directions.empty());
    g.left_x = 0.51f;
    g.left_y = -0.51f;
    EXPECT_EQ(generic_pad_state(g).directions, (std::set{Action::Down, Action::Right}));
    g.left_x = -1.0f;
    g.left_y = 1.0f;
    // Stick and d-pad are merged into one set. Up comes from both and appears once, Left comes
    // from the stick alone, and the opposing Up and Down from the d-pad are both kept.
    g.pressed = control_bit(GenericControl::DpadUp) | control_bit(GenericControl::DpadDown);
    EXPECT_EQ(generic_pad_state(g).directions, (std::set{Action::Up, Action::Down, Action::Left}));

    // Every standard button in button-map order, and the mode button as Guide.
    g = generic("pad");
    // The same number is cast to both enums, so this loop holds only while GenericControl up to
    // RightStick and PadButton list their buttons in the same order. Inserting a value into one of
    // them breaks it.
    for (uint8_t i = 0; i <= uint8_t(GenericControl::RightStick); ++i) {
        g.pressed = control_bit(GenericControl(i));
        PadState s = generic_pad_state(g);
        EXPECT_EQ(s.buttons, std::set{PadButton(i)}) << int(i);
        EXPECT_FALSE(s.guide);
    }
    g.pressed = control_bit(GenericControl::Mode);
    EXPECT_TRUE(generic_pad_state(g).guide);
    EXPECT_TRUE(generic_pad_state(g).buttons.empty());
}

// Calls pad_actions() directly, without repeat handling, so the result is the set of actions held
// at one moment rather than those that fire.
TEST(Controller, PadActionsFollowTheMap) {
    ButtonMap map = default_button_map();
    map[PadButton::X] = Action::None;
    map[PadButton::Y] = Action::Accept;  // the same action as a
    map[PadButton::Start] = Action::Search;

    PadState pad;
    pad.buttons = {PadButton::X};
    EXPECT_TRUE(pad_actions(pad, map).empty()) << "a button mapped to none gives nothing";

    pad.buttons = {PadButton::A, PadButton::Y};
    EXPECT_EQ(pad_actions(pad, map), std::set{Action::Accept}) << "two buttons with one action count once";

    pad.buttons = {PadButton::Start};
    // QuickMenu comes from the guide flag and not from the map, so it must appear even though
    // Start has been remapped to Search here.
    pad.guide = true;
    pad.directions = {Action::Left};
    EXPECT_EQ(pad_actions(pad, map), (std::set{Action::Left, Action::QuickMenu, Action::Search}))
        << "Guide opens the quick menu whatever start carries";

    map = default_button_map();
    // Presses each button alone against the default map. A default of None must give an empty set,
    // which is why want is filled conditionally.
    for (uint8_t b = 0; b < kPadButtonCount; ++b) {
        pad = PadState{};
        pad.buttons = {PadButton(b)};
        std::set<Action> want;
        if (map[PadButton(b)] != Action::None) want.insert(map[PadButton(b)]);
        EXPECT_EQ(pad_actions(pad, map), want) << pad_button_key(PadButton(b));
    }
}

// ---- key repeat --------------------------------------------------------------------------------

TEST(Controller, RepeatTimesOfHeldActions) {
    FakeClock clock;
    ControllerInput in;
    const MonoTime t0 = mono_now();
    // This test never calls init_controllers() or builds an app, so it sets far itself, to the
    // same 365 days ahead that StartStateFollowsTheConfig expects.
    in.far = t0 + std::chrono::seconds(31'536'000);
    // Times are offsets from t0, not steps. The repeat state in the input survives from call to
    // call, so the calls below must stay in rising time order.
    auto at = [&](int ms, std::set<Action> held) { return repeat_inputs(in, held, t0 + std::chrono::milliseconds(ms)); };
    using V = std::vector<Action>;

    // A direction fires at once, again after 0.4 s, then every 0.11 s.
    EXPECT_EQ(at(0, {Action::Down}), V{Action::Down});
    EXPECT_EQ(at(399, {Action::Down}), V{});
    EXPECT_EQ(at(400, {Action::Down}), V{Action::Down});
    EXPECT_EQ(at(509, {Action::Down}), V{});
    EXPECT_EQ(at(510, {Action::Down}), V{Action::Down});
    // A late read does not catch up: the next firing counts from the read that fired.
    EXPECT_EQ(at(900, {Action::Down}), V{Action::Down});
    // The firing at 900 puts the next one at 900 + 110 = 1010. Had the schedule run on from 510 as
    // 620, 730, 840, 950, this read would have fired.
    EXPECT_EQ(at(1009, {Action::Down}), V{});
    EXPECT_EQ(at(1010, {Action::Down}), V{Action::Down});

    // Released and pressed again: at once, even within 0.4 s.
    EXPECT_EQ(at(1020, {}), V{});
    // Releasing an action removes its entry, and that is what lets the next press count as new.
    EXPECT_TRUE(in.key_repeat.empty());
    EXPECT_EQ(at(1040, {Action::Down}), V{Action::Down});

    // Accept fires once however long it is held; page keys repeat like directions.
    EXPECT_EQ(at(1060, {Action::Down, Action::Accept, Action::PageLeft}), (V{Action::Accept, Action::PageLeft}));
    // Down was pressed again at 1040, so it is due at 1440. PageLeft began at 1060 and waits until
    // 1460, which shows that each action runs on its own timer.
    EXPECT_EQ(at(1440, {Action::Down, Action::Accept, Action::PageLeft}), V{Action::Down});
    EXPECT_EQ(at(1460, {Action::Down, Action::Accept, Action::PageLeft}), V{Action::PageLeft});
    // Accept has been held since 1060 and stays silent even after almost a minute, while Up and
    // PageRight are newly held and fire at once.
    EXPECT_EQ(at(60'000, {Action::Accept, Action::PageRight, Action::Up}), (V{Action::Up, Action::PageRight}));
}

TEST(Controller, HeldDpadRepeatsOnTheReadsAtOrAfterEachDueInstant) {
    Rig rig;
    rig.read();  // pad found on the full rescan? not yet: nothing in the slots
    rig.xinput->slots[0] = XInputGamepad{};
    // A pad in a slot that has not answered before is noticed at a rescan, so the test has to let
    // the full 1500 ms pass.
    rig.step(1500ms);  // the next full rescan finds it
    rig.take();

    rig.xinput->slots[0]->buttons = kXInputDpadDown;
    std::vector<int> fired_at;
    // Repeats can only land on a 20 ms read. After 400 the next is due at 510, which the read at
    // 520 picks up; counting from there gives 630, seen at 640, and so on in steps of 120 rather
    // than 110.
    for (int ms = 0; ms <= 1000; ms += 20) {
        if (ms > 0) rig.clock.advance(20ms);
        rig.read();
        for (Action a : rig.take()) {
            EXPECT_EQ(a, Action::Down);
            fired_at.push_back(ms);
        }
    }
    EXPECT_EQ(fired_at, (std::vector{0, 400, 520, 640, 760, 880, 1000}));

    // Holding A (accept) gives one accept.
    rig.xinput->slots[0]->buttons = kXInputA;
    // Forty steps make 800 ms, twice the delay after which a direction would have repeated.
    for (int i = 0; i < 40; ++i) rig.step();
    EXPECT_EQ(rig.take(), std::vector{Action::Accept});
}

TEST(Controller, BecomingActiveAgainFiresAHeldButtonAtOnce) {
    Rig rig;
    rig.xinput->slots[0] = XInputGamepad{kXInputA};
    rig.read();
    EXPECT_EQ(rig.take(), std::vector{Action::Accept});
    rig.step();
    EXPECT_TRUE(rig.take().empty());
    // With its repeat entry gone, the button that is still held looks like a new press to the next
    // read.
    rig.app().pads.key_repeat.clear();  // what the poll does when the window becomes active
    rig.step();
    EXPECT_EQ(rig.take(), std::vector{Action::Accept});
}

// ---- the read ----------------------------------------------------------------------------------

TEST(Controller, XInputSlotsAreRescannedEveryOneAndAHalfSeconds) {
    Rig rig;
    rig.xinput->slots[1] = XInputGamepad{};
    rig.read();
    EXPECT_EQ(rig.xinput->asked, (std::vector<uint32_t>{0, 1, 2, 3})) << "the first read is a full rescan";
    EXPECT_EQ(rig.app().pads.xinput_slots, std::set<uint32_t>{1});

    // Between rescans only the slots that answered are asked; a new pad waits for the rescan.
    rig.xinput->asked.clear();
    rig.xinput->slots[3] = XInputGamepad{kXInputB};
    // At 1480 ms the rescan is still 20 ms away, so the B held in slot 3 goes unseen and only slot
    // 1 is asked.
    rig.step(1480ms);
    EXPECT_EQ(rig.xinput->asked, std::vector<uint32_t>{1});
    EXPECT_TRUE(rig.take().empty());
    EXPECT_EQ(rig.app().pads.connected.size(), 1u);

    rig.xinput->asked.clear();
    // This completes 1500 ms since the first read. The deadline is inclusive, and the new pad's
    // held B fires in the very read that finds it.
    rig.step(20ms);
    EXPECT_EQ(rig.xinput->asked, (std::vector<uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(rig.take(), std::vector{Action::Back});
    EXPECT_EQ(rig.app().pads.connected.size(), 2u);

    // A pad that goes away is dropped at the next read.
    rig.xinput->asked.clear();
    rig.xinput->slots[1].reset();
    rig.step();
    // Slot 1 is still asked because it answered last time; failing to answer now is what removes
    // it.
    EXPECT_EQ(rig.xinput->asked, (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(rig.app().pads.xinput_slots, std::set<uint32_t>{3});

    // With no pad left nothing is asked until the next rescan.
    rig.xinput->slots[3].reset();
    // This read discovers that slot 3 is empty. The one after it has no known slot left and is
    // still far from the rescan, so it asks nothing.
    rig.step();
    rig.xinput->asked.clear();
    rig.step();
    EXPECT_TRUE(rig.xinput->asked.empty());
    EXPECT_EQ(rig.toast(), "Controller disconnected");
}

// XInput pads come first and are counted together in the summary but listed one by one. Generic
// pads of the Xbox family are left out when XInput has a pad, since they are taken for the same
// device. A blank name becomes the family label plus "controller".
TEST(Controller, ConnectedListAndSummary) {
    const ConnectedController xbox{"Xbox controller", ControllerFamily::Xbox};
    struct Case {
        const char* what;
        int xinput_pads;
        std::vector<GenericPad> generic;
        std::string summary;
        std::vector<ConnectedController> connected;
    };
    const Case cases[] = {
        {"nothing", 0, {}, "", {}},
        {"one XInput pad", 1, {}, "Xbox controller", {xbox}},
        {"two XInput pads and a DualSense",
         2,
         {generic("DualSense Wireless Controller", 0x054C)},
         "2 Xbox controllers + DualSense Wireless Controller",
         {xbox, xbox, {"DualSense Wireless Controller", ControllerFamily::PlayStation}}},
        {"an Xbox pad seen by both layers", 1, {generic("Xbox Wireless Controller", 0x045E)}, "Xbox controller", {xbox}},
        {"an Xbox pad of the generic layer alone",
         0,
         {generic("Xbox Wireless Controller", 0x045E)},
         "Xbox Wireless Controller",
         {{"Xbox Wireless Controller", ControllerFamily::Xbox}}},
        {"names that are blank",
         0,
         {generic("", 0x054C), generic(" \t ", std::nullopt), generic("Joy-Con (R)")},
         "PlayStation controller + Xbox controller + Joy-Con (R)",
         {{"PlayStation controller", ControllerFamily::PlayStation},
          {"Xbox controller", ControllerFamily::Xbox},
          {"Joy-Con (R)", ControllerFamily::Nintendo}}},
        {"four XInput pads",
         4,
         {generic("Pro Controller", 0x057E)},
         "4 Xbox controllers + Pro Controller",
         {xbox, xbox, xbox, xbox, {"Pro Controller", ControllerFamily::Nintendo}}},
    };
    for (const auto& c : cases) {
        // Each row needs a new Rig so that its first read is a full rescan with no earlier summary
        // to compare against.
        Rig rig(Screen::Splash);
        for (int s = 0; s < c.xinput_pads; ++s) rig.xinput->slots[size_t(s)] = XInputGamepad{};
        rig.pads->list = c.generic;
        rig.read();
        EXPECT_EQ(rig.app().pads.summary, c.summary) << c.what;
        // The summary is marked as seen even on the boot screen, and even when it is empty.
        EXPECT_EQ(rig.app().pads.summary_seen, c.summary) << c.what;
        EXPECT_EQ(rig.app().pads.connected, c.connected) << c.what;
        EXPECT_EQ(rig.pads->drains, 1) << c.what;
        EXPECT_FALSE(rig.toast()) << c.what << ": no notice on the boot screen";
    }
}

TEST(Controller, AnXboxPadOnBothLayersActsOnce) {
    Rig rig;
    rig.xinput->slots[0] = XInputGamepad{kXInputA | kXInputDpadLeft};
    GenericPad twin = generic("Xbox Wireless Controller", 0x045E);
    twin.pressed = control_bit(GenericControl::South) | control_bit(GenericControl::DpadLeft);
    rig.pads->list = {twin};
    rig.read();
    EXPECT_EQ(rig.take(), (std::vector{Action::Left, Action::Accept}));
    // The action list alone would not show that the twin was dropped, because held actions form a
    // set and duplicates merge; the size of the connected list does.
    EXPECT_EQ(rig.app().pads.connected.size(), 1u);
}

TEST(Controller, ActiveFamilyFollowsTheLastPadUsed) {
    Rig rig;
    // A reference, so the checks below see the state after each read.
    ControllerInput& in = rig.app().pads;
    EXPECT_EQ(in.family, ControllerFamily::Xbox);

    GenericPad ds = generic("DualSense Wireless Controller", 0x054C);
    GenericPad pro = generic("Pro Controller", 0x057E);
    rig.pads->list = {ds, pro};
    rig.read();
    EXPECT_EQ(in.family, ControllerFamily::PlayStation) << "with no input the first connected family is taken";

    rig.pads->list[1].pressed = control_bit(GenericControl::East);
    rig.step();
    EXPECT_EQ(in.family, ControllerFamily::Nintendo);
    rig.pads->list[1].pressed = 0;
    rig.step();
    EXPECT_EQ(in.family, ControllerFamily::Nintendo) << "a family still connected stays";

    // Its pad goes and an XInput pad comes: the XInput family leads the list.
    rig.pads->list = {ds};
    rig.xinput->slots[2] = XInputGamepad{};
    // The long step is needed for slot 2 to be rescanned. Nintendo is no longer connected, so the
    // family falls back to the first entry of the list, although the DualSense is still there.
    rig.step(1500ms);
    EXPECT_EQ(in.family, ControllerFamily::Xbox);

    // Input on two pads in one read: the generic pad is read last and wins.
    rig.xinput->slots[2]->buttons = kXInputX;
    rig.pads->list[0].pressed = control_bit(GenericControl::North);
    rig.step();
    EXPECT_EQ(in.family, ControllerFamily::PlayStation);

    // Everything unplugged: the family stays as it was.
    rig.xinput->slots[2].reset();
    rig.pads->list.clear();
    rig.step();
    EXPECT_EQ(in.family, ControllerFamily::PlayStation);
}

TEST(Controller, UsedFlagIsSetByTheFirstAction) {
    Rig rig;
    rig.xinput->slots[0] = XInputGamepad{};
    rig.read();
    EXPECT_FALSE(rig.app().pads.used) << "a connected pad at rest is not use";

    // A button mapped to nothing is no action either.
    ButtonMap map = default_button_map();
    map[PadButton::Ls] = Action::None;
    // Changes the live map without touching the config; the left stick button now produces no
    // action at all.
    rig.app().pads.live_map = map;
    rig.xinput->slots[0]->buttons = kXInputLeftThumb;
    rig.step();
    EXPECT_FALSE(rig.app().pads.used);

    // Taken just before the first real action, so the redraw checked below is one caused by that
    // read.
    int redraws = rig.t.window->redraws;
    rig.xinput->slots[0]->buttons = kXInputB;
    rig.step();
    EXPECT_TRUE(rig.app().pads.used);
    EXPECT_GT(rig.t.window->redraws, redraws);
    EXPECT_EQ(rig.take(), std::vector{Action::Back});
}

TEST(Controller, ReadUsesTheLiveButtonMap) {
    Rig rig;
    rig.xinput->slots[0] = XInputGamepad{kXInputY};
    rig.read();
    // Nothing has set the live map yet, so the action must be the one in the app's config.
    EXPECT_EQ(rig.take(), std::vector{rig.app().config.button_map[PadButton::Y]});

    ButtonMap map = default_button_map();
    map[PadButton::Y] = Action::Fullscreen;
    rig.app().pads.live_map = map;
    // A read with nothing held drops the old repeat entry, so the Y press that follows is a fresh
    // one under the new map.
    rig.xinput->slots[0]->buttons = 0;
    rig.step();
    rig.xinput->slots[0]->buttons = kXInputY | kXInputGuide;
    rig.step();
    EXPECT_EQ(rig.take(), (std::vector{Action::Fullscreen, Action::QuickMenu}));
}

// ---- notices -----------------------------------------------------------------------------------

TEST(Controller, ConnectAndDisconnectNotices) {
    Rig rig;
    rig.read();
    EXPECT_FALSE(rig.toast()) << "no controller at start: no notice";
    rig.sounds.take();

    rig.pads->list = {generic("DualSense Wireless Controller", 0x054C)};
    // Generic pads are listed on every read, so unlike an XInput slot this one is noticed after 20
    // ms without waiting for a rescan.
    rig.step();
    EXPECT_EQ(rig.toast(), "Controller connected: DualSense Wireless Controller");
    EXPECT_EQ(rig.app().toast->deadline, mono_now() + 2000ms);
    EXPECT_EQ(rig.sounds.take(), std::vector{kNotify});

    // A second controller, and one of two leaving, change the summary without a notice.
    rig.app().toast.reset();
    int redraws = rig.t.window->redraws;
    rig.xinput->slots[0] = XInputGamepad{};
    rig.step(1500ms);
    EXPECT_EQ(rig.app().pads.summary, "Xbox controller + DualSense Wireless Controller");
    EXPECT_FALSE(rig.toast());
    EXPECT_GT(rig.t.window->redraws, redraws);
    rig.pads->list.clear();
    rig.step();
    EXPECT_EQ(rig.app().pads.summary, "Xbox controller");
    EXPECT_FALSE(rig.toast());

    // The last one leaving.
    rig.xinput->slots[0].reset();
    rig.step();
    EXPECT_EQ(rig.toast(), "Controller disconnected");
    EXPECT_EQ(rig.app().toast->deadline, mono_now() + 2500ms);
    // The sounds were last taken at the connect notice, so this also covers the second controller
    // joining and the first one leaving: none of them made a sound.
    EXPECT_TRUE(rig.sounds.take().empty());
    EXPECT_TRUE(rig.app().pads.connected.empty());

    // An unchanged summary raises nothing more.
    rig.app().toast.reset();
    rig.step();
    EXPECT_FALSE(rig.toast());
}

TEST(Controller, NoNoticeOnTheBootScreen) {
    Rig rig(Screen::Splash);
    rig.xinput->slots[0] = XInputGamepad{};
    rig.read();
    EXPECT_EQ(rig.app().pads.summary, "Xbox controller");
    EXPECT_FALSE(rig.toast());
    EXPECT_TRUE(rig.sounds.take().empty());

    // Already known when the boot screen ends: nothing to announce later either.
    rig.app().screen = Screen::Home;
    rig.step();
    EXPECT_FALSE(rig.toast());
}

TEST(Controller, FirstControllerOnTheWelcomeScreenOpensItsConnectedPage) {
    Rig rig(Screen::Welcome);
    WelcomeState& w = rig.app().welcome;
    // Page, selection and message start with values that differ from the expected ones, so the
    // checks after the connection prove that each was reset.
    w.page = WelcomePage::Pairing;
    w.selection = 1;
    w.message = "Searching...";
    rig.read();
    EXPECT_EQ(w.page, WelcomePage::Pairing) << "nothing connected yet";

    rig.sounds.take();
    // Moving the clock off the instant of the first read makes page_since and selection_since show
    // that they were set by the read that found the pads.
    rig.clock.advance(20ms);
    const MonoTime arrived = mono_now();
    rig.pads->list = {generic("Wireless Controller"), generic("Pro Controller", 0x057E)};
    rig.read();
    EXPECT_EQ(w.page, WelcomePage::Connected);
    EXPECT_EQ(w.selection, 0u);
    EXPECT_EQ(w.message, "");
    EXPECT_EQ(w.page_since, arrived);
    EXPECT_EQ(w.selection_since, arrived);
    ASSERT_TRUE(w.connected);
    EXPECT_EQ(*w.connected, (ConnectedController{"Pro Controller", ControllerFamily::Nintendo}))
        << "the last entry of the connected list";
    EXPECT_EQ(rig.sounds.take(), std::vector{kNotify});
    // On this screen the page change and the sound replace the toast.
    EXPECT_FALSE(rig.toast());

    // A second controller joining shows nothing.
    w.selection = 0;
    rig.xinput->slots[0] = XInputGamepad{};
    rig.step(1500ms);
    // The XInput pad goes to the front of the list, so its last entry is the Pro Controller either
    // way. The missing sound below is the check that shows nothing was triggered.
    EXPECT_EQ(*w.connected, (ConnectedController{"Pro Controller", ControllerFamily::Nintendo}));
    EXPECT_TRUE(rig.sounds.take().empty());
    EXPECT_FALSE(rig.toast());
}

// Being on the connected page already suppresses the whole reaction: the stored controller is kept
// and neither sound nor toast follows, although this is the first pad to appear.
TEST(Controller, WelcomeScreenAlreadyOnItsConnectedPageStaysAsItIs) {
    Rig rig(Screen::Welcome);
    WelcomeState& w = rig.app().welcome;
    w.page = WelcomePage::Connected;
    w.selection = 0;
    w.connected = ConnectedController{"Xbox controller", ControllerFamily::Xbox};
    rig.read();
    rig.sounds.take();
    rig.pads->list = {generic("DualSense Wireless Controller", 0x054C)};
    rig.step();
    EXPECT_EQ(w.connected->name, "Xbox controller");
    EXPECT_TRUE(rig.sounds.take().empty());
    EXPECT_FALSE(rig.toast());
}

// ---- start-up ----------------------------------------------------------------------------------

TEST(Controller, MissingGenericLayerIsLoggedAndXInputStillWorks) {
    ScopedDataDir data;
    FakeClock clock;
    TestApp t = make_test_app(quiet_config());
    auto x = std::make_unique<FakeXInput>();
    FakeXInput* xinput = x.get();
    // The null second layer stands for generic support that failed to start, and the third field
    // is the reason that ends up in the log line.
    init_controllers(*t, ControllerLayers{std::move(x), nullptr, "No joystick devices"});
    EXPECT_NE(read_text(data / "launcher.log")
                  .find("INFO Generic controller support not available (No joystick devices) - only Xbox/XInput "
                        "pads will be detected\n"),
              std::string::npos);

    std::vector<Action> seen;
    t->pads.observer = [&](Action a) { seen.push_back(a); };
    xinput->slots[0] = XInputGamepad{kXInputDpadRight};
    read_controllers(*t, mono_now());
    EXPECT_EQ(seen, std::vector{Action::Right});

    // Without any layer the read still keeps its bookkeeping.
    init_controllers(*t, ControllerLayers{});
    clock.advance(20ms);
    read_controllers(*t, mono_now());
    EXPECT_TRUE(t->pads.connected.empty());
    EXPECT_EQ(t->pads.summary, "");
}

TEST(Controller, StartStateFollowsTheConfig) {
    ScopedDataDir data;
    FakeClock clock;
    Config c = quiet_config();
    c.button_map[PadButton::Rs] = Action::Search;
    // No init_controllers() call follows: the fields checked here are already set when the app has
    // been made.
    TestApp t = make_test_app(c);
    const ControllerInput& in = t->pads;
    EXPECT_EQ(in.live_map, c.button_map);
    EXPECT_EQ(in.far, mono_now() + std::chrono::seconds(31'536'000));
    // A rescan deadline of now makes the first read a full rescan.
    EXPECT_EQ(in.rescan_deadline, mono_now());
    // Unset is different from an empty string: it means that no read has happened yet, while a
    // read that finds no pads stores "".
    EXPECT_FALSE(in.summary_seen);
    EXPECT_EQ(in.summary, "");
    EXPECT_TRUE(in.connected.empty());
    EXPECT_FALSE(in.used);
    EXPECT_EQ(in.family, ControllerFamily::Xbox);
}

}  // namespace
