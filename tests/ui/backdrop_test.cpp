#include "ui/backdrop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>
#include <tuple>

#include "core/config.h"
#include "gfx/resample.h"
#include "gfx/gfx_util.h"
#include "support/app_fixture.h"
#include "support/pictures.h"
#include "support/fixtures.h"
#include "support/system_doubles.h"

namespace {

using std::chrono::milliseconds;

Rgbf rgbf(uint32_t hex) { return {float(hex >> 16), float((hex >> 8) & 255), float(hex & 255)}; }
Rgbf rgbf(Rgb8 c) { return {float(c.r), float(c.g), float(c.b)}; }

// A refresh as the launcher finishes it: asked again until its pictures are ready, in a frame of
// its own.
void refresh_settled(Backdrop& b, const Config& config, const std::optional<std::string>& game) {
    begin_picture_frame();
    refresh_backdrop(b, config, game);
    for (int round = 0; b.waiting && round < 4; ++round) {
        EXPECT_TRUE(wait_for_pictures());
        refresh_backdrop(b, config, *b.waiting, true);
    }
    end_picture_frame();
    EXPECT_FALSE(b.waiting) << "the refresh still waits for its pictures";
}

std::string fmt_rgb(const Rgbf& c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

void backdrop_save_png(const std::string& path, const RgbaImage& img) {
    auto png = encode_png(img);
    ASSERT_TRUE(png.has_value());
    ASSERT_TRUE(write_file(path, *png).has_value());
}

GameEntry backdrop_game(std::string id, std::string name, std::string cover = "", std::string background = "") {
    GameEntry g;
    g.id = std::move(id);
    g.name = std::move(name);
    g.path = "\\nowhere\\" + g.id + ".exe";
    g.cover = std::move(cover);
    g.background = std::move(background);
    return g;
}

// The blurred layer the backdrop is fading in, if any.
std::string wanted_layer(const Backdrop& b) {
    for (const auto& l : b.layers)
        if (l.target == 1) return l.path;
    return "";
}

// Ticks until the art worker's answer has arrived (the worker runs on a real thread).
bool wait_for_art(Backdrop& b) {
    for (int i = 0; i < 4000 && b.job_in_flight; ++i) {
        std::this_thread::sleep_for(milliseconds(5));
        tick_backdrop(b);
    }
    return !b.job_in_flight;
}

Pixmap solid_pixmap(uint32_t w, uint32_t h, uint8_t v) { return premultiply(solid_image(w, h, v, v, v)); }

// ---------------------------------------------------------------------------------------------
// Start state and particles

TEST(Backdrop, ParticlesAreTheSameAtEveryStart) {
    auto a = make_particles();
    auto b = make_particles();
    ASSERT_EQ(a.size(), 60u);
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].x, b[i].x);
        EXPECT_EQ(a[i].phase, b[i].phase);
        EXPECT_GE(a[i].x, 0.f);
        EXPECT_LT(a[i].y, 1.f);
        EXPECT_GE(a[i].radius, 0.8f);
        EXPECT_LE(a[i].radius, 2.6f);
        EXPECT_GE(a[i].speed, 0.004f);
        EXPECT_LE(a[i].speed, 0.02f);
    }
    // wyrand from state 7, five numbers per particle in the order x, y, radius, speed, phase.
    struct Want {
        size_t i;
        float x, y, radius, speed, phase;
    } want[] = {
        {0, 0.7733818f, 0.222486f, 2.092923f, 0.01169803f, 0.7314981f},
        {1, 0.1655369f, 0.7916295f, 0.9665917f, 0.006219504f, 2.789692f},
        {59, 0.9428823f, 0.9823806f, 2.186168f, 0.007268114f, 1.521468f},
    };
    for (const auto& w : want) {
        const Particle& p = a[w.i];
        EXPECT_NEAR(p.x, w.x, 1e-6) << w.i;
        EXPECT_NEAR(p.y, w.y, 1e-6) << w.i;
        EXPECT_NEAR(p.radius, w.radius, 1e-5) << w.i;
        EXPECT_NEAR(p.speed, w.speed, 1e-7) << w.i;
        EXPECT_NEAR(p.phase, w.phase, 1e-5) << w.i;
    }
}

TEST(Backdrop, StartsInTheFirstThemeAndEasesToTheConfiguredOne) {
    ScopedDataDir data;
    FakeClock clock;
    Config config = default_config();
    config.theme = "ember";
    config.animation = "light";
    TestApp t = make_test_app(config);
    Backdrop& b = t->backdrop;
    EXPECT_EQ(b.anim_level, 1);
    EXPECT_EQ(b.particles.size(), 60u);
    EXPECT_TRUE(b.stale);
    EXPECT_EQ(b.accent, rgbf(0x2e8cff));
    EXPECT_EQ(b.secondary, rgbf(0x54d6ff));
    EXPECT_EQ(b.palette.revision, 1u);
    EXPECT_EQ(b.palette.accent_rgb, (Rgb8{0x2e, 0x8c, 0xff}));
    EXPECT_EQ(b.accent_target, rgbf(0xff7036));
    EXPECT_EQ(b.secondary_target, rgbf(0xffbe5a));

    // About the boot splash's length of 16 ms ticks.
    for (int i = 0; i < 300; ++i) {
        clock.advance(milliseconds(16));
        tick_backdrop(b);
    }
    EXPECT_NEAR(b.accent.r, 255, 0.4);
    EXPECT_NEAR(b.accent.b, 54, 0.4);
    EXPECT_NEAR(b.secondary.g, 190, 0.4);
    EXPECT_GT(b.palette.revision, 50u);
}

// ---------------------------------------------------------------------------------------------
// What a refresh decides

// Pictures in a temporary folder and a library whose games use them.
struct RefreshFixture {
    RefreshFixture() {
        backdrop_save_png(red, solid_image(96, 96, 255, 0, 0));
        backdrop_save_png(blue, solid_image(128, 72, 20, 60, 240));
        backdrop_save_png(grey, solid_image(96, 96, 128, 128, 128));
        backdrop_save_png(wall, solid_image(128, 72, 30, 200, 90));
        (void)create_dirs(folder);
        config = default_config();
        config.games = {
            backdrop_game("cover-only", "Cover Only", red),
            backdrop_game("cover-and-bg", "Both", red, blue),
            backdrop_game("no-art", "Portal"),
            backdrop_game("no-art-twin", "Portal"),
            backdrop_game("no-name", ""),
            backdrop_game("grey-art", "Grey", grey),
        };
    }
    RefreshFixture(const RefreshFixture&) = delete;
    RefreshFixture& operator=(const RefreshFixture&) = delete;
    ~RefreshFixture() {
        for (const auto& g : config.games) forget_game_art(g.id);
    }

