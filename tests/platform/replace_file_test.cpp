// Replacing a file's content through a temporary file and a rename.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/fs.h"
#include "support/fixtures.h"

namespace {

namespace fs = std::filesystem;

TEST(ReplaceFile, MakesTheFolderAndLeavesNoTemporaryFile) {
    TempDir dir;
    const std::string target = dir / "a/b/config.yml";
    ASSERT_TRUE(replace_file(target, "Video:\n").has_value());
    EXPECT_EQ(read_text(target), "Video:\n");
    ASSERT_TRUE(replace_file(target, "Core:\n").has_value());
    EXPECT_EQ(read_text(target), "Core:\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "a/b"), fs::directory_iterator()), 1);

    write_text(dir / "in the way", "x");
    EXPECT_FALSE(replace_file(dir / "in the way/config.yml", "x").has_value());
    // The rename fails onto a folder: the temporary file goes.
    fs::create_directories(dir / "c/config_X.yml/inside");
    EXPECT_FALSE(replace_file(dir / "c/config_X.yml", "x").has_value());
    EXPECT_FALSE(fs::exists(dir / "c/config_X.yml.tmp"));
}

// A folder in memory when the machine has one: the writes are flushed to the disk each time, and
// two thousand of them on a real disk take many seconds without showing anything more.
struct MemoryDir {
    std::string path;
    MemoryDir() {
        std::string tmpl = fs::is_directory("/dev/shm") ? "/dev/shm/urvo-test-XXXXXX" : "";
        if (!tmpl.empty() && mkdtemp(tmpl.data())) path = tmpl;
        else path = fallback.path();
    }
    ~MemoryDir() {
        std::error_code ec;
        if (path != fallback.path()) fs::remove_all(path, ec);
    }
    std::string operator/(const std::string& rel) const { return path + "/" + rel; }
    TempDir fallback;
};

TEST(ReplaceFile, WritersTakeTurnsSoTheFileIsAlwaysOneWholeText) {
    MemoryDir dir;
    const std::string target = dir / "config.yml";
    const std::string a(96 * 1024, 'a'), b(32 * 1024, 'b');
    ASSERT_TRUE(replace_file(target, a).has_value());
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0}, mixed{0};
    auto writer = [&](const std::string& text) {
        for (int i = 0; i < 1000; ++i)
            if (!replace_file(target, text)) ++failures;
    };
    std::thread reader([&] {
        while (!stop) {
            std::string seen = read_text(target);
            if (seen != a && seen != b) ++mixed;
        }
    });
    std::thread one(writer, a), two(writer, b);
    one.join();
    two.join();
    stop = true;
    reader.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(mixed, 0);
    std::string last = read_text(target);
    EXPECT_TRUE(last == a || last == b);
    EXPECT_FALSE(fs::exists(dir / "config.yml.tmp"));
}

TEST(ReplaceFile, ANamedTemporaryFileIsUsedAndRemovedOnFailure) {
    TempDir dir;
    const std::string target = dir / "config.json";
    ASSERT_TRUE(replace_file(target, "{}", dir / "config.tmp").has_value());
    EXPECT_EQ(read_text(target), "{}");
    EXPECT_FALSE(fs::exists(dir / "config.tmp"));
    // A folder in the file's place: the rename fails, the folder stays, no temporary is left.
    fs::create_directories(dir / "in use/inside");
    EXPECT_FALSE(replace_file(dir / "in use", "x", dir / "in use.tmp").has_value());
    EXPECT_TRUE(fs::is_directory(dir / "in use/inside"));
    EXPECT_FALSE(fs::exists(dir / "in use.tmp"));
}

}  // namespace
