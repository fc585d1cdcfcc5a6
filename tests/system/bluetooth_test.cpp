// The radio check and the switch-on against a bus the test scripts: radio states, which paired
// devices count as controllers, the lines logged and the settings page as the fallback.
#include "system/bluetooth.h"

#include <gtest/gtest.h>

#include "support/fixtures.h"
#include "support/system_doubles.h"
#include "system/pad_print.h"

namespace {

using Script = FakeBluetoothBus::Script;

// The page shows up in these tests through the log line of its failed opening, so this line stands
// for an attempt to open it.
const std::string kSettingsOpened = "Could not open ms-settings:bluetooth";

// Without a path, each device gets the next number of a counter that lasts for the whole process
// (dev_1, dev_2 and so on), so no two made this way share a path.
BluetoothDevice paired(std::string name, std::string path = "") {
    static int n = 0;
    return BluetoothDevice{path.empty() ? "/org/bluez/hci0/dev_" + std::to_string(++n) : path, std::move(name), true};
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t bluetooth_count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class Bluetooth : public ::testing::Test {
protected:
    std::string log() const { return read_text(data / "launcher.log"); }
    ScopedDataDir data;
};

TEST_F(Bluetooth, RadioOffWithTwoPairedControllers) {
    Script s;
    s.objects.adapters = {{"/org/bluez/hci0", false}};
    s.objects.devices = {paired("Xbox Wireless Controller"), paired("DualSense Wireless Controller")};
    ScopedBluetooth bt(s);
    const BluetoothState state = bluetooth_check_state();
    // The radio codes these tests rely on are 1 for on, 2 for off and 3 for no radio or a list
    // that could not be read. Paired controllers are still listed while the radio is off.
    EXPECT_EQ(state.radio, 2);
    EXPECT_EQ(state.paired, (std::vector<PairedController>{{"Xbox Wireless Controller", ControllerFamily::Xbox},
                                                            {"DualSense Wireless Controller", ControllerFamily::PlayStation}}));
}

TEST_F(Bluetooth, OnlyControllersAreListedTrimmedAndOnce) {
    Script s;
    s.objects.adapters = {{"/org/bluez/hci0", true}};
    BluetoothDevice unpaired = paired("Wireless Controller");
    unpaired.paired = false;
    // Eight devices go in and four come out. The first loses its spaces and then equals the
    // seventh, so that name is kept once, in its first place. The keyboard, the headphones and the
    // unpaired device drop out, and the rest keep their order. "8BitDo Gamepad" names no known
    // family here and is expected as Xbox.
    s.objects.devices = {paired("  Xbox Wireless Controller  "),
                         paired("DUALSENSE"),
                         paired("Keyboard K380"),
                         paired("WH-1000XM4 headphones"),
                         paired("Joy-Con (L)"),
                         unpaired,
                         paired("Xbox Wireless Controller"),
                         paired("8BitDo Gamepad")};
    ScopedBluetooth bt(s);
    const BluetoothState state = bluetooth_check_state();
    EXPECT_EQ(state.radio, 1);
    EXPECT_EQ(state.paired, (std::vector<PairedController>{{"Xbox Wireless Controller", ControllerFamily::Xbox},
                                                            {"DUALSENSE", ControllerFamily::PlayStation},
                                                            {"Joy-Con (L)", ControllerFamily::Nintendo},
                                                            {"8BitDo Gamepad", ControllerFamily::Xbox}}));
}

TEST_F(Bluetooth, RadioStates) {
    struct Case {
        const char* what;
        std::vector<BluetoothAdapter> adapters;
        uint8_t radio;
    };
    // One radio that is on is enough for state 1, even when the first in the list is off.
    const Case cases[] = {
        {"the first off, the second on", {{"/org/bluez/hci0", false}, {"/org/bluez/hci1", true}}, 1},
        {"both off", {{"/org/bluez/hci0", false}, {"/org/bluez/hci1", false}}, 2},
        {"no radio", {}, 3},
    };
    for (const Case& c : cases) {
        Script s;
        s.objects.adapters = c.adapters;
        s.objects.devices = {paired("Xbox Wireless Controller")};
        // Built inside the loop, so each case gets its own bus and the default is back before the
        // next case begins.
        ScopedBluetooth bt(s);
        const BluetoothState state = bluetooth_check_state();
        EXPECT_EQ(state.radio, c.radio) << c.what;
        // Without a radio no device is searched.
        EXPECT_EQ(state.paired.size(), c.radio == 3 ? 0u : 1u) << c.what;
    }
    // All three cases log into the fixture's one folder, so this single look covers them all.
    EXPECT_EQ(log().find("Bluetooth"), std::string::npos) << "no radio is no failure";
}

TEST_F(Bluetooth, AListThatFailsIsRadioThreeWithOneWarning) {
    Script s;
    s.list_error = BusError{"org.freedesktop.DBus.Error.ServiceUnknown", "The name org.bluez was not provided"};
    ScopedBluetooth bt(s);
    const BluetoothState state = bluetooth_check_state();
    EXPECT_EQ(state.radio, 3);
    EXPECT_TRUE(state.paired.empty());
    // The line carries the error's message first and its D-Bus name in the inner brackets. A
    // failed list gives the same code as having no radio, and only the warning tells them apart.
    EXPECT_EQ(bluetooth_count_of(log(), " WARNING Bluetooth: could not list the radios (The name org.bluez was not provided "
                              "(org.freedesktop.DBus.Error.ServiceUnknown))"),
              1u)
        << log();
}

TEST_F(Bluetooth, SwitchingOnEveryRadio) {
    Script s;
    s.objects.adapters = {{"/org/bluez/hci0", false}, {"/org/bluez/hci1", false}};
    ScopedBluetooth bt(s);
    const BluetoothState state = bluetooth_switch_on_state();
    EXPECT_EQ(bt.switched(), (std::vector<std::string>{"/org/bluez/hci0", "/org/bluez/hci1"}));
    // The fake marks an adapter as powered only in the bus that switched it. A newly opened bus
    // would list both as off again, so a 1 cannot come from listing the radios on a fresh one.
    EXPECT_EQ(state.radio, 1);
    EXPECT_EQ(log().find(kSettingsOpened), std::string::npos) << "both switched: no settings page";
}

TEST_F(Bluetooth, RefusalsAndFailuresOfTheSwitch) {
    struct Case {
        const char* what;
        std::string error;
        std::string line;
    };
    // Blocked is reported as status 3 and the three permission errors as status 2, all at INFO
    // because they are refusals. Another error, such as Failed, is a WARNING that carries its
    // message and name.
    const Case cases[] = {
        {"blocked", "org.bluez.Error.Blocked", " INFO Bluetooth: switching on was refused (RadioAccessStatus(3))"},
        {"access denied", "org.freedesktop.DBus.Error.AccessDenied",
         " INFO Bluetooth: switching on was refused (RadioAccessStatus(2))"},
        {"not authorised", "org.bluez.Error.NotAuthorized",
         " INFO Bluetooth: switching on was refused (RadioAccessStatus(2))"},
        {"not permitted", "org.bluez.Error.NotPermitted",
         " INFO Bluetooth: switching on was refused (RadioAccessStatus(2))"},
        {"failed", "org.bluez.Error.Failed", " WARNING Bluetooth: could not switch on (it broke (org.bluez.Error.Failed))"},
    };
    for (const Case& c : cases) {
        // A data folder for each case keeps the earlier cases' lines out of the counts of one
        // below.
        ScopedDataDir fresh;
        Script s;
        s.objects.adapters = {{"/org/bluez/hci0", false}};
        // The path must equal the adapter's exactly, or the fake would switch the radio on instead
        // of refusing.
        s.refuse = {{"/org/bluez/hci0", BusError{c.error, "it broke"}}};
        ScopedBluetooth bt(s);
        const BluetoothState state = bluetooth_switch_on_state();
        // The answer still comes, with the state as it is now.
        EXPECT_EQ(state.radio, 2) << c.what;
        // This local hides the fixture's log(), which reads the outer folder and not the one this
        // case writes to.
        const std::string log = read_text(fresh / "launcher.log");
        EXPECT_EQ(bluetooth_count_of(log, c.line), 1u) << c.what << "\n" << log;
        // The settings line is not counted here, since it has "bluetooth" in lower case and no
        // colon after it. The refusal or failure must therefore be the only Bluetooth message.
        EXPECT_EQ(bluetooth_count_of(log, "Bluetooth:"), 1u) << c.what << "\n" << log;
        EXPECT_EQ(bluetooth_count_of(log, kSettingsOpened), 1u) << c.what << ": the settings page is the way on";
    }
}

TEST_F(Bluetooth, SwitchingOnWithoutARadioListOpensTheSettingsQuietly) {
    Script s;
    s.list_error = BusError{"org.freedesktop.DBus.Error.ServiceUnknown", "no BlueZ"};
    ScopedBluetooth bt(s);
    // The list fails for the switch and again for the state read after it. The counts below hold
    // only if the first failure goes unlogged.
    const BluetoothState state = bluetooth_switch_on_state();
    EXPECT_EQ(state.radio, 3);
    const std::string text = log();
    EXPECT_EQ(bluetooth_count_of(text, kSettingsOpened), 1u);
    // Only the read that follows logs the failure.
    EXPECT_EQ(bluetooth_count_of(text, "Bluetooth:"), 1u) << text;
    EXPECT_EQ(bluetooth_count_of(text, " WARNING Bluetooth: could not list the radios (no BlueZ"), 1u) << text;

    Script none;
    // Replaces the failing bus while bt still lives. An empty script lists no adapters and gives
    // no error, so this is a machine without a radio.
    ScopedBluetooth no_radio(none);
    EXPECT_EQ(bluetooth_switch_on_state().radio, 3);
    // The log still holds the line from the first half, so one more attempt makes two.
    EXPECT_EQ(bluetooth_count_of(log(), kSettingsOpened), 2u) << "no radio switched: the settings page";
}

TEST_F(Bluetooth, AnInternalErrorStillAnswers) {
    Script s;
    s.throw_on_list = true;
    ScopedBluetooth bt(s);
    EXPECT_EQ(bluetooth_check_state().radio, 3);
    // When listing throws, the two calls fall back to different codes: the check answers 3 and the
    // switch-on answers 2. Each logs the exception's text once, which gives the two lines counted
    // below.
    EXPECT_EQ(bluetooth_switch_on_state().radio, 2);
    EXPECT_EQ(bluetooth_count_of(log(), "the radio list broke"), 2u) << log();
}

TEST_F(Bluetooth, ControllerWords) {
    // Case does not matter, as "dualsense edge" and "USB GAMEPAD" show.
    for (const char* yes : {"Xbox Wireless Controller", "DualShock 4", "dualsense edge", "Joy-Con (R)", "USB GAMEPAD"})
        EXPECT_TRUE(is_controller_name(yes)) << yes;
    // The hyphen counts: "Joy-Con (R)" is a controller and "Joy Con" is not. An empty name is none
    // either.
    for (const char* no : {"", "MX Master 3", "Pro Keyboard", "Joy Con", "AirPods"}) EXPECT_FALSE(is_controller_name(no)) << no;
}

}  // namespace
