#pragma once
// Real Wine for the tests: one prefix shared by every test of a build tree (its first start takes
// long, so it is made once, under a lock that parallel test processes take in turn, and kept),
// and wine_sleeper.exe, a Windows program that sleeps for the seconds it is given. Each test puts
// its programs in a folder of its own inside the prefix and ends them by their ids: the prefix's
// server is shared and is never told to stop.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "platform/programs.h"
#include "support/fixtures.h"

struct TestWine {
    std::string wine;     // the wine program
    std::string prefix;   // the shared prefix, links resolved
    std::string sleeper;  // wine_sleeper.exe
    // For every Wine run of the tests: the prefix, no debug output, no offer to install the .NET
    // and HTML runtimes.
    std::vector<std::pair<std::string, std::string>> env() const {
        return {{"WINEPREFIX", prefix}, {"WINEDEBUG", "-all"}, {"WINEDLLOVERRIDES", "mscoree,mshtml="}};
    }
};

// Wine with the shared prefix made; the reason as text when it cannot be had. Callers skip their
// test only when Wine itself is not installed (find_wine()).
inline std::expected<TestWine, std::string> test_wine() {
    using namespace std::chrono_literals;
    namespace fs = std::filesystem;
    TestWine out;
    auto wine = find_wine();
    if (!wine) return std::unexpected(std::string("no wine on PATH"));
    out.wine = *wine;
    const std::string tools = URVO_TEST_TOOLS_DIR;
    out.sleeper = tools + "/wine_sleeper.exe";
    if (!fs::exists(out.sleeper))
        return std::unexpected("wine_sleeper.exe was not built: scripts/setup installs mingw-w64 (x86_64-w64-mingw32-gcc)");
    const std::string prefix = tools + "/wine-prefix";

    const std::string lock_path = prefix + ".lock";
    const int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) return std::unexpected("cannot open " + lock_path);
    // Another test process may be making the prefix: wait for it, within a bound.
    const auto give_up = std::chrono::steady_clock::now() + 300s;
    while (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        if (std::chrono::steady_clock::now() > give_up) {
            ::close(lock);
            return std::unexpected(std::string("the shared Wine prefix stayed locked for 300 s"));
        }
        std::this_thread::sleep_for(100ms);
    }
    std::string failure;
    const std::string ready = prefix + "/.urvo-ready";
    std::error_code ec;
    if (!fs::exists(ready)) fs::remove_all(prefix, ec);  // whatever an interrupted run left is made anew
    fs::create_directories(prefix, ec);
    out.prefix = fs::canonical(prefix, ec).string();
    if (!fs::exists(ready)) {
        CaptureOptions options;
        options.limit = 240s;
        options.env_set = out.env();
        options.env_set.emplace_back("DISPLAY", "");
        options.env_set.emplace_back("WAYLAND_DISPLAY", "");
        auto booted = run_program_capture({out.wine, "wineboot", "-i"}, 1 << 20, options);
        // The prefix is complete once its server has written it and ended.
        if (auto server = find_program("wineserver")) {
            CaptureOptions wait = options;
            wait.limit = 60s;
            (void)run_program_capture({*server, "-w"}, 1 << 20, wait);
        }
        if (!booted || !booted->exit_code)
            failure = "wineboot did not finish within 240 s: " + (booted ? booted->out : booted.error());
        else if (!fs::exists(prefix + "/dosdevices/c:"))
            failure = "wineboot made no drive C: in " + prefix;
        else
            write_text(ready, "ready\n");
    }
    ::flock(lock, LOCK_UN);
    ::close(lock);
    if (!failure.empty()) return std::unexpected(failure);
    return out;
}

// A folder of the test's own under the shared prefix's C:\urvo-tests, removed with it.
class WineTestFolder {
public:
    explicit WineTestFolder(const TestWine& wine) {
        const std::string root = wine.prefix + "/drive_c/urvo-tests";
        std::filesystem::create_directories(root);
        std::string pattern = root + "/run-XXXXXX";
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~WineTestFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    WineTestFolder(const WineTestFolder&) = delete;
    WineTestFolder& operator=(const WineTestFolder&) = delete;
    const std::string& path() const { return path_; }  // a host path
    // The folder's name under C:\urvo-tests.
    std::string name() const { return std::filesystem::path(path_).filename().string(); }

private:
    std::string path_;
};
