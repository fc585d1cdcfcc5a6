/*
 * Reads and sets the volume of the sound server's default output, and presses the volume keys on
 * the X server. In the built-in backend each reading or setting opens its own connection, asks for
 * the default sink's name, acts on that sink and disconnects, all under one deadline, so nothing
 * about the server is kept between calls. A key press leaves the sound server alone and fakes the
 * key over an X connection of its own. The free functions at the end go through one replaceable
 * backend.
 */
#include "platform/volume.h"
#include "platform/linux/x11_front.h"

#include <X11/XF86keysym.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/volume.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>

namespace {

// Null means the PulseAudio backend. The pointer is not owned, so a backend set here must outlive
// its use.
std::atomic<VolumeBackend*> g_backend{nullptr};

using Steady = std::chrono::steady_clock;

// The whole of one call (connecting included) gets this long before it counts as unanswered.
constexpr auto kCallLimit = std::chrono::milliseconds(1000);

// One connection to the sound server for one call, with its own main loop. Every wait ends at
// the call's deadline, so a server that hangs costs the caller at most the limit.
class PulseCall {
public:
    // Each early return leaves ready_ false, which callers check before they use the context.
    PulseCall() : deadline_(Steady::now() + kCallLimit) {
        loop_ = pa_mainloop_new();
        if (!loop_) return;
        context_ = pa_context_new(pa_mainloop_get_api(loop_), "URVO");
        if (!context_) return;
        // No server is started on our behalf: none running means no device to read.
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return;
        while (true) {
            pa_context_state_t s = pa_context_get_state(context_);
            if (s == PA_CONTEXT_READY) {
                ready_ = true;
                return;
            }
            if (!PA_CONTEXT_IS_GOOD(s) || !iterate()) return;
        }
    }
    ~PulseCall() {
        // The context runs on the loop's API, so it goes before the loop.
        if (context_) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        if (loop_) pa_mainloop_free(loop_);
    }
    PulseCall(const PulseCall&) = delete;
    PulseCall& operator=(const PulseCall&) = delete;

    bool ready() const { return ready_; }
    pa_context* context() { return context_; }

    // Runs the loop until the operation is done; false when it could not be started or the
    // deadline came first (then it is cancelled).
    bool finish(pa_operation* op) {
        if (!op) return false;
        bool done = true;
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
            if (!iterate()) {
                // Cancelling keeps the callback from writing later through its pointer to the
                // caller's local, which is gone by then.
                pa_operation_cancel(op);
                done = false;
                break;
            }
        }
        pa_operation_unref(op);
        return done;
    }

private:
    bool iterate() {
        const auto left = deadline_ - Steady::now();
        if (left <= Steady::duration::zero()) return false;
        const auto usec = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
        // At most 1,000,000 microseconds are left, which fits an int; a remainder under one is
        // raised to 1.
        if (pa_mainloop_prepare(loop_, int(std::max<int64_t>(usec, 1))) < 0) return false;
        if (pa_mainloop_poll(loop_) < 0) return false;
        return pa_mainloop_dispatch(loop_) >= 0;
    }

    Steady::time_point deadline_;
    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    bool ready_ = false;
};

// A finished operation may still have brought no answer, so the name stays empty unless the
// callback filled it.
std::optional<std::string> default_sink(PulseCall& call) {
    std::optional<std::string> name;
    auto got = [](pa_context*, const pa_server_info* info, void* out) {
        if (info && info->default_sink_name && *info->default_sink_name)
            *static_cast<std::optional<std::string>*>(out) = info->default_sink_name;
    };
    if (!call.finish(pa_context_get_server_info(call.context(), got, &name))) return std::nullopt;
    return name;
}

struct SinkState {
    pa_cvolume volume{};
    bool muted = false;
};

std::optional<SinkState> sink_state(PulseCall& call, const std::string& sink) {
    std::optional<SinkState> state;
    auto got = [](pa_context*, const pa_sink_info* info, int eol, void* out) {
        // The callback is called once more to mark the end of the list, with eol not zero and no
        // sink to read.
        if (eol != 0 || !info) return;
        *static_cast<std::optional<SinkState>*>(out) = SinkState{info->volume, info->mute != 0};
    };
    if (!call.finish(pa_context_get_sink_info_by_name(call.context(), sink.c_str(), got, &state))) return std::nullopt;
    if (state && !pa_cvolume_valid(&state->volume)) return std::nullopt;
    return state;
}

