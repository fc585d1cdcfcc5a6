#pragma once
// Sleep, restart and shut down. On Linux these are asked of logind over the system bus, without
// an interactive authorisation prompt (the launcher runs full screen and could not show one).
#include <cstdint>
#include <expected>
#include <string>

enum class PowerRequest : uint8_t { Suspend, Reboot, PowerOff };

struct PowerFailure {
    // True when the system offers no such call at all (no bus, no logind); false when it was
    // asked and refused or failed.
    bool unavailable = false;
    std::string text;  // the system's error text
};

class PowerBackend {
public:
    virtual ~PowerBackend() = default;
    virtual std::expected<void, PowerFailure> request(PowerRequest request) = 0;
};

// Asks the system for the power change; returns once the request was accepted or refused.
std::expected<void, PowerFailure> request_power(PowerRequest request);

// Replaces the power calls for the whole process; nullptr restores the real one. Tests always
// install one, so no test ever asks the real system.
void set_power_backend(PowerBackend* backend);

// The logind method behind a request: "Suspend", "Reboot" or "PowerOff".
const char* logind_method(PowerRequest request);
