// Replacing a file's content through a temporary file and a rename.
#include <gtest/gtest.h>
#include <sys/stat.h>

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

TEST(ReplaceFile, PrivateFilesAndFoldersAreTheUsersWhateverTheUmask) {
    for (unsigned mask : {022u, 0u, 0277u}) {
        SCOPED_TRACE(mask);
        TempDir dir;
        ScopedUmask umask(mask);
        ASSERT_TRUE(replace_file(dir / "data/config.json", "{}", {}, Access::Private).has_value());
        EXPECT_EQ(mode_of(dir / "data"), 0700);
        EXPECT_EQ(mode_of(dir / "data/config.json"), 0600);
        // Replacing an existing file that others could read makes the new one private as well.
        fs::permissions(dir / "data/config.json", fs::perms(0644));
        ASSERT_TRUE(replace_file(dir / "data/config.json", "{ }", {}, Access::Private).has_value());
        EXPECT_EQ(mode_of(dir / "data/config.json"), 0600);
        ASSERT_TRUE(copy_file(dir / "data/config.json", dir / "data/config.bak", Access::Private).has_value());
        EXPECT_EQ(mode_of(dir / "data/config.bak"), 0600);
        EXPECT_EQ(read_text(dir / "data/config.bak"), "{ }");
    }
    // Shared files follow the umask as before.
    TempDir dir;
    ScopedUmask umask(022);
    ASSERT_TRUE(replace_file(dir / "shared/settings.yml", "x").has_value());
    EXPECT_EQ(mode_of(dir / "shared/settings.yml"), 0644);
    EXPECT_EQ(mode_of(dir / "shared"), 0755);
}

// Whatever already has the temporary file's name is replaced, never written through: a crash's
// leftover, a link to another file of the user's, a link to a name that does not exist yet.
TEST(ReplaceFile, WhatHasTheTemporaryNameIsNeverFollowedNorBlocksTheSave) {
    for (const std::string kind : {"stale file", "link to a file", "dangling link"}) {
        SCOPED_TRACE(kind);
        TempDir dir;
        write_text(dir / "victim", "keep me");
        if (kind == "stale file") write_text(dir / "config.tmp", "half a config");
        if (kind == "link to a file") fs::create_symlink(dir / "victim", dir / "config.tmp");
        if (kind == "dangling link") fs::create_symlink(dir / "planted", dir / "config.tmp");
        ASSERT_TRUE(replace_file(dir / "config.json", "{}", dir / "config.tmp", Access::Private).has_value());
        EXPECT_EQ(read_text(dir / "config.json"), "{}");
        EXPECT_EQ(mode_of(dir / "config.json"), 0600);
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "config.tmp")));
        EXPECT_EQ(read_text(dir / "victim"), "keep me");
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "planted")));
    }
    // A private copy replaces a link in its place instead of writing through it.
    TempDir dir;
    write_text(dir / "victim", "keep me");
    write_text(dir / "config.json", "{}");
    fs::create_symlink(dir / "victim", dir / "config.bak");
    ASSERT_TRUE(copy_file(dir / "config.json", dir / "config.bak", Access::Private).has_value());
    EXPECT_FALSE(fs::is_symlink(dir / "config.bak"));
    EXPECT_EQ(read_text(dir / "config.bak"), "{}");
    EXPECT_EQ(read_text(dir / "victim"), "keep me");
    // A named pipe in the source's place is refused at once rather than waited on.
    ASSERT_EQ(::mkfifo((dir / "pipe.json").c_str(), 0600), 0);
    for (Access access : {Access::Private, Access::Shared})
        EXPECT_FALSE(copy_file(dir / "pipe.json", dir / "pipe.bak", access).has_value());
    EXPECT_FALSE(fs::exists(dir / "pipe.bak"));
}

TEST(MakePrivate, TakesOnlyTheRightsOfOthersAndNeverFollowsALink) {
    TempDir dir;
    fs::create_directories(dir / "folder");
    write_text(dir / "file", "x");
    write_text(dir / "read only", "x");
    write_text(dir / "target", "x");
    fs::create_symlink(dir / "target", dir / "link");
    struct Case {
        const char* name;
        int before;
        bool changed;
        int after;
    };
    for (const Case& c : {Case{"folder", 0755, true, 0700}, Case{"file", 0644, true, 0600},
                          Case{"read only", 0444, true, 0400}, Case{"folder", 0700, false, 0700},
                          Case{"file", 0600, false, 0600}}) {
        SCOPED_TRACE(c.name);
        fs::permissions(dir / c.name, fs::perms(c.before));
        auto r = make_private(dir / c.name);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(*r, c.changed);
        EXPECT_EQ(mode_of(dir / c.name), c.after);
    }
    fs::permissions(dir / "target", fs::perms(0644));
    EXPECT_EQ(make_private(dir / "link"), false);
    EXPECT_EQ(mode_of(dir / "target"), 0644);
    EXPECT_FALSE(make_private(dir / "missing").has_value());
}

TEST(PreparePrivateFile, CreatesAnEmptyPrivateFileOrNarrowsTheOneThere) {
    TempDir dir;
    ScopedUmask umask(022);
    ASSERT_TRUE(prepare_private_file(dir / "new.db").has_value());
    EXPECT_EQ(mode_of(dir / "new.db"), 0600);
    EXPECT_EQ(fs::file_size(dir / "new.db"), 0u);
    write_text(dir / "old.db", "rows");
    fs::permissions(dir / "old.db", fs::perms(0644));
    ASSERT_TRUE(prepare_private_file(dir / "old.db").has_value());
    EXPECT_EQ(mode_of(dir / "old.db"), 0600);
    EXPECT_EQ(read_text(dir / "old.db"), "rows");
    // A planted link is neither followed nor replaced: the file it names is never created.
    fs::create_symlink(dir / "elsewhere.db", dir / "planted.db");
    (void)prepare_private_file(dir / "planted.db");
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "elsewhere.db")));
}

}  // namespace
