#include "support/system_doubles.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "app/workers.h"

namespace {

// No device and no keys.
class NoVolume : public VolumeBackend {
public:
    std::optional<EndpointVolume> read() override { return std::nullopt; }
    bool set_mute(bool) override { return false; }
    bool set_level(double) override { return false; }
    void press_key(VolumeKey) override {}
};

// A bus with no radio at all: the quiet answer.
class NoRadios : public BluetoothBus {
public:
    std::expected<BluetoothObjects, BusError> objects() override { return BluetoothObjects{}; }
    std::expected<void, BusError> power_on(const std::string&) override {
        return std::unexpected(BusError{"org.freedesktop.DBus.Error.UnknownObject", "no such radio"});
    }
};

NoVolume g_no_volume;

std::vector<std::function<void()>> g_recorded;
// Only keeps the body; nothing runs until the test calls run_all or run_on_thread.
void record_worker(std::function<void()> body) { g_recorded.push_back(std::move(body)); }

void default_bluetooth() {
    set_bluetooth_bus_factory([] { return std::make_unique<NoRadios>(); });
}

}  // namespace

void install_default_system_doubles() {
    set_volume_backend(&g_no_volume);
    default_bluetooth();
}

bool FakeVolume::set_mute(bool muted) {
    ++mute_calls;
    if (refuse_mute || !endpoint) return false;
    endpoint->muted = muted;
    return true;
}

bool FakeVolume::set_level(double level) {
    ++level_calls;
    if (refuse_level || !endpoint) return false;
    endpoint->level = level;
    return true;
}

ScopedVolume::ScopedVolume(VolumeBackend* backend) { set_volume_backend(backend); }
ScopedVolume::~ScopedVolume() { set_volume_backend(&g_no_volume); }

std::expected<BluetoothObjects, BusError> FakeBluetoothBus::objects() {
    if (s_.throw_on_list) throw std::runtime_error("the radio list broke");
    if (s_.list_error) return std::unexpected(*s_.list_error);
    return s_.objects;
}

std::expected<void, BusError> FakeBluetoothBus::power_on(const std::string& adapter_path) {
    // A refusal returns before the path is noted, so switched() lists only the adapters that did
    // switch on.
    for (const auto& [path, error] : s_.refuse)
        if (path == adapter_path) return std::unexpected(error);
    if (switched_) switched_->push_back(adapter_path);
    for (BluetoothAdapter& a : s_.objects.adapters)
        if (a.path == adapter_path) a.powered = true;
    return {};
}

ScopedBluetooth::ScopedBluetooth(FakeBluetoothBus::Script script) {
    // Each bus gets its own copy of the script, so radios switched on through one bus are off
    // again on the next. The list of switched paths is shared by them all.
    set_bluetooth_bus_factory([script = std::move(script), switched = switched_] {
        return std::make_unique<FakeBluetoothBus>(script, switched.get());
    });
}

ScopedBluetooth::ScopedBluetooth(Real) { set_bluetooth_bus_factory({}); }
ScopedBluetooth::~ScopedBluetooth() { default_bluetooth(); }

std::vector<std::string> ScopedBluetooth::switched() const { return *switched_; }

RecordedWorkers::RecordedWorkers() {
    g_recorded.clear();
    set_worker_starter(record_worker);
}
RecordedWorkers::~RecordedWorkers() {
    set_worker_starter(nullptr);
    g_recorded.clear();
}
size_t RecordedWorkers::count() const { return g_recorded.size(); }
bool RecordedWorkers::started(void (*body)()) const {
    // target() gives a pointer only when the body holds a plain function pointer, so a lambda that
    // calls the same function does not match.
    return std::ranges::any_of(g_recorded, [&](const std::function<void()>& b) {
        auto* target = b.target<void (*)()>();
        return target && *target == body;
    });
}
void RecordedWorkers::run_on_thread(size_t i) {
    // The body is moved out before it runs, so it may start further workers even if the list then
    // reallocates.
    std::thread(std::exchange(g_recorded.at(i), [] {})).join();
}
void RecordedWorkers::run_all() {
    // The list is emptied first: a worker started by one of these bodies is recorded for later,
    // not run in this pass.
    auto bodies = std::exchange(g_recorded, {});
    for (auto& body : bodies) body();
}

RefusedWorkers::RefusedWorkers() {
    set_worker_starter([tries = tries_](std::function<void()>) {
        ++*tries;
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "thread");
    });
}
RefusedWorkers::~RefusedWorkers() { set_worker_starter(nullptr); }
