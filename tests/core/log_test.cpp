/*
 * Exercises the launcher's log through real files: the exact text of a line, when the file
 * rotates, and what happens when it cannot be opened or is shared. Most tests take a fresh
 * ScopedDataDir, write lines with write_log and read launcher.log back from that folder. The open
 * log is state shared by the whole process, so a test that prepares the file's size, mode or kind
 * must do so before calling open_log, which is where those are looked at. Rotation moves
 * launcher.log to launcher.log.1 and the earlier .1 to .2.
 */
#include "core/log.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "core/datadir.h"
#include "support/fixtures.h"
#include "support/hostile_files.h"

namespace fs = std::filesystem;

namespace {

// Splits at line feeds only, and the final one adds no empty element, so the size equals the
// number of lines written. A carriage return would stay inside its line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(Log, LineFormat) {
    FakeClock clock;
    // Four minutes and 9,081 ms move the clock to 21:04:09,081, so the expected text covers a
    // zero-padded minute, second and millisecond.
    clock.advance(std::chrono::milliseconds(4 * 60 * 1000 + 9081));
    ScopedDataDir data;
    write_log(LogLevel::Info, "hello");
    write_log(LogLevel::Warning, "two\nlines");
    write_log(LogLevel::Error, "");
    EXPECT_EQ(read_text(data / "launcher.log"),
              "2025-03-07 21:04:09,081 INFO hello\n"
              "2025-03-07 21:04:09,081 WARNING two\\nlines\n"
              "2025-03-07 21:04:09,081 ERROR \n");
}

