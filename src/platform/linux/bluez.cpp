/*
 * Lists BlueZ's adapters and devices over the system D-Bus and powers an adapter on, reporting
 * failures as a name and a message. Callers get a bus from open_bluetooth_bus(), which prefers an
 * installed factory to the real SystemBus. One GetManagedObjects reply is walked by nested
 * readers, from objects to interfaces to properties, all advancing the same read position in the
 * message. sd-bus lets a container be left only once its contents are consumed, so a reader has to
 * read or skip each value it meets.
 */
#include "platform/bluetooth.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string_view>

namespace {

constexpr const char* kService = "org.bluez";
constexpr std::string_view kAdapter = "org.bluez.Adapter1";
constexpr std::string_view kDevice = "org.bluez.Device1";

std::mutex g_factory_lock;
BluetoothBusFactory g_factory;

// Takes sd-bus's negative return value: -2 becomes "ENOENT" with the system's text, and a number
// without a known name, say 9999, becomes "E9999".
BusError errno_error(int negative_errno) {
    const int e = -negative_errno;
    const char* name = strerrorname_np(e);
    return BusError{name ? name : "E" + std::to_string(e), std::strerror(e)};
}

// The name and message filled in by the call say more than the return code, which serves only when
// no name was set.
BusError call_error(const sd_bus_error& error, int r) {
    if (error.name) return BusError{error.name, error.message ? error.message : ""};
    return errno_error(r);
}

// Reads one variant holding a boolean or a string, else skips it.
int read_bool(sd_bus_message* m, bool& out) {
    int r = sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, "b");
    if (r <= 0) return r == 0 ? sd_bus_message_skip(m, "v") : r;
    // sd-bus stores a boolean as a whole int, so reading straight into a bool would write past it.
    int value = 0;
    if ((r = sd_bus_message_read(m, "b", &value)) < 0) return r;
    out = value != 0;
    return sd_bus_message_exit_container(m);
}

int read_string(sd_bus_message* m, std::string& out) {
    int r = sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, "s");
    if (r <= 0) return r == 0 ? sd_bus_message_skip(m, "v") : r;
    const char* value = nullptr;
    if ((r = sd_bus_message_read(m, "s", &value)) < 0) return r;
    // The text belongs to the message, so it is copied here to outlive the reply.
    out = value ? value : "";
    return sd_bus_message_exit_container(m);
}

// Serves both interfaces. A fresh one is filled for each, so an absent property stays false or
// empty.
struct Properties {
    bool powered = false, paired = false;
    std::string alias, name;
    // An Alias that is present wins over Name even when it is empty, whichever of the two arrives
    // first.
    bool has_alias = false;
};

// a{sv}
int read_properties(sd_bus_message* m, Properties& p) {
    int r = sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{sv}");
    if (r < 0) return r;
    while ((r = sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "sv")) > 0) {
        const char* key = nullptr;
        if ((r = sd_bus_message_read(m, "s", &key)) < 0) return r;
        const std::string_view k = key ? key : "";
        if (k == "Powered")
            r = read_bool(m, p.powered);
        else if (k == "Paired")
            r = read_bool(m, p.paired);
        else if (k == "Alias") {
            r = read_string(m, p.alias);
            p.has_alias = true;
        } else if (k == "Name")
            r = read_string(m, p.name);
        else
            r = sd_bus_message_skip(m, "v");
        if (r < 0) return r;
        if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    }
    // Zero ended the loop at the end of the array; a negative value is a failed read.
    if (r < 0) return r;
    return sd_bus_message_exit_container(m);
}

