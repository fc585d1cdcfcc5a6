#include "platform/file_manager.h"

#include <systemd/sd-bus.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "platform/env.h"
#include "platform/fs.h"
#include "platform/linux/desktop_open.h"

namespace {

std::atomic<FileManagerBackend*> g_backend{nullptr};

// A file manager asked over the bus answers at once; one that has to be started first gets a
// little longer. The UI thread waits for this call, so it stays short.
constexpr uint64_t kCallTimeoutUsec = 3'000'000;

// Only a session bus named in the environment is used: a launcher started outside a desktop
// session falls back to the opener rather than reaching for some other session's bus.
bool show_item_over_bus(const std::string& host_file) {
    auto address = env_var("DBUS_SESSION_BUS_ADDRESS");
    if (!address || address->empty()) return false;
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) return false;
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const std::string uri = file_uri(host_file);
    char* items[] = {const_cast<char*>(uri.c_str()), nullptr};
    int r = sd_bus_message_new_method_call(bus, &call, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                           "org.freedesktop.FileManager1", "ShowItems");
    if (r >= 0) r = sd_bus_message_append_strv(call, items);
    if (r >= 0) r = sd_bus_message_append(call, "s", "");
    if (r >= 0) r = sd_bus_call(bus, call, kCallTimeoutUsec, &error, &reply);
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return r >= 0;
}

std::string host_folder_of(const std::string& host_file) {
    size_t slash = host_file.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return host_file.substr(0, slash);
}

// The opener is not waited for; its handle is dropped, which reaps it once it ends.
std::expected<void, std::string> open_folder(const std::string& host_folder) {
    auto started = start_desktop_opener(host_folder, std::nullopt);
    if (!started) return std::unexpected(started.error().text);
    return {};
}

std::expected<void, std::string> show_real(std::string_view path, bool select) {
    auto host = host_path(path);
    if (!host) return std::unexpected(os_error_text(ENOENT));
    if (!select) return open_folder(*host);
    if (show_item_over_bus(*host)) return {};
    return open_folder(host_folder_of(*host));
}

}  // namespace

std::string file_uri(std::string_view host_path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : host_path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            uri += char(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    return uri;
}

std::expected<void, std::string> show_in_file_manager(std::string_view path, bool select) {
    if (FileManagerBackend* b = g_backend.load()) return b->show(path, select);
    return show_real(path, select);
}

void set_file_manager_backend(FileManagerBackend* backend) { g_backend.store(backend); }
