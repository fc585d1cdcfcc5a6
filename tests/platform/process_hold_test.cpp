// The process list's facts, holding another process by its descriptor, and helper programs run
// under a time limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "launch/launch_support.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "support/fixtures.h"

namespace {

using namespace std::chrono_literals;

std::optional<ProcessEntry> listed_process(int pid) {
    for (ProcessEntry& e : list_system_processes_only({pid}))
        if (e.pid == pid) return e;
    return std::nullopt;
}

TEST(ProcessList, EntriesCarryParentNameMemoryAndStartTime) {
    auto own = listed_process(::getpid());
    ASSERT_TRUE(own.has_value());
    auto exe = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(own->parent, ::getppid());
    EXPECT_EQ(own->name, exe.filename().string());
    EXPECT_EQ(own->program, from_host_path(exe.string()));
    EXPECT_GT(own->resident_bytes, 1024u * 1024u);
    EXPECT_GT(own->start_time, 0u);

    // The restricted listing is the full one cut down to the ids asked for.
    auto only = list_system_processes_only({::getpid(), 0, -5, 4194304 + 1});
    ASSERT_EQ(only.size(), 1u);
    EXPECT_EQ(only[0].start_time, own->start_time);
    bool in_full = false;
    for (const ProcessEntry& e : list_system_processes())
        if (e.pid == ::getpid()) in_full = e.start_time == own->start_time && e.name == own->name;
    EXPECT_TRUE(in_full);
}

TEST(ProcessList, AnotherUsersProgramShowsNoPath) {
    if (::geteuid() != 0) {
        auto init = listed_process(1);  // init belongs to root
        ASSERT_TRUE(init.has_value());
        EXPECT_FALSE(init->program.has_value());
        return;
    }
    // As root: a child that becomes another user before it runs its program.
    pid_t other = ::fork();
    if (other == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
        ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        ::_exit(1);
    }
    ASSERT_GT(other, 0);
    std::optional<ProcessEntry> entry;
    EXPECT_TRUE(eventually([&] {
        // Listed only once it runs sleep: before its exec the child is still this program and ours.
        if (!read_text("/proc/" + std::to_string(other) + "/comm").starts_with("sleep")) return false;
        entry = listed_process(other);
        return entry.has_value();
    }));
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
    ASSERT_TRUE(entry.has_value());
    EXPECT_FALSE(entry->program.has_value());
    EXPECT_EQ(entry->name, "");
    EXPECT_GT(entry->start_time, 0u);
}

TEST(ProcessHold, AHeldProcessEndsOnlyThroughItsHold) {
    TempDir dir;
    install_fake_program(dir / "sleeper", fake_sleep(30000, true));
    auto child = spawn_program(SpawnRequest{dir / "sleeper", {}, std::nullopt, {}, {}});
    ASSERT_TRUE(child.has_value());
    auto entry = listed_process(child->pid());
    ASSERT_TRUE(entry.has_value());

    ProcessEntry older = *entry;
    older.start_time -= 1;  // the id as it was when another process had it
    EXPECT_EQ(hold_system_process(older), nullptr);

    auto held = hold_system_process(*entry);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->pid(), child->pid());
    EXPECT_TRUE(held->alive());
    EXPECT_EQ(held->end_by_force(), ForceEnd::Ended);
    EXPECT_TRUE(eventually([&] { return !held->alive(); })) << "ended, though not reaped yet";
    EXPECT_TRUE(child->wait_for(5s));
    EXPECT_EQ(held->end_by_force(), ForceEnd::AlreadyGone);
    EXPECT_EQ(hold_system_process(*entry), nullptr);
}

TEST(ProcessHold, TheTableDecidesForItsOwnProcesses) {
    FakeProcessTable table;
    ProcessEntry e;
    e.pid = 4242;
    e.start_time = 7;
    table.entries = {e};
    auto held = hold_process(e);
    ASSERT_NE(held, nullptr);
    EXPECT_TRUE(held->alive());
    EXPECT_EQ(held->end_by_force(), ForceEnd::Refused) << "a table ends nothing unless it says how";
    table.entries[0].start_time = 8;
    EXPECT_FALSE(held->alive()) << "the id now names another process";
    EXPECT_EQ(held->end_by_force(), ForceEnd::AlreadyGone);
}

