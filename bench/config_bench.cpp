// Load and save of a library of 10,000 games.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include "bench_support.h"
#include "core/config.h"
#include "core/config_json.h"
#include "core/datadir.h"
#include "core/log.h"
#include "core/save_queue.h"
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

// Timed by the clock: the writing is done on the writer's thread, so this thread's processor time
// would be a small part of it, and the count chosen by it many times too high.
void BM_SaveConfig10k(benchmark::State& state) {
    folder();
    Config config = big_config();
    for (auto _ : state) {
        save_config(config);
        wait_for_saves();
    }
}
BENCHMARK(BM_SaveConfig10k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadConfig10k(benchmark::State& state) {
    folder();
    save_config(big_config());
    wait_for_saves();
    std::string path = join_path(data_dir(), "config.json");
    for (auto _ : state) {
        Config config = default_config();
        auto loaded = load_config(config, path);
        benchmark::DoNotOptimize(loaded);
    }
}
BENCHMARK(BM_LoadConfig10k)->Unit(benchmark::kMillisecond);

// About 80 MB of config.json: 11,040 games with long store descriptions.
const Config& large_config() {
    static const Config config = [] {
        Config c = big_config();
        c.games.resize(11'040, c.games.front());
        for (size_t i = 0; i < c.games.size(); ++i) {
            c.games[i].id = fmt::format("{:012x}", i + 1);
            c.games[i].description = std::string(7000, char('a' + i % 26));
        }
        return c;
    }();
    return config;
}

// What the UI thread pays to hand a save of an unchanged library to the writer: its snapshot. The
// write of each save is waited for out of the timing.
void BM_HandOverSave80MB(benchmark::State& state) {
    folder();
    const Config& config = large_config();
    for (auto _ : state) {
        save_config(config);
        state.PauseTiming();
        wait_for_saves();
        state.ResumeTiming();
    }
}
// A fixed count: the hand-over costs next to nothing beside the write, so a count chosen by the time
// measured would write the 80 MB file hundreds of times. Two a repetition: each write takes seconds.
BENCHMARK(BM_HandOverSave80MB)->Iterations(2)->Unit(benchmark::kMillisecond);

// What a snapshot would cost if it copied the whole configuration.
void BM_CopyConfig80MB(benchmark::State& state) {
    const Config& config = large_config();
    for (auto _ : state) {
        Config copy = config;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopyConfig80MB)->Unit(benchmark::kMillisecond);

// What the writer pays before it writes: the text of the file.
void BM_ConfigText80MB(benchmark::State& state) {
    const Config& config = large_config();
    for (auto _ : state) benchmark::DoNotOptimize(config_text(config));
}
BENCHMARK(BM_ConfigText80MB)->Unit(benchmark::kMillisecond);

}  // namespace