// The explicit length 7 keeps the NUL inside the message; built from the bare literal, the string
// would end at "nul". Characters with a short escape use it (\n, \r, \t), other control characters
// become \x and two hex digits, and bytes from 0x80 up pass through unchanged.
TEST(Log, ControlCharactersAreEscapedSoOneEventIsOneLine) {
    struct Case {
        std::string message, written;
    } cases[] = {
        {"a\nb", "a\\nb"},
        {"a\r\nb", "a\\r\\nb"},
        {"tab\there", "tab\\there"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
        {"bell\a del\x7f", "bell\\x07 del\\x7f"},
        {"C:\\Games\\new", "C:\\Games\\new"},  // a path's backslashes stay as they are
        {"Zo\u00eb \u65e5\u672c \U0001f3ae", "Zo\u00eb \u65e5\u672c \U0001f3ae"},
        {"bad \xff\xc3 bytes", "bad \xff\xc3 bytes"},  // not UTF-8, yet no line break either
    };
    for (const Case& c : cases) {
        ScopedDataDir data;
        write_log(LogLevel::Info, c.message);
        const std::string text = read_text(data / "launcher.log");
        // Counting lines catches a raw line feed but not a raw carriage return; the ending
        // compared next covers that one.
        ASSERT_EQ(lines_of(text).size(), 1u) << text;
        EXPECT_TRUE(text.ends_with(" INFO " + c.written + "\n")) << text;
    }
}

// The message is escaped like any other, but the stack below it spans real lines. Their
// three-space indent tells them from log entries, which start with a date, and at least one frame
// must follow the message.
TEST(Log, AnUnhandledErrorKeepsItsStackOneFrameALine) {
    ScopedDataDir data;
    log_panic("broke\nin two");
    const auto lines = lines_of(read_text(data / "launcher.log"));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(lines[0].ends_with(" ERROR Unhandled error: broke\\nin two")) << lines[0];
    for (size_t i = 1; i < lines.size(); ++i) EXPECT_TRUE(lines[i].starts_with("   ")) << lines[i];
}

TEST(Log, TimeFormatPadsEveryField) {
    EXPECT_EQ(format_log_time({2026, 1, 2, 3, 4, 5, 6, 0, 0}), "2026-01-02 03:04:05,006");
    EXPECT_EQ(format_log_time({999, 12, 31, 23, 59, 59, 999, 0, 0}), "0999-12-31 23:59:59,999");
}

TEST(Log, RotatesAtOpenFromHalfAMegabyte) {
    // The two sizes sit on either side of the limit: 499,999 bytes stay in place, while exactly
    // 500,000 already rotate.
    for (size_t size : {499'999u, 500'000u}) {
        ScopedDataDir data;
        write_text(data / "launcher.log", std::string(size, 'x'));
        write_text(data / "launcher.log.1", "one");
        write_text(data / "launcher.log.2", "two");
        open_log();
        bool rotated = size >= 500'000;
        SCOPED_TRACE(size);
        // Without rotation .1 still holds the three bytes of "one". With it, the big file takes
        // that name, "one" moves to .2 and "two" is dropped.
        EXPECT_EQ(fs::file_size(data / "launcher.log.1"), rotated ? size : 3u);
        EXPECT_EQ(read_text(data / "launcher.log.2"), rotated ? "one" : "two");
        EXPECT_EQ(fs::file_size(data / "launcher.log"), rotated ? 0u : size);
    }
}

// The size is checked after a line is written, so a line is never split between files and the old
// file may end slightly over the limit. The 50 bytes are 23 of time, 6 for " INFO ", 20 of message
// and the line feed.
TEST(Log, TheLineThatCrossesTheLimitEndsTheOldFile) {
    ScopedDataDir data;
    write_text(data / "launcher.log", std::string(499'990, 'x'));
    open_log();
    write_log(LogLevel::Info, std::string(20, 'y'));  // a 50-byte line: 499,990 -> 500,040
    EXPECT_EQ(fs::file_size(data / "launcher.log.1"), 500'040u);
    EXPECT_EQ(fs::file_size(data / "launcher.log"), 0u);
    write_log(LogLevel::Info, "next");
    EXPECT_TRUE(read_text(data / "launcher.log").ends_with(" INFO next\n"));
    // A second rotation would have pushed the first file on to .2, so its absence shows that
    // "next" caused none.
    EXPECT_FALSE(fs::exists(data / "launcher.log.2"));
}

// A second launcher adds its lines to the running one's log, which it never rotates: the running
// one writes on into the file it has open.
TEST(Log, ALogOfARunningLauncherIsNeverRotated) {
    ScopedDataDir data;
    write_text(data / "launcher.log", std::string(600'000, 'x'));
    open_running_log();
    write_log(LogLevel::Info, "second");
    write_log(LogLevel::Info, "again");
    EXPECT_FALSE(fs::exists(data / "launcher.log.1"));
    const std::string log = read_text(data / "launcher.log");
    ASSERT_TRUE(log.starts_with(std::string(600'000, 'x'))) << "what was there stays";
    const std::vector<std::string> added = lines_of(log.substr(600'000));
    ASSERT_EQ(added.size(), 2u);
    EXPECT_TRUE(added[0].ends_with(" INFO second"));
    EXPECT_TRUE(added[1].ends_with(" INFO again"));
    open_log();  // a launcher of its own rotates again
    EXPECT_TRUE(fs::exists(data / "launcher.log.1"));
}

TEST(Log, RotationStepsRunWhateverFailsBefore) {
    ScopedDataDir data;
    write_text(data / "launcher.log", "current");
    // With a non-empty folder at .2, the previous log cannot move there. The current one must
    // still replace it at .1, or launcher.log would go on growing.
    fs::create_directories(data / "launcher.log.2/busy");  // cannot be deleted as a file
    write_text(data / "launcher.log.1", "previous");
    rotate_log(data / "launcher.log");
    EXPECT_EQ(read_text(data / "launcher.log.1"), "current");
    EXPECT_FALSE(fs::exists(data / "launcher.log"));
}

// Each thread's lines must appear in the order it wrote them, though the threads may mix freely.
// The total of 8,000 shows that none was lost or merged with another.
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
        // next[t] is the number expected from thread t: its first line must end in 0, its second
        // in 1, and so on.
        EXPECT_EQ(line.substr(line.find(" line ") + 6), std::to_string(next[t]++));
    }
}

TEST(Log, WithoutAWritableFolderTheRunGoesOn) {
    ScopedDataDir data;
    override_data_dir(data / "missing/deeper");
    open_log();  // fails: the folder does not exist; lines reach only the error stream
    write_log(LogLevel::Error, "still fine");
    // Opening the log must not create the folders missing from its path.
    EXPECT_FALSE(fs::exists(data / "missing"));
}

}  // namespace

namespace {

// Something that is no plain file sits where launcher.log goes: it is neither waited on nor
// followed, and the run goes on, saying so on the error stream.
TEST(LogFile, WhatIsNoPlainFileIsRefusedAtOnce) {
    struct Case {
        const char* label;
        std::function<void(const std::string& log, const std::string& outside)> make;
    } cases[] = {
        {"named pipe nobody reads", [](const std::string& log, const std::string&) { hostile::make_fifo(log); }},
        {"named pipe with a reader", [](const std::string& log, const std::string&) { hostile::make_fifo(log); }},
        {"link to a file elsewhere", [](const std::string& log, const std::string& outside) { fs::create_symlink(outside, log); }},
        {"link to /dev/zero", [](const std::string& log, const std::string&) { hostile::make_zero_link(log); }},
        {"link to nowhere", [](const std::string& log, const std::string& outside) { fs::create_symlink(outside + ".new", log); }},
        {"folder", [](const std::string& log, const std::string&) { hostile::make_folder(log); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScopedDataDir data;
        TempDir elsewhere;
        const std::string log = data / "launcher.log", outside = elsewhere / "victim.txt";
        write_text(outside, "kept");
        // The name must be free first, since neither a pipe nor a link can be created over an
        // existing file.
        fs::remove(log);  // the one the data folder's set-up opened
        c.make(log, outside);
        int reader = -1;
        // The label is compared as a string because == on two char pointers compares addresses.
        // O_NONBLOCK lets the reading end open without waiting for a writer. With a reader
        // present, opening the pipe for writing succeeds, so the log has to be refused for its
        // kind and not because the open failed.
        if (std::string(c.label) == "named pipe with a reader") reader = ::open(log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

        const auto start = std::chrono::steady_clock::now();
        set_log_echo(true);
        // Capture starts before open_log because the complaint about the file is written while
        // opening.
        testing::internal::CaptureStderr();
        open_log();
        write_log(LogLevel::Info, "a line");
        const std::string said = testing::internal::GetCapturedStderr();
        set_log_echo(false);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));

        EXPECT_NE(said.find("Could not open the log " + log + " ("), std::string::npos) << said;
        EXPECT_NE(said.find("): the launcher runs on without it\n"), std::string::npos) << said;
        EXPECT_NE(said.find(" INFO a line\n"), std::string::npos) << "the lines still reach the error stream";
        EXPECT_EQ(read_text(outside), "kept");
        // Opening with creation through a dangling link would make the file it points to.
        EXPECT_FALSE(fs::exists(outside + ".new"));
        if (reader >= 0) {
            char buf[16];
            // An empty pipe gives 0 when no writer holds it and -1 when one does; only a positive
            // count means that bytes arrived.
            EXPECT_LE(::read(reader, buf, sizeof buf), 0) << "nothing was written into the pipe";
            ::close(reader);
        }
    }
}

// A umask can only take bits away from the mode asked for at creation: under 0277, 0600 comes out
// as 0400. That row and those with an existing 0644 or 0666 file therefore need the mode set on
// the file itself.
TEST(LogFile, IsTheOwnersAloneWhateverTheUmask) {
    struct Case {
        mode_t umask;
        std::optional<fs::perms> before;  // an existing file's mode
        fs::perms after;
    } cases[] = {
        {022, std::nullopt, fs::perms(0600)},
        {0, std::nullopt, fs::perms(0600)},
        {0277, std::nullopt, fs::perms(0600)},
        {022, fs::perms(0644), fs::perms(0600)},
        {022, fs::perms(0666), fs::perms(0600)},
        {022, fs::perms(0600), fs::perms(0600)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "umask " << std::oct << c.umask << ", before "
                                        << (c.before ? int(*c.before) : -1));
        ScopedDataDir data;
        const std::string log = data / "launcher.log";
        if (c.before) {
            write_text(log, "earlier\n");
            fs::permissions(log, *c.before);
        } else {
            fs::remove(log);
        }
        // The umask belongs to the whole process, so it is changed only around open_log and put
        // back before anything else creates files.
        const mode_t old = ::umask(c.umask);
        open_log();
        ::umask(old);
        write_log(LogLevel::Info, "now");
        EXPECT_EQ(fs::status(log).permissions(), c.after);
        const std::string text = read_text(log);
        EXPECT_EQ(text.starts_with("earlier\n"), c.before.has_value()) << "an existing log is appended to";
        EXPECT_TRUE(text.ends_with(" INFO now\n")) << text;
    }
}

}  // namespace
