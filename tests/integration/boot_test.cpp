// The boot splash in the real program: it plays from the first frame and gives way to the next
// page by itself after 5.4 s, or at once on a key press.
#include <gtest/gtest.h>

#include <chrono>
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

class BootRun {
public:
    BootRun() : x_(true), launcher_(&x_, home_.path(), data_.path() + "/data") {
        // The first frames come while the window is still being made full screen, and the boot
        // clock only runs once the window has the focus; by the third frame both are settled.
        ready_ = launcher_.wait_for_log("paint #2 page Splash", 20s);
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
    TempDir home_, data_;
    XServer x_;
    LauncherProcess launcher_;
    bool ready_ = false;
    Clock::time_point start_;
};

// Before the veil lifts (4.45 s) the letterbox keeps the top rows black, whatever else shows.
void expect_splash(const Shot& s) {
    ASSERT_EQ(s.image.width, 1920u);
    EXPECT_TRUE(black(pixel(s.image, 960, 4))) << "between " << s.start << " and " << s.end << " s";
    EXPECT_TRUE(black(pixel(s.image, 20, 1075))) << "between " << s.start << " and " << s.end << " s";
}
// The page after the splash shows the backdrop right up to the edges.
void expect_past_splash(const Shot& s) {
    ASSERT_EQ(s.image.width, 1920u);
    EXPECT_FALSE(black(pixel(s.image, 960, 4))) << "between " << s.start << " and " << s.end << " s";
    EXPECT_FALSE(black(pixel(s.image, 20, 1075))) << "between " << s.start << " and " << s.end << " s";
}

TEST(Boot, SplashPlaysAndEndsByItself) {
    BootRun run;
    ASSERT_TRUE(run.ready()) << run.launcher().stderr_text();

    std::vector<Shot> shots;
    for (double at : {1.0, 3.0, 5.0}) {
        run.sleep_until(at);
        shots.push_back(run.shot(fmt::format("boot_run_{:.0f}s.png", at)));
    }
    run.sleep_until(6.5);
    Shot after = run.shot("boot_run_after.png");

    // The splash is the first page drawn. Whatever picture was read before the veil lifts
    // (4.45 s) shows it, with the scene lit up in the middle of the screen; on a loaded machine
    // the X server may hand over no picture that early, so these checks are taken as they come.
    EXPECT_NE(run.launcher().log().find("paint #0 page Splash"), std::string::npos);
    for (const Shot& s : shots) {
        if (s.end > 4.3) continue;
        expect_splash(s);
        // The boot clock may run behind the wall clock on a loaded machine (it moves at most
        // 0.1 s a frame), so only a later picture is sure to show the risen sun.
        if (s.start < 2.5) continue;
        int brightest = 0;
        for (uint32_t y = 400; y < 700; y += 4) brightest = std::max(brightest, brightness(pixel(s.image, 960, y)));
        EXPECT_GT(brightest, 150) << "between " << s.start << " and " << s.end << " s";
    }
    // 5.4 s after the start the splash has given way by itself.
    ASSERT_GT(after.start, 5.6);
    expect_past_splash(after);
}

TEST(Boot, AnyKeyEndsTheSplash) {
    BootRun run;
    ASSERT_TRUE(run.ready()) << run.launcher().stderr_text();
    run.sleep_until(0.3);
    run.launcher().send_keys({"space"});
    Shot after = run.shot("boot_key_after.png");
    // Read before the splash could have ended on its own, the screen already shows the page
    // after it.
    ASSERT_LT(after.end, 4.3) << "the X server was too slow to show the screen in time";
    expect_past_splash(after);
}

}  // namespace
