/*
 * Sends suspend, reboot and power-off requests to logind over the system bus, unless a backend has
 * been set to take them instead. Each logind request opens its own bus connection and closes it
 * again, so only the backend pointer lasts between calls. A failure carries its text and a flag
 * that tells "nobody offers this call" apart from other errors; a system bus that cannot be opened
 * counts as the former.
 */
#include "platform/power.h"

#include <systemd/sd-bus.h>

#include <atomic>
#include <cstring>
#include <string_view>

namespace {

std::atomic<PowerBackend*> g_backend{nullptr};

// Errors meaning that nobody on the bus offers the call.
bool means_unavailable(const sd_bus_error& e) {
    if (!e.name) return false;
    std::string_view name = e.name;
    return name == SD_BUS_ERROR_SERVICE_UNKNOWN || name == SD_BUS_ERROR_NAME_HAS_NO_OWNER ||
           name == SD_BUS_ERROR_UNKNOWN_METHOD || name == SD_BUS_ERROR_UNKNOWN_OBJECT ||
           name == SD_BUS_ERROR_UNKNOWN_INTERFACE || name == SD_BUS_ERROR_NOT_SUPPORTED;
}

std::expected<void, PowerFailure> logind_request(PowerRequest request) {
    sd_bus* bus = nullptr;
    int r = sd_bus_open_system(&bus);
    if (r < 0) return std::unexpected(PowerFailure{true, std::string("system bus: ") + std::strerror(-r)});

    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // The argument is logind's "interactive" flag: no authorisation prompt.
    r = sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                           logind_method(request), &error, &reply, "b", 0);
    std::expected<void, PowerFailure> result;
    if (r < 0) {
        // The text is copied here because sd_bus_error_free below releases the message. Without
        // one, r is a negative errno, hence the sign change.
        std::string text = error.message ? error.message : std::strerror(-r);
        result = std::unexpected(PowerFailure{means_unavailable(error), std::move(text)});
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return result;
}

}  // namespace

const char* logind_method(PowerRequest request) {
    switch (request) {
        case PowerRequest::Suspend: return "Suspend";
        case PowerRequest::Reboot: return "Reboot";
        case PowerRequest::PowerOff: return "PowerOff";
    }
    // Reached only by a value outside the three cases.
    return "Suspend";
}

std::expected<void, PowerFailure> request_power(PowerRequest request) {
    if (PowerBackend* b = g_backend.load()) return b->request(request);
    return logind_request(request);
}

void set_power_backend(PowerBackend* backend) { g_backend.store(backend); }
