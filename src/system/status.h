#pragma once
// What the status probe reports for the top bar: volume, battery and network.
#include <array>
#include <cstdint>

#include "platform/window.h"

struct App;

// Six bytes as the probe fills them; all zero until the first answer arrives.
struct SystemStatus {
    std::array<uint8_t, 6> bytes{};
    bool received = false;
};

// The status worker's body: reads the system's state and posts it.
void status_probe(EventPoster poster);
