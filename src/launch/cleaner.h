#pragma once
// Closing background programs before a launch: what the cleaner worker reports back.
#include <cstdint>
#include <string>
#include <vector>

struct CleanupReport {
    std::vector<std::string> closed;  // program names that were closed
    uint64_t freed_mb = 0;
};
