// What a very large library costs the UI thread: a Right on Home with its frame, the rebuilds of
// the Home row and of the library's results, a save handed to the writer, and the merge of a
// games folder of new programs, with 110,000 games (no files behind them: the costs measured are
// the launcher's own, not the disk's).
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <memory>

#include "app/app.h"
#include "bench_support.h"
#include "core/datadir.h"
#include "core/pathutil.h"
#include "core/log.h"
#include "core/save_queue.h"
#include "library/scan_merge.h"
#include "screens/browse.h"
#include "screens/details.h"
#include "screens/home.h"
#include "shell/merge.h"

namespace {

GameEntry library_game(int i) {
    GameEntry g;
    g.id = fmt::format("{:012x}", i + 1);
    g.name = fmt::format("Game number {:06}", i);
    g.path = fmt::format("D:\\Games\\Game number {:06}\\game.exe", i);
    g.kind = "pc";
    g.source = i % 7 == 0 ? "steam" : "folder";
    g.added = 1600000000 + i;
    g.last_played = i < 30 ? 1741300000.0 - i * 3600 : 0;
    g.playtime = i * 600.0;
    g.favourite = i % 5 == 0;
    return g;
}

Config large_library(int n) {
    Config config = default_config();
    config.auto_scan = config.live_detect = config.sound = false;
    config.animation = "off";
    config.games.reserve(size_t(n));
    for (int i = 0; i < n; ++i) config.games.push_back(library_game(i));
    return config;
}

// The merge of the result worked out as a scan's worker works it out, against the library.
void prepare_for(ScanResult& result, const std::vector<GameEntry>& library) {
    std::vector<std::pair<std::string, std::string>> games;
    std::vector<std::pair<size_t, std::string>> uris;
    for (size_t i = 0; i < library.size(); ++i) {
        games.emplace_back(library[i].id, library[i].path);
        if (!library[i].uri.empty()) uris.emplace_back(i, library[i].uri);
    }
    prepare_merge(result, std::move(games), std::move(uris), {}, library.capacity());
}

struct BenchLibrary {
    BenchDir dir;
    BenchClock clock;
    std::unique_ptr<App> app;
    std::unique_ptr<Canvas> canvas;

    explicit BenchLibrary(int n) {
        override_data_dir(dir.path);
        set_log_echo(false);
        set_clock_source(&clock);
        app = create_app(large_library(n), false, EventPoster{}, {});
        app->window = std::make_shared<BenchWindow>();
        app->screen = Screen::Home;
        rebuild_home_tiles(*app, std::nullopt);
        canvas = std::make_unique<Canvas>(1920, 1080, app->fonts, 1);
    }
    ~BenchLibrary() {
        wait_for_saves();
        app.reset();
        set_clock_source(nullptr);
    }

