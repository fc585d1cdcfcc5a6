// The PS3 firmware on the UI thread: the search for a firmware file through a Downloads folder of
// 5,000 entries (ten of them small "ps3updat" files that are opened and passed over, the real file
// on the Desktop after it), and a frame of the home page under the downloading panel at 1920 x 1080
// (backdrop, page and panel, the bar and its shine moving); and the same frame under the plain
// confirmation to remove a game, once it has slid in.
#include <benchmark/benchmark.h>

#include <fmt/format.h>
#include <stdlib.h>

#include <filesystem>

#include "app/app.h"
#include "bench_support.h"
#include "core/datadir.h"
#include "gfx/canvas.h"
#include "launch/firmware.h"
#include "platform/fs.h"
#include "screens/home.h"
#include "ui/modal.h"

namespace {

void BM_FindFirmwareFile(benchmark::State& state) {
    BenchDir dir;
    override_data_dir(dir.path + "/data");
    const std::string home = dir.path + "/home";
    (void)create_dirs(home + "/Downloads");
    (void)create_dirs(home + "/Desktop");
    for (int i = 0; i < 4990; ++i) (void)write_file(fmt::format("{}/Downloads/download-{:04}.zip", home, i), "");
    for (int i = 0; i < 10; ++i) (void)write_file(fmt::format("{}/Downloads/ps3updat ({}).pup", home, i), "SCEUF");
    const std::string pup = home + "/Desktop/PS3UPDAT.PUP";
    (void)write_file(pup, "SCEUF");
    std::filesystem::resize_file(pup, 60 << 20);
    const char* former_home = getenv("HOME");
    setenv("HOME", home.c_str(), 1);
    unsetenv("USERPROFILE");

    for (auto _ : state) benchmark::DoNotOptimize(find_firmware_file({}));
    if (!find_firmware_file({})) state.SkipWithError("the firmware file was not found");

    if (former_home) setenv("HOME", former_home, 1);
}
BENCHMARK(BM_FindFirmwareFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// Frames of a dialog over Home at 1920x1080, the backdrop ticking every third frame as it does at
// 60 frames a second.
void draw_dialog_frames(benchmark::State& state, App& app, BenchClock& clock) {
    Canvas canvas(1920, 1080, app.fonts, 1);
    int frame = 0;
    for (auto _ : state) {
        clock.advance(std::chrono::milliseconds(16));
        if (++frame % 3 == 0) tick_backdrop(app.backdrop);
        reset_canvas(canvas, 1);
        begin_frame(canvas);
        draw_backdrop(app, canvas, 1920, 1080);
        begin_page(canvas);
        draw_home(app, canvas, 1920, 1080, mono_now());
        draw_modal(app, canvas, 1920, 1080);
        end_frame(canvas, &app.page_layers);
        benchmark::DoNotOptimize(canvas.pixmap.data.data());
    }
}

void BM_FirmwarePanelFrame(benchmark::State& state) {
    BenchDir dir;
    override_data_dir(dir.path + "/data");
    (void)create_dirs(dir.path + "/data");
    BenchClock clock;
    set_clock_source(&clock);
    Config config = default_config();
    config.auto_scan = config.live_detect = config.sound = false;
    auto app = create_app(std::move(config), false, EventPoster{}, {});
    app->window = std::make_shared<BenchWindow>();
    app->screen = Screen::Home;
    app->modal = open_firmware_panel(
        PanelDownloading{DownloadProgress{PhaseTransferring{}, 61 << 20, 200 << 20, 2.5 * (1 << 20)}});
    draw_dialog_frames(state, *app, clock);
    app.reset();
    set_clock_source(nullptr);
}
BENCHMARK(BM_FirmwarePanelFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_ConfirmDialogFrame(benchmark::State& state) {
    BenchDir dir;
    override_data_dir(dir.path + "/data");
    (void)create_dirs(dir.path + "/data");
    BenchClock clock;
    set_clock_source(&clock);
    auto app = create_app(bench_library(dir.path + "/games", 12), false, EventPoster{}, {});
    app->window = std::make_shared<BenchWindow>();
    app->screen = Screen::Home;
    confirm_remove_game(*app, app->config.games[0].id);
    clock.advance(std::chrono::seconds(1));  // past the slide-in
    draw_dialog_frames(state, *app, clock);
    if (!app->modal) state.SkipWithError("the confirmation did not open");
    app.reset();
    set_clock_source(nullptr);
}
BENCHMARK(BM_ConfirmDialogFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace
