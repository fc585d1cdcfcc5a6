/*
 * Checks how program files are recognised, named and started, from pure decisions up to real
 * starts. The first tests write small files with chosen bytes and modes and ask for their kind,
 * their stem or their start plan, without running anything. The later ones go through
 * spawn_program with PATH narrowed to a folder of the test's own, where fake Wine programs record
 * their runs, so the command line that was really used can be compared. ScopedEnv changes the
 * environment of the whole test process, and the spawned children depend on that.
 */
#include "platform/programs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "launch/fake_program.h"
#include "platform/process.h"
#include "support/fixtures.h"
#include "support/program_files.h"

namespace {

namespace fs = std::filesystem;

TEST(ProgramFiles, WhatCountsAsAWindowsOrANativeProgram) {
    TempDir dir;
    // Two routes lead to a native program. By content, an ELF program or a "#!" script needs its
    // execute bit, as NoBit shows with 0644; by a known ending, start.sh counts even with 0644 and
    // no "#!" line. A Windows program needs no execute bit.
    struct Case {
        const char* name;
        std::string bytes;
        mode_t mode;
        bool windows;
        bool native;
    } cases[] = {
        {"Game.exe", tiny_windows_program(), 0644, true, false},
        {"Old.exe", tiny_windows_program(false), 0755, false, false},  // MZ alone: a DOS program
        {"PixelQuest", tiny_elf(2, false), 0755, false, true},
        {"PieQuest", tiny_elf(3, true), 0755, false, true},
        {"UnityPlayer.so", tiny_elf(3, false), 0755, false, false},  // a library, however executable
        {"NoBit", tiny_elf(2, false), 0644, false, false},
        {"run", "#!/bin/sh\nexec ./game\n", 0755, false, true},
        {"notes", "just text\n", 0755, false, false},
        {"start.sh", "cd game\n", 0644, false, true},  // by its name, execute bit or not
        {"Pixel Quest.AppImage", "x", 0644, false, true},
        {"Game.X86_64", "x", 0644, false, true},
        {"Game.x86", "x", 0644, false, true},
        {".sh", "x", 0644, false, false},  // the ending alone names nothing
        {"readme.txt", "x", 0755, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir / c.name;
        write_program_file(path, c.bytes, c.mode);
        EXPECT_EQ(is_windows_program(path), c.windows);
        EXPECT_EQ(is_native_program(path), c.native);
    }
    // Only regular files: a folder or a named pipe with a program's name is none, and looking at
    // the pipe does not wait for a writer.
    fs::create_directories(dir / "Tools.sh");
    EXPECT_FALSE(is_native_program(dir / "Tools.sh"));
    // Opening a pipe for reading blocks until a writer comes, so a check that opened the file
    // before looking at its type would hang the test here. The two pipes cover both routes: one
    // has a program's ending, the other has just its execute bits.
    ASSERT_EQ(::mkfifo((dir / "Pipe.x86_64").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0755), 0);
    EXPECT_FALSE(is_native_program(dir / "Pipe.x86_64"));
    EXPECT_FALSE(is_native_program(dir / "pipe"));
    EXPECT_FALSE(is_windows_program(dir / "pipe"));
    EXPECT_FALSE(is_native_program(dir / "missing"));
}

TEST(ProgramFiles, NamesWithoutTheirProgramEndings) {
    // At most one ending comes off, in any letter case: "Game.bin.x86_64" keeps its ".bin", and
    // "Pixel.Quest" stays whole because ".Quest" is no program ending. A path loses its folders as
    // well, so "\games\a\Run.SH" gives "Run".
    struct Case {
        const char* name;
        const char* stem;
    } cases[] = {
        {"Game.exe", "Game"},          {"GAME.EXE", "GAME"},        {"Game.x86_64", "Game"},
        {"Game.x86", "Game"},          {"game.AppImage", "game"},   {"start.sh", "start"},
        {"Pixel.Quest", "Pixel.Quest"}, {"PixelQuest", "PixelQuest"}, {"\\games\\a\\Run.SH", "Run"},
        {"Game.bin.x86_64", "Game.bin"},
    };
    for (const Case& c : cases) EXPECT_EQ(program_stem(c.name), c.stem) << c.name;
}

TEST(ProgramFiles, HowAProgramFileIsStarted) {
    TempDir dir;
    // The plans are only compared, never carried out, so this test does not need Wine at that
    // path.
    const std::optional<std::string> wine = "/opt/wine/bin/wine";
    const std::vector<std::string> args{"-a", "two words"};
    write_program_file(dir / "Game.exe", tiny_windows_program(), 0644);
    write_program_file(dir / "Marked.exe", tiny_windows_program(), 0755);
    write_program_file(dir / "go.bat", "@echo off\r\n", 0644);
    // The "#!" line carries an option, which must land between the interpreter and the script:
    // /bin/bash, -e, the script, then the caller's arguments.
    write_program_file(dir / "bash.sh", "#!/bin/bash -e\ncd game\n", 0644);
    write_program_file(dir / "plain.sh", "cd game\n", 0644);
    // The interpreter is not an absolute path, and no command line is made up for it: the expected
    // plan is empty.
    write_program_file(dir / "relative.sh", "#!bash\n", 0644);
    write_program_file(dir / "marked.sh", "#!/bin/sh\n", 0755);
    write_program_file(dir / "PixelQuest", tiny_elf(2, false), 0755);

    using V = std::vector<std::string>;
    // An empty argv with needs_wine false means the plan offers no replacement command, as for a
    // file with its execute bit, which the system can start directly. The refused flag asks again
    // after such a start has failed: Marked.exe goes from an empty plan to one through Wine.
    struct Case {
        std::string file;
        bool refused;
        V argv;
        bool needs_wine;
    } cases[] = {
        {"Game.exe", false, {*wine, dir / "Game.exe", "-a", "two words"}, true},
        // The system may run a Windows program with an execute bit itself; Wine only once it refused.
        {"Marked.exe", false, {}, false},
        {"Marked.exe", true, {*wine, dir / "Marked.exe", "-a", "two words"}, true},
        {"go.bat", false, {*wine, "cmd", "/c", dir / "go.bat", "-a", "two words"}, true},
        {"bash.sh", false, {"/bin/bash", "-e", dir / "bash.sh", "-a", "two words"}, false},
        {"plain.sh", false, {"/bin/sh", dir / "plain.sh", "-a", "two words"}, false},
        {"relative.sh", false, {}, false},
        {"marked.sh", false, {}, false},
        {"PixelQuest", false, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + (c.refused ? " (refused)" : ""));
        StartPlan plan = plan_start(dir / c.file, args, wine, c.refused);
        EXPECT_EQ(plan.argv, c.argv);
        EXPECT_EQ(plan.needs_wine, c.needs_wine);
    }
    StartPlan without = plan_start(dir / "go.bat", args, std::nullopt);
    // needs_wine together with an empty argv is how a plan says that Wine is required but was not
    // found.
    EXPECT_TRUE(without.needs_wine);
    EXPECT_TRUE(without.argv.empty());
}

// A PATH holding only what the test puts there.
struct WineRig {
    // bin comes before path and record because both are built from it.
    TempDir bin, games;
    ScopedEnv path{"PATH", bin.path()};
    std::string record = bin / "wine-runs.jsonl";
    // Fakes of different names share one record, so argv[0] of a run tells which of them was
    // started.
    void wine(const std::string& name = "wine") {
        FakeBehaviour b;
        b.record = record;
        install_fake_program(bin / name, b);
    }
    std::vector<FakeRun> runs() const { return read_fake_runs(record); }
};

// Waits for the end first, so that the run has been recorded, and returns the newest one. With no
// run at all it returns an empty FakeRun, so the caller's comparison fails instead of back() being
// called on an empty list.
FakeRun wait_for_run(ProcessHandle& process, const WineRig& rig) {
    EXPECT_TRUE(process.wait_for(std::chrono::seconds(10)));
    auto runs = rig.runs();
    return runs.empty() ? FakeRun{} : runs.back();
}

TEST(ProgramFiles, WindowsProgramsAndBatchFilesStartThroughTheFirstWineOnPath) {
    WineRig rig;
    rig.wine("wine64");
    std::string game = rig.games / "Moon Walker/MoonWalker.exe";
    write_program_file(game, tiny_windows_program(), 0644);
    // The space in the folder name and in the second argument shows that both travel as single
    // arguments, with nothing splitting them on the way.
    SpawnRequest request{game, {"-windowed", "two words"}, rig.games / "Moon Walker", {{"URVO_TEST", "1"}}, {}};

    auto child = spawn_program(request);
    ASSERT_TRUE(child.has_value()) << child.error().text;
    FakeRun run = wait_for_run(*child, rig);
    EXPECT_EQ(run.argv, (std::vector<std::string>{rig.bin / "wine64", game, "-windowed", "two words"}))
        << "wine64 serves where there is no wine";
    EXPECT_EQ(run.cwd, fs::canonical(rig.games / "Moon Walker").string());
    EXPECT_EQ(run.env["URVO_TEST"], "1");
    // Equal ids mean that Wine was started directly, with no helper process between, so waiting
    // for or ending the child acts on Wine itself.
    EXPECT_EQ(run.pid, child->pid()) << "Wine's process is the game's";

    rig.wine("wine");  // now both: wine comes first
    // The upper-case ending has to be recognised too; a batch file goes to Wine's cmd with /c
    // rather than to Wine directly.
    std::string script = rig.games / "Moon Walker/play.CMD";
    write_program_file(script, "@echo off\r\n", 0644);
    // Only the program changes; the arguments and folder of the first request are used again,
    // which is why the same two arguments are expected below.
    request.program = script;
    child = spawn_program(request);
    ASSERT_TRUE(child.has_value()) << child.error().text;
    run = wait_for_run(*child, rig);
    EXPECT_EQ(run.argv, (std::vector<std::string>{rig.bin / "wine", "cmd", "/c", script, "-windowed", "two words"}));
}

TEST(ProgramFiles, AWindowsProgramWithAnExecuteBitStartsThroughWineWhenTheSystemRefusesIt) {
    // A machine with Wine registered with its kernel runs it itself, through its own Wine.
    if (fs::exists("/proc/sys/fs/binfmt_misc/wine")) GTEST_SKIP() << "the kernel runs Windows programs here";
    WineRig rig;
    rig.wine();
    std::string game = rig.games / "Game.exe";
    // With the execute bit set the file is first tried as it is. The fake Wine's run below shows
    // that the refusal led to a second attempt and not to an error.
    write_program_file(game, tiny_windows_program(), 0755);
    auto child = spawn_program(SpawnRequest{game, {}, std::nullopt, {}, {}});
    ASSERT_TRUE(child.has_value()) << child.error().text;
    EXPECT_EQ(wait_for_run(*child, rig).argv, (std::vector<std::string>{rig.bin / "wine", game}));
}

TEST(ProgramFiles, WithoutWineAWindowsProgramDoesNotStartAndSaysWhy) {
    WineRig rig;  // nothing on PATH
    for (const char* name : {"Game.exe", "run.bat"}) {
        SCOPED_TRACE(name);
        std::string game = rig.games / name;
        // Both files get the same bytes and no execute bit, so neither can be started by the
        // system itself.
        write_program_file(game, tiny_windows_program(), 0644);
        auto child = spawn_program(SpawnRequest{game, {}, std::nullopt, {}, {}});
        ASSERT_FALSE(child.has_value());
        EXPECT_TRUE(child.error().needs_wine);
        EXPECT_NE(child.error().text.find("Wine is needed to run Windows programs"), std::string::npos)
            << child.error().text;
    }
    // Everything else starts as before: a script with its execute bit is the system's to run.
    std::string script = rig.games / "run.sh";
    // The interpreter is given by its full path, so the script runs although PATH leads to an
    // empty folder. The unusual exit code 4 proves that the script itself ran.
    write_program_file(script, "#!/bin/sh\nexit 4\n", 0755);
    auto child = spawn_program(SpawnRequest{script, {}, std::nullopt, {}, {}});
    ASSERT_TRUE(child.has_value()) << child.error().text;
    ASSERT_TRUE(child->wait_for(std::chrono::seconds(10)));
    EXPECT_EQ(child->exit_code(), 4);
}

}  // namespace
