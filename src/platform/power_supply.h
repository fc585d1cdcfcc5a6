#pragma once
// Whether the PC runs on its battery or on mains power, and the battery's charge.
//
// On Linux this is read from the power-supply class folder of sysfs. Batteries of devices (a
// controller's or a mouse's, whose scope is "Device") are not the PC's and are left out; the
// charge of several batteries is their sum.
#include <cstdint>
#include <string>

struct PowerSupplyState {
    uint8_t power = 2;    // 0 on battery, 1 on mains power, 2 no battery or no usable charge
    uint8_t battery = 0;  // percent, 0 to 100; 0 when power is 2
    bool operator==(const PowerSupplyState&) const = default;
};

// The folder is a host path; tests give a fixture folder.
PowerSupplyState read_power_supply(const std::string& folder = "/sys/class/power_supply");
