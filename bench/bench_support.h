#pragma once
// What several benchmarks draw with.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/config.h"
#include "gfx/canvas.h"
#include "gfx/fonts.h"
#include "gfx/imgutil.h"
#include "gfx/page_layer.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/window.h"

// One font set for the whole benchmark program: building it is not what is measured.
inline std::shared_ptr<FontSet> bench_fonts() {
    static auto fonts = std::make_shared<FontSet>(build_font_set());
    return fonts;
}

// A picture whose colour runs across and down, so no two rows are alike; with `fade` it also grows
// more transparent towards the bottom, as game art over the backdrop does.
inline Pixmap ramp_pixmap(uint32_t w, uint32_t h, bool fade) {
    RgbaImage img(w, h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &img.pixels[(size_t(y) * w + x) * 4];
            p[0] = uint8_t(x * 255 / w);
            p[1] = uint8_t(y * 255 / h);
            p[2] = uint8_t((x ^ y) & 255);
            p[3] = fade ? uint8_t(255 - y * 128 / h) : 255;
        }
    return premultiply(img);
}

// A tile's cover (250 x 340 at 1x) from a file, as the picture threads make it: decoded for the
// size it is drawn at, then scaled.
inline std::optional<RgbaImage> bench_tile_cover(const std::string& path) {
    auto picture = load_image(path, kArtPictureLimits, cover_need(250, 340));
    if (!picture) return std::nullopt;
    return scale_to_cover(std::move(*picture), 250, 340, kArtPictureLimits);
}

// The backdrop's colour sample of a file, as the picture threads make it.
inline std::optional<RgbaImage> bench_colour_sample(const std::string& path) {
    auto picture = load_image(path, kArtPictureLimits, fit_need(96));
    if (!picture) return std::nullopt;
    return shrink_to_fit(std::move(*picture), 96);
}

// A fresh folder under the temporary folder, removed with all it holds at the end. Without one the
// benchmark cannot run: there is no fallback folder whose contents it could remove.
class BenchDir {
public:
    BenchDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "urvo-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) {
            std::perror("urvo_bench: no temporary folder");
            std::abort();
        }
        path = tmpl;
    }
    ~BenchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    BenchDir(const BenchDir&) = delete;
    BenchDir& operator=(const BenchDir&) = delete;

    std::string path;
};

// What a benchmark measures with, made once for all its runs (those that find its iteration count,
// then its repetitions) rather than once a run: its making is not what is measured, and made each
// time it can cost more than the measuring. There is one at a time: asked for another type or
// other arguments, the one before is destroyed first, as it is once its benchmark is reported
// (bench_main.cpp), so that the clock, data folder and threads it set up do not outlive it.
namespace bench_kept {
struct Slot {
    const std::type_info* type = nullptr;
    std::string key;
    std::shared_ptr<void> fixture;
};
inline Slot& slot() {
    static Slot s;
    return s;
}
}  // namespace bench_kept

inline void drop_kept_fixture() {
    bench_kept::Slot& s = bench_kept::slot();
    s.fixture.reset();
    s.type = nullptr;
    s.key.clear();
}

template <class T, class... Args>
T& kept_fixture(const Args&... args) {
    std::string key;
    [[maybe_unused]] auto add = [&key](const auto& arg) {
        if constexpr (std::is_enum_v<std::remove_cvref_t<decltype(arg)>>)
            key += fmt::format("/{}", std::to_underlying(arg));
        else
            key += fmt::format("/{}", arg);
    };
    (add(args), ...);
    bench_kept::Slot& s = bench_kept::slot();
    if (s.fixture && *s.type == typeid(T) && s.key == key) return *static_cast<T*>(s.fixture.get());
    drop_kept_fixture();
    auto made = std::make_shared<T>(args...);
    T& fixture = *made;
    s.fixture = std::move(made);
    s.type = &typeid(T);
    s.key = std::move(key);
    return fixture;
}

// A clock that moves only when told to, on a fixed evening.
class BenchClock : public ClockSource {
public:
    MonoTime mono() override { return mono_; }
    SysTime system() override { return sys_; }
    LocalTime local(SysTime) override { return LocalTime{2025, 3, 7, 21, 0, 0, 0, 5, 0}; }
    void advance(std::chrono::milliseconds d) {
        mono_ += d;
        sys_ += d;
    }

private:
    MonoTime mono_{std::chrono::hours(1000)};
    SysTime sys_{std::chrono::sys_days(std::chrono::year(2025) / 3 / 7)};
};

// Draws as the launcher's frame does: the operations are recorded from begin_frame and run over
// the drawing threads at end_frame. What is drawn after begin_page is the page, whose still parts
// are kept in `layers` from frame to frame, as the launcher keeps them.
inline void begin_frame(Canvas& canvas) { start_recording(canvas); }
inline void end_frame(Canvas& canvas, PageLayers* layers = nullptr) {
    end_page(canvas, layers);
    stop_recording(canvas);
}

