#include "platform/memory.h"

#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace {

// A shared segment like the one a window's pixels live in, removed when the test ends.
struct SharedSegment {
    explicit SharedSegment(size_t size) : size(size) {
        id = ::shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (id < 0) return;
        void* at = ::shmat(id, nullptr, 0);
        ::shmctl(id, IPC_RMID, nullptr);
        if (at != reinterpret_cast<void*>(-1)) data = static_cast<uint8_t*>(at);
    }
    ~SharedSegment() {
        if (data) ::shmdt(data);
    }
    // The pages of [begin, end) that are in memory.
    size_t resident_pages(size_t begin, size_t end) const {
        const size_t page = size_t(::sysconf(_SC_PAGESIZE));
        std::vector<unsigned char> in((end - begin) / page);
        if (::mincore(data + begin, end - begin, in.data()) != 0) return SIZE_MAX;
        size_t n = 0;
        for (unsigned char c : in) n += c & 1;
        return n;
    }
    int id = -1;
    size_t size;
    uint8_t* data = nullptr;
};

TEST(DiscardMemory, SharedPagesGoBackToTheSystemAndOnlyWholePagesInsideTheRange) {
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    SharedSegment segment(64 * page);
    ASSERT_NE(segment.data, nullptr) << "no shared memory segment";
    std::memset(segment.data, 0xAB, segment.size);
    ASSERT_EQ(segment.resident_pages(0, segment.size), 64u);

    // A range that starts and ends inside pages: those two pages are kept whole.
    discard_memory(segment.data + page + 10, 40 * page);
    EXPECT_EQ(segment.resident_pages(2 * page, 41 * page), 0u);
    EXPECT_EQ(segment.resident_pages(0, 2 * page), 2u);
    EXPECT_EQ(segment.resident_pages(41 * page, segment.size), 23u);
    for (size_t i : {size_t(0), page + 10, 2 * page - 1, 41 * page, 41 * page + 100, segment.size - 1})
        EXPECT_EQ(segment.data[i], 0xAB) << "byte " << i;
    // Given back, not merely unmapped: what is read there now is zero.
    for (size_t i = 2 * page; i < 41 * page; i += page / 2) EXPECT_EQ(segment.data[i], 0) << "byte " << i;

    // Less than a page, and nothing, are no requests at all.
    discard_memory(segment.data + 10, page - 20);
    discard_memory(nullptr, 4 * page);
    EXPECT_EQ(segment.data[page / 2], 0xAB);
}

}  // namespace
