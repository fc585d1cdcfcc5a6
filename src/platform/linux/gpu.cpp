/*
 * Lists the machine's display adapters from the PCI device folder and works out the environment
 * variables that send a program to a second NVIDIA card. Both public queries take a copy of the
 * configured paths and scan the folder anew, so nothing found is cached between calls. The scan
 * gives each card's ids, bound driver and boot flag; the adapter list then adds a name and memory
 * size. The paths are the only shared state, kept under one mutex, and a change to them takes
 * effect at the next query.
 */
#include "platform/gpu.h"

#include <fmt/format.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/lines.h"
#include "platform/fs.h"

namespace {

std::mutex g_paths_lock;
// Allocated once and never freed, so no destructor runs on it at exit and a late caller still
// finds the paths whole.
GpuSystemPaths& g_paths = *new GpuSystemPaths;

constexpr uint32_t kNvidiaVendor = 0x10DE;
constexpr uint32_t kBasicDisplayVendor = 0x1414;

std::string trimmed(std::string_view s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    // A blank string has to leave here: npos as a start would make the substr below throw.
    if (a == std::string_view::npos) return {};
    size_t b = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(a, b - a + 1));
}

// Nullopt means the file could not be opened or read; an empty file gives an empty string. It
// reads to the end of the stream and doesn't ask for a size first, since sysfs files don't report
// their true length.
std::optional<std::string> read_host(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
}

std::optional<uint32_t> hex_number(std::string_view text) {
    std::string t = trimmed(text);
    std::string_view v = t;
    if (v.starts_with("0x") || v.starts_with("0X")) v.remove_prefix(2);
    // Eight digits are the most that fit 32 bits, so the loop below can't overflow.
    if (v.empty() || v.size() > 8) return std::nullopt;
    uint32_t out = 0;
    for (char c : v) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) return std::nullopt;
        out = out * 16 + uint32_t(d);
    }
    return out;
}

// One display-class device of the PCI folder.
struct PciDisplay {
    std::string address;  // "0000:01:00.0"
    uint32_t vendor = 0, device = 0;
    std::string driver;   // empty when none is bound
    bool boot_vga = false;
    std::string folder;
};

std::expected<std::vector<PciDisplay>, std::string> pci_displays(const std::string& root) {
    auto entries = list_dir(from_host_path(root));
    if (!entries) return std::unexpected(entries.error());
    std::vector<PciDisplay> out;
    for (const DirEntry& e : *entries) {  // sorted by name, which is address order
        std::string folder = root + "/" + e.name;
        auto cls = read_host(folder + "/class");
        auto class_code = cls ? hex_number(*cls) : std::nullopt;
        // The class file holds base class, subclass and interface in one number: "0x030200"
        // shifted by 16 leaves 0x03, a display controller. An entry whose class can't be read is
        // passed over too.
        if (!class_code || (*class_code >> 16) != 0x03) continue;
        PciDisplay d;
        d.address = e.name;
        d.folder = folder;
        // An unreadable id becomes 0 and the card stays in the list.
        d.vendor = hex_number(read_host(folder + "/vendor").value_or("")).value_or(0);
        d.device = hex_number(read_host(folder + "/device").value_or("")).value_or(0);
        char buf[4096];
        std::string link = folder + "/driver";
        ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
        // readlink adds no terminator and cuts a long target silently, so a completely filled
        // buffer counts as no driver.
        if (n > 0 && size_t(n) < sizeof buf) {
            std::string_view target(buf, size_t(n));
            // The last part of the link's target is the driver's name: ".../drivers/nvidia" gives
            // "nvidia". Without a slash, npos + 1 wraps to 0 and the whole target is kept.
            d.driver = std::string(target.substr(target.rfind('/') + 1));
        }
        d.boot_vga = trimmed(read_host(folder + "/boot_vga").value_or("")) == "1";
        out.push_back(std::move(d));
    }
    return out;
}

// "Model:" of the NVIDIA driver's own description of the card.
std::optional<std::string> nvidia_model(const std::string& gpus_root, const std::string& address) {
    auto text = read_host(gpus_root + "/" + address + "/information");
    if (!text) return std::nullopt;
    for (std::string_view line : split_lines(*text)) {
        if (line.starts_with("Model:")) {
            std::string model = trimmed(line.substr(6));
            if (!model.empty()) return model;
        }
    }
    return std::nullopt;
}

