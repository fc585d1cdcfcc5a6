#include "launch/firmware.h"

#include "core/app.h"

void run_firmware_timer(App&, TimerKind) {}
std::expected<void, std::string> setup_firmware_folder(const std::string&) { return {}; }
