#pragma once
// Stand-ins for the system services the launcher reads in the background, so no test reaches the
// machine's sound server, volume keys or Bluetooth by accident. Every test process starts with
// them (install_default_system_doubles); a test that wants other answers puts its own in place for
// its life with the scoped classes below.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/bluetooth.h"
#include "platform/volume.h"

void install_default_system_doubles();

// A playback device the test controls, recording every change and key press.
class FakeVolume : public VolumeBackend {
public:
    std::optional<EndpointVolume> endpoint;  // none: no device
    bool refuse_mute = false, refuse_level = false;
    std::vector<VolumeKey> keys;
    int mute_calls = 0, level_calls = 0;

    std::optional<EndpointVolume> read() override { return endpoint; }
    bool set_mute(bool muted) override;
    bool set_level(double level) override;
    void press_key(VolumeKey key) override { keys.push_back(key); }
};

// Puts a volume backend in place for the life of the object, then the default stand-in again.
class ScopedVolume {
public:
    explicit ScopedVolume(VolumeBackend* backend);  // nullptr: the real sound server
    ~ScopedVolume();
};

// A bus whose objects and answers the test sets; calls are noted.
class FakeBluetoothBus : public BluetoothBus {
public:
    struct Script {
        std::optional<BusError> list_error;
        BluetoothObjects objects;
        // Per adapter path: the error its switch-on gives; others switch on.
        std::vector<std::pair<std::string, BusError>> refuse;
        bool throw_on_list = false;
    };
    explicit FakeBluetoothBus(Script script, std::vector<std::string>* switched) : s_(std::move(script)), switched_(switched) {}
    std::expected<BluetoothObjects, BusError> objects() override;
    std::expected<void, BusError> power_on(const std::string& adapter_path) override;

private:
    Script s_;
    std::vector<std::string>* switched_;
};

// Every bus opened while this lives runs the script; afterwards the default stand-in again.
class ScopedBluetooth {
public:
    explicit ScopedBluetooth(FakeBluetoothBus::Script script);
    // The real system bus (the test points DBUS_SYSTEM_BUS_ADDRESS at its own).
    struct Real {};
    explicit ScopedBluetooth(Real);
    ~ScopedBluetooth();
    std::vector<std::string> switched() const;

private:
    std::shared_ptr<std::vector<std::string>> switched_ = std::make_shared<std::vector<std::string>>();
};

// Workers the code under test starts are kept here instead of running on threads; the test runs
// them when it wants. The real starter is back when this goes out of scope.
class RecordedWorkers {
public:
    RecordedWorkers();
    ~RecordedWorkers();
    size_t count() const;
    // Whether one of the bodies recorded so far is that function itself.
    bool started(void (*body)()) const;
    // Runs and forgets every body recorded so far, in order.
    void run_all();
    // Runs the i-th body recorded (from 0) on a thread of its own, as the real starter would, and
    // waits for it; its place stays, emptied, so the others keep their numbers.
    void run_on_thread(size_t i);
};

// While this lives no worker can start: every start throws as when the system has no thread to
// give, and is counted.
class RefusedWorkers {
public:
    RefusedWorkers();
    ~RefusedWorkers();
    int tries() const { return *tries_; }

private:
    std::shared_ptr<int> tries_ = std::make_shared<int>(0);
};