    TempDir dir;
    std::string red = dir / "red.png", blue = dir / "blue.png", grey = dir / "grey.png", wall = dir / "wall.png";
    std::string folder = dir / "a-folder.png";
    Config config;
};

TEST(Backdrop, RefreshChoosesColoursAndPictures) {
    RefreshFixture f;
    auto& [dir, red, blue, grey, wall, folder, config] = f;
    const Rgbf urvo1 = rgbf(0x2e8cff), urvo2 = rgbf(0x54d6ff);
    const Rgbf red1 = rgbf(0xff0000), red2 = rgbf(Rgb8{255, 151, 77});  // derived companion of pure red
    struct Case {
        const char* what;
        std::string theme, accent, wallpaper;
        bool game_theme;
        std::optional<std::string> game;
        Rgbf accent_target, secondary_target;
        std::string layer, art;
    } cases[] = {
        {"no game: the theme pair", "urvo", "auto", "", true, std::nullopt, urvo1, urvo2, "", ""},
        {"another theme", "ember", "auto", "", true, std::nullopt, rgbf(0xff7036), rgbf(0xffbe5a), "", ""},
        {"unknown theme: the first row", "Ember", "auto", "", true, std::nullopt, urvo1, urvo2, "", ""},
        {"unknown game: no game", "sakura", "auto", "", true, "nope", rgbf(0xec5496), rgbf(0xffa8cd), "", ""},
        {"cover only: blurred cover, no sharp layer", "urvo", "auto", "", true, "cover-only", red1, red2, red, ""},
        {"cover and background: colours from the cover, pictures from the background", "urvo", "auto", "", true,
         "cover-and-bg", red1, red2, blue, blue},
        {"game colours off: theme only", "urvo", "auto", "", false, "cover-and-bg", urvo1, urvo2, "", ""},
        {"game colours off: the wallpaper", "aurora", "auto", wall, false, "cover-and-bg", rgbf(0x18c496),
         rgbf(0x78e6ff), wall, wall},
        {"wallpaper without a game", "urvo", "auto", wall, true, std::nullopt, urvo1, urvo2, wall, wall},
        {"the game's art beats the wallpaper", "urvo", "auto", wall, true, "cover-and-bg", red1, red2, blue, blue},
        {"a game without pictures shows the wallpaper", "urvo", "auto", wall, true, "no-art", rgbf(Rgb8{161, 242, 68}),
         rgbf(Rgb8{102, 255, 103}), wall, wall},
        {"a folder is no wallpaper", "urvo", "auto", folder, true, std::nullopt, urvo1, urvo2, "", ""},
        {"a missing wallpaper is ignored", "urvo", "auto", dir / "gone.png", true, std::nullopt, urvo1, urvo2, "", ""},
        {"accent override on the theme", "ember", "red", "", true, std::nullopt, rgbf(0xeb4040), rgbf(0xffbe5a), "", ""},
        {"accent override on a game keeps its secondary", "urvo", "gold", "", true, "cover-only", rgbf(0xf0c432), red2,
         red, ""},
        {"unknown accent leaves colour 1", "urvo", "teal", "", true, "cover-only", red1, red2, red, ""},
        {"colours from the name", "urvo", "auto", "", true, "no-art", rgbf(Rgb8{161, 242, 68}),
         rgbf(Rgb8{102, 255, 103}), "", ""},
        {"same name, same colours", "urvo", "auto", "", true, "no-art-twin", rgbf(Rgb8{161, 242, 68}),
         rgbf(Rgb8{102, 255, 103}), "", ""},
        {"an empty name still has colours", "urvo", "auto", "", true, "no-name", rgbf(Rgb8{237, 68, 242}),
         rgbf(Rgb8{255, 102, 177}), "", ""},
        {"a picture without colour gives the fixed pair", "urvo", "auto", "", true, "grey-art", rgbf(0x78a5e6),
         rgbf(0xaad2ff), grey, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Config cfg = config;
        cfg.theme = c.theme;
        cfg.accent = c.accent;
        cfg.wallpaper = c.wallpaper;
        cfg.game_theme = c.game_theme;
        Backdrop b = make_backdrop(0);
        b.stale = false;
        refresh_settled(b, cfg, c.game);
        EXPECT_EQ(b.accent_target, c.accent_target) << fmt_rgb(b.accent_target);
        EXPECT_EQ(b.secondary_target, c.secondary_target) << fmt_rgb(b.secondary_target);
        EXPECT_EQ(wanted_layer(b), c.layer);
        EXPECT_EQ(b.art_wanted, c.art);
        EXPECT_TRUE(b.stale);
        // The current colours are left to the tick.
        EXPECT_EQ(b.accent, urvo1);
    }
}

TEST(Backdrop, RefreshKeepsOneLayerPerPictureAndABoundedThumbnailCache) {
    RefreshFixture f;
    auto& [dir, red, blue, grey, wall, folder, config] = f;
    FakeClock clock;
    Backdrop b = make_backdrop(0);
    refresh_settled(b, config, "cover-only");
    refresh_settled(b, config, "cover-only");
    ASSERT_EQ(b.layers.size(), 1u);
    const Pixmap* first = b.layers[0].pixmap.get();
    EXPECT_LE(std::max(first->width, first->height), 72u);

    // Until the new picture is ready the backdrop keeps showing what it shows, in its colours.
    const Rgbf shown_accent = b.accent_target;
    refresh_backdrop(b, config, "cover-and-bg");
    EXPECT_TRUE(b.waiting);
    ASSERT_EQ(b.layers.size(), 1u);
    EXPECT_EQ(b.layers[0].target, 1.f);
    EXPECT_EQ(b.accent_target, shown_accent);
    refresh_settled(b, config, "cover-and-bg");
    ASSERT_EQ(b.layers.size(), 2u);
    EXPECT_EQ(b.layers[0].target, 0.f);
    EXPECT_EQ(b.layers[1].path, blue);

    // Half faded out, then wanted again: the same layer comes back, nothing is added.
    b.layers[0].opacity = 0.4f;
    refresh_settled(b, config, "cover-only");
    ASSERT_EQ(b.layers.size(), 2u);
    EXPECT_EQ(b.layers[0].target, 1.f);
    EXPECT_EQ(b.layers[0].opacity, 0.4f);
    EXPECT_EQ(b.layers[1].target, 0.f);

    // Ten wallpapers: the cache keeps the eight used last; a picture that cannot be read is
    // remembered but gives no layer.
    for (int i = 0; i < 10; ++i) {
        std::string path = dir / ("w" + std::to_string(i) + ".png");
        backdrop_save_png(path, solid_image(20, 10, uint8_t(i * 20), 50, 50));
        Config cfg = config;
        cfg.wallpaper = path;
        refresh_settled(b, cfg, std::nullopt);
    }
    EXPECT_EQ(b.thumb_cache.size(), 8u);
    EXPECT_EQ(b.thumb_cache.back().path, dir / "w9.png");
    EXPECT_EQ(b.thumb_cache.front().path, dir / "w2.png");

    write_text(dir / "broken.png", "not a picture");
    Config cfg = config;
    cfg.wallpaper = dir / "broken.png";
    size_t layers = b.layers.size();
    refresh_settled(b, cfg, std::nullopt);
    EXPECT_EQ(b.layers.size(), layers);
    EXPECT_EQ(b.thumb_cache.back().path, dir / "broken.png");
    EXPECT_EQ(b.thumb_cache.back().pixmap, nullptr);
    EXPECT_EQ(wanted_layer(b), "");  // every other layer fades out
}

TEST(Backdrop, RefreshGameColoursAreCachedUntilAFileChanges) {
    RefreshFixture f;
    auto& [dir, red, blue, grey, wall, folder, config] = f;
    namespace fs = std::filesystem;
    std::string cover = dir / "changing.png";
    backdrop_save_png(cover, solid_image(96, 96, 255, 0, 0));
    config.games.push_back(backdrop_game("changing", "Changing", cover));
    const auto red_pair = *accent_from_image(solid_image(8, 8, 255, 0, 0));
    const auto green_pair = *accent_from_image(solid_image(8, 8, 0, 200, 40));
    const auto blue_pair = *accent_from_image(solid_image(8, 8, 20, 60, 240));

    Backdrop b = make_backdrop(0);
    refresh_settled(b, config, "changing");
    EXPECT_EQ(b.accent_target, rgbf(red_pair.primary));

    // The colours come from the picture threads, which look at the file again when they are
    // asked for; a change they find makes the launcher forget what it kept and refresh.
    const auto refresh_as_the_launcher = [&] {
        refresh_settled(b, config, "changing");
        ASSERT_TRUE(wait_for_pictures());
        if (take_picture_changes()) {
            forget_game_art("changing");
            refresh_settled(b, config, "changing");
        }
    };
    (void)take_picture_changes();
    // New pixels behind the same path and time are not noticed...
    auto stamp = fs::last_write_time(cover);
    backdrop_save_png(cover, solid_image(96, 96, 0, 200, 40));
    fs::last_write_time(cover, stamp);
    refresh_as_the_launcher();
    EXPECT_EQ(b.accent_target, rgbf(red_pair.primary));
    // ...until the entry is forgotten,
    forget_game_art("changing");
    refresh_as_the_launcher();
    EXPECT_EQ(b.accent_target, rgbf(green_pair.primary));
    EXPECT_EQ(b.secondary_target, rgbf(green_pair.secondary));
    // or the file's time changes.
    backdrop_save_png(cover, solid_image(96, 96, 20, 60, 240));
    fs::last_write_time(cover, stamp + std::chrono::seconds(5));
    refresh_as_the_launcher();
    EXPECT_EQ(b.accent_target, rgbf(blue_pair.primary));

    forget_game_art("never-cached");  // nothing to forget is fine
}

// ---------------------------------------------------------------------------------------------
// The tick

TEST(Backdrop, TickStepIsCappedAndTheClockFollowsTheAnimationLevel) {
    FakeClock clock;
    struct Case {
        uint8_t level;
        int pause_ms;
        float clock_gain;
    } cases[] = {
        {0, 5000, 0.1f}, {1, 5000, 0.06f}, {2, 5000, 0.f}, {0, 40, 0.04f}, {1, 80, 0.048f},
    };
    for (const auto& c : cases) {
        Backdrop b = make_backdrop(c.level);
        b.clock = 3;
        clock.advance(milliseconds(c.pause_ms));
        tick_backdrop(b);
        EXPECT_NEAR(b.clock, 3 + c.clock_gain, 1e-5) << int(c.level) << " after " << c.pause_ms << " ms";
        EXPECT_EQ(b.last_tick, mono_now());
    }
}

TEST(Backdrop, ColoursEaseAndRestWithinFourTenths) {
    FakeClock clock;
    // Targets 0.3 (and even 0.39) away never move the colours.
    Backdrop b = make_backdrop(2);
    b.accent_target = {b.accent.r + 0.39f, b.accent.g - 0.3f, b.accent.b};
    b.secondary_target = {b.secondary.r, b.secondary.g + 0.39f, b.secondary.b - 0.39f};
    Rgbf before = b.accent;
    clock.advance(milliseconds(40));
    tick_backdrop(b);
    EXPECT_EQ(b.accent, before);
    EXPECT_EQ(b.palette.revision, 1u);
    EXPECT_FALSE(b.stale);  // nothing moved and animations are off

    // One channel far away moves all six by the same fraction.
    b.secondary_target.r = b.secondary.r + 100;
    Rgbf accent = b.accent, secondary = b.secondary;
    clock.advance(milliseconds(40));
    tick_backdrop(b);
    const float k = 1 - std::exp(-5 * 0.04f);
    EXPECT_NEAR(b.secondary.r, secondary.r + 100 * k, 1e-3);
    EXPECT_NEAR(b.accent.r, accent.r + 0.39f * k, 1e-4);
    EXPECT_NEAR(b.accent.g, accent.g - 0.3f * k, 1e-4);
    EXPECT_EQ(b.palette.revision, 2u);
    EXPECT_EQ(b.palette.secondary, b.secondary);
    EXPECT_EQ(b.palette.secondary_rgb.r, uint8_t(std::trunc(b.secondary.r)));
    EXPECT_TRUE(b.stale);

    // Easing ends within 0.4 of the target without snapping onto it.
    for (int i = 0; i < 200; ++i) {
        clock.advance(milliseconds(40));
        tick_backdrop(b);
    }
    uint32_t rested = b.palette.revision;
    float gap = b.secondary_target.r - b.secondary.r;
    EXPECT_GT(gap, 0.f);
    EXPECT_LE(gap, 0.4f);
    clock.advance(milliseconds(40));
    tick_backdrop(b);
    EXPECT_EQ(b.palette.revision, rested);
    EXPECT_EQ(b.secondary_target.r - b.secondary.r, gap);
}

TEST(Backdrop, LayersFadeAndFadedOnesAreRemoved) {
    FakeClock clock;
    Backdrop b = make_backdrop(2);
    auto pm = std::make_shared<const Pixmap>(solid_pixmap(4, 4, 200));
    b.layers = {{"old", pm, 0.5f, 0}, {"new", pm, 0, 1}, {"done", pm, 1, 1}};
    b.art_layers = {{"a", pm, {4, 4}, 0.0205f, 0}, {"b", pm, {4, 4}, 0.9978f, 1}};
    clock.advance(milliseconds(40));
    tick_backdrop(b);
    const float k = 1 - std::exp(-3.2f * 0.04f);
    ASSERT_EQ(b.layers.size(), 3u);
    EXPECT_NEAR(b.layers[0].opacity, 0.5f - 0.5f * k, 1e-6);
    EXPECT_NEAR(b.layers[1].opacity, k, 1e-6);
    EXPECT_EQ(b.layers[2].opacity, 1.f);
    // An art layer landing within 0.002 of its target is put on it; one below 0.02 on its way out goes.
    ASSERT_EQ(b.art_layers.size(), 1u);
    EXPECT_EQ(b.art_layers[0].path, "b");
    EXPECT_EQ(b.art_layers[0].opacity, 1.f);
    EXPECT_TRUE(b.stale);

    for (int i = 0; i < 100; ++i) {
        clock.advance(milliseconds(40));
        tick_backdrop(b);
    }
    ASSERT_EQ(b.layers.size(), 2u);  // "old" faded below 0.02 and was dropped; order kept
    EXPECT_EQ(b.layers[0].path, "new");
    EXPECT_GT(b.layers[0].opacity, 0.99f);
    EXPECT_EQ(b.layers[1].path, "done");
}

TEST(Backdrop, StaleFollowsMovementAndTheAnimationLevel) {
    FakeClock clock;
    struct Case {
        uint8_t level;
        float pulse, drift, drift_target;
        bool stale;
    } cases[] = {
        {2, 0, 0, 0, false},     // still: the cached rendering stays good
        {2, 0.3f, 0, 0, true},   // a decaying pulse
        {2, 0.01f, 0, 0, false}, // pulse at its floor
        {2, 0, 0, 0.5f, false},  // drift within half a pixel
        {2, 0, 0, 14, true},     // drift on its way
        {1, 0, 0, 0, true},      // animated levels redraw on every tick
        {0, 0, 0, 0, true},
    };
    for (const auto& c : cases) {
        Backdrop b = make_backdrop(c.level);
        b.pulse = c.pulse;
        b.drift = c.drift;
        b.drift_target = c.drift_target;
        b.stale = !c.stale;  // assigned, not only raised
        clock.advance(milliseconds(40));
        tick_backdrop(b);
        EXPECT_EQ(b.stale, c.stale) << int(c.level) << " pulse " << c.pulse << " drift to " << c.drift_target;
        if (c.pulse > 0.01f) {
            EXPECT_NEAR(b.pulse, c.pulse * std::exp(-3.4f * 0.04f), 1e-6);
        }
        if (c.drift_target > 0.5f) {
            EXPECT_NEAR(b.drift, c.drift_target * (1 - std::exp(-4 * 0.04f)), 1e-4);
        }
    }
}

TEST(Backdrop, ArrivingPicturesBecomeLayersOrWaitInTheCache) {
    FakeClock clock;
    Backdrop b = make_backdrop(2);
    b.art_size = {64, 36};
    b.art_wanted = "bg";
    b.art_wanted_since = mono_now();  // resting too short for a new job
    b.art_layers = {{"bg", std::make_shared<const Pixmap>(solid_pixmap(50, 20, 9)), {50, 28}, 1, 1}};
    b.job_in_flight = true;

    b.art_channel->send({"other", {64, 36}, solid_pixmap(64, 20, 1)});
    b.art_channel->send({"bg", {64, 36}, solid_pixmap(64, 30, 2)});
    b.art_channel->send({"bg", {100, 60}, solid_pixmap(100, 50, 3)});
    tick_backdrop(b);
    EXPECT_FALSE(b.job_in_flight);
    // The cache keeps the last two; only the wanted path at the wanted size makes a layer, which
    // fades out the one made for the old size.
    ASSERT_EQ(b.art_cache.size(), 2u);
    EXPECT_EQ(b.art_cache[0].path, "bg");
    EXPECT_EQ(b.art_cache[1].size, (PixelSize{100, 60}));
    ASSERT_EQ(b.art_layers.size(), 2u);
    EXPECT_EQ(b.art_layers[0].target, 0.f);
    EXPECT_EQ(b.art_layers[1].size, (PixelSize{64, 36}));
    EXPECT_EQ(b.art_layers[1].pixmap->height, 30u);
    EXPECT_EQ(b.art_layers[1].target, 1.f);

    // The same picture again adds nothing.
    b.art_channel->send({"bg", {64, 36}, solid_pixmap(64, 30, 4)});
    tick_backdrop(b);
    EXPECT_EQ(b.art_layers.size(), 2u);

    // A picture the worker could not make is never asked for again, at any size.
    b.art_wanted = "bad";
    b.art_channel->send({"bad", {64, 36}, std::nullopt});
    clock.advance(milliseconds(500));
    tick_backdrop(b);
    EXPECT_EQ(b.art_failed, std::vector<std::string>{"bad"});
    EXPECT_FALSE(b.job_in_flight);
    b.art_size = {128, 72};
    clock.advance(milliseconds(500));
    tick_backdrop(b);
    EXPECT_FALSE(b.job_in_flight);

    // Going back to a cached picture shows it at once, without the worker.
    Config config = default_config();
    config.wallpaper = "bg";
    b.art_size = {100, 60};
    b.art_layers.clear();
    ASSERT_EQ(b.art_cache[0].size, (PixelSize{100, 60}));
    ArtCacheEntry cached = b.art_cache[0];
    refresh_backdrop(b, config, std::nullopt);  // "bg" is not a file: nothing happens for it
    EXPECT_TRUE(b.art_layers.empty());
    TempDir dir;
    std::string bg = dir / "bg.png";
    backdrop_save_png(bg, solid_image(80, 80, 10, 10, 10));
    b.art_cache[0].path = bg;
    config.wallpaper = bg;
    refresh_backdrop(b, config, std::nullopt);
    ASSERT_EQ(b.art_layers.size(), 1u);
    EXPECT_EQ(b.art_layers[0].pixmap, cached.pixmap);
    EXPECT_EQ(b.art_layers[0].opacity, 0.f);
    EXPECT_EQ(b.art_cache.back().path, bg);  // moved to the end as the most recently used
}

TEST(Backdrop, ArtWorkerWaitsForTheFocusToRestAndRunsOneJobAtATime) {
    FakeClock clock;
    TempDir dir;
    std::string a = dir / "a.png", bpath = dir / "b.png";
    backdrop_save_png(a, solid_image(160, 90, 200, 40, 40));
    backdrop_save_png(bpath, solid_image(160, 90, 40, 40, 200));
    Config config = default_config();
    config.games = {backdrop_game("art-a", "A", "", a), backdrop_game("art-b", "B", "", bpath)};

    Backdrop b = make_backdrop(0);
    tick_backdrop(b);
    EXPECT_FALSE(b.job_in_flight);  // nothing wanted, and no frame size known yet
    refresh_backdrop(b, config, "art-a");
    clock.advance(milliseconds(300));
    tick_backdrop(b);
    EXPECT_FALSE(b.job_in_flight) << "no job before the frame has told its size";

    b.art_size = {320, 180};
    refresh_backdrop(b, config, "art-a");
    clock.advance(milliseconds(100));
    tick_backdrop(b);
    refresh_backdrop(b, config, "art-b");  // scrolling on within 220 ms
    clock.advance(milliseconds(200));
    tick_backdrop(b);
    EXPECT_FALSE(b.job_in_flight);
    clock.advance(milliseconds(20));
    tick_backdrop(b);
    ASSERT_TRUE(b.job_in_flight);

    ASSERT_TRUE(wait_for_art(b));
    ASSERT_EQ(b.art_cache.size(), 1u);
    EXPECT_EQ(b.art_cache[0].path, bpath);
    ASSERT_EQ(b.art_layers.size(), 1u);
    EXPECT_EQ(b.art_layers[0].path, bpath);
    EXPECT_EQ(b.art_layers[0].pixmap->width, 320u);
    EXPECT_EQ(b.art_layers[0].pixmap->height, 180u);
    clock.advance(milliseconds(300));
    tick_backdrop(b);
    EXPECT_FALSE(b.job_in_flight);  // made already: nothing more to ask for

    // While a job is out, a rested wish for another picture waits: nothing else is started.
    b.job_in_flight = true;
    refresh_backdrop(b, config, "art-a");
    clock.advance(milliseconds(300));
    {
        RecordedWorkers started;
        tick_backdrop(b);
        clock.advance(milliseconds(300));
        tick_backdrop(b);
        EXPECT_EQ(started.count(), 0u);
    }
    EXPECT_TRUE(b.job_in_flight);
    EXPECT_EQ(b.art_cache.size(), 1u);
    // The outstanding job's answer frees the way for A's picture.
    b.art_channel->send({dir / "elsewhere.png", {320, 180}, std::nullopt});
    tick_backdrop(b);
    ASSERT_TRUE(b.job_in_flight);
    ASSERT_TRUE(wait_for_art(b));
    ASSERT_EQ(b.art_layers.size(), 2u);
    EXPECT_EQ(b.art_layers[0].target, 0.f);
    EXPECT_EQ(b.art_layers[1].path, a);
    EXPECT_EQ(b.art_cache.size(), 2u);
    for (const auto& g : config.games) forget_game_art(g.id);
}

// A worker that cannot start leaves no job out: the same wish is asked for again after the usual
// rest, and the failure is logged.
TEST(Backdrop, AnArtWorkerThatCannotStartIsAskedForAgainAfterTheRest) {
    FakeClock clock;
    ScopedDataDir data;
    TempDir dir;
    const std::string a = dir / "a.png";
    backdrop_save_png(a, solid_image(160, 90, 200, 40, 40));
    Config config = default_config();
    config.games = {backdrop_game("art-a", "A", "", a)};
    Backdrop b = make_backdrop(0);
    b.art_size = {320, 180};
    {
        RefusedWorkers refused;
        refresh_backdrop(b, config, "art-a");
        clock.advance(milliseconds(220));
        tick_backdrop(b);
        EXPECT_EQ(refused.tries(), 1);
        EXPECT_FALSE(b.job_in_flight);
        clock.advance(milliseconds(200));
        tick_backdrop(b);
        EXPECT_EQ(refused.tries(), 1) << "not again before the rest";
        clock.advance(milliseconds(20));
        tick_backdrop(b);
        EXPECT_EQ(refused.tries(), 2);
        EXPECT_FALSE(b.job_in_flight);
    }
    EXPECT_NE(read_text(data / "launcher.log").find("WARNING Could not start the backdrop picture worker: thread: "),
              std::string::npos)
        << read_text(data / "launcher.log");
    forget_game_art("art-a");
}

TEST(Backdrop, ArtWorkerAnswersEveryJob) {
    TempDir dir;
    backdrop_save_png(dir / "big.png", solid_image(200, 100, 255, 255, 255));
    backdrop_save_png(dir / "small.png", solid_image(63, 200, 255, 255, 255));
    write_text(dir / "junk.png", "junk");
    struct Case {
        std::string file;
        PixelSize size;
        bool picture;
    } cases[] = {
        {"big.png", {100, 100}, true},
        {"big.png", {15, 100}, false},   // window too small
        {"big.png", {100, 15}, false},
        {"big.png", {16, 16}, true},
        {"small.png", {100, 100}, false},  // picture smaller than 64 pixels
        {"junk.png", {100, 100}, false},
        {"missing.png", {100, 100}, false},
    };
    for (const auto& c : cases) {
        auto channel = std::make_shared<ArtChannel>();
        art_worker({channel, dir / c.file, c.size});
        auto results = channel->take_all();
        ASSERT_EQ(results.size(), 1u) << c.file;
        EXPECT_EQ(results[0].path, dir / c.file);
        EXPECT_EQ(results[0].size, c.size);
        EXPECT_EQ(results[0].picture.has_value(), c.picture) << c.file << " " << c.size.width << "x" << c.size.height;
        if (results[0].picture) {
            EXPECT_EQ(results[0].picture->width, c.size.width);
        }
    }
}

TEST(Backdrop, ArtWorkerLogsAnUnexpectedErrorWithItsStackAndStillAnswers) {
    ScopedDataDir data;
    auto channel = std::make_shared<ArtChannel>();
    art_worker({channel, "cover.png", {100, 100}}, [](const std::string&, PixelSize) -> std::optional<Pixmap> {
        throw std::runtime_error("decoder broke");
    });
    auto results = channel->take_all();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0].picture);
    EXPECT_NE(read_text(data / "launcher.log").find("ERROR Unhandled error: decoder broke\n   "), std::string::npos);
}

