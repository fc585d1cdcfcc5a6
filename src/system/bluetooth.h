#pragma once
// The Bluetooth radio and the controllers paired with it.
#include <cstdint>
#include <string>
#include <vector>

struct PairedController {
    std::string name;
    bool connected = false;
};

struct BluetoothState {
    uint8_t radio = 0;  // 0 checking, 1 on, 2 off, 3 no radio or unreadable
    std::vector<PairedController> paired;
};

struct App;
// Asks the radio for its state and the paired controllers; the answer arrives as a worker event.
void start_bluetooth_check(App& app);
