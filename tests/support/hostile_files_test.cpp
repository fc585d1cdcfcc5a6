// The memory bounds of the tests that hand the launcher hostile files rest on this reading: were
// it blind to a large block on one build, every bound would hold there whatever the code did.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "support/hostile_files.h"

namespace {

TEST(PeakMemory, SeesABlockAnotherThreadHeldAndStartsOverAtAReset) {
    constexpr uint64_t kBlock = uint64_t(96) << 20;
    const uint64_t before = hostile::reset_peak_resident();
    std::thread([] {
        std::vector<char> block(kBlock);
        std::memset(block.data(), 1, block.size());  // resident, not only promised
        EXPECT_EQ(block[kBlock / 2], 1);
    }).join();
    // (The kernel's count of resident pages lags a little behind each thread's.)
    const uint64_t grown = hostile::peak_growth_since(before);
    EXPECT_GT(grown, kBlock * 9 / 10);
    EXPECT_LT(grown, kBlock + (uint64_t(32) << 20));

    // Given back before the reset, the block no longer counts.
    const uint64_t again = hostile::reset_peak_resident();
    EXPECT_LT(hostile::peak_growth_since(again), uint64_t(16) << 20);
}

}  // namespace