// A worker that outlives its backdrop still has a channel to send into.
TEST(Backdrop, ArtWorkerOutlivesTheBackdrop) {
    TempDir dir;
    backdrop_save_png(dir / "p.png", solid_image(400, 300, 90, 90, 200));
    std::weak_ptr<ArtChannel> channel;
    std::thread worker;
    {
        Backdrop b = make_backdrop(0);
        channel = b.art_channel;
        worker = std::thread(art_worker, ArtJob{b.art_channel, dir / "p.png", {1280, 720}}, load_art_picture);
    }
    worker.join();
    EXPECT_TRUE(channel.expired());
}

TEST(Backdrop, ArtPictureFitsTheWindow) {
    struct Case {
        uint32_t w, h;
        PixelSize window;
        bool wide;
        float scale;
        uint32_t rw, rh, oh, ox, oy;
    } cases[] = {
        {3000, 1000, {1920, 1080}, true, 0.7776f, 2333, 778, 778, 206, 0},
        {1000, 1500, {1920, 1080}, false, 1.92f, 1920, 2880, 1080, 0, 900},
        {1920, 1080, {1920, 1080}, false, 1.f, 1920, 1080, 1080, 0, 0},
        {2200, 1000, {2200, 500}, true, 1.f, 2200, 1000, 500, 0, 0},  // aspect 2.2 is wide: anchored at the top
        {2199, 1000, {2199, 500}, false, 1.f, 2199, 1000, 500, 0, 250},  // just below: centred
        {1000, 1000, {1280, 720}, false, 1.28f, 1280, 1280, 720, 0, 280},
    };
    for (const auto& c : cases) {
        ArtFit fit = art_fit(c.w, c.h, c.window);
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(fit.wide, c.wide);
        EXPECT_NEAR(fit.scale, c.scale, 1e-5);
        EXPECT_EQ(fit.resized_width, c.rw);
        EXPECT_EQ(fit.resized_height, c.rh);
        EXPECT_EQ(fit.out_height, c.oh);
        EXPECT_EQ(fit.offset_x, c.ox);
        EXPECT_EQ(fit.offset_y, c.oy);
    }
}

