#include "sources/store_watch.h"

#include <openssl/evp.h>

#include <algorithm>
#include <stdexcept>

#include "core/config_json.h"
#include "core/pathutil.h"
#include "platform/fs.h"
#include "sources/epic.h"
#include "sources/steam.h"
#include "sources/vdf.h"

namespace {

void add_steam_lines(std::vector<std::string>& lines) {
    std::string root = steam_root();
    if (root.empty()) return;
    for (const std::string& library : steam_library_folders(root)) {
        auto folders = steamapps_folders(library);
        if (!folders) continue;
        const std::string& common = folders->common;
        std::string library_key = path_key(library);
        for (const std::string& manifest : list_matching_files(folders->apps, "appmanifest_*.acf")) {
            auto bytes = read_file(manifest, kStoreFileCap);
            if (!bytes) continue;
            VdfNode tree = parse_vdf(decode_utf8_lossy(*bytes));
            const VdfNode* state = vdf_find(tree, "AppState");
            if (!state) continue;
            std::string appid = vdf_text(*state, "appid");
            std::string installdir = vdf_text(*state, "installdir");
            if (state_flags_skip(vdf_text(*state, "StateFlags"))) continue;
            // The same limits as the scan's: an id that could not name a game, or an install
            // folder outside the library, would only make the watch look at other places.
            if (!is_valid_steam_appid(appid) || !is_safe_install_dir(installdir)) continue;
            if (!steam_install_folder(common, installdir)) continue;
            lines.push_back("s|" + appid + "|" + library_key);
        }
    }
}

void add_epic_lines(std::vector<std::string>& lines) {
    std::string dir = epic_manifest_dir();
    if (!dir.empty()) {
        for (const std::string& file : list_matching_files(dir, "*.item")) {
            auto bytes = read_file(file, kStoreFileCap);
            if (!bytes) continue;
            auto manifest = parse_json(*bytes);
            if (!manifest || !manifest->is_object()) continue;
            auto incomplete = manifest->find("bIsIncompleteInstall");
            if (incomplete != manifest->end() && incomplete->is_boolean() && incomplete->get<bool>()) continue;
            auto location = manifest->find("InstallLocation");
            if (location == manifest->end() || !location->is_string()) continue;
            const std::string& folder = location->get_ref<const std::string&>();
            if (folder.empty() || !is_dir(folder)) continue;
            auto app = manifest->find("AppName");
            std::string app_name = app != manifest->end() && app->is_string() ? app->get<std::string>() : std::string();
            lines.push_back("e|" + app_name + "|" + path_key(folder));
        }
    }
    if (auto info = file_info(epic_installed_list_path())) lines.push_back("l|" + std::to_string(info->size));
}

}  // namespace

std::vector<std::string> store_fingerprint_lines() {
    std::vector<std::string> lines;
    add_steam_lines(lines);
    add_epic_lines(lines);
    std::sort(lines.begin(), lines.end());
    return lines;
}

uint64_t fingerprint_of_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) text += '\n';
        text += lines[i];
    }
    unsigned char digest[EVP_MAX_MD_SIZE] = {};
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr) != 1 || size < 8)
        throw std::runtime_error("MD5 is not available");
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | digest[i];
    return value;
}

uint64_t store_fingerprint() {
    try {
        return fingerprint_of_lines(store_fingerprint_lines());
    } catch (...) {
        return 0;
    }
}
