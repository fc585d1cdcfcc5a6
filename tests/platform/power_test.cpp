// The logind calls, made against a mock logind on a private bus of the test's own. The machine's
// real system bus is never reached: every call below first checks that the bus address points
// into the test's temporary folder.
#include "platform/power.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "support/fixtures.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// A child program, ended and reaped when this goes out of scope.
class Child {
public:
    Child(std::vector<std::string> argv, const std::string& output) {
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        if (posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
    }
    ~Child() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return done();
}

class PrivateBus {
public:
    PrivateBus()
        : address_("unix:path=" + dir_ / "bus"),
          env_("DBUS_SYSTEM_BUS_ADDRESS", address_),
          daemon_({"/usr/bin/dbus-daemon", "--session", "--nofork", "--address=" + address_}, dir_ / "daemon.out") {
        ready_ = daemon_.started() && wait_for([&] { return exists(dir_ / "bus"); }, 5s);
    }
    bool ready() const { return ready_; }
    std::string path(const std::string& rel) const { return dir_ / rel; }

    // Every request goes to this bus only.
    std::expected<void, PowerFailure> ask(PowerRequest r) const {
        const char* bus = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
        if (!bus || std::string(bus).rfind("unix:path=" + dir_.path() + "/", 0) != 0) {
            ADD_FAILURE() << "refusing a power call outside the test's private bus";
            return std::unexpected(PowerFailure{true, "not asked"});
        }
        return request_power(r);
    }

private:
    TempDir dir_;
    std::string address_;
    ScopedEnv env_;
    Child daemon_;
    bool ready_ = false;
};

TEST(Power, AsksLogindOnTheSystemBus) {
    if (!exists("/usr/bin/dbus-daemon") || std::system("/usr/bin/python3 -c 'import dbusmock' 2>/dev/null") != 0)
        GTEST_SKIP() << "dbus-daemon or python3-dbusmock is missing";
    set_power_backend(nullptr);
    PrivateBus bus;
    ASSERT_TRUE(bus.ready());

    // Nobody owns logind's name yet: the call is not available.
    auto none = bus.ask(PowerRequest::Suspend);
    ASSERT_FALSE(none);
    EXPECT_TRUE(none.error().unavailable) << none.error().text;

    const std::string log = bus.path("logind.log");
    Child mock({"/usr/bin/python3", "-m", "dbusmock", "--system", "--template", "logind", "-l", log},
               bus.path("mock.out"));
    ASSERT_TRUE(mock.started());
    ASSERT_TRUE(wait_for([&] { return bool(bus.ask(PowerRequest::Reboot)); }, 15s)) << read_text(bus.path("mock.out"));
    EXPECT_TRUE(bus.ask(PowerRequest::PowerOff));
    EXPECT_TRUE(bus.ask(PowerRequest::Suspend));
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