TEST(Backdrop, ArtPictureIsShadedAtTheTopAndFadedAtTheBottom) {
    auto at = [](const Pixmap& p, uint32_t y) { return p.pixel(p.width / 2, y); };
    // Not wide: the top row at 0.45 of the colour, 0.9 from 22 % down, half opacity at the bottom.
    auto tall = make_art_picture(solid_image(200, 100, 200, 200, 200), {100, 100});
    ASSERT_TRUE(tall);
    ASSERT_EQ(tall->width, 100u);
    ASSERT_EQ(tall->height, 100u);
    EXPECT_EQ(at(*tall, 0), (Rgba{90, 90, 90, 255}));
    Rgba mid = at(*tall, 55);
    EXPECT_NEAR(mid.r, 180, 1);
    EXPECT_EQ(mid.a, 255);
    EXPECT_EQ(at(*tall, 22), mid);
    EXPECT_EQ(at(*tall, 21).a, 255);
    EXPECT_LT(at(*tall, 21).r, mid.r);
    Rgba bottom = at(*tall, 99);
    EXPECT_NEAR(bottom.a, 127, 1);  // (1 - s) with s just under 0.5
    EXPECT_EQ(bottom.r, std::floor((mid.r * bottom.a + 127) / 255));  // premultiplied

    // Wide: anchored at the top, about 0.72 of the height, fully transparent at its last row.
    auto wide = make_art_picture(solid_image(300, 100, 255, 255, 255), {100, 100});
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->height, 72u);
    EXPECT_EQ(at(*wide, 0).a, 255);
    EXPECT_EQ(at(*wide, 30).a, 255);  // the fade starts at 42 %
    EXPECT_LT(at(*wide, 40).a, 255);
    EXPECT_EQ(at(*wide, 71), (Rgba{0, 0, 0, 0}));

    // Colours come through in place: a picture red on the left keeps red on the left.
    RgbaImage split = solid_image(200, 200, 0, 0, 255);
    for (uint32_t y = 0; y < 200; ++y)
        for (uint32_t x = 0; x < 100; ++x) split.pixels[(size_t(y) * 200 + x) * 4 + 2] = 0, split.pixels[(size_t(y) * 200 + x) * 4] = 255;
    auto sides = make_art_picture(split, {100, 100});
    ASSERT_TRUE(sides);
    EXPECT_GT(sides->pixel(10, 50).r, 150);
    EXPECT_EQ(sides->pixel(10, 50).b, 0);
    EXPECT_GT(sides->pixel(90, 50).b, 150);
}

