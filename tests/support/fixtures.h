#pragma once
// Shared test fixtures: temporary folders, environment changes and a data folder, each undone
// when it goes out of scope.
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }  // a host path, which is also a program path
    std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

private:
    std::string path_;
};

class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);  // nullopt unsets
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// The process's umask for the test, the former one restored after.
class ScopedUmask {
public:
    explicit ScopedUmask(unsigned mask);
    ~ScopedUmask();
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    unsigned old_;
};

// The permission bits of a file or folder itself (a link is not followed); -1 when it is missing.
int mode_of(const std::string& path);

// A fresh data folder for the test, with the log opened in it; the former one is restored after.
class ScopedDataDir {
public:
    ScopedDataDir();
    ~ScopedDataDir();
    const std::string& path() const { return dir_.path(); }
    std::string operator/(const std::string& rel) const { return dir_ / rel; }

private:
    TempDir dir_;
    std::string old_;
};

// A clock that moves only when told to.
class FakeClock : public ClockSource {
public:
    FakeClock();
    ~FakeClock() override;
    MonoTime mono() override { return mono_; }
    SysTime system() override { return sys_; }
    LocalTime local(SysTime t) override;
    std::optional<LocalTime> local_seconds(int64_t unix_seconds) override;
    // Only the test moves the clock, but workers under test read it (a log line's time) meanwhile.
    void advance(std::chrono::milliseconds d) {
        mono_ = mono_.load() + d;
        sys_ = sys_.load() + d;
    }
    void set_system(SysTime t) { sys_ = t; }

private:
    std::atomic<MonoTime> mono_{MonoTime(std::chrono::hours(1000))};
    std::atomic<SysTime> sys_{SysTime{}};
};

std::string read_text(const std::string& host_path);
// A file the launcher saves through its writer thread (config.json, registry.json), read once every
// save handed over so far is written.
std::string read_saved(const std::string& host_path);
void write_text(const std::string& host_path, const std::string& text);

// The names of a folder's entries in the order the file system hands them out (unsorted, without
// "." and ".."), to tell what a listing that stops early has seen.
std::vector<std::string> names_as_read(const std::string& host_folder);
// Creates empty files (or folders) named by format(i) for i in [0, n), in an order far from both
// name order and counting order, so that the file system's order and name order differ.
void make_scattered_entries(const std::string& host_folder, int n, bool folders,
                            std::string (*name)(int index));
