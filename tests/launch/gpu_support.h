/*
 * Builds on disk what the graphics card detection reads and points the detection at it. A
 * GpuMachine starts with a name list and no cards; tests then add devices by address. The
 * detection must be asked while the object lives, since its destructor restores the default paths.
 * Driver descriptions go to the registry separately, and the destructor does not remove them.
 */
#pragma once
// A machine's graphics cards as fixture folders (the PCI devices, the NVIDIA driver's own folder
// and a PCI name list), and the display-adapter class in the registry.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fmt/format.h>
#include <string>

#include "core/unicode.h"
#include "platform/gpu.h"
#include "platform/registry.h"
#include "support/fixtures.h"

// The paths are one setting for the whole process, so two machines at once would overwrite each
// other's.
class GpuMachine {
public:
    GpuMachine() {
        std::filesystem::create_directories(dir_ / "pci");
        std::filesystem::create_directories(dir_ / "nvidia");
        // Depth is given by tabs: vendor, device, subsystem. The "8086 3e9b" line two tabs deep is
        // a trap ahead of the real 3e9b, and entries under "C" are classes, not devices.
        write_text(dir_ / "pci.ids",
                   "# PCI names\n"
                   "1002  Advanced Micro Devices, Inc. [AMD/ATI]\n"
                   "\t73df  Navi 22 [Radeon RX 6700/6700 XT/6750 XT / 6800M/6850M XT]\n"
                   "8086  Intel Corporation\n"
                   "\t1234  Some Other Device\n"
                   "\t\t8086 3e9b  Not the device itself\n"
                   "\t3e9b  CoffeeLake-H GT2 [UHD Graphics 630]\n"
                   "10de  NVIDIA Corporation\n"
                   "\t2504  GA106 [GeForce RTX 3060 Lite Hash Rate]\n"
                   "C 03  Display controller\n"
                   "\t00  VGA compatible controller\n");
        // The first list does not exist, so the search has to go on to the second.
        set_gpu_system_paths(GpuSystemPaths{pci(), dir_ / "nvidia", {dir_ / "missing.ids", dir_ / "pci.ids"}});
    }
    ~GpuMachine() { set_gpu_system_paths(GpuSystemPaths{}); }

    std::string pci() const { return dir_ / "pci"; }

    // One PCI device: "" driver for none; boot_vga "" leaves the file out (3D controllers have none).
    void card(const std::string& address, uint32_t cls, uint32_t vendor, uint32_t device, const std::string& driver,
              const std::string& boot_vga = "", uint64_t vram = 0) {
        std::string d = pci() + "/" + address;
        std::filesystem::create_directories(d);
        write_text(d + "/class", fmt::format("0x{:06x}\n", cls));
        write_text(d + "/vendor", fmt::format("0x{:04x}\n", vendor));
        write_text(d + "/device", fmt::format("0x{:04x}\n", device));
        // The link's target does not exist; only its last part, the driver's name, can be read.
        // Adding the same address twice with a driver throws.
        if (!driver.empty()) std::filesystem::create_symlink("../../../bus/pci/drivers/" + driver, d + "/driver");
        if (!boot_vga.empty()) write_text(d + "/boot_vga", boot_vga + "\n");
        if (vram) write_text(d + "/mem_info_vram_total", std::to_string(vram) + "\n");
    }
    void nvidia_model(const std::string& address, const std::string& model) {
        // The address must equal the one given to card for the two to belong together.
        std::filesystem::create_directories(dir_ / ("nvidia/" + address));
        write_text(dir_ / ("nvidia/" + address + "/information"),
                   "Model: \t\t " + model + "\nIRQ:   \t\t 16\nGPU UUID: \t GPU-x\n");
    }

private:
    TempDir dir_;
};

// A display-adapter driver description under the machine's hive, as the registry keeps it.
inline void seed_driver_desc(int index, const std::string& name) {
    std::u16string units = utf8_to_utf16(name);
    // The closing null is part of the stored data.
    units += u'\0';
    RegValue value{RegType::Sz, {}};
    for (char16_t u : units) {
        // Low byte first: "A", 0x0041, becomes 41 00.
        value.data += char(u & 0xFF);
        value.data += char(u >> 8);
    }
    reg_write_value(RegHive::LocalMachine,
                    fmt::format("SYSTEM\\CurrentControlSet\\Control\\Class\\{{4d36e968-e325-11cd-be10-08002be10318}}\\{:04}",
                                index),
                    "DriverDesc", value);
}