// ---------------------------------------------------------------------------------------------
// Drawing

TEST(Backdrop, BaseImageIsAtMost400PixelsWide) {
    struct Case {
        PixelSize frame, base;
    } cases[] = {
        {{400, 300}, {400, 300}},   {{401, 300}, {201, 150}}, {{1920, 1080}, {384, 216}},
        {{1280, 720}, {320, 180}},  {{3840, 2160}, {384, 216}}, {{1, 1}, {1, 1}},
        {{800, 1}, {400, 1}},       {{0, 0}, {1, 1}},
    };
    for (const auto& c : cases) {
        PixelSize got = backdrop_base_size(c.frame);
        EXPECT_EQ(got, c.base) << c.frame.width << "x" << c.frame.height << " gave " << got.width << "x" << got.height;
    }
}

TEST(Backdrop, EnlargeUsesEightBitBilinearWeights) {
    // One byte value per pixel in all four bytes, so each row of numbers is one channel's story.
    auto strip = [](std::vector<uint8_t> values, bool vertical) {
        Pixmap p(vertical ? 1 : uint32_t(values.size()), vertical ? uint32_t(values.size()) : 1);
        for (size_t i = 0; i < values.size(); ++i) std::fill_n(&p.data[i * 4], 4, values[i]);
        return p;
    };
    auto bytes_of = [](const Pixmap& p) {
        std::vector<int> out;
        for (size_t i = 0; i < p.data.size(); i += 4) {
            out.push_back(p.data[i]);
            EXPECT_TRUE(p.data[i] == p.data[i + 1] && p.data[i] == p.data[i + 3]);
        }
        return out;
    };
    struct Case {
        std::vector<uint8_t> in;
        uint32_t out_len;
        std::vector<int> want;
    } cases[] = {
        // src = (i + 0.5) * n / m - 0.5 clamped; weight trunc(256 * frac); ((256 - k) a + k b) >> 8
        {{0, 255}, 4, {0, 63, 191, 255}},
        {{0, 255}, 3, {0, 127, 255}},  // src 1/6 - ... : -0.1667, 0.5, 1.1667
        {{10, 20, 30}, 3, {10, 20, 30}},
        {{100, 200}, 5, {100, 109, 150, 189, 200}},
        {{255}, 3, {255, 255, 255}},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> scratch;
        Pixmap out;
        enlarge_backdrop(strip(c.in, false), {c.out_len, 1}, out, scratch);
        EXPECT_EQ(bytes_of(out), c.want) << "across, to " << c.out_len;
        enlarge_backdrop(strip(c.in, true), {1, c.out_len}, out, scratch);
        EXPECT_EQ(bytes_of(out), c.want) << "down, to " << c.out_len;
    }

    // Both passes together, with wide rows for the vector path: each row of the 2 x 2 base is
    // widened first, then the columns are stretched.
    Pixmap base(2, 2);
    const uint8_t corners[4] = {0, 255, 255, 0};
    for (int i = 0; i < 4; ++i) std::fill_n(&base.data[size_t(i) * 4], 4, corners[i]);
    std::vector<uint8_t> scratch;
    Pixmap out;
    enlarge_backdrop(base, {40, 4}, out, scratch);
    ASSERT_EQ(out.width, 40u);
    ASSERT_EQ(out.height, 4u);
    auto v = [&](uint32_t x, uint32_t y) { return int(out.data[(size_t(y) * 40 + x) * 4]); };
    EXPECT_EQ(v(0, 0), 0);
    EXPECT_EQ(v(39, 0), 255);
    EXPECT_EQ(v(0, 3), 255);
    EXPECT_EQ(v(39, 3), 0);
    // Row 1 is row 0 and row 1 mixed with k = 64: (192 * a + 64 * b) >> 8 of the widened rows.
    for (uint32_t x = 0; x < 40; ++x) EXPECT_EQ(v(x, 1), (192 * v(x, 0) + 64 * v(x, 3)) >> 8) << x;

    // The output's memory is reused at the same size.
    const uint8_t* memory = out.data.data();
    enlarge_backdrop(base, {40, 4}, out, scratch);
    EXPECT_EQ(out.data.data(), memory);
}

