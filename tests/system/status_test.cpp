// The status probe: battery from power-supply folders, the network from interface lists, the
// six bytes it posts, and that a probe always answers so the next one can start.
#include "system/status.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <stdexcept>

#include "app/events.h"
#include "shell/events.h"
#include "shell/timers.h"
#include "support/app_test.h"
#include "support/fixtures.h"
#include "support/system_doubles.h"

namespace {

using StatusFiles = std::map<std::string, std::string>;  // "BAT0/type" -> "Battery"

// Lays the map out as a folder tree and reads it back through read_power_supply, so a case needs
// only relative paths and their contents. An empty map leaves the folder itself empty.
PowerSupplyState power_of(const StatusFiles& files) {
    TempDir dir;
    for (const auto& [rel, text] : files) {
        const std::string path = dir / rel;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // Linux ends the values in its power-supply folders with a newline, so the reader has to
        // cope with one after "Battery" as well as after a number.
        write_text(path, text + "\n");
    }
    return read_power_supply(dir.path());
}

// Every case drives one App: the probe's answer and its timer belong to it.
class Status : public AppTest {};

// In each expected pair the first number is the supply: 0 on battery, 1 on external power, 2 when
// no usable battery is found. The second is the charge in percent, and it is 0 whenever the first
// is 2.
TEST_F(Status, PowerSupplyFolders) {
    const StatusFiles laptop_charging = {{"AC/type", "Mains"},           {"AC/online", "1"},
                                   {"BAT0/type", "Battery"},       {"BAT0/present", "1"},
                                   {"BAT0/status", "Charging"},    {"BAT0/energy_now", "40000000"},
                                   {"BAT0/energy_full", "50000000"}};
    StatusFiles unplugged = laptop_charging;
    unplugged["AC/online"] = "0";
    unplugged["BAT0/status"] = "Discharging";

    struct Case {
        const char* what;
        StatusFiles files;
        PowerSupplyState want;
    };
    // Two batteries are weighed by their size when they give energy counters: (20 + 36) / (50 +
    // 40) = 62.2, so 62, where the mean of 40 % and 90 % would be 65. With only capacity figures
    // the plain mean is used: (70 + 90) / 2 = 80. Values that give no valid percentage, such as
    // 101, text or a full of zero, count as having no battery.
    const Case cases[] = {
        {"no folder entries", {}, {2, 0}},
        {"a pad's battery only",
         {{"hidpp_battery_0/type", "Battery"}, {"hidpp_battery_0/scope", "Device"}, {"hidpp_battery_0/capacity", "60"}},
         {2, 0}},
        {"laptop at 80 % on its charger", laptop_charging, {1, 80}},
        {"laptop unplugged", unplugged, {0, 80}},
        {"two batteries add up",
         {{"AC/type", "Mains"},
          {"AC/online", "0"},
          {"BAT0/type", "Battery"},
          {"BAT0/energy_now", "20"},
          {"BAT0/energy_full", "50"},
          {"BAT1/type", "Battery"},
          {"BAT1/energy_now", "36"},
          {"BAT1/energy_full", "40"}},
         {0, 62}},
        {"charge counters", {{"BAT0/type", "Battery"}, {"BAT0/charge_now", "2500"}, {"BAT0/charge_full", "5000"}}, {0, 50}},
        {"mean capacity",
         {{"BAT0/type", "Battery"}, {"BAT0/capacity", "70"}, {"BAT1/type", "Battery"}, {"BAT1/capacity", "90"}},
         {0, 80}},
        {"no mains listed, battery full", {{"BAT0/type", "Battery"}, {"BAT0/capacity", "100"}, {"BAT0/status", "Full"}},
         {1, 100}},
        {"a USB-C charger", {{"ucsi/type", "USB_C"}, {"ucsi/online", "1"}, {"BAT0/type", "Battery"}, {"BAT0/capacity", "33"}},
         {1, 33}},
        {"a battery taken out", {{"BAT0/type", "Battery"}, {"BAT0/present", "0"}, {"BAT0/capacity", "40"}}, {2, 0}},
        {"above a hundred", {{"BAT0/type", "Battery"}, {"BAT0/capacity", "101"}}, {2, 0}},
        {"no charge to read", {{"BAT0/type", "Battery"}, {"BAT0/capacity", "lots"}}, {2, 0}},
        {"a full of zero", {{"BAT0/type", "Battery"}, {"BAT0/energy_now", "5"}, {"BAT0/energy_full", "0"}}, {2, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(power_of(c.files), c.want) << c.what;
    // A folder that does not exist gives the same answer as an empty one, not an exception.
    EXPECT_EQ(read_power_supply("/nonexistent/power_supply"), (PowerSupplyState{2, 0}));
}

TEST_F(Status, NetworkFromTheInterfaces) {
    using F = InterfaceAddress::Family;
    // After the name the values are up, running, loopback, family and link-local. The addresses
    // below mostly differ from eth_v4 in one respect, so a wrong answer points at the condition
    // that failed.
    const InterfaceAddress lo{"lo", true, true, true, F::IPv4, false};
    const InterfaceAddress eth_v4{"eth0", true, true, false, F::IPv4, false};
    const InterfaceAddress eth_down{"eth0", true, false, false, F::IPv4, false};
    const InterfaceAddress eth_link_local{"eth0", true, true, false, F::IPv6, true};
    const InterfaceAddress eth_v6{"eth0", true, true, false, F::IPv6, false};
    // An interface can also be listed with an address that is neither IPv4 nor IPv6. Such an entry
    // must not count as a connection, even when it is up and running.
    const InterfaceAddress eth_packet{"eth0", true, true, false, F::Other, false};
    struct Case {
        const char* what;
        std::optional<std::vector<InterfaceAddress>> list;
        uint8_t want;
    };
    // A list that cannot be read is 2, unknown, while a list that was read and holds nothing
    // usable is 0, offline. That is why the list is optional and not just empty.
    const Case cases[] = {
        {"the list cannot be read", std::nullopt, 2},
        {"nothing at all", std::vector<InterfaceAddress>{}, 0},
        {"only the loopback", std::vector{lo}, 0},
        {"a cable with IPv4", std::vector{lo, eth_v4}, 1},
        {"up but not running", std::vector{lo, eth_down}, 0},
        {"only a link-local IPv6 address", std::vector{lo, eth_link_local, eth_packet}, 0},
        {"a global IPv6 address", std::vector{eth_link_local, eth_v6}, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(network_state(c.list), c.want) << c.what;
    // This machine's own list can be read.
    EXPECT_NE(network_state(list_interface_addresses()), 2);
}

// Builds readers that give fixed answers. A nonzero online yields one running IPv4 interface,
// which network_state turns into 1; zero yields an empty list, so the network byte is 0 and not
// the 2 of an unreadable list.
StatusReaders readers(VolumeReading volume, PowerSupplyState power, uint8_t online) {
    using F = InterfaceAddress::Family;
    std::vector<InterfaceAddress> list;
    if (online) list.push_back({"eth0", true, true, false, F::IPv4, false});
    // The captures are copies because the parameters and the list are gone by the time the readers
    // are called.
    return StatusReaders{[=] { return volume; }, [=] { return power; }, [=] { return std::optional(list); }};
}

TEST_F(Status, TheSixBytes) {
    struct Case {
        StatusReaders readers;
        std::array<uint8_t, 6> want;
    };
    // The order of the bytes is: volume readable, volume, muted, power state, battery percent,
    // network. In the last case the volume cannot be read, so the first three are 0 while the
    // others are still filled in.
    const Case cases[] = {
        {readers({30, VolumeReading::Muted}, {1, 80}, 1), {1, 30, 1, 1, 80, 1}},
        {readers({64, VolumeReading::NotMuted}, {0, 12}, 0), {1, 64, 0, 0, 12, 0}},
        {readers({0, VolumeReading::Unreadable}, {2, 0}, 1), {0, 0, 0, 2, 0, 1}},
    };
    for (const Case& c : cases) {
        const SystemStatus s = read_system_status(c.readers);
        EXPECT_TRUE(s.received);
        EXPECT_EQ(s.bytes, c.want);
    }
}

TEST_F(Status, ThrowingReadersStillAnswerAndTheNextProbeStarts) {
    RecordedWorkers workers;
    auto boom = []() -> VolumeReading { throw std::runtime_error("device gone"); };
    // The last reader throws an int, which is no std::exception, so the probe must catch
    // everything. It has no text either, which is why the log is searched only for the other two
    // messages.
    const StatusReaders failing{boom, []() -> PowerSupplyState { throw std::runtime_error("sysfs gone"); },
                                []() -> std::optional<std::vector<InterfaceAddress>> { throw 42; }};
    std::vector<SystemStatus> posted;
    // The probe is called directly here and answers through the callback before it returns, so the
    // result can be checked at once.
    run_status_probe(failing, [&](const SystemStatus& s) { posted.push_back(s); });
    ASSERT_EQ(posted.size(), 1u);
    // Each failed reader falls back on its own unknown value: 0, 0, 0 for the volume, 2, 0 for the
    // power and 2 for the network.
    EXPECT_EQ(posted[0].bytes, (std::array<uint8_t, 6>{0, 0, 0, 2, 0, 2}));
    // Each failure is logged as an unexpected error of the worker.
    const std::string log = read_text(data / "launcher.log");
    EXPECT_NE(log.find("device gone"), std::string::npos) << log;
    EXPECT_NE(log.find("sysfs gone"), std::string::npos) << log;

    // The answer frees the probe: the next turn of the timer starts another one.
    app().timers.clear();
    // Set by hand as if a probe were under way, so that the event has something to clear.
    app().status_running = true;
    UserEvent event(StatusUpdate{posted[0]});
    handle_user_event(app(), event);
    EXPECT_FALSE(app().status_running);
    // With no delay the timer is due at once, and run_timers starts the probe without the clock
    // being moved.
    add_timer(app(), std::chrono::milliseconds(0), TimerKind::StatusPoll);
    run_timers(app());
    EXPECT_TRUE(app().status_running);
    EXPECT_EQ(workers.count(), 1u);
}

TEST_F(Status, NoneStartsInGameModeAndTheLastStatusStays) {
    RecordedWorkers workers;
    // A status with nonzero bytes, so that a reset to an empty one would show in the comparison
    // below.
    app().status = read_system_status(readers({40, VolumeReading::NotMuted}, {0, 50}, 1));
    const SystemStatus before = app().status;
    app().timers.clear();
    app().launch.game_mode = true;
    add_timer(app(), std::chrono::milliseconds(0), TimerKind::StatusPoll);
    run_timers(app());
    EXPECT_FALSE(app().status_running);
    EXPECT_EQ(workers.count(), 0u);
    EXPECT_EQ(app().status.bytes, before.bytes);
    // It keeps its turn every 15 s all the same.
    ASSERT_EQ(app().timers.size(), 1u);
    // The exact comparison needs mono_now to stand still between run_timers and this line.
    EXPECT_EQ(app().timers[0].deadline, mono_now() + std::chrono::seconds(15));
}

}  // namespace
