#pragma once
// The graphics cards the probe found, by name, and the per-program graphics preference.
#include <string>
#include <string_view>
#include <vector>

using GpuList = std::vector<std::string>;

struct App;

// Marks the graphics probe as running and starts it; its answer arrives as a worker event.
void start_gpu_check(App& app);
// The one-time advice about the high-performance graphics card, when it applies.
void gpu_advice(App& app);
// The process-wide list of graphics-card names (any thread).
GpuList gpu_names();
// Whether a graphics-card name is an NVIDIA card's.
bool is_nvidia_name(std::string_view name);
// Sets or removes the high-performance graphics preference of one program.
void set_gpu_preference(const std::string& path, bool on);
// The graphics preference of an emulator ("ps3" or "xbox360") and its program, by the setting.
void apply_emulator_gpu_preference(std::string_view kind, const std::string& program, bool on);
