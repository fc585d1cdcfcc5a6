#include "platform/memory.h"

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
