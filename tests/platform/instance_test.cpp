#include "platform/instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "support/fixtures.h"
#include "support/hostile_files.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kName = "URVO_Varnel_Instance";

// A shared lock on the file, held through a descriptor of its own as another program's would be.
class HeldLock {
public:
    explicit HeldLock(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
        if (fd_ >= 0) ::fchmod(fd_, 0666);
        locked_ = fd_ >= 0 && ::flock(fd_, LOCK_SH | LOCK_NB) == 0;
    }
    ~HeldLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool locked() const { return locked_; }

private:
    int fd_;
    bool locked_ = false;
};

TEST(InstanceLock, LivesInTheDataFolderAndTheRuntimeFolderNeverTheTempFolder) {
    struct Case {
        const char* label;
        std::optional<std::string> runtime;  // relative to the test's folder; nullopt: unset
        std::vector<const char*> where;      // where the lock files must be
    } cases[] = {
        {"runtime folder set", "runtime", {"data", "runtime"}},
        {"runtime folder empty", "", {"data"}},
        {"runtime folder unset", std::nullopt, {"data"}},
        {"runtime folder is the data folder", "data", {"data"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        for (const char* sub : {"runtime", "data", "tmp"}) fs::create_directories(dir / sub);
        // The shared temp folder holds a lock file another user made and keeps locked.
        HeldLock other(dir / ("tmp/" + std::string(kName) + ".lock"));
        ASSERT_TRUE(other.locked());
        ScopedEnv tmp("TMPDIR", dir / "tmp");
        ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime ? std::optional(c.runtime->empty() ? "" : dir / *c.runtime)
                                                       : std::nullopt);

        const mode_t old = ::umask(0);
        InstanceLock first = acquire_instance(kName, dir / "data");
        ::umask(old);
        EXPECT_EQ(first.result, InstanceResult::Acquired);
        for (const char* where : c.where) {
            const std::string lock = dir / (std::string(where) + "/" + kName + ".lock");
            ASSERT_TRUE(fs::is_regular_file(lock)) << where;
            EXPECT_EQ(fs::status(lock).permissions(), fs::perms(0600));
        }
        if (c.where.size() == 1) {
            EXPECT_FALSE(fs::exists(dir / ("runtime/" + std::string(kName) + ".lock")));
        }
        // The same user's second launcher still gives way, and gets the lock once the first ends.
        EXPECT_EQ(acquire_instance(kName, dir / "data").result, InstanceResult::AlreadyRunning);
        first.guard.reset();
        EXPECT_EQ(acquire_instance(kName, dir / "data").result, InstanceResult::Acquired);
    }
}

// The runtime folder takes the lock only when it is this user's and nobody else may write to it:
// in one that others can write to, another user could make the file first and hold it, and this
// launcher would never start. Passed over, it is named in the warning, and the data folder's lock
// still keeps a second launcher out.
TEST(InstanceLock, TheRuntimeFoldersOwnerAndModeDecideWhetherItTakesTheLock) {
    struct Case {
        const char* label;
        mode_t mode;
        bool other_owner;
        const char* why;  // in the warning; none when the folder takes the lock
    } cases[] = {
        {"the user's, private", 0700, false, nullptr},
        {"the user's, others may read it", 0755, false, nullptr},
        {"the user's, its group may write to it", 0770, false, "other users can write to it"},
        {"the user's, everybody may write to it", 0777, false, "other users can write to it"},
        {"a shared temp folder", 01777, false, "other users can write to it"},
        {"another user's, private", 0700, true, "it belongs to another user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string runtime = dir / "runtime";
        fs::create_directories(dir / "data");
        fs::create_directories(runtime);
        ASSERT_EQ(::chmod(runtime.c_str(), c.mode), 0);
        if (c.other_owner && ::chown(runtime.c_str(), 65534, 65534) != 0) {
            std::cout << "[ skipped  ] " << c.label << ": only root can give a folder away\n";
            continue;
        }
        ScopedEnv env("XDG_RUNTIME_DIR", runtime);
        InstanceLock first = acquire_instance(kName, dir / "data");
        ASSERT_EQ(first.result, InstanceResult::Acquired);
        EXPECT_TRUE(fs::exists(dir / ("data/" + std::string(kName) + ".lock")));
        EXPECT_EQ(fs::exists(runtime + "/" + kName + ".lock"), !c.why);
        if (c.why) {
            EXPECT_EQ(first.warning, "No lock is kept in the runtime folder " + runtime + " (XDG_RUNTIME_DIR): " + c.why +
                                         "; only the one in the data folder keeps a second launcher out");
        } else {
            EXPECT_EQ(first.warning, "");
        }
        EXPECT_EQ(acquire_instance(kName, dir / "data").result, InstanceResult::AlreadyRunning);
    }
}

// A runtime folder that is missing or no folder at all is passed over with the reason.
TEST(InstanceLock, ARuntimeFolderThatIsNoFolderIsPassedOverWithTheReason) {
    TempDir dir;
    fs::create_directories(dir / "data");
    write_text(dir / "file", "");
    const struct {
        std::string runtime, why;
    } cases[] = {
        {dir / "missing", "No such file or directory (os error 2)"},
        {dir / "file", "Not a directory (os error 20)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.runtime);
        ScopedEnv env("XDG_RUNTIME_DIR", c.runtime);
        InstanceLock got = acquire_instance(kName, dir / "data");
        EXPECT_EQ(got.result, InstanceResult::Acquired);
        EXPECT_NE(got.warning.find(c.runtime + " (XDG_RUNTIME_DIR): " + c.why + ";"), std::string::npos) << got.warning;
    }
}

// Two launchers on one data folder, started from environments that differ in their runtime
// folder (a desktop session and a console login), or on two data folders in one session: each
// time the second gives way, and it gets its turn once the first ends.
TEST(InstanceLock, EitherLockHeldMeansAlreadyRunning) {
    TempDir dir;
    for (const char* sub : {"data", "other-data", "runtime", "other-runtime"}) fs::create_directories(dir / sub);
    struct Side {
        const char* data;
        std::optional<const char*> runtime;
    };
    struct Case {
        const char* label;
        Side first, second;
    } cases[] = {
        {"one data folder, the first with a runtime folder", {"data", "runtime"}, {"data", std::nullopt}},
        {"one data folder, the second with a runtime folder", {"data", std::nullopt}, {"data", "runtime"}},
        {"one data folder, two runtime folders", {"data", "runtime"}, {"data", "other-runtime"}},
        {"two data folders, one runtime folder", {"data", "runtime"}, {"other-data", "runtime"}},
    };
    auto acquire = [&](const Side& side) {
        ScopedEnv runtime("XDG_RUNTIME_DIR", side.runtime ? std::optional(dir / *side.runtime) : std::nullopt);
        return acquire_instance(kName, dir / side.data);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        InstanceLock first = acquire(c.first);
        ASSERT_EQ(first.result, InstanceResult::Acquired);
        EXPECT_EQ(acquire(c.second).result, InstanceResult::AlreadyRunning);
        first.guard.reset();
        InstanceLock second = acquire(c.second);
        EXPECT_EQ(second.result, InstanceResult::Acquired);
        // The second, while it runs, keeps the first out in turn.
        EXPECT_EQ(acquire(c.first).result, InstanceResult::AlreadyRunning);
    }
}

TEST(InstanceLock, WhatIsPlantedAtTheLocksNameIsNeitherFollowedNorWaitedOn) {
    TempDir dir, elsewhere;
    const std::string lock = dir / (std::string(kName) + ".lock"), victim = elsewhere / "victim";
    ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path());
    struct Case {
        const char* label;
        void (*make)(const std::string& lock, const std::string& victim);
    } cases[] = {
        {"link to a file", [](const std::string& l, const std::string& v) { fs::create_symlink(v, l); }},
        {"link to nowhere", [](const std::string& l, const std::string& v) { fs::create_symlink(v + ".new", l); }},
        {"named pipe", [](const std::string& l, const std::string&) { hostile::make_fifo(l); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        write_text(victim, "kept");
        fs::remove(lock);
        c.make(lock, victim);
        InstanceLock got = acquire_instance(kName, dir.path());
        EXPECT_EQ(got.result, InstanceResult::Unavailable);
        EXPECT_EQ(read_text(victim), "kept");
        EXPECT_FALSE(fs::exists(victim + ".new"));
    }
}

}  // namespace