TEST(ProcessCapture, OutputIsReadWhileTheProgramRunsAndTheLimitHolds) {
    auto quick = run_program_capture({"/bin/sh", "-c", "head -c 300000 /dev/zero | tr '\\0' x; exit 3"}, 300000, 10s);
    ASSERT_TRUE(quick.has_value());
    EXPECT_EQ(quick->exit_code, 3);
    EXPECT_EQ(quick->out.size(), 300000u) << "more than a pipe holds, read while it ran";

    auto slow = run_program_capture({"/bin/sh", "-c", "echo early; exec sleep 30"}, 1024, 300ms);
    ASSERT_TRUE(slow.has_value());
    EXPECT_FALSE(slow->exit_code.has_value()) << "ended at the limit";
    EXPECT_EQ(slow->out, "");

    // The program ends at once, but the process it left behind keeps its output open.
    auto left = run_program_capture({"/bin/sh", "-c", "echo done; sleep 3 & exit 0"}, 1024, 500ms);
    ASSERT_TRUE(left.has_value());
    EXPECT_EQ(left->exit_code, 0);
    EXPECT_EQ(left->out, "done\n");

    auto missing = run_program_capture({"/no/such/program"}, 1024, 1s);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), os_error_text(ENOENT));
}

TEST(ProcessCapture, TheAnswerIsWhatCameByTheProgramsExit) {
    // Without a time limit too, a process it left behind holding the output open is not waited for.
    const auto start = std::chrono::steady_clock::now();
    auto left = run_program_capture({"/bin/sh", "-c", "echo done; sleep 60 & echo $!; exit 4"}, 1024);
    ASSERT_TRUE(left.has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_EQ(left->exit_code, 4);
    ASSERT_TRUE(left->out.starts_with("done\n")) << left->out;
    const int sleeper = std::atoi(left->out.substr(5).c_str());
    ASSERT_GT(sleeper, 0);
    EXPECT_EQ(::kill(sleeper, 0), 0) << "it is left to itself";
    ::kill(sleeper, SIGKILL);
}

TEST(ProcessCapture, OutputPastTheCapEndsTheProgramAndCountsForNothing) {
    struct Case {
        const char* script;
        bool too_long;
    } cases[] = {
        {"head -c 4096 /dev/zero | tr '\\0' x; exit 3", false},  // exactly the cap
        {"head -c 4097 /dev/zero | tr '\\0' x; exit 0", true},   // one byte more, though it ended well
        {"exec yes", true},                                      // without end
        {"yes & wait", true},                                    // without end, from a process of its own
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        auto ran = run_program_capture({"/bin/sh", "-c", c.script}, 4096, 20s);
        ASSERT_TRUE(ran.has_value());
        EXPECT_EQ(ran->too_long, c.too_long);
        if (c.too_long) {
            EXPECT_FALSE(ran->exit_code.has_value());
            EXPECT_EQ(ran->out, "");
        } else {
            EXPECT_EQ(ran->exit_code, 3);
            EXPECT_EQ(ran->out, std::string(4096, 'x'));
        }
    }
    // Without a time limit the cap alone ends it.
    auto endless = run_program_capture({"/usr/bin/yes"}, 1 << 20);
    ASSERT_TRUE(endless.has_value());
    EXPECT_TRUE(endless->too_long);
}

TEST(ProcessCapture, TheWatcherIsCalledWithTheProgramsIdWhileItRuns) {
    std::vector<int> seen;
    auto ran = run_program_capture({"/bin/sh", "-c", "echo $$; sleep 0.5; echo err >&2"}, 1024,
                                   std::nullopt,
                                   [&](int pid) { seen.push_back(pid); });
    ASSERT_TRUE(ran.has_value());
    EXPECT_EQ(ran->exit_code, 0);
    ASSERT_GE(seen.size(), 2u) << "about every 100 ms for half a second";
    EXPECT_LE(seen.size(), 8u);
    const std::string own = std::to_string(seen.front()) + "\n";
    EXPECT_EQ(ran->out, own) << "the standard error is not part of the output";
    EXPECT_TRUE(std::ranges::all_of(seen, [&](int pid) { return pid == seen.front(); }));
}

}  // namespace
