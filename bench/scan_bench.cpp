// The game scan over a generated Steam install of 5,000 games in two libraries, with artwork in
// both cache layouts and one user's play times; the store watch's pass over the same install; and
// the walk of a watched games folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bench_support.h"
#include "core/datadir.h"
#include "core/log.h"
#include "library/scan.h"
#include "platform/registry.h"
#include "library/folders.h"
#include "sources/store_scan.h"
#include "sources/store_watch.h"

namespace {

namespace fs = std::filesystem;
constexpr int kGames = 5000;

void put(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

struct SteamInstall {
    BenchDir dir;
    std::string base = dir.path;
    SteamInstall() {
        override_data_dir(base + "/data");
        set_log_echo(false);
        std::string root = base + "/Steam", second = base + "/Library";
        put(root + "/steamapps/libraryfolders.vdf", "\"libraryfolders\"{\"0\"{\"path\" \"" + root + "\"} \"1\"{\"path\" \"" +
                                                        second + "\"}}");
        std::string apps;
        for (int i = 0; i < kGames; ++i) {
            std::string appid = std::to_string(100000 + i);
            std::string library = i % 2 ? second : root;
            std::string dir = "Game " + appid;
            put(library + "/steamapps/appmanifest_" + appid + ".acf",
                "\"AppState\"\n{\n\t\"appid\"\t\t\"" + appid + "\"\n\t\"name\"\t\t\"Game " + appid +
                    "\"\n\t\"StateFlags\"\t\t\"4\"\n\t\"installdir\"\t\t\"" + dir + "\"\n}\n");
            fs::create_directories(library + "/steamapps/common/" + dir);
            std::string cache = root + "/appcache/librarycache/";
            if (i % 4 == 0) {  // the newer layout: one folder per app
                put(cache + appid + "/library_600x900.jpg", "");
                put(cache + appid + "/library_hero.jpg", "");
            } else {
                put(cache + appid + "_library_600x900.jpg", "");
                put(cache + appid + "_library_hero.jpg", "");
            }
            put(cache + appid + "_header.jpg", "");
            apps += "\"" + appid + "\"{\"playtime\" \"" + std::to_string(i) + "\" \"lastplayed\" \"1700000000\"}\n";
        }
        put(root + "/userdata/12345/config/localconfig.vdf",
            "\"UserLocalConfigStore\"{\"Software\"{\"Valve\"{\"Steam\"{\"apps\"{" + apps + "}}}}}");
        set_steam_root_finder([root] { return std::optional<std::string>(root); });
    }
    ~SteamInstall() { set_steam_root_finder({}); }
};

SteamInstall& install() {
    static SteamInstall s;
    return s;
}

void BM_ScanSteam5000(benchmark::State& state) {
    install();
    size_t found = 0;
    for (auto _ : state) {
        ScanJob job;
        job.token = std::make_shared<ScanToken>();
        ScanResult result;
        scan_stores(job, result);
        found = result.store_games.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["games"] = double(found);
}
BENCHMARK(BM_ScanSteam5000)->Unit(benchmark::kMillisecond);

// One pass of the store watch, which repeats every 15 seconds while the launcher is open.
void BM_StoreFingerprint5000(benchmark::State& state) {
    install();
    for (auto _ : state) benchmark::DoNotOptimize(store_fingerprint());
}
BENCHMARK(BM_StoreFingerprint5000)->Unit(benchmark::kMillisecond);

// A watched folder of 300 games, each with its program, helpers, engine files and a few levels of
// data folders: every sub-folder is walked for its main program.
struct GamesFolder {
    BenchDir dir;
    std::string base = dir.path;
    GamesFolder() {
        for (int i = 0; i < 300; ++i) {
            std::string game = base + "/Games/Game_" + std::to_string(i);
            for (const char* f : {"Game.exe", "unins000.exe", "Launcher.exe", "readme.txt", "Game.lnk"}) put(game + "/" + f, "MZ");
            for (const char* f : {"Engine/Binaries/Win64/Crash.exe", "Redist/vcredist_x64.exe",
                                  "Binaries/Win64/Game-Win64-Shipping.exe", "Binaries/Win64/UnityCrashHandler64.exe"})
                put(game + "/" + f, "MZ");
            for (int d = 0; d < 20; ++d) put(game + "/Data/Pack" + std::to_string(d) + "/Level/chunk.pak", "");
        }
    }
};

void BM_GamesFolder300(benchmark::State& state) {
    static GamesFolder folder;
    size_t found = 0;
    for (auto _ : state) {
        FolderScan scan = scan_games_folders({folder.base + "/Games"}, never_stop());
        found = scan.candidates.size();
        benchmark::DoNotOptimize(scan);
    }
    state.counters["games"] = double(found);
}
BENCHMARK(BM_GamesFolder300)->Unit(benchmark::kMillisecond);

}  // namespace