// The vendor's and the device's names in pci.ids, the way lspci puts them together.
std::string pci_ids_name(const std::vector<std::string>& files, uint32_t vendor, uint32_t device) {
    std::optional<std::string> vendor_name, device_name;
    for (const std::string& file : files) {
        std::ifstream in(file);
        if (!in) continue;
        std::string want_vendor = fmt::format("{:04x}", vendor), want_device = fmt::format("{:04x}", device);
        bool in_vendor = false;
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == '#') continue;
            if (line[0] != '\t') {
                if (line.starts_with("C ")) break;  // the device classes follow the vendors
                // The next vendor's line ends our vendor's block, so the device isn't listed and
                // only the vendor's name is known.
                if (in_vendor) break;
                in_vendor = line.size() > 6 && line.compare(0, 4, want_vendor) == 0 && line[4] == ' ';
                if (in_vendor) vendor_name = trimmed(std::string_view(line).substr(4));
            } else if (in_vendor && line.size() > 7 && line[1] != '\t' && line.compare(1, 4, want_device) == 0 &&
                       line[5] == ' ') {
                // Lines with two tabs, the subsystems, were ruled out by the test on line[1]. The
                // name starts after the tab and four digits.
                device_name = trimmed(std::string_view(line).substr(5));
                break;
            }
        }
        break;  // the first list that exists is the one
    }
    if (vendor_name && device_name) return *vendor_name + " " + *device_name;
    if (vendor_name) return fmt::format("{} Device {:04x}", *vendor_name, device);
    return fmt::format("Device {:04x}:{:04x}", vendor, device);
}

// Gives 0 when the size is unknown: no such file, a blank one, or anything but digits in it.
uint64_t video_memory(const std::string& folder) {
    auto text = read_host(folder + "/mem_info_vram_total");
    if (!text) return 0;
    std::string t = trimmed(*text);
    uint64_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return 0;
        v = v * 10 + uint64_t(c - '0');
    }
    return v;
}

}  // namespace

void set_gpu_system_paths(GpuSystemPaths paths) {
    std::lock_guard lock(g_paths_lock);
    g_paths = std::move(paths);
}

GpuSystemPaths gpu_system_paths() {
    std::lock_guard lock(g_paths_lock);
    return g_paths;
}

std::expected<std::vector<DisplayAdapter>, std::string> list_display_adapters() {
    // One copy serves the whole call, so a change of paths halfway can't mix two sets.
    GpuSystemPaths paths = gpu_system_paths();
    auto displays = pci_displays(paths.pci_devices);
    if (!displays) return std::unexpected(displays.error());
    std::vector<DisplayAdapter> out;
    for (const PciDisplay& d : *displays) {
        DisplayAdapter a;
        if (d.driver.empty()) {
            // What the system falls back to for a card it has no driver for.
            a.name = "Microsoft Basic Display Adapter";
            // The card's real vendor id is not passed on here, and its memory size is left unset.
            a.vendor_id = kBasicDisplayVendor;
        } else {
            std::optional<std::string> model;
            if (d.driver == "nvidia") model = nvidia_model(paths.nvidia_gpus, d.address);
            a.name = model ? *model : pci_ids_name(paths.pci_ids, d.vendor, d.device);
            a.vendor_id = d.vendor;
            a.dedicated_bytes = video_memory(d.folder);
        }
        out.push_back(std::move(a));
    }
    return out;
}

// The first NVIDIA card in address order that has a driver and isn't the boot display decides. An
// empty result, also given when the scan fails, means there is nothing to set.
std::vector<std::pair<std::string, std::string>> high_performance_gpu_env() {
    auto displays = pci_displays(gpu_system_paths().pci_devices);
    if (!displays) return {};
    for (const PciDisplay& d : *displays) {
        if (d.vendor != kNvidiaVendor || d.driver.empty() || d.boot_vga) continue;
        if (d.driver == "nvidia")
            return {{"__NV_PRIME_RENDER_OFFLOAD", "1"},
                    {"__GLX_VENDOR_LIBRARY_NAME", "nvidia"},
                    {"__VK_LAYER_NV_optimus", "NVIDIA_only"}};
        // Mesa's driver: the card by its address, "0000:01:00.0" as "pci-0000_01_00_0".
        std::string prime = "pci-" + d.address;
        for (size_t i = 4; i < prime.size(); ++i)
            if (prime[i] == ':' || prime[i] == '.') prime[i] = '_';
        return {{"DRI_PRIME", prime}};
    }
    return {};
}
