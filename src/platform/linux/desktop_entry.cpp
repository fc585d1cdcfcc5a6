#include "platform/desktop_entry.h"

#include <gio/gdesktopappinfo.h>

#include <memory>

#include "platform/fs.h"

namespace {

struct Unref {
    void operator()(GDesktopAppInfo* info) const { g_object_unref(info); }
    void operator()(GKeyFile* file) const { g_key_file_unref(file); }
    void operator()(GError* error) const { g_error_free(error); }
};
using AppInfoPtr = std::unique_ptr<GDesktopAppInfo, Unref>;

// Read through one bounded read of a regular file, so a FIFO or a huge file named .desktop
// never blocks or fills memory; GLib then parses the text.
std::expected<AppInfoPtr, std::string> load(std::string_view path) {
    auto text = read_file(path, kSettingsFileCap);
    if (!text) return std::unexpected(text.error());
    std::unique_ptr<GKeyFile, Unref> file(g_key_file_new());
    GError* raw = nullptr;
    if (!g_key_file_load_from_data(file.get(), text->data(), text->size(), G_KEY_FILE_KEEP_TRANSLATIONS, &raw)) {
        std::unique_ptr<GError, Unref> error(raw);
        return std::unexpected(std::string(error->message));
    }
    // Refuses entries of another type and those whose TryExec program is missing.
    AppInfoPtr info(g_desktop_app_info_new_from_keyfile(file.get()));
    if (!info) return std::unexpected(std::string("not an application entry that can start"));
    return info;
}

void note_pid(GDesktopAppInfo*, GPid pid, gpointer out) { *static_cast<GPid*>(out) = pid; }

}  // namespace

std::optional<DesktopEntry> read_desktop_entry(std::string_view path) {
    auto info = load(path);
    if (!info) return std::nullopt;
    if (g_desktop_app_info_get_is_hidden(info->get()) || g_desktop_app_info_get_nodisplay(info->get()))
        return std::nullopt;
    const char* name = g_app_info_get_name(G_APP_INFO(info->get()));
    if (!name || !*name) return std::nullopt;
    return DesktopEntry{name};
}

std::expected<std::optional<ProcessHandle>, std::string> launch_desktop_entry(std::string_view path) {
    auto info = load(path);
    if (!info) return std::unexpected(info.error());
    GPid pid = 0;
    GError* raw = nullptr;
    // Not reaped by GLib: the process is handed over as our child, watched like a direct start.
    // Its output goes nowhere, as a direct start's does.
    auto flags = GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL |
                             G_SPAWN_STDERR_TO_DEV_NULL);
    if (!g_desktop_app_info_launch_uris_as_manager(info->get(), nullptr, nullptr, flags, nullptr, nullptr, note_pid,
                                                   &pid, &raw)) {
        std::unique_ptr<GError, Unref> error(raw);
        return std::unexpected(std::string(error ? error->message : "the desktop entry could not be started"));
    }
    if (pid <= 0) return std::optional<ProcessHandle>();
    return std::optional<ProcessHandle>(ProcessHandle::adopt_child(pid));
}
