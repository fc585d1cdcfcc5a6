/*
 * Decides where the launcher keeps its data, and creates, fills, narrows or redirects that folder.
 * The path is worked out from the environment once and kept in one process-wide string; functions
 * that need it go through data_dir(), which also passes the host path of its "drives" sub-folder
 * on to set_drives_folder. Migration has to run before anything creates the data folder, because
 * an existing folder makes it do nothing.
 */
#include "core/datadir.h"

#include <mutex>

#include "core/pathutil.h"
#include "platform/env.h"
#include "platform/fs.h"

namespace {

std::once_flag g_once;
// Never destroyed: workers may still build paths while the process ends.
std::string& g_data_dir = *new std::string;

}  // namespace

std::string data_dir_from_env() {
    // An empty variable counts as unset and falls through to the home folder.
    if (auto v = env_var("URVO_DATA_DIR"); v && !v->empty()) return *v;
    return join_path(home_folder(), ".urvo_launcher");
}

namespace {

void map_drives(const std::string& dir) {
    // Without a host path for the new place, the drives folder set earlier stays in force.
    if (auto host = host_path(join_path(dir, "drives"))) set_drives_folder(*host);
}

bool chosen_data_dir() {
    auto v = env_var("URVO_DATA_DIR");
    return v && !v->empty();
}

}  // namespace

std::string home_folder() {
    if (auto v = env_var("USERPROFILE")) return *v;
    if (auto v = env_var("HOME")) return *v;
    return ".";
}

const std::string& data_dir() {
    // Threads that arrive during the first call wait here until both the path and the drives
    // folder are set.
    std::call_once(g_once, [] {
        g_data_dir = data_dir_from_env();
        map_drives(g_data_dir);
    });
    return g_data_dir;
}

std::string stored_data_path(std::string_view relative) { return normalize_path(join_path(data_dir(), relative)); }

std::string legacy_data_dir() { return join_path(home_folder(), ".tolvek_launcher"); }

void override_data_dir(std::string path) {
    // Uses up the one-time computation now; otherwise the next data_dir() call would run it and
    // replace the overriding path with the one from the environment.
    data_dir();
    g_data_dir = std::move(path);
    map_drives(g_data_dir);
}

std::expected<void, std::string> copy_dir_recursive(std::string_view source, std::string_view target,
                                                    Access access) {
    if (auto r = create_dirs(target, access); !r) return r;
    auto entries = list_dir(source);
    if (!entries) return std::unexpected(entries.error());
    // A failure leaves the entries copied before it in place; nothing is rolled back.
    for (const DirEntry& e : *entries) {
        std::string from = join_path(source, e.name);
        std::string to = join_path(target, e.name);
        auto r = e.kind == FileKind::Dir ? copy_dir_recursive(from, to, access) : copy_file(from, to, access);
        if (!r) return r;
    }
    return {};
}

void migrate_data_dir() {
    // A folder the user named is not filled from the former one, even when it is missing.
    if (chosen_data_dir()) return;
    if (file_info(data_dir())) return;
    auto legacy = legacy_data_dir();
    auto info = file_info(legacy);
    if (!info || info->kind != FileKind::Dir) return;
    (void)copy_dir_recursive(legacy, data_dir(), Access::Private);
}

std::expected<bool, std::string> make_data_dir_private() {
    const std::string& dir = data_dir();
    auto info = file_info(dir, false);
    if (!info) {
        auto made = create_dirs(dir, Access::Private);
        if (!made) return std::unexpected(made.error());
        // A folder created just now was private from the start, so nothing was narrowed.
        return false;
    }
    // The data folder named through a link (URVO_DATA_DIR, or the usual name pointing at a folder
    // on another disk) is the folder the link leads to. Only that one name is followed: links
    // inside the folder never are.
    if (info->kind == FileKind::Link) return make_folder_private(dir);
    return make_private(dir);
}
