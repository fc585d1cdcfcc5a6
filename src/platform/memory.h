#pragma once
// Fresh memory made present in one request. In a virtual machine every first touch of a 4 kB page
// is a trip out to the host; a large buffer filled byte by byte pays it thousands of times.
#include <cstddef>

// Asks for the pages under the range to be present and writable now. Its contents stay as they
// are; small ranges, and systems that cannot do it, are left to fault in as they are touched.
void populate_memory(void* data, size_t size);