    void frame() {
        reset_canvas(*canvas, 1);
        begin_frame(*canvas);
        begin_page(*canvas);
        draw_home(*app, *canvas, 1920, 1080, mono_now());
        end_frame(*canvas, &app->page_layers);
    }
};

// A Right on Home and the frame that shows it; at the row's end the focus goes back to the start.
void BM_HomeRight(benchmark::State& state) {
    BenchLibrary& lib = kept_fixture<BenchLibrary>(int(state.range(0)));
    lib.frame();
    for (auto _ : state) {
        lib.clock.advance(std::chrono::milliseconds(300));
        HomeState& home = lib.app->home;
        if (home.selected_tile + 2 >= home.home_tiles.size()) select_home_tile(*lib.app, 0, false, false);
        home_input(*lib.app, Action::Right);
        lib.frame();
    }
}
BENCHMARK(BM_HomeRight)->Arg(40)->Arg(110'000)->Unit(benchmark::kMillisecond);

void BM_RebuildHomeRow(benchmark::State& state) {
    BenchLibrary& lib = kept_fixture<BenchLibrary>(int(state.range(0)));
    for (auto _ : state) rebuild_home_tiles(*lib.app, std::nullopt);
}
BENCHMARK(BM_RebuildHomeRow)->Arg(110'000)->Unit(benchmark::kMillisecond);

void BM_RebuildLibraryResults(benchmark::State& state) {
    BenchLibrary& lib = kept_fixture<BenchLibrary>(int(state.range(0)));
    lib.app->screen = Screen::Library;
    for (auto _ : state) rebuild_browse(*lib.app);
}
BENCHMARK(BM_RebuildLibraryResults)->Arg(110'000)->Unit(benchmark::kMillisecond);

// A setting saved: the snapshot handed to the writer (the writing itself is not timed), by a
// caller that says nothing of what changed (0) and by one that says it was a setting (1).
void BM_SaveHandedOver(benchmark::State& state) {
    BenchLibrary& lib = kept_fixture<BenchLibrary>(int(state.range(0)));
    keep_snapshot_base(lib.app->config);
    const SaveChange change = state.range(1) ? SaveChange::Settings : SaveChange::Everything;
    for (auto _ : state) {
        lib.app->config.sort = lib.app->config.sort == "name" ? "added" : "name";
        save_config(lib.app->config, change);
        state.PauseTiming();
        wait_for_saves();
        state.ResumeTiming();
    }
}
// A fixed count: a hand-over that costs next to nothing would otherwise be repeated (and its file
// written) many thousand times. Four a repetition: each write of the file takes most of a second.
BENCHMARK(BM_SaveHandedOver)->Args({110'000, 0})->Args({110'000, 1})->Iterations(4)->Unit(benchmark::kMillisecond);

// F on Home: a game in the middle of the library added to the favourites or taken out again, with
// its save handed over and the row brought up to date (the frame is not timed); on the All tab
// (0) and on the Favourites tab (1), whose row is made again when a game leaves it.
void BM_ToggleFavourite(benchmark::State& state) {
    BenchLibrary& lib = kept_fixture<BenchLibrary>(int(state.range(0)));
    if (state.range(1)) switch_home_tab(*lib.app, "favourites");
    keep_snapshot_base(lib.app->config);
    const std::string id = lib.app->config.games[lib.app->config.games.size() / 2].id;
    for (auto _ : state) {
        toggle_favourite(*lib.app, id);
        state.PauseTiming();
        wait_for_saves();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ToggleFavourite)->Args({110'000, 0})->Args({110'000, 1})->Iterations(4)->Unit(benchmark::kMillisecond);

// n new programs of a games folder merged into a library of ten.
void BM_MergeNewFolderGames(benchmark::State& state) {
    const int n = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<GameEntry> games;
        for (int i = 0; i < 10; ++i) games.push_back(library_game(i));
        ScanResult result;
        result.folder_games.reserve(size_t(n));
        for (int i = 0; i < n; ++i) {
            GameEntry g = library_game(1000 + i);
            g.path = fmt::format("E:\\New\\Game {:06}.exe", i);
            result.folder_games.push_back(std::move(g));
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(merge_scan(games, {}, {}, std::move(result)));
    }
}
BENCHMARK(BM_MergeNewFolderGames)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// What the UI thread does with a scan that found n new programs for a library of ten on Home: the
// merge readied on the scan's worker, the save handed over, the Home row and the library's results
// rebuilt. The worker's part is not timed. One merge a repetition: each needs a library and a scan
// result of its own, which take longer to make (and the save longer to write) than the merge.
void BM_MergeScanResult(benchmark::State& state) {
    const int n = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto lib = std::make_unique<BenchLibrary>(10);
        keep_snapshot_base(lib->app->config);
        ScanResult result;
        result.folder_games.reserve(size_t(n));
        for (int i = 0; i < n; ++i) {
            GameEntry g = make_game_entry(fmt::format("E:\\New\\Game {:06}.exe", i), "", GameExtras{{}, "folder", {}, {}, {}});
            result.folder_games.push_back(std::move(g));
        }
        prepare_for(result, lib->app->config.games);
        std::vector<HomeTile> tile_room(10 + size_t(n) + 1);
        tile_room.clear();
        state.ResumeTiming();
        merge_scan_result(*lib->app, std::move(result), std::move(tile_room));
        state.PauseTiming();
        wait_for_saves();
        lib.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MergeScanResult)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same with a library of 100,000 games on Home: a scan that found n new Steam games (kind 0),
// or a watched folder that holds the library's programs and n new ones (kind 1). One merge a
// repetition, as above.
void BM_MergeIntoLargeLibrary(benchmark::State& state) {
    const int kind = int(state.range(0)), n = int(state.range(1));
    for (auto _ : state) {
        state.PauseTiming();
        auto lib = std::make_unique<BenchLibrary>(100'000);
        keep_snapshot_base(lib->app->config);
        ScanResult result;
        if (kind == 0) {
            for (int i = 0; i < n; ++i) {
                StoreGame s;
                s.name = fmt::format("Steam Game {:05}", i);
                s.path = fmt::format("D:\\SteamLibrary\\steamapps\\common\\Steam Game {:05}", i);
                s.uri = fmt::format("steam://rungameid/{}", 3000000 + i);
                s.source = "steam";
                result.store_games.push_back(std::move(s));
            }
        } else {
            for (const GameEntry& g : lib->app->config.games)
                result.folder_games.push_back(make_game_entry(g.path, "", GameExtras{{}, "folder", {}, {}, {}}));
            for (int i = 0; i < n; ++i)
                result.folder_games.push_back(
                    make_game_entry(fmt::format("D:\\Games\\New {:06}\\game.exe", i), "", GameExtras{{}, "folder", {}, {}, {}}));
        }
        prepare_for(result, lib->app->config.games);
        state.ResumeTiming();
        merge_scan_result(*lib->app, std::move(result));
        state.PauseTiming();
        wait_for_saves();
        lib.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MergeIntoLargeLibrary)
    ->ArgNames({"folder", "new"})
    ->Args({0, 1})
    ->Args({0, 3000})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