// Every channel of every pixel follows the formula, at widths that leave the vector loop a
// remainder and colours that differ per channel.
TEST(Backdrop, EnlargeMixesEachChannelOnItsOwn) {
    Pixmap base(7, 3);
    uint32_t seed = 12345;
    for (uint8_t& byte : base.data) {
        seed = seed * 1103515245u + 12345u;
        byte = uint8_t(seed >> 16);
    }
    auto taps = [](uint32_t n, uint32_t m, uint32_t i) {
        float src = std::clamp((float(i) + 0.5f) * float(n) / float(m) - 0.5f, 0.f, float(n - 1));
        uint32_t i0 = uint32_t(std::floor(src));
        return std::tuple{i0, std::min(i0 + 1, n - 1), uint32_t(256.f * (src - float(i0)))};
    };
    for (PixelSize size : {PixelSize{33, 10}, PixelSize{36, 5}, PixelSize{7, 3}}) {
        std::vector<uint8_t> scratch;
        Pixmap out;
        enlarge_backdrop(base, size, out, scratch);
        for (uint32_t y = 0; y < size.height; ++y)
            for (uint32_t x = 0; x < size.width; ++x)
                for (uint32_t ch = 0; ch < 4; ++ch) {
                    auto [x0, x1, kx] = taps(base.width, size.width, x);
                    auto [y0, y1, ky] = taps(base.height, size.height, y);
                    auto px = [&](uint32_t bx, uint32_t by) { return uint32_t(base.data[(size_t(by) * base.width + bx) * 4 + ch]); };
                    uint32_t top = ((256 - kx) * px(x0, y0) + kx * px(x1, y0)) >> 8;
                    uint32_t bottom = ((256 - kx) * px(x0, y1) + kx * px(x1, y1)) >> 8;
                    uint32_t want = ((256 - ky) * top + ky * bottom) >> 8;
                    ASSERT_EQ(out.data[(size_t(y) * size.width + x) * 4 + ch], want)
                        << size.width << "x" << size.height << " at " << x << "," << y << " channel " << ch;
                }
    }
}

