// The boot splash in the real program: it plays from the first frame and gives way to the next
// page by itself after 5.4 s, or at once on a key press.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "gfx/imgutil.h"
#include "integration/harness.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Shot {
    RgbaImage image;
    // Seconds since the splash settled, before and after the screen was read (a busy X server
    // can take a second or more to hand over the picture).
    double start = 0, end = 0;
};

struct Rgb {
    int r, g, b;
};

Rgb pixel(const RgbaImage& img, uint32_t x, uint32_t y) {
    const uint8_t* p = &img.pixels[(size_t(y) * img.width + x) * 4];
    return {p[0], p[1], p[2]};
}
bool black(Rgb c) { return c.r == 0 && c.g == 0 && c.b == 0; }
int brightness(Rgb c) { return c.r + c.g + c.b; }

// Each run is a 1280 x 720 window centred on its own bare X server: a full screen would keep the
// X server so busy with frames that screenshots and keys crawl on a loaded machine.
class BootRun {
public:
    BootRun() : x_(false), launcher_(&x_, home_.path(), prepare_data(data_.path() + "/data")) {
        // The third frame comes once the window is shown and has the focus, the boot clock
        // having just begun to run.
        ready_ = launcher_.wait_for_log("paint #2 page Splash");
        start_ = Clock::now();
    }
    bool ready() const { return ready_; }
    LauncherProcess& launcher() { return launcher_; }
    double elapsed() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }
    void sleep_until(double seconds) {
        auto target = start_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        std::this_thread::sleep_until(target);
    }
    Shot shot(const std::string& name) {
        Shot s;
        s.start = elapsed();
        std::string path = artifact_dir() + "/" + name;
        launcher_.screenshot(path);
        s.end = elapsed();
        if (auto img = load_image(path)) s.image = std::move(*img);
        return s;
    }

private:
    static std::string prepare_data(const std::string& dir) {
        std::filesystem::create_directories(dir);
        write_text(dir + "/config.json", "{\"fullscreen\": false}\n");
        return dir;
    }

    TempDir home_, data_;
    XServer x_;
    LauncherProcess launcher_;
    bool ready_ = false;
    Clock::time_point start_;
};

// Where the launcher's window sits in a screenshot of the 1920 x 1080 screen.
struct Frame {
    uint32_t x = 0, y = 0, w = 1920, h = 1080;
};
constexpr Frame kWindow{320, 180, 1280, 720};

// Before the veil lifts (4.45 s) the letterbox keeps the window's top and bottom rows black,
// whatever else shows.
bool shows_splash(const Shot& s, Frame f = kWindow) {
    return s.image.width == 1920 && black(pixel(s.image, f.x + f.w / 2, f.y + 4)) &&
           black(pixel(s.image, f.x + 20, f.y + f.h - 5));
}
// The page after the splash shows the backdrop right up to the window's edges.
bool shows_page_after(const Shot& s, Frame f = kWindow) {
    return s.image.width == 1920 && !black(pixel(s.image, f.x + f.w / 2, f.y + 4)) &&
           !black(pixel(s.image, f.x + 20, f.y + f.h - 5));
}

TEST(Boot, SplashPlaysAndEndsByItself) {
    BootRun run;
    ASSERT_TRUE(run.ready()) << run.launcher().stderr_text();

    std::vector<Shot> shots;
    for (double at : {1.0, 3.0, 5.0}) {
        run.sleep_until(at);
        shots.push_back(run.shot(fmt::format("boot_run_{:.0f}s.png", at)));
    }

    // The splash is the first page drawn. Whatever picture was read before the veil lifts
    // (4.45 s) shows it, with the scene lit up in the middle of the screen; on a loaded machine
    // the X server may hand over no picture that early, so these checks are taken as they come.
    EXPECT_NE(run.launcher().log().find("paint #0 page Splash"), std::string::npos);
    for (const Shot& s : shots) {
        if (s.end > 4.3) continue;
        EXPECT_TRUE(shows_splash(s)) << "between " << s.start << " and " << s.end << " s";
        // The boot clock may run behind the wall clock on a loaded machine (it moves at most
        // 0.1 s a frame), so only a later picture is sure to show the risen sun.
        if (s.start < 2.5) continue;
        int brightest = 0;
        for (uint32_t y = 400; y < 620; y += 4) brightest = std::max(brightest, brightness(pixel(s.image, 960, y)));
        EXPECT_GT(brightest, 150) << "between " << s.start << " and " << s.end << " s";
    }

    // Without any input the splash gives way by itself once its 5.4 s have run (later than that
    // on the wall clock when frames are slow).
    run.sleep_until(5.8);
    Shot after;
    for (int i = 0; i < 30; ++i) {
        after = run.shot("boot_run_after.png");
        if (shows_page_after(after) || run.elapsed() > 20) break;
        std::this_thread::sleep_for(300ms);
    }
    EXPECT_GT(after.start, 5.4);
    EXPECT_TRUE(shows_page_after(after)) << "still on the splash at " << after.end << " s";
}

TEST(Boot, AnyKeyEndsTheSplash) {
    // The boot clock never runs ahead of the wall clock, so a picture read within 4.2 s of the
    // third frame shows the splash unless the key ended it. Pictures are read until one shows the
    // page after it; a loaded machine may take its time to draw that page and to hand over a
    // screenshot, so only a splash still read 2 s after the key fails the run, and a run whose
    // pictures all came back too late to tell proves nothing either way and is tried again.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        BootRun run;
        ASSERT_TRUE(run.ready()) << run.launcher().stderr_text();
        run.launcher().send_keys({"space"});
        const double key_sent = run.elapsed();
        for (;;) {
            const Shot after = run.shot("boot_key_after.png");
            if (after.end >= 4.2) break;
            if (shows_page_after(after)) return;
            ASSERT_LT(after.start, key_sent + 2.0) << "still on the splash, read between " << after.start << " and "
                                                   << after.end << " s\n"
                                                   << run.launcher().log();
        }
    }
    FAIL() << "no screenshot came back within 4.2 s in three runs";
}

}  // namespace
