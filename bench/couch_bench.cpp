// The couch controls: whole frames (backdrop, page, panel) of the controller welcome flow's first
// and pairing pages and of the quick menu over the home page, at 1280 x 720, 1920 x 1080 and
// 3840 x 2160, each iteration 16 ms after the last as the poll paces them; and one reading of the
// system volume from a private PulseAudio server started for the benchmark.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fmt/format.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "app/app.h"
#include "app/toast.h"
#include "app/workers.h"
#include "bench_support.h"
#include "core/datadir.h"
#include "platform/fs.h"
#include "platform/volume.h"
#include "shell/frame.h"
#include "system/quick.h"
#include "system/volume.h"
#include "system/welcome.h"

// Draws frames of the app with its clock, window, volume and worker starter replaced. A frame
// benchmark makes a BenchCouch, opens its page and hands over to run_frames, which steps the clock
// and calls render_frame. The clock, volume and worker starter are set for the whole process, so
// they go in before create_app and are cleared after the app is gone. The volume reading works the
// other way round: it clears the replaced backend and points PULSE_SERVER at a server it has
// spawned.
extern char** environ;

namespace {

// Reports a fixed size at scale 1, so the size given is the size in pixels. present() drops the
// pixels, which keeps the cost of showing them out of the frame times.
class SizedWindow : public Window {
public:
    SizedWindow(uint32_t w, uint32_t h) : w_(w), h_(h) {}
    std::pair<uint32_t, uint32_t> inner_size() const override { return {w_, h_}; }
    double scale_factor() const override { return 1; }
    bool is_minimized() const override { return false; }
    bool is_fullscreen() const override { return true; }
    void set_fullscreen(bool) override {}
    void minimize() override {}
    void bring_to_front() override {}
    void request_redraw() override {}
    std::expected<void, std::string> create_surface() override { return {}; }
    void present(const uint32_t*, uint32_t, uint32_t, uint32_t) override {}

private:
    uint32_t w_, h_;
};

// A device at 47 %, so the volume row shows its bar.
class SteadyVolume : public VolumeBackend {
public:
    std::optional<EndpointVolume> read() override { return EndpointVolume{0.47, false}; }
    bool set_mute(bool) override { return true; }
    bool set_level(double) override { return true; }
    void press_key(VolumeKey) override {}
};

// No worker leaves the benchmark: the Bluetooth check the flow starts is dropped.
void drop_worker(std::function<void()>) {}

struct BenchCouch {
    BenchDir dir;
    BenchClock clock;
    SteadyVolume volume;
    std::unique_ptr<App> app;

