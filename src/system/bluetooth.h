#pragma once
// The Bluetooth radio and the controllers paired with it, read and switched on by short-lived
// workers that post one BluetoothUpdate each. Nothing here touches the App.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/bluetooth.h"
#include "platform/window.h"
#include "system/gamepad.h"

struct PairedController {
    std::string name;  // without white space at either end
    ControllerFamily family = ControllerFamily::Xbox;
    bool operator==(const PairedController&) const = default;
};

struct BluetoothState {
    uint8_t radio = 0;  // 0 checking, 1 on, 2 off, 3 no radio or unreadable
    std::vector<PairedController> paired;  // no two with the same name
};

// Whether a paired device's name says it is a controller.
bool is_controller_name(std::string_view name);

// The radios and paired controllers as the bus tells them. A bus that cannot list its objects
// gives radio 3 and one WARNING line; no radio at all gives 3 silently.
BluetoothState read_bluetooth_state(BluetoothBus& bus);

// The two workers' work, each behind its own guard: an unexpected failure still gives an answer
// (radio 3 for the check, 2 for the switch-on), so the welcome flow always hears back.
BluetoothState bluetooth_check_state();
// Switches every radio on; opens the system's Bluetooth settings when none could be.
BluetoothState bluetooth_switch_on_state();

// The thread bodies: each posts one BluetoothUpdate and ends.
void bluetooth_check(EventPoster poster);
void bluetooth_switch_on(EventPoster poster);
