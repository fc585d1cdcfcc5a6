// A helper program started with its output on pipes: what it gets, what it does not inherit, and
// that it never outlives the thread that started it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "launch/fake_program.h"
#include "platform/process.h"
#include "support/fixtures.h"

namespace {

using namespace std::chrono_literals;

TEST(PipedChild, BothOutputsArriveAndStandardInputIsEmpty) {
    TempDir dir;
    FakeBehaviour b = fake_exit(3);
    b.print = "to the output";
    b.stderr_text = "to the error stream";
    install_fake_program(dir / "tool", b);
    auto child = spawn_piped(dir / "tool", {"--flag", "two words"});
    ASSERT_TRUE(child.has_value()) << child.error().text;
    EXPECT_EQ(child->out.read_to_end(1 << 20), "to the output\n");
    EXPECT_EQ(child->err.read_to_end(1 << 20), "to the error stream\n");
    ASSERT_TRUE(child->process.wait_for(10s));
    EXPECT_EQ(child->process.exit_code(), 3);

    // cat copies its input: from /dev/null that is nothing, and it ends at once.
    auto cat = spawn_piped("/bin/cat", {});
    ASSERT_TRUE(cat.has_value());
    EXPECT_EQ(cat->out.read_to_end(1 << 20), "");
    ASSERT_TRUE(cat->process.wait_for(10s));
    EXPECT_EQ(cat->process.exit_code(), 0);
}

TEST(PipedChild, InheritsNoOtherDescriptor) {
    TempDir dir;
    write_text(dir / "held", "x");
    // A descriptor of ours without close-on-exec, as the instance lock might be.
    int fd = ::open((dir / "held").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::dup2(fd, 77), 77);
    auto child = spawn_piped("/bin/ls", {"/proc/self/fd"});
    ASSERT_TRUE(child.has_value());
    std::string listed = child->out.read_to_end(1 << 20);
    child->process.wait_for(10s);
    ::close(77);
    ::close(fd);
    // ls sees its three standard streams and the folder it reads, nothing of ours.
    EXPECT_EQ(listed, "0\n1\n2\n3\n");
}

TEST(PipedChild, EndsWithTheThreadThatStartedIt) {
    TempDir dir;
    install_fake_program(dir / "slow", fake_sleep(30000));
    ProcessHandle handle;
    std::thread starter([&] {
        auto child = spawn_piped(dir / "slow", {});
        ASSERT_TRUE(child.has_value());
        handle = std::move(child->process);
    });
    starter.join();
    ASSERT_TRUE(handle.valid());
    EXPECT_TRUE(handle.wait_for(10s)) << "the child outlived the thread that started it";
    EXPECT_EQ(handle.exit_code(), 128 + SIGKILL);
}

TEST(PipedChild, StartErrorsCarryTheSystemText) {
    TempDir dir;
    auto missing = spawn_piped(dir / "nothing-here", {});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().code, ENOENT);
    EXPECT_EQ(missing.error().text, "No such file or directory (os error 2)");

    write_text(dir / "not-executable", "#!/bin/sh\n");
    auto refused = spawn_piped(dir / "not-executable", {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, EACCES);

    EXPECT_EQ(spawn_piped("", {}).error().code, ENOENT);
}

}  // namespace
