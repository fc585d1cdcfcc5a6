#pragma once
// Closing background programs before a launch: the worker's input and what it reports back.
#include <cstdint>
#include <string>
#include <vector>

#include "core/config.h"
#include "platform/window.h"

struct CleanupReport {
    std::vector<std::string> names;  // the closed programs' names, in the order they were closed
    uint64_t count = 0;              // how many (the number of names)
    double freed_mb = 0;             // the memory they held, in MB
};

// What the worker owns: a copy of the settings, the paths whose folders it spares (the game about
// to start) and the handle it reports through.
struct CleanupWork {
    Config config;
    std::vector<std::string> spared_paths;
    EventPoster poster;
};

// The worker's body: closes what the settings allow and posts exactly one CleanupFinished.
void close_background_apps(CleanupWork work);
