// The decoded-picture cache: one picture per file version and use, shared; a changed file made
// again once a picture thread saw the change; the memory bound dropping the least recently drawn; the focused picture made first and
// the work for pictures that left the screen dropped; one warning per file that gives no picture.
#include "gfx/picture_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gfx/gfx_util.h"
#include "gfx/imgutil.h"
#include "platform/fs.h"
#include "support/fixtures.h"
#include "support/pictures.h"

namespace {

using namespace std::chrono_literals;

// A picture of side x side pixels for any file: what the recipe made is told by its size.
PictureRecipe square_recipe(uint32_t side, std::atomic<int>* runs = nullptr) {
    return [side, runs](const std::string& path) -> std::expected<MadePicture, std::string> {
        if (runs) ++*runs;
        auto bytes = read_file(path, 1 << 20);
        if (!bytes) return std::unexpected(bytes.error());
        return MadePicture{std::make_shared<const Pixmap>(side, side), std::nullopt};
    };
}

PictureRequest request(const std::string& path, uint32_t side, PictureRecipe make,
                       PicturePriority priority = PicturePriority::Shown) {
    return {path, "test", side, side, priority, std::move(make)};
}

class PictureCache : public ::testing::Test {
protected:
    PictureCache() { reset_picture_cache(); }
    ~PictureCache() override { reset_picture_cache(); }

    std::string file(const std::string& name, const std::string& content = "picture") {
        const std::string path = dir / name;
        EXPECT_TRUE(write_file(path, content));
        return path;
    }

    ScopedDataDir data;
    TempDir dir;
};

TEST_F(PictureCache, OneDecodePerFileVersionAndSizeSharedByEveryAsker) {
    std::atomic<int> runs = 0;
    const std::string path = file("cover.png");
    EXPECT_FALSE(request_picture(request(path, 40, square_recipe(40, &runs)))) << "made on a picture thread";
    auto first = when_pictures_ready([&] { return request_picture(request(path, 40, square_recipe(40, &runs))); });
    ASSERT_TRUE(first && first->pixmap);
    // Another page asking for the same picture at the same size gets the very same pixels.
    auto again = request_picture(request(path, 40, square_recipe(40, &runs)));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->pixmap, first->pixmap);
    EXPECT_EQ(runs, 1);

    // Another size, or another use at the same size, is another picture.
    auto larger = when_pictures_ready([&] { return request_picture(request(path, 80, square_recipe(80, &runs))); });
    ASSERT_TRUE(larger && larger->pixmap);
    EXPECT_EQ(larger->pixmap->width, 80u);
    PictureRequest other = request(path, 40, square_recipe(40, &runs));
    other.use = "other";
    EXPECT_TRUE(when_pictures_ready([&] { return request_picture(other); }));
    EXPECT_EQ(runs, 3);

    // A frame asking for every one of them has their file looked at once, on a picture thread.
    const uint64_t looked = picture_cache_stats().checked;
    begin_picture_frame();
    for (uint32_t side : {40u, 80u}) EXPECT_TRUE(request_picture(request(path, side, square_recipe(side, &runs))));
    EXPECT_TRUE(request_picture(other));
    end_picture_frame();
    ASSERT_TRUE(wait_for_pictures());
    EXPECT_EQ(picture_cache_stats().checked, looked + 1);

    // A changed file (its size or its time) is made again once a picture thread saw the change;
    // until then the picture made of it is handed out at once, the file not looked at first.
    const auto ask_in_frame = [&] {
        begin_picture_frame();
        auto made = request_picture(request(path, 40, square_recipe(40, &runs)));
        end_picture_frame();
        return made;
    };
    (void)take_picture_changes();
    ASSERT_TRUE(write_file(path, "a longer picture"));
    auto served = ask_in_frame();
    ASSERT_TRUE(served);
    EXPECT_EQ(served->pixmap, first->pixmap);
    ASSERT_TRUE(wait_for_pictures());
    EXPECT_TRUE(take_picture_changes()) << "whoever keeps pictures hears of the change";
    auto changed = when_pictures_ready(ask_in_frame);
    ASSERT_TRUE(changed && changed->pixmap);
    EXPECT_NE(changed->pixmap, first->pixmap);
    EXPECT_FALSE(take_picture_changes()) << "a picture made anew is no change";
    ASSERT_TRUE(wait_for_pictures());
    const auto stamp = std::filesystem::last_write_time(path);
    ASSERT_TRUE(write_file(path, "a changed picture"));  // the same size
    std::filesystem::last_write_time(path, stamp + 3s);
    EXPECT_TRUE(ask_in_frame());
    ASSERT_TRUE(wait_for_pictures());
    auto retimed = when_pictures_ready(ask_in_frame);
    ASSERT_TRUE(retimed && retimed->pixmap);
    EXPECT_NE(retimed->pixmap, changed->pixmap);
    EXPECT_EQ(runs, 5);
}

