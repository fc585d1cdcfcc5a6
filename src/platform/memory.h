#pragma once
// Fresh memory made present in one request. In a virtual machine every first touch of a 4 kB page
// is a trip out to the host; a large buffer filled byte by byte pays it thousands of times.
#include <cstddef>
#include <vector>

// Asks for the pages under the range to be present and writable now. Its contents stay as they
// are; small ranges, and systems that cannot do it, are left to fault in as they are touched.
void populate_memory(void* data, size_t size);

// Large blocks (4 MiB and more) live in mappings of their own and go back to the system when freed.
// The allocator would otherwise learn from each large free to keep such blocks, and the top of every
// thread's arena with them: a thread that decoded a few large pictures keeps tens of megabytes
// that no trim hands back. Called once at start, before other threads.
void return_large_blocks_at_once();

// Gives the whole pages inside the range back to the system, shared memory included; they read
// as zeros when next touched. For buffers whose contents are written again before they are read.
void discard_memory(void* data, size_t size);

// Room for n elements in the vector, the fresh part of it made present in one request: for a
// vector about to be filled with many large records.
template <class T>
void reserve_present(std::vector<T>& v, size_t n) {
    if (n <= v.capacity()) return;
    v.reserve(n);
    populate_memory(v.data() + v.size(), (v.capacity() - v.size()) * sizeof(T));
}
