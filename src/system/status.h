#pragma once
// What the status probe reports for the top bar: volume, battery and network.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/network.h"
#include "platform/power_supply.h"
#include "platform/window.h"
#include "system/volume.h"

// Six bytes: volume known (0/1), volume (0-100), muted (0/1), power (0 battery, 1 mains, 2 none
// or unknown), battery percent, network (0 offline, 1 online, 2 unknown). Until the first answer
// arrives nothing is known.
struct SystemStatus {
    std::array<uint8_t, 6> bytes{0, 0, 0, 2, 0, 2};
    bool received = false;
};

// Where the probe reads each part; tests give their own.
struct StatusReaders {
    std::function<VolumeReading()> volume;
    std::function<PowerSupplyState()> power;
    std::function<std::optional<std::vector<InterfaceAddress>>()> network;
};
StatusReaders system_status_readers();

// Reads every part; a part that fails (even by throwing) is reported as unknown, so there is
// always an answer to post.
SystemStatus read_system_status(const StatusReaders& readers);

// The status worker's body: reads the system's state and posts it, whatever goes wrong.
void status_probe(EventPoster poster);
// The same with given readers, handing the answer to `post`.
void run_status_probe(const StatusReaders& readers, const std::function<void(const SystemStatus&)>& post);
