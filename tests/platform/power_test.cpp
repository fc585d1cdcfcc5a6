// The logind calls, made against a mock logind on a private bus of the test's own. The machine's
// real system bus is never reached: every call below first checks that the bus address points
// into the test's temporary folder.
#include "platform/power.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/fixtures.h"
#include "support/private_services.h"

namespace {

using namespace std::chrono_literals;

// Every request goes to the test's own bus only.
std::expected<void, PowerFailure> ask(const PrivateBus& bus, PowerRequest r) {
    if (!bus.is_current()) {
        ADD_FAILURE() << "refusing a power call outside the test's private bus";
        return std::unexpected(PowerFailure{true, "not asked"});
    }
    return request_power(r);
}

TEST(Power, AsksLogindOnTheSystemBus) {
    if (!dbusmock_available()) GTEST_SKIP() << "dbus-daemon or python3-dbusmock is missing";
    set_power_backend(nullptr);
    PrivateBus bus("DBUS_SYSTEM_BUS_ADDRESS");
    ASSERT_TRUE(bus.ready());

    // Nobody owns logind's name yet: the call is not available.
    auto none = ask(bus, PowerRequest::Suspend);
    ASSERT_FALSE(none);
    EXPECT_TRUE(none.error().unavailable) << none.error().text;

    const std::string log = bus.path("logind.log");
    ASSERT_TRUE(bus.start_template("logind", "org.freedesktop.login1", "logind.log"))
        << read_text(bus.path("logind.out"));
    ASSERT_TRUE(wait_for([&] { return bool(ask(bus, PowerRequest::Reboot)); }, 15s)) << read_text(bus.path("logind.out"));
    EXPECT_TRUE(ask(bus, PowerRequest::PowerOff));
    EXPECT_TRUE(ask(bus, PowerRequest::Suspend));
    ASSERT_TRUE(wait_for([&] { return read_text(log).find("Suspend") != std::string::npos; }, 5s));
    // Each request is the logind method of its name, without an authorisation prompt.
    const std::string calls = read_text(log);
    EXPECT_NE(calls.find("Reboot False"), std::string::npos) << calls;
    EXPECT_NE(calls.find("PowerOff False"), std::string::npos) << calls;
    EXPECT_NE(calls.find("Suspend False"), std::string::npos) << calls;
}

TEST(Power, NoBusMeansUnavailable) {
    TempDir dir;
    ScopedEnv env("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + dir / "no-bus-here");
    set_power_backend(nullptr);
    auto r = request_power(PowerRequest::Reboot);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().unavailable);
    EXPECT_FALSE(r.error().text.empty());
}

}  // namespace
