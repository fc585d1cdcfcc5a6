// The costliest pictures within the caps on a picture file (64 MiB, 40 million pixels, 16,384 a
// side), through each place the launcher reads one: a tile's cover, the backdrop's colour sample,
// the background the art worker makes, a profile picture taken in. Each case runs in a child
// process of its own, so that its peak memory is its own: the figures are the time on the calling
// thread (median of three) and the growth of the peak resident memory over what the child held
// before the call. Those three runs are the case's only ones, whatever repetitions the command line
// asks for: 56 cases of decodes up to seconds long would otherwise take most of `make bench`. A refused picture shows as shown=0. With whole=1 the same places decode every
// picture whole, as the launcher did before pictures were decoded for their size.
//
// The pictures are made here, once per run:
//   a 7680 x 5200 baseline JPEG of noise at the highest quality that stays under 64 MiB;
//   the same size as a progressive JPEG of 64 scans of a smooth picture (a few hundred KB);
//   a noisy RGB PNG just under 64 MiB (4,700 x 4,700) and a flat one of 7680 x 5200;
//   a noisy lossless WebP of 4,000 x 4,000 and a flat one of 7680 x 5200.
#include <benchmark/benchmark.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webp/encode.h>
// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"
#include "gfx/imgutil.h"
#include "gfx/resample.h"
#include "profiles/avatars.h"
#include "ui/backdrop.h"

namespace {

constexpr uint32_t kW = 7680, kH = 5200;
constexpr size_t kFileCap = 64u << 20;

// Noise from a small generator: no encoder finds anything to squeeze.
std::vector<uint8_t> noise(size_t n, uint32_t seed) {
    std::vector<uint8_t> out(n);
    for (auto& b : out) {
        seed = seed * 1664525u + 1013904223u;
        b = uint8_t(seed >> 24);
    }
    return out;
}

// Colour that runs smoothly across and down.
std::vector<uint8_t> smooth_rgb(uint32_t w, uint32_t h) {
    std::vector<uint8_t> out(size_t(w) * h * 3);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &out[(size_t(y) * w + x) * 3];
            p[0] = uint8_t(x * 255 / w);
            p[1] = uint8_t(y * 255 / h);
            p[2] = uint8_t(128 + (x / 97 + y / 61) % 64);
        }
    return out;
}

