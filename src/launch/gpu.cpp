#include "launch/gpu.h"

#include "core/app.h"
#include "core/events.h"

// No graphics probe yet: the answer is an empty list, so nothing waits for it.
void start_gpu_check(App& app) {
    app.gpu_probe_running = true;
    post_user_event(app.poster, GpuListReady{});
}
void gpu_advice(App&) {}
