#pragma once
// The graphics cards the probe found, by name.
#include <string>
#include <vector>

using GpuList = std::vector<std::string>;

struct App;

// Marks the graphics probe as running and starts it; its answer arrives as a worker event.
void start_gpu_check(App& app);
// The one-time advice about the high-performance graphics card, when it applies.
void gpu_advice(App& app);
