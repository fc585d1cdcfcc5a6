#pragma once
// The Bluetooth radios and the devices paired with them.
//
// On Linux this is BlueZ on the system bus (DBUS_SYSTEM_BUS_ADDRESS when set). BlueZ keeps one
// object per radio and one per device, whichever of classic Bluetooth and Bluetooth LE it was
// paired over. The calls block until BlueZ answers (or the bus's own reply timeout passes), so
// they belong on worker threads. Nothing here asks the user for anything.
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct BluetoothAdapter {
    std::string path;  // the object's path
    bool powered = false;
};

struct BluetoothDevice {
    std::string path;
    std::string name;  // the name the user sees: BlueZ's alias, else the device's own name
    bool paired = false;
};

// Radios and devices in the order of their object paths.
struct BluetoothObjects {
    std::vector<BluetoothAdapter> adapters;
    std::vector<BluetoothDevice> devices;
};

// A failed call: the bus's error name and message. Without a bus at all, the system's errno
// name (such as "ENOENT") and its text.
struct BusError {
    std::string name;
    std::string message;
    // "{message} ({name})"
    std::string text() const;
};

// One connection to the system bus, for the calls of one worker.
class BluetoothBus {
public:
    virtual ~BluetoothBus() = default;
    virtual std::expected<BluetoothObjects, BusError> objects() = 0;
    // Switches the radio on.
    virtual std::expected<void, BusError> power_on(const std::string& adapter_path) = 0;
};

// Opens the system bus; a bus that cannot be opened answers each call with why.
std::unique_ptr<BluetoothBus> open_bluetooth_bus();

// Replaces the bus for the whole process (tests give fakes); an empty function restores it.
using BluetoothBusFactory = std::function<std::unique_ptr<BluetoothBus>()>;
void set_bluetooth_bus_factory(BluetoothBusFactory factory);
