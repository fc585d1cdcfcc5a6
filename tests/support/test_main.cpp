#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "core/config.h"
#include "core/datadir.h"
#include "core/log.h"
#include "core/save_queue.h"
#include "gfx/picture_cache.h"
#include "launch/gpu.h"
#include "launch/runner.h"
#include "platform/memory.h"
#include "support/fixtures.h"
#include "support/race_reports.h"
#include "support/system_doubles.h"

namespace {

// Saves a test handed to the writer are on the disk before the next test begins, so none lands in
// another test's folder or log. So are the pictures it asked for: a picture thread still at work
// would read the test's files, clock or data folder after the test let them go.
class WorkersDone : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo& test) override {
        wait_for_saves();
        if (!wait_for_pictures())
            std::fprintf(stderr, "%s.%s left the picture threads busy\n", test.test_suite_name(), test.name());
    }
};

}  // namespace

int main(int argc, char** argv) {
    // The allocator is set up as the launcher sets it up, so that memory measured in tests is what
    // the launcher would hold.
    return_large_blocks_at_once();
    testing::InitGoogleTest(&argc, argv);
    // A test's end reaches the listeners last first: its saves are written before its races are
    // counted.
    testing::TestEventListeners& listeners = testing::UnitTest::GetInstance()->listeners();
#if defined(__SANITIZE_THREAD__)
    fail_tests_that_race(listeners);
#endif
    listeners.Append(new WorkersDone);
    // Sounds the code under test plays go nowhere.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // Nothing reaches the machine's sound server or Bluetooth: stand-ins answer, and the real
    // clients, where a test asks for them, find only the test's own services.
    install_default_system_doubles();
    int result = 0;
    {
        // No test may write into the real home folder; the lines logged stay out of the output.
        TempDir process_data;
        ScopedEnv no_sound_server("PULSE_SERVER", "unix:" + process_data / "no-sound-server");
        ScopedEnv no_system_bus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + process_data / "no-system-bus");
        // Drives come from the tests' own drives folders, never from this machine's Wine prefix;
        // the tests of Wine's drives make a prefix of their own.
        ScopedEnv no_wine_drives("WINEPREFIX", process_data / "no-wine-prefix");
        override_data_dir(process_data.path());
        set_log_echo(false);
        // Launches and Apps made by tests neither close this machine's programs nor probe its
        // graphics cards in the background; the tests of the cleaner and the probe run them
        // themselves, over tables and folders of their own.
        cleaner_worker().set_starter([](CleanupWork) {});
        // A save that names less than it changed fails the test that made it.
        set_save_check([](const std::string& why) { ADD_FAILURE() << why; });
        // A running store game's look at the process list is made at once on the polling thread,
        // so a test's answer never depends on a thread's timing and no look outlives the test's
        // process table; the tests of the worker put the real starter back.
        game_listing_worker().set_starter([](FolderLook look) { game_listing_worker().run(look); });
        gpu_probe_worker().set_starter([](GpuProbeJob) {});
        result = RUN_ALL_TESTS();
    }
    // Like the launcher, end without static destructors: a worker a test started may still run.
    // The leak check that would run at exit runs here instead.
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();
#endif
#if defined(__SANITIZE_THREAD__)
    if (result == 0 && races_reported() > 0) result = 66;  // the sanitizer's own code for a report
#endif
    std::fflush(nullptr);
    std::_Exit(result);
}