// A window that is only a size. With `keep_frames` a present copies the frame into `shown`, as the
// real window copies it into its surface; otherwise nothing is shown.
class BenchWindow : public Window {
public:
    uint32_t width = 1920, height = 1080;
    double scale = 1;
    bool keep_frames = false;
    std::vector<uint32_t> shown;
    std::pair<uint32_t, uint32_t> inner_size() const override { return {width, height}; }
    double scale_factor() const override { return scale; }
    bool is_minimized() const override { return false; }
    bool is_fullscreen() const override { return true; }
    void set_fullscreen(bool) override {}
    void minimize() override {}
    void bring_to_front() override {}
    void request_redraw() override {}
    std::expected<void, std::string> create_surface() override { return {}; }
    void present(const uint32_t* pixels, uint32_t w, uint32_t h, uint32_t stride) override {
        if (!keep_frames) return;
        shown.resize(size_t(w) * h);
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(&shown[size_t(y) * w], pixels + size_t(y) * stride, size_t(w) * 4);
    }
    // As the real window, it takes a frame of its own size in parts.
    bool begin_present(uint32_t w, uint32_t h) override {
        if (!keep_frames || w != width || h != height) return false;
        shown.resize(size_t(w) * h);
        return true;
    }
    void present_rows(const uint32_t* pixels, uint32_t y0, uint32_t y1, uint32_t stride) override {
        for (uint32_t y = y0; y < y1; ++y)
            std::memcpy(&shown[size_t(y) * width], pixels + size_t(y) * stride, size_t(width) * 4);
    }
};

// A picture of box art's size whose colours differ with the seed.
inline RgbaImage cover_picture(uint32_t seed) {
    RgbaImage img(300, 400);
    for (uint32_t y = 0; y < 400; ++y)
        for (uint32_t x = 0; x < 300; ++x) {
            uint8_t* p = &img.pixels[(size_t(y) * 300 + x) * 4];
            p[0] = uint8_t((x + seed * 37) & 255);
            p[1] = uint8_t((y + seed * 11) & 255);
            p[2] = uint8_t((x ^ y) & 255);
            p[3] = 255;
        }
    return img;
}

// A configuration without background work and a library of n games in folders under the host
// folder: each with a program, every third with a cover beside it (unless `covers` is false), the
// first 30 played lately.
inline Config bench_library(const std::string& folder_root, int n, bool covers = true) {
    Config config = default_config();
    config.auto_scan = config.live_detect = config.sound = false;
    for (int i = 0; i < n; ++i) {
        std::string folder = fmt::format("{}/game{:03}", folder_root, i);
        (void)create_dirs(folder);
        (void)write_file(folder + "/game.exe", "MZ");
        if (covers && i % 3 == 0)
            if (auto png = encode_png(cover_picture(uint32_t(i)))) (void)write_file(folder + "/cover.png", *png);
        GameEntry g;
        g.id = fmt::format("{:012x}", i + 1);
        g.name = fmt::format("Game number {:03}", i);
        g.path = folder + "/game.exe";
        g.kind = "pc";
        g.source = "manual";
        g.added = 1600000000 + i;
        g.last_played = i < 30 ? 1741300000.0 - i * 3600 : 0;
        g.playtime = i * 600.0;
        g.favourite = i % 5 == 0;
        config.games.push_back(std::move(g));
    }
    return config;
}

// Words in a repeating but not uniform run, as store descriptions read.
inline std::string bench_description(size_t bytes, int seed) {
    static const char* const kWords[] = {"an",     "open",   "world",  "of",       "ruined", "cities",  "where",
                                         "every",  "choice", "echoes", "through",  "a",      "campaign", "built",
                                         "around", "quiet",  "tension", "and",     "sudden", "battles"};
    std::string text;
    text.reserve(bytes + 16);
    for (size_t i = size_t(seed); text.size() < bytes; ++i) {
        text += kWords[(i * 7 + i / 5) % std::size(kWords)];
        text += (i % 17 == 16) ? ". " : " ";
    }
    text.resize(bytes);
    return text;
}

// Game i as a real library holds it: a title of words in no particular order (some with "The",
// some not in ASCII), one to three genres, a store or a console, and its own times.
inline void vary_bench_game(GameEntry& g, size_t i) {
    static const char* const kFirst[] = {"The Last", "Iron",    "Silent",  "Crimson", "The Lost",  "Neon",
                                         "Hollow",   "Stellar", "Broken",  "Wild",    "Ancient",   "Frozen",
                                         "Electric", "The Dark", "Golden", "Savage",  "Ōkami",     "Phantom",
                                         "Rogue",    "Eternal", "Tiny",    "Distant", "Straße der", "Cosmic"};
    static const char* const kSecond[] = {"Frontier", "Kingdom", "Horizon", "Legends", "Protocol", "Odyssey",
                                          "Tactics",  "Racer",   "Dungeon", "Empire",  "Harbor",   "Signal",
                                          "Σκιές",    "Arena",   "Citadel", "Voyage",  "Garden",   "Reckoning"};
    static const char* const kGenres[] = {"Action",   "Adventure",  "RPG",    "Strategy", "Puzzle", "Racing",
                                          "Sports",   "Shooter",    "Indie",  "Horror",   "Simulation", "Platformer"};
    uint64_t h = (uint64_t(i) + 1) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
    g.name = fmt::format("{} {} {}", kFirst[h % std::size(kFirst)], kSecond[(h >> 8) % std::size(kSecond)],
                         (h >> 16) % 997 + 1);
    g.categories.clear();
    for (uint64_t k = 0; k <= (h >> 24) % 3; ++k) g.categories.push_back(kGenres[(h >> (28 + 4 * k)) % std::size(kGenres)]);
    switch ((h >> 44) % 8) {
        case 0: g.source = "steam"; g.uri = fmt::format("steam://rungameid/{}", 10000 + i); break;
        case 1: g.source = "epic"; break;
        case 2: g.kind = "ps3"; break;
        case 3: g.kind = "xbox360"; break;
        default: break;
    }
    g.added = 1600000000.0 + double((h >> 20) % 100000000);
    g.last_played = (h >> 48) % 3 == 0 ? 1700000000.0 + double((h >> 12) % 40000000) : 0;
    g.playtime = double((h >> 36) % 500000);
    g.store_playtime = g.source == "steam" ? double((h >> 40) % 600000) : 0;
}
