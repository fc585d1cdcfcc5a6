#include "platform/memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

void populate_memory(void* data, size_t size) {
    // Below a megabyte the faults cost less than the call.
    if (!data || size < (size_t(1) << 20)) return;
    const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    const uintptr_t begin = uintptr_t(data) & ~(page - 1);
    const uintptr_t end = (uintptr_t(data) + size + page - 1) & ~(page - 1);
    // Kernels before 5.14 refuse it; the pages then come one at a time.
    (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

void return_large_blocks_at_once() { (void)::mallopt(M_MMAP_THRESHOLD, 4 << 20); }

void discard_memory(void* data, size_t size) {
    if (!data || size == 0) return;
    const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (uintptr_t(data) + page - 1) & ~(page - 1);
    const uintptr_t end = (uintptr_t(data) + size) & ~(page - 1);
    if (end <= begin) return;
    // Only freeing the backing frees a shared segment: dropping our mapping of it frees nothing.
    if (::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_REMOVE) != 0)
        (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}
