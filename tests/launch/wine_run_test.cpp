// One real Windows program through Debian's Wine: built here with mingw-w64, started by the
// launch as a library game, and watched to its end, in the Wine prefix the tests share.
#include <gtest/gtest.h>

#include <filesystem>

#include "launch/launch_rig.h"
#include "platform/process.h"
#include "platform/programs.h"
#include "support/wine_prefix.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kWineRunId = "0123456789ab";

// Writes the first argument into ran.txt in its working folder and ends with exit code 3.
constexpr const char* kSource = R"(#include <stdio.h>
int main(int argc, char** argv) {
    FILE* f = fopen("ran.txt", "w");
    if (!f) return 9;
    fprintf(f, "%s", argc > 1 ? argv[1] : "");
    fclose(f);
    return 3;
}
)";

TEST(WineRun, AWindowsConsoleProgramRunsAndItsExitCodeReachesTheGameEnd) {
    if (!find_wine()) GTEST_SKIP() << "Wine is not installed (scripts/setup installs Debian's wine)";
    auto wine = test_wine();
    ASSERT_TRUE(wine) << wine.error();
    auto compiler = find_program("x86_64-w64-mingw32-gcc");
    ASSERT_TRUE(compiler) << "scripts/setup installs mingw-w64's compiler (gcc-mingw-w64-x86-64-win32)";

    TempDir dir;
    const std::string folder = dir / "Moon Walker";
    const std::string program = folder + "/MoonWalker.exe";
    fs::create_directories(folder);
    write_text(dir / "main.c", kSource);
    auto built = run_program_capture({*compiler, "-O1", "-s", "-o", program, dir / "main.c"}, 1 << 20, 60s);
    ASSERT_TRUE(built && built->exit_code == 0) << (built ? built->out : built.error());
    ASSERT_TRUE(is_windows_program(program));

    // The shared prefix, no window system, and no prompts for the .NET and HTML runtimes.
    std::vector<std::unique_ptr<ScopedEnv>> wine_env;
    for (const auto& [name, value] : wine->env()) wine_env.push_back(std::make_unique<ScopedEnv>(name, value));
    ScopedEnv no_x("DISPLAY", std::nullopt);
    ScopedEnv no_wayland("WAYLAND_DISPLAY", std::nullopt);

    LaunchRig rig({test_game(kWineRunId, "Moon Walker", program)});
    rig->config.games[0].args = "hello";
    launch_game(*rig, kWineRunId);
    rig.advance_and_run(150ms);
    ASSERT_TRUE(rig->launch.running.has_value()) << rig.toast();
    auto* child = std::get_if<ChildProgram>(&rig->launch.running->mode);
    ASSERT_NE(child, nullptr);
    const bool ended = child->process.wait_for(55s);
    if (!ended) child->process.end_by_force();
    ASSERT_TRUE(ended) << "the program did not end within 55 s";

    EXPECT_EQ(read_text(folder + "/ran.txt"), "hello") << "it ran in its folder, with its launch options";
    rig.advance_and_run(1s);  // the exit watch
    EXPECT_FALSE(rig->launch.running.has_value());
    EXPECT_EQ(rig.toast(), "Moon Walker closed right away (exit code 3). Check the file path and settings.");
}

}  // namespace
