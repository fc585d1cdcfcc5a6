#include "launch/gpu.h"

#include "app/app.h"
#include "app/events.h"

// No graphics probe yet: the answer is an empty list, so nothing waits for it.
void start_gpu_check(App& app) {
    app.gpu_probe_running = true;
    post_user_event(app.poster, GpuListReady{});
}
void gpu_advice(App&) {}
// No card is known until the probe exists, so no card is an NVIDIA card and no preference is set.
GpuList gpu_names() { return {}; }
bool is_nvidia_name(std::string_view) { return false; }
void set_gpu_preference(const std::string&, bool) {}
void apply_emulator_gpu_preference(std::string_view, const std::string&, bool) {}
