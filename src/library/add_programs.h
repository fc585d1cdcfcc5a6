#pragma once
// Turning program and shortcut paths into new library records: the scan's folder programs (on
// its worker, with a configuration copy) and the files the user picks by hand (on the UI thread).
#include <cstdint>
#include <string>
#include <vector>

#include "core/config.h"
#include "library/stop.h"

struct AddReport {
    std::vector<GameEntry> added;     // in the order of the given paths
    uint64_t already_in_library = 0;  // paths whose key a library game (or an earlier path) has
};

// Appends a record for each new startable path. From a scan, ignored paths are left out; by hand,
// an added path is taken off the ignored list. Writes nothing to disk and never fails.
AddReport add_games_from_paths(Config& config, const std::vector<std::string>& paths, bool from_scan,
                               const StopCheck& stop);
