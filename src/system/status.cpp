#include "system/status.h"

#include <exception>
#include <string>

#include "app/events.h"
#include "core/log.h"

namespace {

// A reader that throws leaves its part unknown; the failure is logged like any unexpected error
// on a worker.
template <typename Read>
void guarded_status_part(const char* part, Read&& read) {
    try {
        read();
    } catch (const std::exception& e) {
        log_panic(std::string("status probe, ") + part + ": " + e.what());
    } catch (...) {
        log_panic(std::string("status probe, ") + part + ": unknown exception");
    }
}

}  // namespace

StatusReaders system_status_readers() {
    return StatusReaders{get_volume, [] { return read_power_supply(); }, list_interface_addresses};
}

SystemStatus read_system_status(const StatusReaders& readers) {
    SystemStatus status;
    status.received = true;
    auto& b = status.bytes;
    guarded_status_part("volume", [&] {
        const VolumeReading v = readers.volume();
        const bool known = v.mute != VolumeReading::Unreadable;
        b[0] = known ? 1 : 0;
        b[1] = known ? v.volume : 0;
        b[2] = v.mute == VolumeReading::Muted ? 1 : 0;
    });
    guarded_status_part("power", [&] {
        const PowerSupplyState p = readers.power();
        b[3] = p.power;
        b[4] = p.power == 2 ? 0 : p.battery;
    });
    guarded_status_part("network", [&] { b[5] = network_state(readers.network()); });
    return status;
}

void run_status_probe(const StatusReaders& readers, const std::function<void(const SystemStatus&)>& post) {
    SystemStatus status;
    status.received = true;
    guarded_status_part("readers", [&] { status = read_system_status(readers); });
    post(status);
}

void status_probe(EventPoster poster) {
    // After the event loop has ended the answer has nowhere to go and is dropped.
    run_status_probe(system_status_readers(),
                     [&](const SystemStatus& status) { (void)post_user_event(poster, StatusUpdate{status}); });
}