TEST_F(PictureCache, TheBoundDropsTheLeastRecentlyDrawn) {
    // Room for two 64 x 64 pictures (16 KiB each with their records), not three.
    reset_picture_cache(40'000, 1);
    std::atomic<int> runs = 0;
    const std::string a = file("a.png"), b = file("b.png"), c = file("c.png");
    auto ask = [&](const std::string& path) { return request_picture(request(path, 64, square_recipe(64, &runs))); };
    ASSERT_TRUE(when_pictures_ready([&] { return ask(a); }));
    ASSERT_TRUE(when_pictures_ready([&] { return ask(b); }));
    ASSERT_TRUE(ask(a)) << "a was drawn after b";
    ASSERT_TRUE(when_pictures_ready([&] { return ask(c); }));
    EXPECT_LE(picture_cache_stats().bytes, 40'000u);
    EXPECT_TRUE(ask(a));
    EXPECT_TRUE(ask(c));
    EXPECT_EQ(runs, 3);
    EXPECT_FALSE(ask(b)) << "b, drawn least recently, was dropped and is made again";
    EXPECT_TRUE(wait_for_pictures());
    EXPECT_EQ(runs, 4);
}

// A picture that gives nothing is logged on its way to being final: idle threads have finished
// that too, so the picture is there to take.
TEST_F(PictureCache, IdleThreadsHaveFinishedEveryPicture) {
    for (int i = 0; i < 200; ++i) {
        const std::string gone = dir / ("gone" + std::to_string(i) + ".png");
        EXPECT_FALSE(request_picture(request(gone, 4, square_recipe(4))));
        ASSERT_TRUE(wait_for_pictures());
        const auto made = request_picture(request(gone, 4, square_recipe(4)));
        ASSERT_TRUE(made) << "idle while picture " << i << " was still being finished";
        EXPECT_FALSE(made->pixmap);
    }
}

// A recipe that waits at a gate and records the order the pictures are made in.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    std::vector<std::string> made;

    PictureRecipe recipe(bool wait) {
        return [this, wait](const std::string& path) -> std::expected<MadePicture, std::string> {
            std::unique_lock lock(mutex);
            if (wait) cv.wait(lock, [&] { return open; });
            made.push_back(std::filesystem::path(path).filename().string());
            return MadePicture{std::make_shared<const Pixmap>(4, 4), std::nullopt};
        };
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        cv.notify_all();
    }
};

TEST_F(PictureCache, TheFocusedPictureComesFirstAndWhatLeftTheScreenIsDropped) {
    reset_picture_cache(kPictureCacheBytes, 1);
    Gate gate;
    const std::string busy = file("busy.png"), left = file("left.png"), stays = file("stays.png"),
                      also = file("also.png"), focused = file("focused.png");
    // The one picture thread is held by a picture being made while the frames ask.
    begin_picture_frame();
    EXPECT_FALSE(request_picture(request(busy, 4, gate.recipe(true))));
    for (const std::string* path : {&left, &stays, &also})
        EXPECT_FALSE(request_picture(request(*path, 4, gate.recipe(false))));
    end_picture_frame();
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (picture_cache_stats().queued > 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(picture_cache_stats().queued, 3u) << "the thread took the first picture";
    // The next frame no longer shows "left"; the focus moved to a new tile.
    begin_picture_frame();
    for (const std::string* path : {&stays, &also})
        EXPECT_FALSE(request_picture(request(*path, 4, gate.recipe(false))));
    EXPECT_FALSE(request_picture(request(focused, 4, gate.recipe(false), PicturePriority::Focused)));
    end_picture_frame();
    EXPECT_EQ(picture_cache_stats().dropped, 1u);

    gate.release();
    ASSERT_TRUE(wait_for_pictures());
    EXPECT_EQ(gate.made, (std::vector<std::string>{"busy.png", "focused.png", "stays.png", "also.png"}));
    // Asked again once it is back on screen, the dropped picture is made then.
    EXPECT_FALSE(request_picture(request(left, 4, gate.recipe(false))));
    ASSERT_TRUE(wait_for_pictures());
    EXPECT_EQ(gate.made.back(), "left.png");
}

TEST_F(PictureCache, AFileThatGivesNoPictureIsWarnedAboutOncePerRun) {
    const std::string broken = file("broken.png", "\x89PNG\r\n\x1a\nnot really");
    const std::string huge = dir / "huge.png";
    ASSERT_TRUE(write_file(huge, encode_png(solid_image(16385, 1, 1, 2, 3)).value()));
    const std::string gone = dir / "gone.png";
    auto decode = [](uint32_t side) {
        return [side](const std::string& path) -> std::expected<MadePicture, std::string> {
            auto picture = read_picture(path, kArtPictureLimits, PictureNeed::within(side, side));
            if (!picture) return std::unexpected(picture.error());
            return MadePicture{std::make_shared<const Pixmap>(premultiply(*picture)), std::nullopt};
        };
    };
    for (const std::string* path : {&broken, &huge, &gone})
        for (uint32_t side : {64u, 96u}) {  // two uses of each file
            auto made = when_pictures_ready([&] { return request_picture(request(*path, side, decode(side))); });
            ASSERT_TRUE(made) << *path;
            EXPECT_FALSE(made->pixmap) << *path;
        }
    const std::string log = read_text(data / "launcher.log");
    auto count = [&](const std::string& text) {
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count(" WARNING Picture not shown: "), 3u) << log;
    EXPECT_EQ(count(" WARNING Picture not shown: " + broken + " (damaged or cut short)"), 1u) << log;
    EXPECT_EQ(count(" WARNING Picture not shown: " + huge + " (refused: 16385 x 1 pixels is larger than the launcher decodes)"), 1u)
        << log;
    EXPECT_EQ(count(" WARNING Picture not shown: " + gone + " (could not be read: "), 1u) << log;
}

}  // namespace
