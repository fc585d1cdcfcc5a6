// The settings screen, one page drawn per iteration at 1280 x 720 and 1920 x 1080: the Controller
// page (18 rows, scrolled to the 13th) and the Performance page, whose graphics row tests for
// DirectX 12 and, with the high-performance switch on and an NVIDIA card listed, reads RPCS3's
// 2,000-line config.yml on every draw. The rows have settled; the backdrop is not drawn.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <algorithm>
#include <memory>

#include "app/app.h"
#include "bench_support.h"
#include "core/datadir.h"
#include "core/pathutil.h"
#include "gfx/canvas.h"
#include "launch/consoles.h"
#include "launch/gpu.h"
#include "platform/fs.h"
#include "screens/settings.h"

namespace {

// RPCS3's settings as a long-used copy has them: many sections, the adapter near the end.
std::string long_config_yml() {
    std::string text;
    for (int section = 0; section < 40; ++section) {
        text += fmt::format("Section{}:\n", section);
        for (int i = 0; i < 45; ++i) text += fmt::format("  Setting {} of {}: value {}\n", i, section, i * 7);
    }
    text += "Video:\n  Renderer: Vulkan\n  Resolution: 1280x720\n";
    for (int i = 0; i < 100; ++i) text += fmt::format("  Video option {}: false\n", i);
    text += "  Vulkan:\n    Force FIFO present mode: false\n    Adapter: \"NVIDIA GeForce RTX 3050 Laptop GPU\"\n";
    while (std::count(text.begin(), text.end(), '\n') < 2000) text += "Misc: {}\n";
    return text;
}

struct BenchSettings {
    BenchDir dir;
    BenchClock clock;
    std::unique_ptr<App> app;
    std::unique_ptr<Canvas> canvas;
    float w, h;

    BenchSettings(SettingsPageId page, uint32_t width, uint32_t height) : w(float(width)), h(float(height)) {
        override_data_dir(dir.path + "/data");
        (void)create_dirs(dir.path + "/data");
        set_clock_source(&clock);
        gpu_probe_worker().set_starter([](GpuProbeJob) {});  // the card list is given below
        Config config = bench_library(dir.path + "/games", 0);
        config.rpcs3_path = dir.path + "/rpcs3/rpcs3.exe";
        config.gpu_high_performance = true;
        (void)create_dirs(dir.path + "/rpcs3");
        (void)write_file(config.rpcs3_path, "MZ");
        const std::string yml = rpcs3_config_file(config.rpcs3_path);
        (void)create_dirs(parent_dir(yml));
        (void)write_file(yml, long_config_yml());
        app = create_app(std::move(config), false, EventPoster{}, {});
        app->window = std::make_shared<BenchWindow>();
        app->gpus = GpuList{"Intel(R) UHD Graphics", "NVIDIA GeForce RTX 3050 Laptop GPU"};
        open_settings(*app, page);
        app->settings.in_items = true;
        app->settings.item = page == SettingsPageId::Controller ? 12 : 1;
        clock.advance(std::chrono::seconds(1));
        canvas = std::make_unique<Canvas>(width, height, app->fonts, 1);
    }
    ~BenchSettings() {
        app.reset();
        gpu_probe_worker().set_starter({});
        set_clock_source(nullptr);
    }
    void draw() {
        reset_canvas(*canvas, 1);
        begin_frame(*canvas);
        begin_page(*canvas);
        draw_settings(*app, *canvas, w, h);
        end_frame(*canvas, &app->page_layers);
    }
};

void BM_SettingsPage(benchmark::State& state) {
    const auto page = SettingsPageId(state.range(0));
    BenchSettings settings(page, uint32_t(state.range(1)), uint32_t(state.range(2)));
    settings.draw();
    for (auto _ : state) {
        settings.draw();
        benchmark::DoNotOptimize(settings.canvas->pixmap.data.data());
    }
    // The graphics row's last part shows the settings file was read ("RPCS3: Vulkan on NVIDIA").
    const std::string graphics = graphics_status_text(*settings.app);
    state.SetLabel(page == SettingsPageId::Controller ? fmt::format("Controller {}x{}", state.range(1), state.range(2))
                             : fmt::format("Performance {}x{}, {}", state.range(1), state.range(2),
                                           graphics.substr(graphics.rfind('|') + 3)));
}
BENCHMARK(BM_SettingsPage)
    ->Args({2, 1280, 720})
    ->Args({2, 1920, 1080})
    ->Args({5, 1280, 720})
    ->Args({5, 1920, 1080})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()->MeasureProcessCPUTime();

}  // namespace
