// Makes the data folder the benchmark scripts run the real launcher on: a library of N games in
// folders (each with a program, every third with a cover picture), a configuration without
// background scans, sound or the controller welcome, and one profile that signs in by itself, so
// the boot splash leads straight to Home. A benchmark never closes a program of the machine's: the
// cleaner before a launch is off (its default would close every program of the user's over 400 MB,
// and the browsers, before the game starts), but with --playable-first.
//
// Usage: urvo_bench_data DATA_DIR GAMES_DIR N [ANIMATION] [OPTIONS]
//   --runnable-first    the first game's program is a script that waits ten minutes, so starting
//                       it puts the launcher into game mode
//   --playable-first    the first game's program is a script that ends at once, so each start is a
//                       whole launch and return; the cleaner before a launch is on, to be measured,
//                       but closes nothing (no program is always closed, the memory threshold is
//                       out of reach)
//   --registry N        registry.json holds the high-performance graphics preference of the first
//                       N games' programs, as if each had been played once
//   --no-covers         no cover pictures beside the games
//   --description B     every game gets a description of B bytes (a large library file)
//   --covers DIR        the files of DIR, in name order, become the chosen covers of the first games
//   --backgrounds DIR   the same for the chosen backgrounds
//   --scan-folder DIR   DIR is the one watched games folder, scanned when the launcher starts
//   --steam DIR COUNT   a Steam install in DIR with COUNT installed games, each a record and a
//                       folder with its program
//   --steam-known K     the first K of those games are in the library already, as a scan made them
//   --auto-scan         the launcher looks for new games when it starts
//   --live-detect       the store watch runs (its first pass 20 s after the start, then every 15 s)
//   --varied            names, genres, stores, platforms and times that differ from game to game
//                       and are not in the library's order, as a real library's are (for searches,
//                       filters and sorts)
//
//        urvo_bench_data --steam-game DIR INDEX
// installs one more game, the one numbered INDEX, into the Steam install in DIR.
//
//        urvo_bench_data --jpeg SCANS WxH IN.ppm OUT.jpg
// writes the binary PPM picture IN, stretched to W x H, as a JPEG: a sequential one for SCANS 1,
// else a progressive one of SCANS scans (4 to 66): the DC of all components first, the colour
// components' AC each in one scan, and the brightness AC split into the bands that make up the
// rest. (ImageMagick can neither write such a scan script nor a picture wider than 16,000.)
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../bench_support.h"
#include "core/config.h"
#include "core/config_json.h"
#include "core/datadir.h"
#include "core/game.h"
#include "core/log.h"
#include "core/pathutil.h"
#include "core/save_queue.h"
#include "profiles/db.h"
#include "profiles/store.h"

// libjpeg's header needs FILE and size_t declared before it.
#include <jpeglib.h>

namespace {

std::vector<std::string> files_of(const std::string& dir) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.is_regular_file()) files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// registry.json as the launcher writes it, with the graphics preference "GpuPreference=2;" of each
// program. Written whole here: through the registry's own calls each value would rewrite the file.
bool write_registry(const std::string& data, const Config& config, size_t n) {
    std::string utf16;
    for (char c : std::string_view("GpuPreference=2;\0", 17)) {
        utf16 += c;
        utf16 += '\0';
    }
    std::string hex;
    for (unsigned char b : utf16) hex += fmt::format("{:02x}", b);
    Json values = Json::object();
    for (size_t i = 0; i < n && i < config.games.size(); ++i)
        values[normalize_path(config.games[i].path)] = Json{{"type", 1}, {"data", hex}};
    Json store;
    store["HKEY_CURRENT_USER"]["Software\\Microsoft\\DirectX\\UserGpuPreferences"] = std::move(values);
    return write_file(data + "/registry.json", store.dump(2)).has_value();
}

