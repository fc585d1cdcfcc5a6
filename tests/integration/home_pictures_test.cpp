// Home with ten large covers: the page answers its keys while the pictures load on their own
// threads, and once loaded every tile on the screen shows its picture.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sched.h>

#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "gfx/imgutil.h"
#include "integration/harness.h"
#include "platform/fs.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A 3840 x 2160 PNG of green noise: costly to decode, and shrunk for a tile a green that no drawn
// face has (their greens are never that pure).
std::string noisy_cover() {
    RgbaImage img(3840, 2160);
    uint32_t s = 2463534242u;
    for (size_t i = 0; i < img.pixels.size(); i += 4) {
        s ^= s << 13, s ^= s >> 17, s ^= s << 5;
        img.pixels[i] = uint8_t(s % 20);
        img.pixels[i + 1] = uint8_t(215 + (s >> 8) % 41);
        img.pixels[i + 2] = uint8_t((s >> 16) % 20);
        img.pixels[i + 3] = 255;
    }
    return encode_png(img).value();
}

// The columns of the screenshot in which a cover shows: its green, even under a tile's shading. A
// run of such columns is one tile showing its picture.
std::vector<bool> picture_columns(const RgbaImage& shot) {
    std::vector<bool> columns(shot.width, false);
    for (uint32_t x = 0; x < shot.width; ++x) {
        uint32_t green = 0;
        for (uint32_t y = 0; y < shot.height; ++y) {
            const uint8_t* p = &shot.pixels[(size_t(y) * shot.width + x) * 4];
            green += p[1] > 120 && p[0] < 40 && p[2] < 60;
        }
        columns[x] = green >= 40;
    }
    return columns;
}

struct Runs {
    size_t count = 0;
    std::vector<std::pair<uint32_t, uint32_t>> spans;  // first column, past the last
};

Runs picture_runs(const RgbaImage& shot) {
    Runs runs;
    const std::vector<bool> columns = picture_columns(shot);
    for (uint32_t x = 0; x < columns.size();) {
        if (!columns[x]) {
            ++x;
            continue;
        }
        uint32_t end = x;
        while (end < columns.size() && columns[end]) ++end;
        if (end - x >= 60) runs.spans.emplace_back(x, end);  // narrower: the edge of a tile leaving the screen
        x = end;
    }
    runs.count = runs.spans.size();
    return runs;
}

RgbaImage shot(LauncherProcess& launcher, const std::string& name) {
    const std::string path = artifact_dir() + "/" + name;
    launcher.screenshot(path);
    auto img = load_image(path, kPictureLimits);
    EXPECT_TRUE(img) << path;
    return img ? std::move(*img) : RgbaImage();
}

// A machine busy with other work, seen from one CPU: the launcher started while this is alive runs on
// that CPU beside two loops that never rest. Its UI thread still gets a fair share, while its
// picture threads, which yield to other work, get little: their pictures take many seconds, so the
// keys sent meanwhile are answered while pictures load however fast the machine is.
class BusyCpu {
public:
    BusyCpu() {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
        saved_ = allowed;
        int cpu = CPU_SETSIZE - 1;
        while (cpu > 0 && !CPU_ISSET(cpu, &allowed)) --cpu;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0) return;
        pinned_ = true;
        for (int i = 0; i < 2; ++i)  // started while pinned: they inherit the CPU
            loops_.emplace_back([this] {
                while (!stop_.load(std::memory_order_relaxed)) {
                }
            });
    }
    // The calling thread goes back to every CPU; what it started while pinned stays where it is.
    void release_caller() {
        if (pinned_) sched_setaffinity(0, sizeof saved_, &saved_);
        pinned_ = false;
    }
    void stop() {
        release_caller();
        stop_ = true;
        for (auto& t : loops_) t.join();
        loops_.clear();
    }
    ~BusyCpu() { stop(); }

private:
    cpu_set_t saved_{};
    bool pinned_ = false;
    std::atomic<bool> stop_{false};
    std::vector<std::thread> loops_;
};

