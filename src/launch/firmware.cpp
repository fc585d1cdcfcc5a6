#include "launch/firmware.h"

#include "app/app.h"
#include "core/log.h"

void run_firmware_timer(App&, TimerKind) {}
// Until the firmware check exists, every RPCS3 counts as ready, so the gate never holds a game.
bool is_firmware_installed(const std::string&) { return true; }
std::string firmware_missing_message(const std::string&) { return "PS3 games need the PS3 firmware."; }
void ensure_ps3_firmware(App&, const std::optional<std::string>&, bool) {}

// Until the firmware download lands every button just closes the panel.
void apply_firmware_button(App& app, std::string_view id) {
    log_info("Firmware panel button " + std::string(id));
    if (app.modal && std::holds_alternative<FirmwarePanelKind>(app.modal->kind)) app.modal.reset();
}
