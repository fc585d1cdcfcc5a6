/*
 * Checks how programs, web addresses and emulators are started, with fake programs and a fake
 * opener in place of the real ones. A start ends as one of three variant alternatives: a child
 * process that can be watched, a program handed to the opener after the direct start failed, or a
 * failure whose message carries both errors. The tests tell these apart with std::get_if, then
 * compare recorded runs and the launcher log with what was asked. Paths go in written either the
 * program's way or the system's, but messages and logs must show the system's.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/config.h"
#include "core/pathutil.h"
#include "launch/gpu.h"
#include "launch/gpu_support.h"
#include "launch/launch_support.h"
#include "launch/runner.h"
#include "support/fixtures.h"

namespace {

using namespace std::chrono_literals;

// The usual command-line splitting (the C run time's rules): 2n backslashes before a quote give n
// and the quote toggles quoting; 2n+1 give n and a literal quote; other backslashes are literal.
std::vector<std::string> split_command_line(std::string_view line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (true) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) return out;
        std::string arg;
        bool quoted = false;
        // A blank ends the argument only outside quotes, so "two words" in quotes stays one
        // argument.
        while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            size_t backslashes = 0;
            while (i < line.size() && line[i] == '\\') ++backslashes, ++i;
            if (i < line.size() && line[i] == '"') {
                // Halving rounds down and so serves both cases: the three backslashes in "a\\\"b"
                // give one and a literal quote, while the two that end "C:\My Games\\" give one
                // and close the quoting.
                arg.append(backslashes / 2, '\\');
                if (backslashes % 2) {
                    arg += '"';
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                arg.append(backslashes, '\\');
                if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) arg += line[i++];
            }
        }
        // Reached for "" too: its quotes are consumed without adding text, and the empty argument
        // is kept.
        out.push_back(std::move(arg));
    }
}

TEST(StartProgram, JoinCommandLine) {
    struct Case {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{}, ""},
        {{""}, "\"\""},
        {{"-windowed"}, "-windowed"},
        {{"two words"}, "\"two words\""},
        {{"say \"hi\""}, "\"say \\\"hi\\\"\""},
        {{"C:\\Games\\"}, "C:\\Games\\"},          // no blank: unchanged, backslash and all
        {{"a\\b c"}, "\"a\\b c\""},                // backslashes inside stay single
        {{"C:\\My Games\\"}, "\"C:\\My Games\\\\\""},  // doubled before the closing quote
        {{"a\\\"b"}, "\"a\\\\\\\"b\""},            // and before an inner quote
        {{"-w", "1280", "", "x\ty"}, "-w 1280 \"\" \"x\ty\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(join_command_line(c.args), c.line);
        // Splitting the expected line must give the arguments back, which also catches a wrong
        // expectation in the table.
        EXPECT_EQ(split_command_line(c.line), c.args) << c.line;
    }
}

TEST(StartProgram, MissingProgramFailsWithBothErrors) {
    ScopedDataDir data;
    FakeOpener opener;
    TempDir dir;
    // Held in the program's form, named in the system's.
    std::string program = dir / "missing.exe";
    StartedProgram started = start_program(normalize_path(program), {"-x"}, dir.path(), {}, {});
    // std::get_if gives null when the variant holds another alternative, so the assertion has to
    // stop the test before the pointer is used.
    auto* failed = std::get_if<StartFailed>(&started);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->message, "Could not start:\n" + program +
                                   "\n\nNo such file or directory (os error 2)\nWindows could not start it (error 2).");
    EXPECT_NE(launcher_log().find(
                  " WARNING Direct start failed (No such file or directory (os error 2)), trying the Windows shell"),
              std::string::npos);
    EXPECT_TRUE(opener.runs().empty()) << "a missing file is not handed to the opener";
}

TEST(StartProgram, FailedDirectStartFallsBackToTheOpener) {
    ScopedDataDir data;
    FakeOpener opener;
    TempDir dir;
    std::string program = dir / "setup.exe";
    // The file exists but has no execute bit, so the direct start fails with error 13 rather than
    // 2 and the opener gets its turn.
    write_text(program, "MZ not for this system");
    ::chmod(program.c_str(), 0644);

    StartedProgram started = start_program(program, {"--quiet", "a b"}, dir.path(), {}, {});
    auto* shell = std::get_if<ShellProgram>(&started);
    ASSERT_NE(shell, nullptr);
    EXPECT_FALSE(shell->process.has_value()) << "the opener finished at once";
    auto runs = opener.runs();
    ASSERT_EQ(runs.size(), 1u);
    // The opener takes the one target; the program's parameters cannot pass through it.
    EXPECT_EQ(runs[0].argv, (std::vector<std::string>{opener.program(), program}));
    // Resolved first, so that a temporary folder reached through a symbolic link still compares
    // equal.
    EXPECT_EQ(runs[0].cwd, std::filesystem::canonical(dir.path()).string());
    EXPECT_NE(launcher_log().find("Direct start failed (Permission denied (os error 13))"), std::string::npos);

    // Now the opener fails as well: its exit code 3 becomes the second error of the message, below
    // the direct start's error 13.
    opener.set(fake_exit(3));
    StartedProgram refused = start_program(program, {}, std::nullopt, {}, {});
    auto* failed = std::get_if<StartFailed>(&refused);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->message, "Could not start:\n" + program +
                                   "\n\nPermission denied (os error 13)\nWindows could not start it (error 3).");
}

TEST(StartProgram, DirectStartIsAWatchableChild) {
    TempDir dir;
    std::string program = dir / "game.exe";
    install_fake_program(program, fake_exit(7));
    StartedProgram started = start_program(program, {}, std::nullopt, {}, {});
    auto* child = std::get_if<ChildProgram>(&started);
    ASSERT_NE(child, nullptr);
    // The exit code means something only once the process has ended, so a timeout stops the test
    // here.
    ASSERT_TRUE(child->process.wait_for(5s));
    EXPECT_EQ(child->process.exit_code(), 7);
}

TEST(StartProgram, ShellOpenAndItsWarning) {
    ScopedDataDir data;
    FakeOpener opener;
    EXPECT_TRUE(shell_open("https://example.invalid/page"));
    ASSERT_EQ(opener.runs().size(), 1u);
    EXPECT_EQ(opener.runs()[0].argv.at(1), "https://example.invalid/page");

    // The same opener has just taken a web address and is told to fail only further down, so 1155
    // is not an exit code set by this test.
    EXPECT_FALSE(shell_open("ms-settings:bluetooth"));
    EXPECT_NE(launcher_log().find(" WARNING Could not open ms-settings:bluetooth: Windows could not start it (error 1155)."),
              std::string::npos);
    opener.set(fake_exit(4));
    EXPECT_FALSE(shell_open("steam://open/games"));
    EXPECT_NE(launcher_log().find("Could not open steam://open/games: Windows could not start it (error 4)."),
              std::string::npos);
    // A file is named as the system writes it.
    TempDir dir;
    std::filesystem::create_directory(dir / "a folder");
    EXPECT_FALSE(shell_open(normalize_path(dir / "a folder")));
    // The / binds tighter than +, so the path is joined before the text is put around it.
    EXPECT_NE(launcher_log().find("Could not open " + dir / "a folder" + ": Windows could not start it (error 4)."),
              std::string::npos);
}

TEST(StartProgram, EmulatorEnvironment) {
    // Off: no changes whatever the cards; on: changes only while the cards known include an NVIDIA
    // card. The known cards are the last ones a probe found.
    ScopedDataDir data;
    {
        // The fake machine lives only in this block. When emulator_env runs it is gone, so the
        // answer has to come from what the probe remembered.
        GpuMachine intel;
        intel.card("0000:00:02.0", 0x030000, 0x8086, 0x3e9b, "i915", "1");
        ASSERT_EQ(probe_gpus({}).size(), 1u);
    }
    EnvChanges on = emulator_env(true);
    EXPECT_TRUE(on.set.empty() && on.remove.empty());
    {
        // The second probe replaces the first one's result: one NVIDIA card beside the Intel one
        // is enough for the changes.
        GpuMachine hybrid;
        hybrid.card("0000:00:02.0", 0x030000, 0x8086, 0x3e9b, "i915", "1");
        hybrid.card("0000:01:00.0", 0x030200, 0x10de, 0x2504, "nvidia");
        ASSERT_EQ(probe_gpus({}).size(), 2u);
    }
    on = emulator_env(true);
    EXPECT_EQ(on.set, (EnvSet{{"SHIM_MCCOMPAT", "0x800000001"}}));
    EXPECT_EQ(on.remove, (EnvRemove{"VK_ICD_FILENAMES", "VK_DRIVER_FILES"}));
    // The NVIDIA card is still known here, so the empty result comes from the switch alone.
    EnvChanges off = emulator_env(false);
    EXPECT_TRUE(off.set.empty() && off.remove.empty());
}

TEST(StartProgram, OpenEmulator) {
    ScopedDataDir data;
    TempDir dir;
    Config config = default_config();
    // A configured path that names a folder is ignored; no copy is built in.
    config.rpcs3_path = dir.path();
    auto r = open_emulator("ps3", config);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "RPCS3 was not found. Choose its program in Settings first.");
    EXPECT_EQ(open_emulator("xbox360", config).error(), "Xenia was not found. Choose its program in Settings first.");

    std::string record = dir / "runs.jsonl";
    FakeBehaviour b;
    b.record = record;
    install_fake_program(dir / "bin/rpcs3.exe", b);
    config.rpcs3_path = normalize_path(dir / "bin/rpcs3.exe");
    ASSERT_TRUE(open_emulator("anything else means RPCS3", config).has_value());
    // Opening returns without waiting for the program, so the record is polled until the first run
    // shows up.
    ASSERT_TRUE(eventually([&] { return !read_fake_runs(record).empty(); }));
    auto run = read_fake_runs(record)[0];
    EXPECT_EQ(run.argv.size(), 1u);
    // The emulator starts in its own program's folder, not in the launcher's.
    EXPECT_EQ(run.cwd, std::filesystem::canonical(dir / "bin").string());
    // No arguments follow the path, which leaves the separating blank right before the line end.
    EXPECT_NE(launcher_log().find(" INFO Opening RPCS3: " + dir / "bin/rpcs3.exe" + " \n"), std::string::npos);
}

}  // namespace
