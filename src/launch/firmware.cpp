#include "launch/firmware.h"

#include "core/app.h"
#include "core/log.h"

void run_firmware_timer(App&, TimerKind) {}
std::expected<void, std::string> setup_firmware_folder(const std::string&) { return {}; }

// Until the firmware download lands every button just closes the panel.
void apply_firmware_button(App& app, std::string_view id) {
    log_info("Firmware panel button " + std::string(id));
    if (app.modal && std::holds_alternative<FirmwarePanelKind>(app.modal->kind)) app.modal.reset();
}
