#pragma once
// The machine's graphics adapters, as DirectX would list them. Here they are the display-class
// PCI devices, in address order, named the way the driver or the PCI name list names them.
#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

struct DisplayAdapter {
    std::string name;
    uint64_t dedicated_bytes = 0;  // the card's own video memory, when the driver tells
    uint32_t vendor_id = 0;        // the PCI vendor
    bool software = false;         // a renderer without hardware (none is listed here)
};

// The adapters, or an error text when the machine's device list cannot be read. A card without a
// driver is the basic display adapter, as the system shows it then.
std::expected<std::vector<DisplayAdapter>, std::string> list_display_adapters();

// What a program needs in its environment to run on the high-performance card of a hybrid
// machine (a card with a driver that did not start the display); empty on other machines.
std::vector<std::pair<std::string, std::string>> high_performance_gpu_env();

// Where the device facts are read (host paths); tests point them at fixtures.
struct GpuSystemPaths {
    std::string pci_devices = "/sys/bus/pci/devices";
    std::string nvidia_gpus = "/proc/driver/nvidia/gpus";
    std::vector<std::string> pci_ids = {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids"};
};
void set_gpu_system_paths(GpuSystemPaths paths);
GpuSystemPaths gpu_system_paths();