int write_jpeg(int scans, const std::string& size, const std::string& in, const std::string& out) {
    int out_w = 0, out_h = 0;
    if (std::sscanf(size.c_str(), "%dx%d", &out_w, &out_h) != 2 || out_w <= 0 || out_h <= 0 || out_w > 65535 ||
        out_h > 65535) {
        std::fprintf(stderr, "not a size: %s\n", size.c_str());
        return 2;
    }
    FILE* f = std::fopen(in.c_str(), "rb");
    if (!f) return std::perror(in.c_str()), 1;
    int w = 0, h = 0, max = 0;
    if (std::fscanf(f, "P6 %d %d %d", &w, &h, &max) != 3 || max != 255 || std::fgetc(f) == EOF || w <= 0 || h <= 0) {
        std::fprintf(stderr, "%s: not a binary PPM of 8-bit samples\n", in.c_str());
        return 1;
    }
    std::vector<unsigned char> rgb(size_t(w) * size_t(h) * 3);
    const bool read = std::fread(rgb.data(), 1, rgb.size(), f) == rgb.size();
    std::fclose(f);
    if (!read) return std::fprintf(stderr, "%s: truncated\n", in.c_str()), 1;
    // DC of all three, then the brightness AC in (scans - 3) bands, then each colour's AC.
    std::vector<jpeg_scan_info> script;
    if (scans != 1) scans = std::clamp(scans, 4, 66);
    script.push_back({3, {0, 1, 2, 0}, 0, 0, 0, 0});
    const int bands = scans - 3;
    for (int b = 0; b < bands; ++b) {
        const int ss = 1 + 63 * b / bands, se = 63 * (b + 1) / bands;
        script.push_back({1, {0, 0, 0, 0}, ss, se, 0, 0});
    }
    script.push_back({1, {1, 0, 0, 0}, 1, 63, 0, 0});
    script.push_back({1, {2, 0, 0, 0}, 1, 63, 0, 0});

    FILE* o = std::fopen(out.c_str(), "wb");
    if (!o) return std::perror(out.c_str()), 1;
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, o);
    c.image_width = JDIMENSION(out_w);
    c.image_height = JDIMENSION(out_h);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    if (scans != 1) {
        c.scan_info = script.data();
        c.num_scans = int(script.size());
    }
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(size_t(out_w) * 3);
    while (c.next_scanline < c.image_height) {
        const size_t sy = size_t(c.next_scanline) * size_t(h) / size_t(out_h);
        for (size_t x = 0; x < size_t(out_w); ++x)
            std::copy_n(&rgb[(sy * size_t(w) + x * size_t(w) / size_t(out_w)) * 3], 3, &row[x * 3]);
        JSAMPROW rows = row.data();
        jpeg_write_scanlines(&c, &rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return std::fclose(o) == 0 ? 0 : 1;
}

constexpr int kFirstSteamAppid = 3000000;

std::string steam_game_name(int index) { return fmt::format("Steam Game {:05}", index); }

// The install record and the folder with a program, as Steam leaves them for an installed game.
bool write_steam_game(const std::string& root, int index) {
    const std::string apps = root + "/steamapps", name = steam_game_name(index);
    const std::string folder = apps + "/common/" + name;
    const std::string manifest = fmt::format(
        "\"AppState\"\n{{\n\t\"appid\"\t\t\"{}\"\n\t\"name\"\t\t\"{}\"\n\t\"StateFlags\"\t\t\"4\"\n"
        "\t\"installdir\"\t\t\"{}\"\n}}\n",
        kFirstSteamAppid + index, name, name);
    return create_dirs(folder) && write_file(folder + "/game.exe", "MZ") &&
           write_file(fmt::format("{}/appmanifest_{}.acf", apps, kFirstSteamAppid + index), manifest);
}

// A Steam game as the merge of a scan adds it to the library.
GameEntry known_steam_game(const std::string& root, int index) {
    const std::string folder = root + "/steamapps/common/" + steam_game_name(index);
    GameEntry g = make_game_entry(from_host_path(folder), steam_game_name(index),
                                  GameExtras{fmt::format("steam://rungameid/{}", kFirstSteamAppid + index), "steam", {},
                                             {}, from_host_path(folder + "/game.exe")});
    g.id = fmt::format("5{:011x}", index);
    return g;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::string(argv[1]) == "--jpeg") return write_jpeg(std::atoi(argv[2]), argv[3], argv[4], argv[5]);
    if (argc == 4 && std::string(argv[1]) == "--steam-game") return write_steam_game(argv[2], std::atoi(argv[3])) ? 0 : 1;
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: %s DATA_DIR GAMES_DIR N [full|light|off] [--runnable-first] [--playable-first] "
                     "[--registry N] [--no-covers] [--description BYTES] [--covers DIR] [--backgrounds DIR] "
                     "[--scan-folder DIR] [--varied]\n"
                     "       [--steam DIR COUNT] [--steam-known K] [--auto-scan] [--live-detect]\n"
                     "       %s --jpeg SCANS WxH IN.ppm OUT.jpg\n"
                     "       %s --steam-game DIR INDEX\n",
                     argv[0], argv[0], argv[0]);
        return 2;
    }
    const std::string data = argv[1], games = argv[2];
    const int n = std::atoi(argv[3]);
    std::string animation;
    bool runnable_first = false, playable_first = false, covers = true, auto_scan = false, live_detect = false,
         varied = false;
    size_t description = 0, registry = 0;
    int steam_count = 0, steam_known = 0;
    std::string cover_dir, background_dir, scan_folder, steam_root;
    for (int i = 4; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--runnable-first") runnable_first = true;
        else if (arg == "--playable-first") playable_first = true;
        else if (arg == "--registry" && has_value) registry = size_t(std::atoll(argv[++i]));
        else if (arg == "--no-covers") covers = false;
        else if (arg == "--varied") varied = true;
        else if (arg == "--description" && has_value) description = size_t(std::atoll(argv[++i]));
        else if (arg == "--covers" && has_value) cover_dir = argv[++i];
        else if (arg == "--backgrounds" && has_value) background_dir = argv[++i];
        else if (arg == "--scan-folder" && has_value) scan_folder = argv[++i];
        else if (arg == "--steam" && i + 2 < argc) {
            steam_root = argv[++i];
            steam_count = std::atoi(argv[++i]);
        } else if (arg == "--steam-known" && has_value) steam_known = std::atoi(argv[++i]);
        else if (arg == "--auto-scan") auto_scan = true;
        else if (arg == "--live-detect") live_detect = true;
        else if (!arg.starts_with("--") && animation.empty()) animation = arg;
        else {
            std::fprintf(stderr, "%s: unknown option %s\n", argv[0], arg.c_str());
            return 2;
        }
    }
    set_log_echo(false);
    override_data_dir(data);
    if (auto made = create_dirs(data); !made) {
        std::fprintf(stderr, "%s: %s\n", data.c_str(), made.error().c_str());
        return 1;
    }
    Config config = bench_library(games, n, covers);
    config.controller_welcome = false;
    config.cleanup_enabled = playable_first;
    if (!animation.empty()) config.animation = animation;
    for (size_t i = 0; varied && i < config.games.size(); ++i) vary_bench_game(config.games[i], i);
    for (size_t i = 0; description && i < config.games.size(); ++i)
        config.games[i].description = bench_description(description, int(i));
    if (!cover_dir.empty()) {
        const auto files = files_of(cover_dir);
        for (size_t i = 0; i < files.size() && i < config.games.size(); ++i) config.games[i].cover = files[i];
    }
    if (!background_dir.empty()) {
        const auto files = files_of(background_dir);
        for (size_t i = 0; i < files.size() && i < config.games.size(); ++i) config.games[i].background = files[i];
        config.game_theme = true;
    }
    if (!scan_folder.empty()) {
        config.scan_dirs = {scan_folder};
        config.auto_scan = true;
    }
    if (playable_first) {
        config.always_close.clear();
        config.threshold_mb = int64_t(1) << 40;
    }
    for (int i = 0; i < steam_count; ++i)
        if (!write_steam_game(steam_root, i)) {
            std::fprintf(stderr, "cannot write the Steam game %d in %s\n", i, steam_root.c_str());
            return 1;
        }
    for (int i = 0; i < std::min(steam_known, steam_count); ++i) config.games.push_back(known_steam_game(steam_root, i));
    config.auto_scan = config.auto_scan || auto_scan;
    config.live_detect = live_detect;
    save_config(config);
    wait_for_saves();
    if (registry && !write_registry(data, config, registry)) {
        std::fprintf(stderr, "cannot write %s/registry.json\n", data.c_str());
        return 1;
    }
    if (runnable_first || playable_first) {
        const std::string program = games + "/game000/game.exe";
        if (auto written = write_file(program, runnable_first ? "#!/bin/sh\nexec sleep 600\n" : "#!/bin/sh\nexit 0\n");
            !written ||
            chmod(program.c_str(), 0755) != 0) {
            std::fprintf(stderr, "cannot write %s\n", program.c_str());
            return 1;
        }
    }

    auto db = ProfileDb::open(data + "/profiles.db");
    if (!db) {
        std::fprintf(stderr, "profiles.db: %s\n", db.error().message.c_str());
        return 1;
    }
    if (auto profile = create_profile(*db, "Ana", "secret", 0, true); !profile) {
        std::fprintf(stderr, "profile: %s\n", profile.error().c_str());
        return 1;
    }
    return 0;
}
