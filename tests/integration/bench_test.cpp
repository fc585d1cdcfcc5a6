// The benchmark scripts run the real launcher on this machine, beside whatever the user has open:
// a game they start must close none of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "integration/harness.h"
#include "launch/fake_program.h"
#include "platform/process.h"
#include "support/fixtures.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Resident memory of a process in MiB, from /proc; 0 when it cannot be read.
uint64_t resident_mb(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) >> 10;
    return 0;
}

// Programs of the test's own that the cleaner's defaults would close before a game: one over its
// 400 MB threshold, and one named as a browser of its always-close list.
TEST(Bench, IdleCpuStartsItsGameWithoutClosingTheMachinesPrograms) {
    TempDir programs;
    const std::string large = programs / "urvo-large-program", browser = programs / "chrome";
    install_fake_program(large, fake_sleep(300000));
    std::ofstream(large + ".fake", std::ios::app) << "hold_mb 450\n";
    install_fake_program(browser, fake_sleep(300000));
    auto large_run = spawn_program(SpawnRequest{large, {}, std::nullopt, {}, {}});
    auto browser_run = spawn_program(SpawnRequest{browser, {}, std::nullopt, {}, {}});
    ASSERT_TRUE(large_run.has_value() && browser_run.has_value());
    ASSERT_TRUE(wait_until([&] { return resident_mb(large_run->pid()) >= 450; })) << resident_mb(large_run->pid());

    const std::string script = std::string(URVO_SOURCE_DIR) + "/bench/idle-cpu";
    auto run = run_program_capture(
        {"/bin/bash", "-c", "KEEP=1 exec \"$0\" \"$@\" 2>&1", script, "--game", "--windows", "1", "--seconds", "1",
         "--settle", "12", URVO_LAUNCHER_BIN},
        1 << 20, 240000ms);
    ASSERT_TRUE(run.has_value()) << run.error();
    std::smatch kept;
    ASSERT_TRUE(std::regex_search(run->out, kept, std::regex("kept (/tmp/urvo-idle-[A-Za-z0-9]+)"))) << run->out;
    const std::string work = kept[1];
    const std::string log = read_text(work + "/data/launcher.log");
    fs::remove_all(work);
    EXPECT_EQ(run->exit_code, 0) << run->out;
    EXPECT_NE(log.find("INFO Launching "), std::string::npos) << "the bench started its game\n" << log;
    EXPECT_EQ(log.find("Cleanup closed"), std::string::npos) << log;

    EXPECT_TRUE(large_run->running()) << "the large program is left alone";
    EXPECT_TRUE(browser_run->running()) << "the browser is left alone";
    large_run->end_by_force();
    browser_run->end_by_force();
    EXPECT_TRUE(large_run->wait_for(kPatience));
    EXPECT_TRUE(browser_run->wait_for(kPatience));
}

}  // namespace