TEST(HomePictures, AnswersWhileTenLargeCoversLoadAndThenShowsEveryOne) {
    TempDir temp;
    const std::string t = fs::canonical(temp.path()).string();
    const std::string home = t + "/home", data = t + "/data";
    const std::string cover = noisy_cover();
    nlohmann::json games = nlohmann::json::array();
    for (int i = 0; i < 10; ++i) {
        const std::string folder = fmt::format("{}/games/game{}", t, i);
        fs::create_directories(folder);
        write_text(folder + "/game.exe", "MZ");
        write_text(folder + "/cover.png", cover);  // ten files: ten pictures to decode
        games.push_back({{"id", fmt::format("{:012x}", i + 1)},
                         {"name", fmt::format("Game {}", i)},
                         {"path", folder + "/game.exe"},
                         {"cover", folder + "/cover.png"},
                         {"source", "manual"},
                         {"kind", "pc"},
                         {"last_played", i == 0 ? 1765000000.0 : 0.0}});  // the first is featured
    }
    fs::create_directories(data);
    nlohmann::json config = {{"games", games},          {"auto_scan", false},  {"live_detect", false},
                             {"controller_welcome", false}, {"fullscreen", false}, {"sound", false},
                             {"animation", "off"},      {"game_theme", false}};
    write_text(data + "/config.json", config.dump(2));
    add_automatic_profile(data);

    XServer x(true);
    BusyCpu busy;
    LauncherProcess launcher(&x, home, data);
    busy.release_caller();
    ASSERT_TRUE(launcher.wait_for_log("Signed in", 60s)) << launcher.log();
    // Home is up and its pictures are being decoded: Right and "favourite" go to the second game
    // at once, and its star is saved, while tiles still wait for their pictures.
    launcher.send_keys({"Right", "f"});
    auto second_is_favourite = [&] {
        auto saved = nlohmann::json::parse(read_text(data + "/config.json"), nullptr, false);
        return saved.is_object() && saved["games"].size() == 10 && saved["games"][1].value("favourite", false);
    };
    const bool answered_keys = wait_until(second_is_favourite, 20s);
    launcher.screenshot(artifact_dir() + "/home_pictures_keys.png");
    ASSERT_TRUE(answered_keys) << read_text(data + "/config.json").substr(0, 3000) << launcher.log();
    const RgbaImage answered = shot(launcher, "home_pictures_answered.png");
    busy.stop();

    // Then every tile on the screen shows its picture, and keeps showing it.
    RgbaImage loaded;
    ASSERT_TRUE(wait_until(
        [&] {
            loaded = shot(launcher, "home_pictures_loaded.png");
            return picture_runs(loaded).count >= 5;  // the four whole tiles and the one the right edge cuts
        },
        60s))
        << picture_runs(loaded).count << " tiles show their picture\n" << launcher.log();
    // Judged once the screen stands still (two shots alike), so that a tile going back to its
    // face after its picture showed would be seen.
    ASSERT_TRUE(wait_until(
        [&] {
            RgbaImage next = shot(launcher, "home_pictures_loaded.png");
            const bool still = next.pixels == loaded.pixels;
            loaded = std::move(next);
            return still;
        },
        60s))
        << "the screen never stood still\n" << launcher.log();
    const Runs after = picture_runs(loaded), before = picture_runs(answered);
    EXPECT_LT(before.count, after.count) << "the key was answered only once every picture was decoded";
    // A tile that showed its face then shows its picture now: the pixels in its middle changed
    // from the face's smooth colours to the cover's noise.
    const std::vector<bool> then = picture_columns(answered), now = picture_columns(loaded);
    size_t changed = 0;
    for (const auto& [x0, x1] : after.spans) changed += !then[(x0 + x1) / 2] && now[(x0 + x1) / 2];
    EXPECT_GE(changed, 1u);
    EXPECT_EQ(launcher.log().find("Picture not shown"), std::string::npos) << launcher.log();

    launcher.terminate();
    auto result = launcher.wait(30s);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->exit_code, 0);
}

}  // namespace
