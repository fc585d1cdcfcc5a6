// The BlueZ client against python3-dbusmock's bluez5 template on a private bus. The machine's own
// system bus is never reached: DBUS_SYSTEM_BUS_ADDRESS names the test's bus for every call.
#include <gtest/gtest.h>

#include "platform/bluetooth.h"
#include "support/fixtures.h"
#include "support/private_services.h"
#include "support/system_doubles.h"
#include "system/bluetooth.h"

namespace {

class BlueZ : public ::testing::Test {
protected:
    // The bus is made after the check, so a skipped test starts no daemon.
    void SetUp() override {
        if (!dbusmock_available()) GTEST_SKIP() << "dbus-daemon or python3-dbusmock is missing";
        bus = std::make_unique<PrivateBus>();
        ASSERT_TRUE(bus->ready());
    }
    // Kept out of SetUp because some tests need a bus on which nothing owns org.bluez.
    void start_bluez() {
        ASSERT_TRUE(bus->start_template("bluez5", "org.bluez", "bluez.log")) << read_text(bus->path("bluez5.out"));
    }
    std::unique_ptr<BluetoothBus> open() {
        // EXPECT, since a fatal assertion cannot be used in a function that returns a value.
        EXPECT_TRUE(bus->is_current());
        return open_bluetooth_bus();
    }

    ScopedDataDir data;
    ScopedBluetooth real{ScopedBluetooth::Real{}};
    // Declared last and so destroyed first, while the data folder still exists.
    std::unique_ptr<PrivateBus> bus;
};

TEST_F(BlueZ, RadiosAndPairedDevices) {
    start_bluez();
    // hci1 is made before hci0 on purpose; the order of the list would prove nothing otherwise.
    ASSERT_TRUE(add_bluez_radio(*bus, "hci1", true));
    ASSERT_TRUE(add_bluez_radio(*bus, "hci0", false));
    ASSERT_TRUE(add_bluez_paired_device(*bus, "hci0", "11:22:33:44:55:66", "  Xbox Wireless Controller  "));
    // This device is known to the radio but not paired: the raw list has to hold it, and the
    // checked state has to drop it.
    ASSERT_EQ(bus->send({"--dest=org.bluez", "/", "org.bluez.Mock.AddDevice", "string:hci0", "string:AA:BB:CC:DD:EE:01",
                         "string:Stranger Gamepad"}),
              0);

    auto objects = open()->objects();
    ASSERT_TRUE(objects) << objects.error().text();
    // In path order, whatever order they were made in.
    ASSERT_EQ(objects->adapters.size(), 2u);
    EXPECT_EQ(objects->adapters[0].path, "/org/bluez/hci0");
    EXPECT_FALSE(objects->adapters[0].powered);
    EXPECT_TRUE(objects->adapters[1].powered);
    ASSERT_EQ(objects->devices.size(), 2u);
    // The raw list keeps the name as BlueZ gave it; the spaces around it are cut in
    // bluetooth_check_state.
    EXPECT_EQ(objects->devices[0].name, "  Xbox Wireless Controller  ");
    EXPECT_TRUE(objects->devices[0].paired);
    EXPECT_FALSE(objects->devices[1].paired);

    const BluetoothState state = bluetooth_check_state();
    // One powered radio is enough for 1, even though hci0, the first in the list, is off. The
    // tests below get 2 when the one radio is off and 3 when BlueZ does not answer.
    EXPECT_EQ(state.radio, 1);
    ASSERT_EQ(state.paired.size(), 1u);
    EXPECT_EQ(state.paired[0].name, "Xbox Wireless Controller");
}

TEST_F(BlueZ, SwitchingOnSetsPowered) {
    start_bluez();
    ASSERT_TRUE(add_bluez_radio(*bus, "hci0", false));
    EXPECT_EQ(bluetooth_check_state().radio, 2);
    const BluetoothState state = bluetooth_switch_on_state();
    EXPECT_EQ(state.radio, 1);
    EXPECT_TRUE(bluez_radio_powered(*bus, "hci0"));
    // The mock's log proves that the property was written on the adapter's own path, apart from
    // what the returned state claims.
    EXPECT_NE(read_text(bus->path("bluez.log")).find("Set /org/bluez/hci0 org.bluez.Adapter1.Powered True"),
              std::string::npos)
        << read_text(bus->path("bluez.log"));
}

TEST_F(BlueZ, NoBlueZOnTheBus) {
    auto objects = open()->objects();
    ASSERT_FALSE(objects);
    // The bus daemon itself answers with this name when nobody owns the service and it cannot
    // start one.
    EXPECT_EQ(objects.error().name, "org.freedesktop.DBus.Error.ServiceUnknown");
    EXPECT_FALSE(objects.error().message.empty());
    EXPECT_EQ(bluetooth_check_state().radio, 3);
    EXPECT_NE(read_text(data / "launcher.log").find("WARNING Bluetooth: could not list the radios ("), std::string::npos);
}

TEST_F(BlueZ, NoBusAtAll) {
    TempDir dir;
    // The bus from SetUp is still running; the variable now points to a socket that does not
    // exist, so connecting fails.
    ScopedEnv nowhere("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + dir / "no-bus-here");
    // A client is handed out even when no bus can be reached. The failure comes from its calls: an
    // error from objects(), false from power_on().
    auto b = open_bluetooth_bus();
    auto objects = b->objects();
    ASSERT_FALSE(objects);
    // A failed connection is named by its errno symbol, where a refusal by the bus carries a D-Bus
    // error name.
    EXPECT_EQ(objects.error().name, "ENOENT");
    EXPECT_EQ(objects.error().text(), "No such file or directory (ENOENT)");
    EXPECT_FALSE(b->power_on("/org/bluez/hci0"));
}

}  // namespace