void note_success(pa_context*, int success, void* out) { *static_cast<bool*>(out) = success != 0; }

class PulseVolume final : public VolumeBackend {
public:
    std::optional<EndpointVolume> read() override {
        PulseCall call;
        if (!call.ready()) return std::nullopt;
        auto sink = default_sink(call);
        if (!sink) return std::nullopt;
        auto state = sink_state(call, *sink);
        if (!state) return std::nullopt;
        // The loudest channel stands for the sink: 32768 of PA_VOLUME_NORM's 65536 reads as 0.5,
        // and an amplified sink reads above 1.
        return EndpointVolume{double(pa_cvolume_max(&state->volume)) / double(PA_VOLUME_NORM), state->muted};
    }

    bool set_mute(bool muted) override {
        PulseCall call;
        if (!call.ready()) return false;
        auto sink = default_sink(call);
        if (!sink) return false;
        bool ok = false;
        // finish only tells that the operation ended; ok tells whether the server carried it out.
        return call.finish(pa_context_set_sink_mute_by_name(call.context(), sink->c_str(), muted, note_success, &ok)) &&
               ok;
    }

    bool set_level(double level) override {
        // NaN is not below 0, so it needs the finite check; turning it into an integer further
        // down would be undefined.
        if (!std::isfinite(level) || level < 0) return false;
        PulseCall call;
        if (!call.ready()) return false;
        auto sink = default_sink(call);
        if (!sink) return false;
        auto state = sink_state(call, *sink);
        if (!state) return false;
        const double raw = std::min(std::round(level * double(PA_VOLUME_NORM)), double(PA_VOLUME_MAX));
        pa_cvolume volume = state->volume;
        // Scales the loudest channel to raw and the others in proportion: at level 0.5, channels
        // of 65536 and 32768 become 32768 and 16384. Channels that are all 0 are all set to raw.
        pa_cvolume_scale(&volume, pa_volume_t(raw));
        bool ok = false;
        return call.finish(
                   pa_context_set_sink_volume_by_name(call.context(), sink->c_str(), &volume, note_success, &ok)) &&
               ok;
    }

    void press_key(VolumeKey key) override {
        // A server that goes away meanwhile ends only this press; the launcher goes on as its own
        // window's connection lets it.
        auto connection = X11Connection::open();
        if (!connection) return;
        Display* display = connection->display();
        int event = 0, error = 0, major = 0, minor = 0;
        if (XTestQueryExtension(display, &event, &error, &major, &minor)) {
            const KeySym sym = key == VolumeKey::Mute   ? XF86XK_AudioMute
                               : key == VolumeKey::Down ? XF86XK_AudioLowerVolume
                                                        : XF86XK_AudioRaiseVolume;
            // A keyboard map without the key gives code 0, and nothing is pressed.
            if (KeyCode code = XKeysymToKeycode(display, sym); code != 0 && !connection->lost()) {
                XTestFakeKeyEvent(display, code, True, CurrentTime);
                XTestFakeKeyEvent(display, code, False, CurrentTime);
                // Sends what Xlib still buffers and waits until the server has handled both
                // events.
                if (!connection->lost()) XSync(display, False);
            }
        }
    }
};

VolumeBackend& backend() {
    static PulseVolume pulse;
    // Loaded once, so the check and the use see the same backend even if another is set meanwhile.
    VolumeBackend* b = g_backend.load();
    return b ? *b : pulse;
}

}  // namespace

std::optional<EndpointVolume> read_endpoint_volume() { return backend().read(); }
bool set_endpoint_mute(bool muted) { return backend().set_mute(muted); }
bool set_endpoint_level(double level) { return backend().set_level(level); }
void press_volume_key(VolumeKey key) { backend().press_key(key); }
void set_volume_backend(VolumeBackend* backend) { g_backend.store(backend); }