TEST(Backdrop, StillBackdropIsCopiedFromItsCache) {
    FakeClock clock;
    Backdrop b = make_backdrop(2);
    Canvas canvas = make_canvas(640, 360);
    EXPECT_EQ(backdrop_cached_image(b), nullptr);
    draw_backdrop(b, canvas, 640, 360);
    EXPECT_FALSE(b.stale);
    ASSERT_NE(backdrop_cached_image(b), nullptr);
    EXPECT_EQ(backdrop_cached_image(b)->width, 640u);
    EXPECT_EQ(b.base_render->width, 320u);
    EXPECT_EQ(b.base_render->height, 180u);
    EXPECT_EQ(b.art_size, (PixelSize{640, 360}));
    EXPECT_EQ(b.art_wanted_since, mono_now());
    EXPECT_EQ(canvas.pixmap.data, b.full_render->data);
    EXPECT_EQ(max_alpha(canvas), 255);

    // While nothing is stale, the cached image is copied as it stands (a marked pixel shows it).
    b.full_render->data[0] = 1;
    b.full_render->data[1] = 2;
    clock.advance(milliseconds(100));
    draw_backdrop(b, canvas, 640, 360);
    EXPECT_EQ(px(canvas, 0, 0).b, 1);
    EXPECT_EQ(px(canvas, 0, 0).g, 2);
    EXPECT_NE(b.art_wanted_since, mono_now()) << "same size: nothing is asked again";

    // Stale: drawn afresh.
    b.stale = true;
    draw_backdrop(b, canvas, 640, 360);
    EXPECT_NE(px(canvas, 0, 0).g, 2);
    EXPECT_FALSE(b.stale);

    // A new window size redraws and asks for art at the new size.
    Canvas bigger = make_canvas(800, 450, 1.25f);
    draw_backdrop(b, bigger, 640, 360);
    EXPECT_EQ(b.art_size, (PixelSize{800, 450}));
    EXPECT_EQ(b.art_wanted_since, mono_now());
    EXPECT_EQ(b.full_render->width, 800u);
    EXPECT_EQ(b.base_render->width, 400u);
    EXPECT_EQ(b.base_render->height, 225u);

    // Game mode's release drops the renderings; the next frame makes them again.
    release_backdrop_caches(b);
    EXPECT_EQ(backdrop_cached_image(b), nullptr);
    EXPECT_TRUE(b.stale);
    draw_backdrop(b, bigger, 640, 360);
    EXPECT_NE(backdrop_cached_image(b), nullptr);
}

