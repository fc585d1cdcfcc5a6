#include "platform/desktop_entry.h"

#include <gio/gdesktopappinfo.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "core/log.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/linux/shared_library.h"

namespace {

// GIO is loaded when a desktop entry is first read or started: nothing else needs it, and it
// brings GLib and half a dozen more libraries that would otherwise be loaded at every start.
struct Gio {
    decltype(::g_object_unref)* object_unref = nullptr;
    decltype(::g_key_file_new)* key_file_new = nullptr;
    decltype(::g_key_file_unref)* key_file_unref = nullptr;
    decltype(::g_key_file_load_from_data)* key_file_load_from_data = nullptr;
    decltype(::g_error_free)* error_free = nullptr;
    decltype(::g_free)* free = nullptr;
    decltype(::g_desktop_app_info_new_from_keyfile)* desktop_app_info_new_from_keyfile = nullptr;
    decltype(::g_desktop_app_info_new_from_filename)* desktop_app_info_new_from_filename = nullptr;
    decltype(::g_desktop_app_info_get_string)* desktop_app_info_get_string = nullptr;
    decltype(::g_desktop_app_info_get_is_hidden)* desktop_app_info_get_is_hidden = nullptr;
    decltype(::g_desktop_app_info_get_nodisplay)* desktop_app_info_get_nodisplay = nullptr;
    decltype(::g_app_info_get_name)* app_info_get_name = nullptr;
    decltype(::g_desktop_app_info_launch_uris_as_manager)* desktop_app_info_launch_uris_as_manager = nullptr;
};

// The library's functions, or why desktop entries cannot be used.
const std::expected<Gio, std::string>& load_gio() {
    static const std::expected<Gio, std::string> loaded = []() -> std::expected<Gio, std::string> {
        auto library = SharedLibrary::open("libgio-2.0.so.0");
        if (!library) return std::unexpected("Desktop entries need GIO: " + library.error());
        Gio gio;
        library->bind(gio.object_unref, "g_object_unref");
        library->bind(gio.key_file_new, "g_key_file_new");
        library->bind(gio.key_file_unref, "g_key_file_unref");
        library->bind(gio.key_file_load_from_data, "g_key_file_load_from_data");
        library->bind(gio.error_free, "g_error_free");
        library->bind(gio.free, "g_free");
        library->bind(gio.desktop_app_info_new_from_keyfile, "g_desktop_app_info_new_from_keyfile");
        library->bind(gio.desktop_app_info_new_from_filename, "g_desktop_app_info_new_from_filename");
        library->bind(gio.desktop_app_info_get_string, "g_desktop_app_info_get_string");
        library->bind(gio.desktop_app_info_get_is_hidden, "g_desktop_app_info_get_is_hidden");
        library->bind(gio.desktop_app_info_get_nodisplay, "g_desktop_app_info_get_nodisplay");
        library->bind(gio.app_info_get_name, "g_app_info_get_name");
        library->bind(gio.desktop_app_info_launch_uris_as_manager, "g_desktop_app_info_launch_uris_as_manager");
        if (!library->error().empty()) return std::unexpected("Desktop entries need GIO: " + library->error());
        return gio;
    }();
    return loaded;
}

// Only called once load_gio() has succeeded.
const Gio& gio() { return *load_gio(); }

struct Unref {
    void operator()(GDesktopAppInfo* info) const { gio().object_unref(info); }
    void operator()(GKeyFile* file) const { gio().key_file_unref(file); }
    void operator()(GError* error) const { gio().error_free(error); }
};
using AppInfoPtr = std::unique_ptr<GDesktopAppInfo, Unref>;

// Read through one bounded read of a regular file, so a FIFO or a huge file named .desktop
// never blocks or fills memory; GLib then parses the text.
std::expected<AppInfoPtr, std::string> load(std::string_view path) {
    if (!load_gio()) {
        // Said once: every entry would fail the same way.
        static const bool logged = (log_error(load_gio().error()), true);
        (void)logged;
        return std::unexpected(load_gio().error());
    }
    auto text = read_file(path, kSettingsFileCap);
    if (!text) return std::unexpected(text.error());
    std::unique_ptr<GKeyFile, Unref> file(gio().key_file_new());
    GError* raw = nullptr;
    if (!gio().key_file_load_from_data(file.get(), text->data(), text->size(), G_KEY_FILE_KEEP_TRANSLATIONS, &raw)) {
        std::unique_ptr<GError, Unref> error(raw);
        return std::unexpected(std::string(error->message));
    }
    // Refuses entries of another type and those whose TryExec program is missing.
    AppInfoPtr info(gio().desktop_app_info_new_from_keyfile(file.get()));
    if (!info) return std::unexpected(std::string("not an application entry that can start"));
    return info;
}

void note_pid(GDesktopAppInfo*, GPid pid, gpointer out) { *static_cast<GPid*>(out) = pid; }

// The entry's own folder setting (Path=), when it names one.
bool names_a_folder(GDesktopAppInfo* info) {
    char* folder = gio().desktop_app_info_get_string(info, "Path");
    const bool named = folder && *folder;
    gio().free(folder);
    return named;
}

// Where an entry without its own folder starts, as the desktop starts it: the user's home.
std::string home_folder() {
    if (auto home = env_var("HOME"); home && !home->empty()) return *home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(size > 0 ? size_t(size) : 16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return {};
}

// Runs in the new process between fork and exec, so it only changes folder; a home that is gone
// leaves the process where it is, as a failed start would be worse.
void enter_folder(gpointer folder) {
    if (::chdir(static_cast<const char*>(folder)) != 0) return;
}

}  // namespace

std::optional<DesktopEntry> read_desktop_entry(std::string_view path) {
    auto info = load(path);
    if (!info) return std::nullopt;
    if (gio().desktop_app_info_get_is_hidden(info->get()) || gio().desktop_app_info_get_nodisplay(info->get()))
        return std::nullopt;
    const char* name = gio().app_info_get_name(reinterpret_cast<GAppInfo*>(info->get()));
    if (!name || !*name) return std::nullopt;
    return DesktopEntry{name};
}

std::expected<std::optional<ProcessHandle>, std::string> launch_desktop_entry(std::string_view path) {
    // The bounded read refuses what cannot be an entry (a FIFO, a huge file) before GLib reads the
    // file by its name, which it keeps for %k: the entry's own location.
    if (auto checked = load(path); !checked) return std::unexpected(checked.error());
    std::optional<std::string> host = host_path(path);
    if (!host) return std::unexpected(std::string("the entry's drive is not connected"));
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(*host, error);
    AppInfoPtr info(gio().desktop_app_info_new_from_filename(error ? host->c_str() : absolute.c_str()));
    if (!info) return std::unexpected(std::string("not an application entry that can start"));
    // Without its own folder the program starts in the user's home, not wherever the launcher
    // was started from.
    std::string home = names_a_folder(info.get()) ? std::string() : home_folder();
    GSpawnChildSetupFunc setup = home.empty() ? nullptr : enter_folder;
    GPid pid = 0;
    GError* raw = nullptr;
    // Not reaped by GLib: the process is handed over as our child, watched like a direct start.
    // Its output goes nowhere, as a direct start's does.
    auto flags = GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL |
                             G_SPAWN_STDERR_TO_DEV_NULL);
    if (!gio().desktop_app_info_launch_uris_as_manager(info.get(), nullptr, nullptr, flags, setup, home.data(),
                                                       note_pid, &pid, &raw)) {
        std::unique_ptr<GError, Unref> error(raw);
        return std::unexpected(std::string(error ? error->message : "the desktop entry could not be started"));
    }
    if (pid <= 0) return std::optional<ProcessHandle>();
    return std::optional<ProcessHandle>(ProcessHandle::adopt_child(pid));
}