// a{oa{sa{sv}}}
int read_objects(sd_bus_message* m, BluetoothObjects& out) {
    int r = sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{oa{sa{sv}}}");
    if (r < 0) return r;
    while ((r = sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "oa{sa{sv}}")) > 0) {
        const char* path = nullptr;
        if ((r = sd_bus_message_read(m, "o", &path)) < 0) return r;
        if ((r = sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{sa{sv}}")) < 0) return r;
        while ((r = sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "sa{sv}")) > 0) {
            const char* iface = nullptr;
            if ((r = sd_bus_message_read(m, "s", &iface)) < 0) return r;
            const std::string_view i = iface ? iface : "";
            if (i == kAdapter || i == kDevice) {
                Properties p;
                if ((r = read_properties(m, p)) < 0) return r;
                if (i == kAdapter)
                    out.adapters.push_back({path, p.powered});
                else
                    out.devices.push_back({path, p.has_alias ? p.alias : p.name, p.paired});
            } else if ((r = sd_bus_message_skip(m, "a{sv}")) < 0) {
                return r;
            }
            if ((r = sd_bus_message_exit_container(m)) < 0) return r;
        }
        if (r < 0) return r;
        // Leaves the array of interfaces, then the object's own entry, in the reverse order of
        // entering them.
        if ((r = sd_bus_message_exit_container(m)) < 0) return r;
        if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    }
    if (r < 0) return r;
    return sd_bus_message_exit_container(m);
}

class SystemBus final : public BluetoothBus {
public:
    SystemBus() {
        const int r = sd_bus_open_system(&bus_);
        if (r < 0) {
            // A null bus_ marks the failed open: calls then return the stored error, and the
            // destructor has nothing to close.
            bus_ = nullptr;
            open_error_ = errno_error(r);
        }
    }
    ~SystemBus() override {
        if (bus_) sd_bus_flush_close_unref(bus_);
    }

    std::expected<BluetoothObjects, BusError> objects() override {
        if (!bus_) return std::unexpected(open_error_);
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        int r = sd_bus_call_method(bus_, kService, "/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects",
                                   &error, &reply, "");
        std::expected<BluetoothObjects, BusError> result;
        if (r < 0) {
            result = std::unexpected(call_error(error, r));
        } else {
            BluetoothObjects objects;
            r = read_objects(reply, objects);
            if (r < 0) {
                result = std::unexpected(errno_error(r));
            } else {
                // The reply is a dictionary with no promised order, so sorting by path keeps the
                // lists steady between calls.
                auto by_path = [](const auto& a, const auto& b) { return a.path < b.path; };
                std::sort(objects.adapters.begin(), objects.adapters.end(), by_path);
                std::sort(objects.devices.begin(), objects.devices.end(), by_path);
                result = std::move(objects);
            }
        }
        // The result holds its own copies by now. Either of these may be unset, which both calls
        // accept.
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        return result;
    }

    std::expected<void, BusError> power_on(const std::string& adapter_path) override {
        if (!bus_) return std::unexpected(open_error_);
        sd_bus_error error = SD_BUS_ERROR_NULL;
        const int r = sd_bus_set_property(bus_, kService, adapter_path.c_str(), std::string(kAdapter).c_str(),
                                          "Powered", &error, "b", 1);
        std::expected<void, BusError> result;
        if (r < 0) result = std::unexpected(call_error(error, r));
        sd_bus_error_free(&error);
        return result;
    }

private:
    sd_bus* bus_ = nullptr;
    BusError open_error_;
};

}  // namespace

std::string BusError::text() const { return message + " (" + name + ")"; }

std::unique_ptr<BluetoothBus> open_bluetooth_bus() {
    // The factory is copied under the lock but run after its release, so a factory that itself
    // calls set_bluetooth_bus_factory() does not deadlock.
    BluetoothBusFactory factory;
    {
        std::lock_guard lock(g_factory_lock);
        factory = g_factory;
    }
    if (factory) return factory();
    return std::make_unique<SystemBus>();
}

// An empty factory brings the system bus back; buses already opened are not affected.
void set_bluetooth_bus_factory(BluetoothBusFactory factory) {
    std::lock_guard lock(g_factory_lock);
    g_factory = std::move(factory);
}
