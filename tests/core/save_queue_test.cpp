#include "core/save_queue.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "core/config.h"
#include "core/registry.h"
#include "platform/registry.h"
#include "support/fixtures.h"

namespace {

// Saves whose texts and reports are recorded in the order the writer makes them; one of them can
// hold the writer until the test lets it go, so that others wait behind it.
struct Writes {
    TempDir dir;
    std::mutex lock;
    std::vector<std::string> texts, reports;
    std::promise<void> taken_promise, go_promise;
    std::shared_future<void> taken = taken_promise.get_future().share(), go = go_promise.get_future().share();

    SaveJob job(const std::string& file, const std::string& text, bool hold = false) {
        SaveJob j;
        j.target = dir / file;
        j.text = [this, text, hold]() -> std::expected<std::string, std::string> {
            if (hold) {
                taken_promise.set_value();
                go.wait();
            }
            std::lock_guard l(lock);
            texts.push_back(text);
            return text;
        };
        j.finished = [this, text](const std::expected<void, std::string>& done) {
            std::lock_guard l(lock);
            reports.push_back(done ? text : text + " failed: " + done.error());
        };
        return j;
    }
    // Holds the writer with a save of its own until release().
    void hold() {
        queue_save(job("held", "held", true));
        taken.wait();
    }
    void release() { go_promise.set_value(); }
};

TEST(SaveQueue, SavesWaitingForTheWriterCoalesceIntoTheNewestInTheOrderHandedOver) {
    Writes w;
    w.hold();
    queue_save(w.job("config.json", "config 1"));
    queue_save(w.job("registry.json", "registry 1"));
    queue_save(w.job("config.json", "config 2"));
    queue_save(w.job("config.json", "config 3"));
    w.release();
    wait_for_saves();
    // The older saves of config.json were never made nor reported; the newest went behind the
    // registry's, which was handed over before it.
    EXPECT_EQ(w.texts, (std::vector<std::string>{"held", "registry 1", "config 3"}));
    EXPECT_EQ(w.reports, w.texts);
    EXPECT_EQ(read_text(w.dir / "config.json"), "config 3");
    EXPECT_EQ(read_text(w.dir / "registry.json"), "registry 1");
    EXPECT_FALSE(std::filesystem::exists(w.dir / "config.json.tmp"));
}

TEST(SaveQueue, ASaveHandedOverDuringAWriteOfTheSameFileIsWrittenAfterIt) {
    Writes w;
    queue_save(w.job("config.json", "config 1", true));
    w.taken.wait();
    queue_save(w.job("config.json", "config 2"));
    w.release();
    wait_for_saves();
    EXPECT_EQ(w.texts, (std::vector<std::string>{"config 1", "config 2"}));
    EXPECT_EQ(read_text(w.dir / "config.json"), "config 2");
}

TEST(SaveQueue, WaitingReturnsOnlyOnceTheLastSaveIsOnTheDisk) {
    Writes w;
    w.hold();
    queue_save(w.job("config.json", "last"));
    std::atomic<bool> on_disk_when_done{false};
    std::thread waiter([&] {
        wait_for_saves();
        on_disk_when_done = read_text(w.dir / "config.json") == "last";
    });
    w.release();
    waiter.join();
    EXPECT_TRUE(on_disk_when_done);
}

TEST(SaveQueue, AFailedSaveKeepsTheOldFileAndTellsWhy) {
    Writes w;
    write_text(w.dir / "config.json", "old");
    // No text to write.
    SaveJob refused = w.job("config.json", "unused");
    refused.text = []() -> std::expected<std::string, std::string> { return std::unexpected(std::string("too big")); };
    queue_save(std::move(refused));
    wait_for_saves();
    // A text that cannot be written: its temporary file's place is taken by a folder.
    std::filesystem::create_directory(w.dir / "config.json.tmp");
    queue_save(w.job("config.json", "new"));
    wait_for_saves();
    // An exception while the text is made.
    SaveJob throwing = w.job("config.json", "unused");
    throwing.text = []() -> std::expected<std::string, std::string> { throw std::runtime_error("no memory"); };
    queue_save(std::move(throwing));
    wait_for_saves();
    EXPECT_EQ(read_text(w.dir / "config.json"), "old");
    ASSERT_EQ(w.reports.size(), 3u);
    EXPECT_EQ(w.reports[0], "unused failed: too big");
    EXPECT_TRUE(w.reports[1].starts_with("new failed: ")) << w.reports[1];
    EXPECT_EQ(w.reports[2], "unused failed: no memory");
}

// The two files the launcher keeps rewriting follow one rule when they exist but cannot be read:
// kept aside (the run starts afresh, and its first save writes a new file), or, when that cannot
// be done, left exactly as they are for the whole run, with an ERROR that names them.
TEST(SaveQueue, AnUnreadableFileIsKeptAsideOrNeverWrittenOver) {
    const struct {
        const char* file;
        const char* bak;
        const char* fresh;  // what the run starts with, as the warning says
        std::function<void()> start;
        std::function<void()> change_and_save;
    } files[] = {
        {"config.json", "config.bak", "the defaults", [] { (void)read_startup_config(); },
         [] {
             Config c = default_config();
             c.sort = "added";
             save_config(c);
             save_config(c, SaveChange::Settings);
         }},
        {"registry.json", "registry.bak", "an empty one", reg_preload,
         [] { (void)reg_set_string("Software\\Urvo", "x", "1"); }},
    };
    for (const auto& f : files)
        for (const bool keepable : {true, false}) {
            SCOPED_TRACE(std::string(f.file) + (keepable ? ", kept aside" : ", cannot be kept aside"));
            ScopedDataDir data;
            const std::string file = data / f.file, bak = data / f.bak;
            write_text(file, "{ broken");
            if (!keepable) {
                // A folder full of files holds the place of the copy.
                std::filesystem::create_directories(bak);
                write_text(bak + "/inside", "x");
            }
            f.start();
            f.change_and_save();
            wait_for_saves();

            const std::string log = read_text(data / "launcher.log");
            if (keepable) {
                EXPECT_EQ(read_text(bak), "{ broken");
                EXPECT_TRUE(nlohmann::json::parse(read_text(file), nullptr, false).is_object()) << read_text(file);
                EXPECT_NE(log.find(" WARNING Could not read " + file + ": "), std::string::npos) << log;
                EXPECT_NE(log.find("; it is kept as " + bak + " and the launcher starts with " + f.fresh + "\n"),
                          std::string::npos)
                    << log;
            } else {
                EXPECT_EQ(read_text(file), "{ broken") << "the user's file is never written over";
                EXPECT_EQ(read_text(bak + "/inside"), "x");
                EXPECT_FALSE(std::filesystem::exists(file + ".tmp"));
                EXPECT_FALSE(std::filesystem::exists(data / "config.tmp"));
                EXPECT_NE(log.find(" ERROR Could not read " + file + ": "), std::string::npos) << log;
                EXPECT_NE(log.find("; it could not be kept as " + bak + " either ("), std::string::npos) << log;
            }
        }
}

}  // namespace