    BenchCouch(uint32_t w, uint32_t h) {
        override_data_dir(dir.path + "/data");
        (void)create_dirs(dir.path + "/data");
        set_clock_source(&clock);
        set_volume_backend(&volume);
        set_worker_starter(drop_worker);
        Config config = default_config();
        config.auto_scan = config.live_detect = config.sound = false;
        for (int i = 0; i < 12; ++i) {
            GameEntry g;
            // Twelve hex digits counting from 1: game 0 gets 000000000001, game 9 gets
            // 00000000000a. No file is made at the paths below.
            g.id = fmt::format("{:012x}", i + 1);
            g.name = fmt::format("Game number {:02}", i);
            g.path = fmt::format("{}/games/game{:02}/game.exe", dir.path, i);
            g.kind = "pc";
            g.source = "manual";
            config.games.push_back(std::move(g));
        }
        app = create_app(std::move(config), false, EventPoster{}, {});
        app->window = std::make_shared<SizedWindow>(w, h);
        app->has_surface = true;
        app->boot_finished = true;
    }
    ~BenchCouch() {
        // The app goes first, while the clock, volume and worker starter it was made with are
        // still in place. Clearing those before the members are destroyed leaves no pointer to a
        // dead object.
        app.reset();
        set_worker_starter(nullptr);
        set_volume_backend(nullptr);
        set_clock_source(nullptr);
    }
    void frame() {
        clock.advance(std::chrono::milliseconds(16));
        render_frame(*app);
    }
};

void run_frames(benchmark::State& state, BenchCouch& couch) {
    // 30 frames of 16 ms move the clock on by 480 ms, outside the timing.
    for (int i = 0; i < 30; ++i) couch.frame();  // past the entrance animations
    for (auto _ : state) {
        couch.frame();
        benchmark::DoNotOptimize(couch.app->kept_canvas.get());
    }
}

void BM_WelcomeFrame(benchmark::State& state) {
    BenchCouch couch(uint32_t(state.range(1)), uint32_t(state.range(2)));
    open_welcome(*couch.app, false);
    WelcomeState& w = couch.app->welcome;
    w.radio = 1;
    w.paired = {{"Xbox Wireless Controller", ControllerFamily::Xbox}};
    // 0 keeps the page open_welcome chose; 2 switches to pairing by hand, with both times set to
    // now, so the page's age starts here and the untimed frames of run_frames add to it.
    if (state.range(0) == 2) {
        w.page = WelcomePage::Pairing;
        w.page_since = w.selection_since = mono_now();
    }
    run_frames(state, couch);
    state.SetLabel(state.range(0) == 2 ? "pairing" : "choose");
}
// Process CPU time counts the work of other threads too; the number of iterations is chosen by
// wall time.
BENCHMARK(BM_WelcomeFrame)
    ->Args({0, 1280, 720})
    ->Args({0, 1920, 1080})
    ->Args({0, 3840, 2160})
    ->Args({2, 1280, 720})
    ->Args({2, 1920, 1080})
    ->Args({2, 3840, 2160})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()->MeasureProcessCPUTime();

void BM_QuickMenuFrame(benchmark::State& state) {
    BenchCouch couch(uint32_t(state.range(0)), uint32_t(state.range(1)));
    go_home(*couch.app);
    open_quick_menu(*couch.app);
    run_frames(state, couch);
}
BENCHMARK(BM_QuickMenuFrame)
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()->MeasureProcessCPUTime();

// A pulseaudio of the benchmark's own: one null sink, its own socket, no default script.
class BenchPulse {
public:
    BenchPulse() {
        if (!std::filesystem::exists("/usr/bin/pulseaudio")) return;
        std::filesystem::create_directories(dir_.path + "/home");
        std::filesystem::create_directories(dir_.path + "/runtime");
        std::filesystem::permissions(dir_.path + "/runtime", std::filesystem::perms::owner_all);
        const std::string socket = dir_.path + "/native";
        // Not daemonized, the server stays the process that was spawned, so pid_ is the one to
        // stop. An idle time of -1 keeps it from quitting while no client is connected.
        std::vector<std::string> argv = {"/usr/bin/pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                         "--disable-shm=yes", "--use-pid-file=no", "-L",
                                         "module-null-sink sink_name=bench", "-L",
                                         "module-native-protocol-unix auth-anonymous=1 socket=" + socket};
        std::vector<std::string> env = {"HOME=" + dir_.path + "/home", "XDG_RUNTIME_DIR=" + dir_.path + "/runtime",
                                        "XDG_CONFIG_HOME=" + dir_.path + "/home", "PATH=/usr/bin:/bin"};
        // These pointers reach into the strings of argv and env, so neither may change before the
        // spawn. Both lists must end in null.
        std::vector<char*> args, envp;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        // Set in this process after the spawn, for its own readings; the server got envp, which
        // has no such entry.
        setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
        // Up to 100 tries with 50 ms after each failed one, about 5 s besides the readings
        // themselves. After a failed spawn pid_ is -1 and the loop does not run.
        for (int i = 0; i < 100 && pid_ > 0 && !ready_; ++i) {
            ready_ = read_endpoint_volume().has_value();
            if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~BenchPulse() {
        unsetenv("PULSE_SERVER");
        if (pid_ > 0) {
            // waitpid blocks until the server has exited and reaps it, so dir_, which holds its
            // socket, is destroyed after the server is gone.
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool ready() const { return ready_; }

private:
    BenchDir dir_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

void BM_GetVolume(benchmark::State& state) {
    set_volume_backend(nullptr);
    BenchPulse pulse;
    if (!pulse.ready()) {
        state.SkipWithError("no private PulseAudio server could be started");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(get_volume());
}
BENCHMARK(BM_GetVolume)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
