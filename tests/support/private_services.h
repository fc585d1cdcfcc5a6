#pragma once
// Real services for tests, each private to the test that starts it: a D-Bus daemon on a socket
// in a temporary folder (exported as the system bus while it lives), python3-dbusmock templates on
// it, and a PulseAudio server with one null sink on its own socket (exported as PULSE_SERVER).
// Nothing here ever reaches the machine's own buses or sound server.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/fixtures.h"

// A child program with its output in a file, ended (SIGTERM) and reaped when this goes out of
// scope.
class Child {
public:
    Child(std::vector<std::string> argv, const std::string& output,
          const std::vector<std::pair<std::string, std::string>>& env = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

// Polls until done() holds or the limit passes; the last answer of done().
bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit);

// Runs a command to its end with its output in a file; its exit code, or -1.
int run_command(const std::vector<std::string>& argv, const std::string& output);

bool dbusmock_available();

class PrivateBus {
public:
    // The bus stands in for the one the variable names: the system bus, or the session bus.
    explicit PrivateBus(std::string env_name = "DBUS_SYSTEM_BUS_ADDRESS");
    bool ready() const { return ready_; }
    const std::string& address() const { return address_; }
    std::string path(const std::string& rel) const { return dir_ / rel; }
    // True while the variable names this bus (a guard before any real call).
    bool is_current() const;
    // Starts `python3 -m dbusmock --system (or --session) --template NAME` logging its calls to path(log), and
    // waits until it owns its name; false when it did not come up.
    bool start_template(const std::string& name, const std::string& owned_name, const std::string& log);
    // dbus-send on this bus with --print-reply; the exit code, the reply in `reply`.
    int send(const std::vector<std::string>& args, std::string* reply = nullptr) const;

private:
    TempDir dir_;
    std::string env_name_;
    std::string address_;
    ScopedEnv env_;
    Child daemon_;
    std::vector<std::unique_ptr<Child>> mocks_;
    bool ready_ = false;
};

// The bluez5 template's set-up calls on a private bus where it runs: a radio ("hci0") switched on
// or off, and a device paired with it under a name.
bool add_bluez_radio(const PrivateBus& bus, const std::string& name, bool powered);
bool add_bluez_paired_device(const PrivateBus& bus, const std::string& radio, const std::string& address,
                             const std::string& name);
// Whether the radio is on, as the mock tells it now.
bool bluez_radio_powered(const PrivateBus& bus, const std::string& name);

bool pulseaudio_available();

// `pulseaudio -n` with module-null-sink as the default sink and its own native socket, a
// temporary home and runtime folder, exported as PULSE_SERVER while it lives. Its volume is read
// and set with pactl.
class PrivatePulse {
public:
    PrivatePulse();
    bool ready() const { return ready_; }
    const std::string& server() const { return server_; }  // "unix:/.../native"
    // pactl against this server; its exit code, its output in `out`.
    int pactl(const std::vector<std::string>& args, std::string* out = nullptr) const;
    // The default sink's volume in percent as pactl prints it (the first channel), or -1.
    int sink_percent() const;
    bool sink_muted() const;

private:
    TempDir dir_;
    std::string server_;
    std::unique_ptr<Child> daemon_;
    ScopedEnv env_;
    bool ready_ = false;
};
