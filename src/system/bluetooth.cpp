/*
 * Reads which Bluetooth radios are powered and which paired devices have a controller's name, and
 * powers the radios on when asked. Both jobs open a bus of their own, finish in
 * read_bluetooth_state and run inside guarded_bluetooth_job, which turns an exception into a
 * fallback state. The thread bodies post the resulting state as one BluetoothUpdate. The jobs keep
 * nothing between calls, so neither depends on the other having run.
 */
#include "system/bluetooth.h"

#include <algorithm>
#include <array>
#include <exception>
#include <string_view>

#include "app/events.h"
#include "core/log.h"
#include "core/unicode.h"
#include "launch/runner.h"

namespace {

constexpr const char* kBluetoothSettings = "ms-settings:bluetooth";

// Refusals by policy rather than failures: the radio is blocked (a hardware or rfkill switch),
// or the caller lacks the right. Windows reports them as the access status of the request.
int refusal_status(const BusError& e) {
    if (e.name == "org.bluez.Error.Blocked") return 3;
    if (e.name == "org.freedesktop.DBus.Error.AccessDenied" || e.name == "org.bluez.Error.NotAuthorized" ||
        e.name == "org.bluez.Error.NotPermitted")
        return 2;
    // Zero means no refusal: the caller then logs the error as a warning instead of an access
    // status.
    return 0;
}

template <typename Work>
BluetoothState guarded_bluetooth_job(uint8_t radio_on_failure, const char* what, Work&& work) {
    try {
        return work();
    } catch (const std::exception& e) {
        log_panic(std::string(what) + ": " + e.what());
    } catch (...) {
        log_panic(std::string(what) + ": unknown exception");
    }
    return BluetoothState{radio_on_failure, {}};
}

}  // namespace

bool is_controller_name(std::string_view name) {
    static constexpr std::array<std::string_view, 5> kWords = {"controller", "gamepad", "dualsense", "dualshock",
                                                               "joy-con"};
    // The words are lower case and matched anywhere in the name, so "Xbox Wireless Controller"
    // counts through "controller" only once it has been lowered.
    const std::string lower = unicode_lower(name);
    return std::any_of(kWords.begin(), kWords.end(),
                       [&](std::string_view w) { return lower.find(w) != std::string::npos; });
}

BluetoothState read_bluetooth_state(BluetoothBus& bus) {
    auto objects = bus.objects();
    if (!objects) {
        log_warn("Bluetooth: could not list the radios (" + objects.error().text() + ")");
        return BluetoothState{3, {}};
    }
    // Handled apart from the test below, because any_of over no adapters is false and would report
    // 2, a radio that is off. With several adapters, one powered is enough for 1.
    if (objects->adapters.empty()) return BluetoothState{3, {}};
    BluetoothState state;
    state.radio = std::any_of(objects->adapters.begin(), objects->adapters.end(),
                              [](const BluetoothAdapter& a) { return a.powered; })
                      ? 1
                      : 2;
    for (const BluetoothDevice& d : objects->devices) {
        if (!d.paired) continue;
        // Trimmed before the duplicate test, so names that differ only in outer white space give
        // one entry. Two pads of the same model and name are therefore listed once.
        const std::string name(trim_white_space(d.name));
        if (!is_controller_name(name)) continue;
        const bool listed = std::any_of(state.paired.begin(), state.paired.end(),
                                        [&](const PairedController& p) { return p.name == name; });
        if (!listed) state.paired.push_back({name, controller_family(std::nullopt, name)});
    }
    return state;
}

BluetoothState bluetooth_check_state() {
    return guarded_bluetooth_job(3, "Bluetooth check", [] {
        auto bus = open_bluetooth_bus();
        return read_bluetooth_state(*bus);
    });
}

BluetoothState bluetooth_switch_on_state() {
    return guarded_bluetooth_job(2, "Bluetooth switch-on", [] {
        auto bus = open_bluetooth_bus();
        // BlueZ has no separate permission request: the switch itself is refused when not allowed.
        bool switched = false;
        if (auto objects = bus->objects()) {
            for (const BluetoothAdapter& radio : objects->adapters) {
                // A radio that refuses or fails does not stop the loop; the remaining ones are
                // still tried.
                auto done = bus->power_on(radio.path);
                if (done) {
                    switched = true;
                } else if (int status = refusal_status(done.error()); status != 0) {
                    log_info("Bluetooth: switching on was refused (RadioAccessStatus(" + std::to_string(status) + "))");
                } else {
                    log_warn("Bluetooth: could not switch on (" + done.error().text() + ")");
                }
            }
        }
        // Also reached when the objects could not be listed or there is no adapter, since switched
        // then stays false.
        if (!switched) (void)shell_open(kBluetoothSettings);
        // The state is read again after the attempts, so the answer reports what the bus says and
        // not what was requested.
        return read_bluetooth_state(*bus);
    });
}

void bluetooth_check(EventPoster poster) {
    // After the event loop has ended the answer has nowhere to go and is dropped.
    (void)post_user_event(poster, BluetoothUpdate{bluetooth_check_state()});
}

void bluetooth_switch_on(EventPoster poster) {
    (void)post_user_event(poster, BluetoothUpdate{bluetooth_switch_on_state()});
}