std::string jpeg_of(const std::vector<uint8_t>& rgb, uint32_t w, uint32_t h, int quality, bool progressive64) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    // One DC scan for all three components, then each component's 63 AC coefficients in 21 bands.
    static std::array<jpeg_scan_info, 64> scans;
    if (progressive64) {
        scans[0] = {3, {0, 1, 2, 0}, 0, 0, 0, 0};
        int at = 1;
        for (int comp = 0; comp < 3; ++comp)
            for (int ss = 1; ss <= 63; ss += 3) scans[size_t(at++)] = {1, {comp, 0, 0, 0}, ss, ss + 2, 0, 0};
        c.scan_info = scans.data();
        c.num_scans = at;
    }
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < h) {
        JSAMPROW row = const_cast<uint8_t*>(&rgb[size_t(c.next_scanline) * w * 3]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    std::string out(reinterpret_cast<char*>(mem), size);
    jpeg_destroy_compress(&c);
    free(mem);
    return out;
}

std::string png_of(const std::vector<uint8_t>& rgb, uint32_t w, uint32_t h) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out, [](png_structp p, png_bytep data, size_t n) { static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(data), n); },
        nullptr);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < h; ++y) png_write_row(png, &rgb[size_t(y) * w * 3]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::string lossless_webp_of(const std::vector<uint8_t>& rgb, uint32_t w, uint32_t h) {
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    config.method = 0;
    config.quality = 0;
    WebPPicture pic;
    WebPPictureInit(&pic);
    pic.use_argb = 1;
    pic.width = int(w);
    pic.height = int(h);
    WebPPictureImportRGB(&pic, rgb.data(), int(w * 3));
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    pic.writer = WebPMemoryWrite;
    pic.custom_ptr = &writer;
    WebPEncode(&config, &pic);
    std::string out(reinterpret_cast<char*>(writer.mem), writer.size);
    WebPMemoryWriterClear(&writer);
    WebPPictureFree(&pic);
    return out;
}

// The last two are the costliest JPEGs the UI thread still decodes: noise of just under 6 MiB,
// and 64 scans whose coefficients take just under 16 MiB.
enum Fixture : int64_t { BaselineJpeg, ProgressiveJpeg, NoisyPng, FlatPng, NoisyWebP, FlatWebP, UiBaselineJpeg, UiProgressiveJpeg };
const char* const kFixtureNames[] = {"baseline.jpg", "progressive.jpg", "noisy.png", "flat.png",
                                     "noisy.webp", "flat.webp", "ui-baseline.jpg", "ui-progressive.jpg"};

// The pictures, written once into a folder that lasts the run.
const std::string& fixture(Fixture f) {
    static BenchDir dir;
    static std::map<Fixture, std::string> made;
    if (auto it = made.find(f); it != made.end()) return it->second;
    std::string bytes;
    switch (f) {
        case BaselineJpeg: {
            const auto rgb = noise(size_t(kW) * kH * 3, 7);
            for (int q = 98; q > 50 && (bytes.empty() || bytes.size() >= kFileCap); q -= 3) bytes = jpeg_of(rgb, kW, kH, q, false);
            break;
        }
        case ProgressiveJpeg: bytes = jpeg_of(smooth_rgb(kW, kH), kW, kH, 90, true); break;
        case NoisyPng: bytes = png_of(noise(size_t(4700) * 4700 * 3, 11), 4700, 4700); break;
        case FlatPng: bytes = png_of(std::vector<uint8_t>(size_t(kW) * kH * 3, 90), kW, kH); break;
        case NoisyWebP: bytes = lossless_webp_of(noise(size_t(4000) * 4000 * 3, 13), 4000, 4000); break;
        case FlatWebP: bytes = lossless_webp_of(std::vector<uint8_t>(size_t(kW) * kH * 3, 90), kW, kH); break;
        case UiBaselineJpeg: {
            const auto rgb = noise(size_t(kW) * kH * 3, 17);
            for (int q = 30; q > 1 && (bytes.empty() || bytes.size() >= (6u << 20)); q -= 4) bytes = jpeg_of(rgb, kW, kH, q, false);
            break;
        }
        case UiProgressiveJpeg: bytes = jpeg_of(smooth_rgb(3000, 1800), 3000, 1800, 90, true); break;
    }
    const std::string path = dir.path + "/" + kFixtureNames[f];
    (void)write_file(path, bytes);
    std::fprintf(stderr, "%s: %zu bytes\n", kFixtureNames[f], bytes.size());
    return made.emplace(f, path).first->second;
}

enum Entry : int64_t { Cover, ColourSample, Background, Avatar };

// The same places as the launcher read pictures before they were decoded for their size: every
// picture decoded whole (the UI thread's JPEGs shrunk only to 4K), then scaled as each place
// scales it. Kept to compare with.
constexpr PictureLimits kWholeUi{3840ull * 2160, 16'384, true, false, UINT64_MAX, UINT64_MAX};
constexpr PictureLimits kWholeArt{40'000'000, 16'384, false, false, UINT64_MAX, UINT64_MAX};

bool run_whole(Entry e, const std::string& path) {
    auto picture = load_image(path, e == Background ? kWholeArt : kWholeUi);
    if (!picture) return false;
    switch (e) {
        case Cover: {
            const double s = std::max(500.0 / picture->width, 680.0 / picture->height);
            if (s >= 1) return true;
            return resize_image(*picture, uint32_t(picture->width * s + 0.5), uint32_t(picture->height * s + 0.5),
                                ResizeFilter::Triangle).width > 0;
        }
        case ColourSample: {
            const double s = std::min(96.0 / picture->width, 96.0 / picture->height);
            return s >= 1 || resize_image(*picture, std::max(1u, uint32_t(picture->width * s + 0.5)),
                                          std::max(1u, uint32_t(picture->height * s + 0.5)), ResizeFilter::Area).width > 0;
        }
        case Background: return make_art_picture(*picture, PixelSize{1920, 1080}).has_value();
        case Avatar: return resize_image(*picture, 256, 256, ResizeFilter::Lanczos3).width > 0;
    }
    return false;
}

bool run_entry(Entry e, const std::string& path, bool whole) {
    if (whole) return run_whole(e, path);
    switch (e) {
        case Cover: return bench_tile_cover(path).has_value();
        case ColourSample: return bench_colour_sample(path).has_value();
        case Background: return load_art_picture(path, PixelSize{1920, 1080}).has_value();
        case Avatar: return import_avatar(path, 1).has_value();
    }
    return false;
}

uint64_t status_kb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::stoull(line.substr(key.size()));
    return 0;
}

struct Outcome {
    double ms = 0;
    double cpu_ms = 0;  // the child's own processor time: less swayed by a busy machine
    double peak_mb = 0;
    bool shown = false;
};

// The entry run once in a child process: its time, and its peak memory over what it started with.
Outcome in_child(Entry e, const std::string& path, const std::string& data_dir, bool whole) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        setenv("URVO_DATA_DIR", data_dir.c_str(), 1);
        std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
        const uint64_t before = status_kb("VmRSS");
        const auto t0 = std::chrono::steady_clock::now();
        const bool shown = run_entry(e, path, whole);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        rusage used{};
        getrusage(RUSAGE_SELF, &used);
        const double cpu_ms = (used.ru_utime.tv_sec + used.ru_stime.tv_sec) * 1e3 + (used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e3;
        Outcome o{ms, cpu_ms, double(status_kb("VmHWM") - std::min(before, status_kb("VmHWM"))) / 1024.0, shown};
        (void)!write(fds[1], &o, sizeof o);
        _exit(0);
    }
    close(fds[1]);
    Outcome o;
    if (read(fds[0], &o, sizeof o) != ssize_t(sizeof o)) o = {};
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return o;
}

void BM_PictureAtTheCaps(benchmark::State& state) {
    const std::string& path = fixture(Fixture(state.range(0)));
    BenchDir data;
    std::vector<Outcome> runs;
    for (auto _ : state) {
        runs.push_back(in_child(Entry(state.range(1)), path, data.path, state.range(2) != 0));
        state.SetIterationTime(runs.back().ms / 1000);
    }
    std::sort(runs.begin(), runs.end(), [](const Outcome& a, const Outcome& b) { return a.ms < b.ms; });
    const Outcome& median = runs[runs.size() / 2];
    state.counters["ms"] = median.ms;
    state.counters["cpu_ms"] = median.cpu_ms;
    state.counters["peak_MB"] = std::max_element(runs.begin(), runs.end(), [](auto& a, auto& b) { return a.peak_mb < b.peak_mb; })->peak_mb;
    state.counters["shown"] = median.shown;
}
BENCHMARK(BM_PictureAtTheCaps)
    ->ArgNames({"picture", "entry", "whole"})
    ->ArgsProduct({{UiBaselineJpeg, UiProgressiveJpeg}, {Cover, ColourSample}, {0, 1}})
    ->Iterations(3)
    ->Repetitions(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PictureAtTheCaps)
    ->ArgNames({"picture", "entry", "whole"})
    ->ArgsProduct({{BaselineJpeg, ProgressiveJpeg, NoisyPng, FlatPng, NoisyWebP, FlatWebP}, {Cover, ColourSample, Background, Avatar}, {0, 1}})
    ->Iterations(3)
    ->Repetitions(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
