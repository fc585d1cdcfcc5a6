// Reading a whole file: only plain files, never past the caller's cap, never waiting on anything.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "platform/fs.h"
#include "support/fixtures.h"
#include "support/hostile_files.h"

namespace {

using namespace std::chrono_literals;

TEST(ReadFile, RefusesWhatIsNoPlainFileAtOnceWithAnErrorText) {
    TempDir dir;
    const std::string errors[] = {"Invalid argument (os error 22)", "Invalid argument (os error 22)",
                                  "Is a directory (os error 21)", "File too large (os error 27)"};
    size_t i = 0;
    for (const hostile::Kind& kind : hostile::kinds()) {
        const std::string path = dir / ("file" + std::to_string(i));
        kind.make(path);
        const auto start = std::chrono::steady_clock::now();
        auto read = read_file(path, kPictureFileCap);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << kind.label;
        ASSERT_FALSE(read.has_value()) << kind.label;
        EXPECT_EQ(read.error(), errors[i]) << kind.label;
        // The positional reader of disc images refuses the same things, except a large plain file.
        EXPECT_EQ(ReadOnlyFile::open(path).has_value(), i == 3) << kind.label;
        ++i;
    }
    EXPECT_EQ(read_file(dir / "missing", 10).error(), "No such file or directory (os error 2)");
}

TEST(ReadFile, ReadsUpToTheCapAndNoFurther) {
    TempDir dir;
    write_text(dir / "ten", "0123456789");
    EXPECT_EQ(read_file(dir / "ten", 10).value_or("?"), "0123456789");
    EXPECT_EQ(read_file(dir / "ten", 1000).value_or("?"), "0123456789");
    EXPECT_EQ(read_file(dir / "ten", 9).error(), "File too large (os error 27)");
    write_text(dir / "empty", "");
    EXPECT_EQ(read_file(dir / "empty", 0).value_or("?"), "");
    // A link to a plain file is that file.
    std::filesystem::create_symlink(dir / "ten", dir / "link");
    EXPECT_EQ(read_file(dir / "link", 10).value_or("?"), "0123456789");
}

TEST(ReadFile, AFileThatGrowsWhileReadStopsPastTheCap) {
    // /proc files report a size of 0 and then give their text: the read itself has to stop.
    auto small = read_file("/proc/self/status", 1 << 20);
    ASSERT_TRUE(small.has_value()) << small.error();
    EXPECT_NE(small->find("VmHWM:"), std::string::npos);
    EXPECT_EQ(read_file("/proc/self/status", 16).error(), "File too large (os error 27)");
}

}  // namespace
