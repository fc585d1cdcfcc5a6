// Load and save of a library of 10,000 games.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include "bench_support.h"
#include "core/config.h"
#include "core/datadir.h"
#include "core/log.h"
#include "core/pathutil.h"

namespace {

struct BenchFolder {
    BenchDir dir;
    BenchFolder() {
        override_data_dir(dir.path);
        set_log_echo(false);
    }
};

BenchFolder& folder() {
    static BenchFolder f;
    return f;
}

Config big_config() {
    Config config = default_config();
    for (int i = 0; i < 10'000; ++i) {
        GameEntry g = make_game_entry("D:\\Games\\Game " + std::to_string(i) + "\\game_" + std::to_string(i) + ".exe", "",
                                      GameExtras{});
        g.categories = {"Action", "Indie"};
        g.playtime = i * 61.5;
        g.play_count = i;
        config.games.push_back(std::move(g));
    }
    return config;
}

void BM_SaveConfig10k(benchmark::State& state) {
    folder();
    Config config = big_config();
    for (auto _ : state) save_config(config);
}
BENCHMARK(BM_SaveConfig10k)->Unit(benchmark::kMillisecond);

void BM_LoadConfig10k(benchmark::State& state) {
    folder();
    save_config(big_config());
    std::string path = join_path(data_dir(), "config.json");
    for (auto _ : state) {
        Config config = default_config();
        auto loaded = load_config(config, path);
        benchmark::DoNotOptimize(loaded);
    }
}
BENCHMARK(BM_LoadConfig10k)->Unit(benchmark::kMillisecond);

}  // namespace