// Particles are drawn only at the "full" level: taking them away changes nothing at the others.
TEST(Backdrop, ParticlesOnlyAtFullAnimation) {
    for (uint8_t level : {0, 1, 2}) {
        Backdrop with = make_backdrop(level);
        with.clock = 4;
        Backdrop without = with;
        without.particles.clear();
        Canvas a = make_canvas(400, 240), b = make_canvas(400, 240);
        draw_backdrop(with, a, 400, 240);
        draw_backdrop(without, b, 400, 240);
        EXPECT_EQ(a.pixmap.data != b.pixmap.data, level == 0) << int(level);
    }
}

TEST(Backdrop, ArtLayersGoOverTheFrameButNeverIntoTheCache) {
    Backdrop b = make_backdrop(2);
    Canvas canvas = make_canvas(320, 180);
    auto white = std::make_shared<const Pixmap>(solid_pixmap(320, 90, 255));
    b.art_layers = {{"w", white, {320, 180}, 0.003f, 1}};
    draw_backdrop(b, canvas, 320, 180);
    EXPECT_EQ(canvas.pixmap.data, b.full_render->data) << "an opacity of 0.003 draws nothing";

    b.art_layers[0].opacity = 1;
    draw_backdrop(b, canvas, 320, 180);
    EXPECT_EQ(px(canvas, 100, 10), (Px{255, 255, 255, 255}));
    EXPECT_NE(px(canvas, 100, 150), (Px{255, 255, 255, 255}));  // the picture covers the top half only
    EXPECT_NE(b.full_render->pixel(100, 10), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(canvas.opacity(), 1.f);

    // Scaled to the logical width at any interface scale.
    Canvas scaled = make_canvas(320, 180, 2);
    draw_backdrop(b, scaled, 160, 90);
    EXPECT_EQ(px(scaled, 300, 80), (Px{255, 255, 255, 255}));
}

// ---------------------------------------------------------------------------------------------
// A picture for a person to look at

// Dusk over hills, as a game's background might look.
RgbaImage landscape(uint32_t w, uint32_t h) {
    Canvas c = make_canvas(w, h);
    float W = float(w), H = float(h);
    fill_rect_with(c, 0, 0, W, H,
                   LinearGradient{{0, 0}, {0, H}, {{0, {30, 40, 110, 255}}, {0.6f, {240, 120, 80, 255}}, {1, {255, 200, 120, 255}}}});
    fill_circle(c, 0.7f * W, 0.55f * H, 0.08f * H, 0.08f * H, Rgba{255, 240, 200, 255});
    std::vector<Point> far{{0, H}}, near{{0, H}};
    for (int i = 0; i <= 40; ++i) {
        float x = W * float(i) / 40;
        far.push_back({x, 0.62f * H + 0.06f * H * std::sin(float(i) * 0.7f)});
        near.push_back({x, 0.78f * H + 0.05f * H * std::sin(float(i) * 0.37f + 1)});
    }
    far.push_back({W, H});
    near.push_back({W, H});
    fill_path(c, *polygon_path(far), Rgba{90, 50, 110, 255});
    fill_path(c, *polygon_path(near), Rgba{30, 20, 50, 255});
    return pixmap_to_image(c.pixmap);
}

TEST(Backdrop, RendersAGameBackdropForAPerson) {
    FakeClock clock;
    TempDir dir;
    std::string art = dir / "dusk.png";
    backdrop_save_png(art, landscape(1600, 900));
    Config config = default_config();
    config.games = {backdrop_game("dusk", "Dusk", "", art)};

    Backdrop b = make_backdrop(0);
    b.art_size = {1280, 720};
    refresh_settled(b, config, "dusk");
    // The worker's job, done here on this thread so the test needs no waiting.
    art_worker({b.art_channel, art, b.art_size});
    for (int i = 0; i < 60; ++i) {
        clock.advance(milliseconds(40));
        tick_backdrop(b);
    }
    ASSERT_EQ(b.art_layers.size(), 1u);
    EXPECT_EQ(b.art_layers[0].opacity, 1.f);
    ASSERT_EQ(b.layers.size(), 1u);
    b.pulse = 0.4f;
    b.drift = 28;

    Canvas canvas = make_canvas(1280, 720);
    draw_backdrop(b, canvas, 1280, 720);
    auto png = encode_png(pixmap_to_image(canvas.pixmap));
    ASSERT_TRUE(png);
    ASSERT_TRUE(write_file(artifact_path("backdrop.png"), *png));

    // Every pixel is opaque; the top is the picture (shaded), the bottom the backdrop's own dark.
    size_t see_through = 0;
    for (size_t i = 3; i < canvas.pixmap.data.size(); i += 4) see_through += canvas.pixmap.data[i] != 255;
    EXPECT_EQ(see_through, 0u);
    Px sky = px(canvas, 640, 200), ground = px(canvas, 640, 710);
    EXPECT_GT(sky.r + sky.g + sky.b, ground.r + ground.g + ground.b);

    // The same state without the game, in the theme's colours only, for comparison.
    Backdrop plain = make_backdrop(0);
    plain.clock = 12;
    draw_backdrop(plain, canvas, 1280, 720);
    png = encode_png(pixmap_to_image(canvas.pixmap));
    ASSERT_TRUE(png);
    ASSERT_TRUE(write_file(artifact_path("backdrop_theme.png"), *png));
    forget_game_art("dusk");
}

}  // namespace
