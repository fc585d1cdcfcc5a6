#include "platform/unique_fd.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// Each descriptor is closed once, by whoever holds it last, and never while still held.
TEST(UniqueFd, ClosesWhatItHoldsOnceAndOnlyThat) {
    const int a = ::open("/dev/null", O_RDONLY | O_CLOEXEC), b = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    {
        UniqueFd first(a), second(b);
        UniqueFd moved(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_EQ(moved.get(), a);
        moved = std::move(second);  // the old one goes, the new one stays
        EXPECT_FALSE(is_open(a));
        EXPECT_TRUE(is_open(b));
        auto& self = moved;
        moved = std::move(self);
        EXPECT_TRUE(is_open(b)) << "moved onto itself it keeps its descriptor";
        const int kept = moved.release();
        EXPECT_FALSE(moved);
        moved.reset(kept);
        EXPECT_TRUE(moved.close());
        EXPECT_FALSE(is_open(b));
        EXPECT_TRUE(moved.close()) << "nothing left to close";
    }
    EXPECT_FALSE(is_open(b));
}

}  // namespace
