#pragma once
// The graphics cards: the probe that lists them by name, the NVIDIA name rules, the one-time
// advice, and the high-performance preference for games' programs and the emulators (with
// RPCS3's own adapter setting).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/workers.h"
#include "platform/window.h"

// Graphics-card names, trimmed and never empty, in the order they were found.
using GpuList = std::vector<std::string>;

struct App;

// One adapter as the system lists it, before it becomes a name.
struct GpuAdapter {
    std::string name;
    uint64_t dedicated_mb = 0;
    uint32_t vendor_id = 0;
};

// An emulator whose card choice the probe settles once it knows the cards.
struct GpuEmulator {
    std::string kind;  // "ps3" or "xbox360"
    std::string program;
};

// What the probe thread owns.
struct GpuProbeJob {
    EventPoster poster;
    std::vector<GpuEmulator> emulators;  // only when the high-performance setting is on
};

// Starts one probe unless one runs; its answer arrives as GpuListReady.
void start_gpu_check(App& app);
// The probe thread's body: posts GpuListReady once.
void gpu_probe(GpuProbeJob job);
// The probe's work: the names to post (those found before an unexpected error, too).
GpuList probe_gpus(const std::vector<GpuEmulator>& emulators);
// The probe's worker, which start_gpu_check hands its job.
WorkerSeam<GpuProbeJob>& gpu_probe_worker();

// The system's adapters, completed from the display-adapter registry (any thread).
GpuList list_dxgi_adapters();
// The driver descriptions of the display-adapter class in the registry.
std::vector<std::string> registry_gpu_drivers();
// The process-wide list of graphics-card names: the last one found, else a fresh listing.
GpuList gpu_names();

// The largest number from 100 to 99999 in a name ("GeForce GTX 1050 Ti 4GB" gives 1050), else 0.
uint32_t model_number(std::string_view name);
// "NVIDIA GeForce RTX 3060" gives "GeForce RTX 3060".
std::string strip_nvidia_prefix(std::string_view name);
bool is_nvidia_name(std::string_view name);
// Takes note of an adapter the system reported with NVIDIA's vendor id, whatever its name says.
void remember_nvidia_adapter(std::string_view name);
bool is_basic_display_name(std::string_view name);
// The NVIDIA card to name, when the list holds one.
std::optional<std::string> pick_nvidia_adapter(const GpuList& names);

// The one-time advice about the NVIDIA card (or a card without a driver), when it applies.
void gpu_advice(App& app);

// Sets or removes the high-performance graphics preference of one program.
void set_gpu_preference(const std::string& path, bool on);
// The graphics preference of an emulator ("ps3" or "xbox360") and its program, by the setting.
void apply_emulator_gpu_preference(std::string_view kind, const std::string& program, bool on);
// The high-performance preference for the emulator and, for RPCS3, its Vulkan adapter setting
// pointed at the NVIDIA card of the list (any thread: the writes of two calls never mix, and no
// call waits while another reads).
void set_rpcs3_adapter(std::string_view kind, const std::string& program, const GpuList& names);
// What a program started with the high-performance preference needs in its environment on this
// machine (variables we already have are left to us); empty without the preference.
std::vector<std::pair<std::string, std::string>> gpu_preference_env(const std::string& program);
