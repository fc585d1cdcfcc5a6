// The search of the usual install folders for an emulator that is not there (21 roots of 500
// folders each, as it runs on the UI thread when a console game is added), and the cover made from a
// PS3 game's icon: a usual 320 x 176 icon and a long thin 8 x 16,384 one.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "gfx/imgutil.h"
#include "launch/consoles.h"

namespace {

namespace fs = std::filesystem;

struct InstallRoots {
    BenchDir dir;
    std::vector<std::string> roots;
    InstallRoots() {
        for (int r = 0; r < 21; ++r) {
            std::string root = dir.path + "/root" + std::to_string(r);
            for (int e = 0; e < 500; ++e) fs::create_directories(root + "/Folder " + std::to_string(e));
            roots.push_back(root);
        }
    }
};

void BM_EmulatorSearch(benchmark::State& state) {
    const InstallRoots& install = kept_fixture<InstallRoots>();
    for (auto _ : state) benchmark::DoNotOptimize(search_emulator_roots("ps3", install.roots));
}
BENCHMARK(BM_EmulatorSearch)->Unit(benchmark::kMillisecond);

void BM_DiscCover(benchmark::State& state) {
    BenchDir dir;
    const uint32_t w = uint32_t(state.range(0)), h = uint32_t(state.range(1));
    RgbaImage icon(w, h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &icon.pixels[(size_t(y) * w + x) * 4];
            p[0] = uint8_t(x * 255 / w);
            p[1] = uint8_t(y * 255 / h);
            p[2] = uint8_t((x ^ y) & 255);
            p[3] = 255;
        }
    const std::string png = encode_png(icon).value();
    const auto bytes = std::span(reinterpret_cast<const uint8_t*>(png.data()), png.size());
    for (auto _ : state) benchmark::DoNotOptimize(make_disc_cover(bytes, dir.path + "/covers/cover.png"));
}
BENCHMARK(BM_DiscCover)->Args({320, 176})->Args({8, 16384})->Unit(benchmark::kMillisecond);

}  // namespace
