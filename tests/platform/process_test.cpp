/*
 * Runs real child processes through the process layer, with fakes standing in for the started
 * program, the desktop opener and, in one place, the process table. Tests that look at a run share
 * one path: a FakeGame installs a program that adds its run to a record, the test spawns it, waits
 * for its end or polls the record, then compares the arguments, folder and environment the child
 * saw. Reading the record without such a wait would race with the child. Whether a process id
 * still exists is asked of the kernel, not of the code under test.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "launch/fake_program.h"
#include "launch/launch_support.h"
#include "platform/fs.h"
#include "support/fixtures.h"

namespace {

using namespace std::chrono_literals;

// The opener's error code; 0 when it succeeded.
int open_error(const std::expected<std::optional<ProcessHandle>, int>& r) { return r ? 0 : r.error(); }

// Signal 0 delivers nothing and just asks whether the id exists. Failing with ESRCH is what counts
// as gone: EPERM would mean a process is there but belongs to another user. The order around &&
// matters, since errno means something only after kill has failed.
bool process_gone(int pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }
// The state /proc gives a process: 'Z' for one that has ended and was not waited for yet.
char process_state(int pid) {
    const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    // The line looks like "12 (sh) Z 1", and the name in brackets may itself hold spaces or
    // brackets, so the search runs from the end. Here the last ')' is at index 6 and the state at
    // 6 + 2 = 8, giving 'Z'. Text with no ')' or cut off just after it gives '?'.
    const size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

// Member order matters: program and record are initialised from dir, so dir has to be declared
// before them.
struct FakeGame {
    TempDir dir;
    std::string program = dir / "game.exe";
    std::string record = dir / "runs.jsonl";
    // The behaviour is taken by value so that the record path can be filled in before installing;
    // a caller chooses how the program acts, not where it reports.
    explicit FakeGame(FakeBehaviour b = {}) {
        b.record = record;
        install_fake_program(program, b);
    }
    // Reads the record again at each call, which lets eventually() poll it until a run appears.
    std::vector<FakeRun> runs() const { return read_fake_runs(record); }
};

TEST(Process, ArgumentsReachTheChildUnchangedWithoutAShell) {
    FakeGame game;
    // A shell would expand, split, unquote or drop these: "a;b" would become two commands and the
    // empty string could vanish, shifting the arguments after it.
    std::vector<std::string> args = {"$HOME", "a;b", "two words", "", "end\\", "\"quoted\"", "*"};
    auto child = spawn_program(SpawnRequest{game.program, args, std::nullopt, {}, {}});
    ASSERT_TRUE(child.has_value()) << child.error().text;
    ASSERT_TRUE(child->wait_for(5s));
    auto runs = game.runs();
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs[0].argv.size(), args.size() + 1);
    EXPECT_EQ(runs[0].argv[0], game.program);
    EXPECT_EQ(std::vector<std::string>(runs[0].argv.begin() + 1, runs[0].argv.end()), args);
}

TEST(Process, WorkingFolderAndEnvironmentChanges) {
    FakeGame game;
    TempDir work;
    // These three are set in the test's own environment, which the child inherits: one must pass
    // through untouched, one be removed and one be overwritten by the request.
    ScopedEnv keep("URVO_TEST_KEEP", "kept");
    ScopedEnv drop("VK_ICD_FILENAMES", "/etc/icd.json");
    ScopedEnv replace("SHIM_MCCOMPAT", "old");
    // NOT_SET_ANYWAY is absent from the environment, so removing a name that is not there must not
    // make the start fail.
    SpawnRequest request{game.program, {}, work.path(), {{"SHIM_MCCOMPAT", "0x800000001"}, {"URVO_NEW", "x y"}},
                         {"VK_ICD_FILENAMES", "NOT_SET_ANYWAY"}};
    auto child = spawn_program(request);
    ASSERT_TRUE(child.has_value()) << child.error().text;
    ASSERT_TRUE(child->wait_for(5s));
    auto runs = game.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].cwd, std::filesystem::canonical(work.path()).string());
    EXPECT_EQ(runs[0].env["URVO_TEST_KEEP"], "kept");
    // count tells a removed variable from one left behind with an empty value.
    EXPECT_EQ(runs[0].env.count("VK_ICD_FILENAMES"), 0u);
    EXPECT_EQ(runs[0].env["SHIM_MCCOMPAT"], "0x800000001");
    EXPECT_EQ(runs[0].env["URVO_NEW"], "x y");

    // Without a working folder the child starts in ours.
    auto inherited = spawn_program(SpawnRequest{game.program, {}, std::string(), {}, {}});
    ASSERT_TRUE(inherited.has_value());
    ASSERT_TRUE(inherited->wait_for(5s));
    // This is the second run in the same record, hence index 1. The request gave an empty folder
    // string rather than nullopt, and that too means no folder.
    EXPECT_EQ(game.runs().at(1).cwd, std::filesystem::current_path().string());
}

TEST(Process, StartErrorsCarryTheSystemText) {
    TempDir dir;
    write_text(dir / "plain.exe", "not a program");  // no execute permission
    ::chmod((dir / "plain.exe").c_str(), 0644);
    FakeGame game;

    // In the third case the program itself is fine and its working folder is missing, yet the
    // error is the same ENOENT as for a missing program.
    struct Case {
        SpawnRequest request;
        int code;
        std::string text;
    } cases[] = {
        {{dir / "missing.exe", {}, std::nullopt, {}, {}}, ENOENT, "No such file or directory (os error 2)"},
        {{dir / "plain.exe", {}, std::nullopt, {}, {}}, EACCES, "Permission denied (os error 13)"},
        {{game.program, {}, dir / "no-such-folder", {}, {}}, ENOENT, "No such file or directory (os error 2)"},
        // A drive with no root in the drives folder is a missing drive.
        {{"Q:\\Games\\x.exe", {}, std::nullopt, {}, {}}, ENOENT, "No such file or directory (os error 2)"},
    };
    for (const Case& c : cases) {
        auto r = spawn_program(c.request);
        ASSERT_FALSE(r.has_value()) << c.request.program;
        EXPECT_EQ(r.error().code, c.code) << c.request.program;
        EXPECT_EQ(r.error().text, c.text) << c.request.program;
    }
    // The case with the missing folder names this program, so a child started in the wrong folder
    // would have left a run here.
    EXPECT_TRUE(game.runs().empty());
}

TEST(Process, ExitCodesOfOwnEndSignalAndForcedEnd) {
    FakeGame quits(fake_exit(3));
    auto a = spawn_program(SpawnRequest{quits.program, {}, std::nullopt, {}, {}});
    ASSERT_TRUE(a.has_value());
    ASSERT_TRUE(a->wait_for(5s));
    EXPECT_EQ(a->exit_code(), 3);
    EXPECT_FALSE(a->running());
    EXPECT_EQ(a->exit_code(), 3) << "the code stays once read";

    FakeGame sleeper(fake_sleep(20000));
    auto b = spawn_program(SpawnRequest{sleeper.program, {}, std::nullopt, {}, {}});
    ASSERT_TRUE(b.has_value());
    // Waiting for the run record makes sure the signal meets the fake program itself, not a child
    // that is still starting.
    ASSERT_TRUE(eventually([&] { return sleeper.runs().size() == 1; }));
    EXPECT_TRUE(b->running());
    EXPECT_EQ(b->exit_code(), std::nullopt);
    ASSERT_EQ(::kill(b->pid(), SIGTERM), 0);
    ASSERT_TRUE(b->wait_for(5s));
    // An end by signal is reported the way shells do it: SIGTERM is 15, so the code is 128 + 15 =
    // 143.
    EXPECT_EQ(b->exit_code(), 128 + SIGTERM);
    EXPECT_FALSE(b->end_by_force()) << "nothing left to end";

    // A program that ignores the polite signal still ends by force, and reports 1 for it.
    FakeGame stubborn(fake_sleep(20000, true));
    auto c = spawn_program(SpawnRequest{stubborn.program, {}, std::nullopt, {}, {}});
    ASSERT_TRUE(c.has_value());
    ASSERT_TRUE(eventually([&] { return stubborn.runs().size() == 1; }));
    ::kill(c->pid(), SIGTERM);
    // The wait has to run out here; a true result would mean SIGTERM had ended the program and the
    // forced end below would prove nothing.
    EXPECT_FALSE(c->wait_for(200ms));
    EXPECT_TRUE(c->end_by_force());
    ASSERT_TRUE(c->wait_for(5s));
    EXPECT_EQ(c->exit_code(), 1);
}

TEST(Process, PollingNeverBlocks) {
    FakeGame sleeper(fake_sleep(3000));
    auto child = spawn_program(SpawnRequest{sleeper.program, {}, std::nullopt, {}, {}});
    ASSERT_TRUE(child.has_value());
    // A poll that waited for the end would come back with "ended" after three seconds.
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(child->running());
    // The program sleeps for 3000 ms, so a limit of 50 ms passes first and the wait reports false.
    EXPECT_FALSE(child->wait_for(50ms));
    child->end_by_force();
}

TEST(Process, DroppedChildrenAreReaped) {
    FakeGame brief(fake_sleep(300));
    int still_running = 0, already_ended = 0;
    {
        // The handle goes out of scope while the program should still be in its 300 ms sleep, so
        // the child has to be reaped after its handle is gone.
        auto child = spawn_program(SpawnRequest{brief.program, {}, std::nullopt, {}, {}});
        ASSERT_TRUE(child.has_value());
        still_running = child->pid();
    }
    {
        FakeGame quick;
        auto child = spawn_program(SpawnRequest{quick.program, {}, std::nullopt, {}, {}});
        ASSERT_TRUE(child.has_value());
        already_ended = child->pid();
        // Dropped once it has ended: a zombie until someone waits for it.
        ASSERT_TRUE(eventually([&] { return process_state(already_ended) == 'Z'; })) << process_state(already_ended);
    }
    // Once reaped, the process id is gone from the system altogether (a zombie would still answer).
    EXPECT_TRUE(eventually([&] { return process_gone(still_running); }));
    EXPECT_TRUE(eventually([&] { return process_gone(already_ended); }));
}

TEST(Process, DesktopOpenerOutcomes) {
    TempDir files;
    write_text(files / "notes.txt", "x");
    FakeOpener opener;

    // Finished at once with 0: success without a handle; links pass as they are, files as host paths.
    auto link = open_with_desktop("steam://rungameid/440", std::nullopt);
    ASSERT_TRUE(link.has_value());
    // The result has two layers: the outer one says the opening succeeded, the inner one holds a
    // handle only if the opener is still running.
    EXPECT_FALSE(link->has_value());
    auto file = open_with_desktop(files / "notes.txt", files.path());
    ASSERT_TRUE(file.has_value());
    auto runs = opener.runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].argv, (std::vector<std::string>{opener.program(), "steam://rungameid/440"}));
    EXPECT_EQ(runs[1].argv, (std::vector<std::string>{opener.program(), files / "notes.txt"}));
    EXPECT_EQ(runs[1].cwd, std::filesystem::canonical(files.path()).string());

    // A missing file and a settings page never reach the opener.
    EXPECT_EQ(open_error(open_with_desktop(files / "gone.txt", std::nullopt)), 2);
    EXPECT_EQ(open_error(open_with_desktop("ms-settings:bluetooth", std::nullopt)), 1155);
    // Still the two runs from above, so both refusals came before any opener was started.
    EXPECT_EQ(opener.runs().size(), 2u);

    // Its non-zero exit code is the error.
    opener.set(fake_exit(4));
    EXPECT_EQ(open_error(open_with_desktop("https://example.invalid/", std::nullopt)), 4);

    // Still running after the short wait: success with its handle.
    opener.set(fake_sleep(10000));
    // The wait is cut to 300 ms against an opener that sleeps for 10000 ms, so it surely runs out
    // first.
    set_opener_wait(300ms);
    auto slow = open_with_desktop("steam://rungameid/440", std::nullopt);
    ASSERT_TRUE(slow.has_value());
    ASSERT_TRUE(slow->has_value());
    EXPECT_TRUE((*slow)->running());
    (*slow)->end_by_force();
}

TEST(Process, NoOpenerOnPath) {
    TempDir empty;
    // PATH names one empty folder, so no opener can be found; the code is the same 2 as for a
    // missing file.
    ScopedEnv path("PATH", empty.path());
    EXPECT_EQ(open_error(open_with_desktop("steam://rungameid/440", std::nullopt)), 2);
}

TEST(Process, ProcessListShowsProgramsAsProgramPaths) {
    auto own = std::filesystem::read_symlink("/proc/self/exe").string();
    bool found = false;
    for (const ProcessEntry& p : list_processes())
        if (p.pid == ::getpid()) {
            found = true;
            EXPECT_EQ(p.program, from_host_path(own));
        }
    EXPECT_TRUE(found);

    // From here on list_processes answers from this table instead of the system, which is why
    // exactly two entries come back.
    FakeProcessTable table;
    table.entries.resize(2);
    table.entries[0].pid = 7;
    table.entries[0].program = "\\opt\\game\\run";
    table.entries[1].pid = 8;
    auto listed = list_processes();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].program, "\\opt\\game\\run");
    EXPECT_EQ(table.listings, 1);
}

}  // namespace
