#include "core/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

#include "core/datadir.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(Log, LineFormat) {
    FakeClock clock;
    clock.advance(std::chrono::milliseconds(4 * 60 * 1000 + 9081));
    ScopedDataDir data;
    write_log(LogLevel::Info, "hello");
    write_log(LogLevel::Warning, "two\nlines");
    write_log(LogLevel::Error, "");
    EXPECT_EQ(read_text(data / "launcher.log"),
              "2025-03-07 21:04:09,081 INFO hello\n"
              "2025-03-07 21:04:09,081 WARNING two\nlines\n"
              "2025-03-07 21:04:09,081 ERROR \n");
}

TEST(Log, TimeFormatPadsEveryField) {
    EXPECT_EQ(format_log_time({2026, 1, 2, 3, 4, 5, 6, 0, 0}), "2026-01-02 03:04:05,006");
    EXPECT_EQ(format_log_time({999, 12, 31, 23, 59, 59, 999, 0, 0}), "0999-12-31 23:59:59,999");
}

TEST(Log, RotatesAtOpenFromHalfAMegabyte) {
    for (size_t size : {499'999u, 500'000u}) {
        ScopedDataDir data;
        write_text(data / "launcher.log", std::string(size, 'x'));
        write_text(data / "launcher.log.1", "one");
        write_text(data / "launcher.log.2", "two");
        open_log();
        bool rotated = size >= 500'000;
        SCOPED_TRACE(size);
        EXPECT_EQ(fs::file_size(data / "launcher.log.1"), rotated ? size : 3u);
        EXPECT_EQ(read_text(data / "launcher.log.2"), rotated ? "one" : "two");
        EXPECT_EQ(fs::file_size(data / "launcher.log"), rotated ? 0u : size);
    }
}

TEST(Log, TheLineThatCrossesTheLimitEndsTheOldFile) {
    ScopedDataDir data;
    write_text(data / "launcher.log", std::string(499'990, 'x'));
    open_log();
    write_log(LogLevel::Info, std::string(20, 'y'));  // a 50-byte line: 499,990 -> 500,040
    EXPECT_EQ(fs::file_size(data / "launcher.log.1"), 500'040u);
    EXPECT_EQ(fs::file_size(data / "launcher.log"), 0u);
    write_log(LogLevel::Info, "next");
    EXPECT_TRUE(read_text(data / "launcher.log").ends_with(" INFO next\n"));
    EXPECT_FALSE(fs::exists(data / "launcher.log.2"));
}

TEST(Log, RotationStepsRunWhateverFailsBefore) {
    ScopedDataDir data;
    write_text(data / "launcher.log", "current");
    fs::create_directories(data / "launcher.log.2/busy");  // cannot be deleted as a file
    write_text(data / "launcher.log.1", "previous");
    rotate_log(data / "launcher.log");
    EXPECT_EQ(read_text(data / "launcher.log.1"), "current");
    EXPECT_FALSE(fs::exists(data / "launcher.log"));
}

TEST(Log, ThreadsNeverInterleaveLines) {
    ScopedDataDir data;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 1000; ++i) write_log(LogLevel::Info, "thread " + std::to_string(t) + " line " + std::to_string(i));
        });
    for (auto& th : threads) th.join();
    auto lines = lines_of(read_text(data / "launcher.log"));
    ASSERT_EQ(lines.size(), 8000u);
    std::regex shape(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} INFO thread [0-7] line \d{1,3})");
    std::vector<int> next(8, 0);
    for (const auto& line : lines) {
        ASSERT_TRUE(std::regex_match(line, shape)) << line;
        int t = line[line.find("thread ") + 7] - '0';
        EXPECT_EQ(line.substr(line.find(" line ") + 6), std::to_string(next[t]++));
    }
}

TEST(Log, WithoutAWritableFolderTheRunGoesOn) {
    ScopedDataDir data;
    override_data_dir(data / "missing/deeper");
    open_log();  // fails: the folder does not exist; lines reach only the error stream
    write_log(LogLevel::Error, "still fine");
    EXPECT_FALSE(fs::exists(data / "missing"));
}

}  // namespace
