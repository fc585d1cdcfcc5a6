#include "sources/store_watch.h"

#include <openssl/evp.h>

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>

#include "core/config_json.h"
#include "core/locked.h"
#include "core/pathutil.h"
#include "platform/fs.h"
#include "sources/epic.h"
#include "sources/steam.h"
#include "sources/store_files.h"
#include "sources/vdf.h"

namespace {

// The files a pass refused (larger than a real one, unreadable, not the store's format), with the
// size and time they had then. The next pass does not read them again while they stay as they
// were: one such file must not cost the reading every 15 seconds. Only this process's store-watch
// workers use it, one at a time.
struct RefusedFile {
    uint64_t size = 0;
    SysTime modified{};
};
using RefusedFiles = std::map<std::string, RefusedFile, std::less<>>;
Locked<RefusedFiles>& refused_files() {
    static Locked<RefusedFiles>& files = *new Locked<RefusedFiles>;  // workers may outlive main
    return files;
}

// One pass's view of the refused files: what it met and refused again, and what it may skip.
class Refusals {
public:
    Refusals() : before_(refused_files().take()) {}
    ~Refusals() { *refused_files().lock() = std::move(now_); }
    Refusals(const Refusals&) = delete;
    Refusals& operator=(const Refusals&) = delete;

    // The file's bytes unless it is refused: as before without being read, or now.
    template <typename Accept>
    std::optional<std::string> read(const std::string& path, uint64_t cap, Accept accept) {
        auto info = file_info(path);
        if (!info) return std::nullopt;
        const RefusedFile seen{info->size, info->modified};
        if (auto it = before_.find(path);
            it != before_.end() && it->second.size == seen.size && it->second.modified == seen.modified) {
            now_.insert(*it);
            return std::nullopt;
        }
        auto bytes = read_store_file(path, cap);
        if (!bytes || !accept(*bytes)) {
            now_.emplace(path, seen);
            return std::nullopt;
        }
        return std::move(*bytes);
    }

private:
    RefusedFiles before_, now_;
};

void add_steam_lines(std::vector<std::string>& lines, Refusals& refusals) {
    std::string root = steam_root();
    if (root.empty()) return;
    auto read_list = [&](const std::string& file) {
        std::optional<std::vector<std::string>> paths;
        (void)refusals.read(file, kStoreRecordCap, [&](const std::string& bytes) {
            auto listed = library_paths_in(decode_utf8_lossy(bytes));
            if (listed) paths = std::move(*listed);
            return listed.has_value();
        });
        return paths;
    };
    for (const std::string& library : steam_library_folders(root, read_list)) {
        auto folders = steamapps_folders(library);
        if (!folders) continue;
        const std::string& common = folders->common;
        std::string library_key = path_key(library);
        for (const std::string& manifest : list_matching_files(folders->apps, "appmanifest_*.acf")) {
            std::optional<VdfNode> tree;
            auto parse = [&](const std::string& bytes) {
                auto parsed = parse_vdf(decode_utf8_lossy(bytes));
                if (parsed) tree = std::move(*parsed);
                return parsed.has_value();
            };
            if (!refusals.read(manifest, kStoreRecordCap, parse)) continue;
            const VdfNode* state = vdf_find(*tree, "AppState");
            if (!state) continue;
            std::string appid = vdf_text(*state, "appid");
            std::string installdir = vdf_text(*state, "installdir");
            if (state_flags_skip(vdf_text(*state, "StateFlags"))) continue;
            // The same limits as the scan's: an id that could not name a game, or an install
            // folder outside the library or longer than a folder's name, would only make the watch
            // look at other places.
            if (!is_valid_steam_appid(appid) || !is_safe_install_dir(installdir) || !within_store_limit(installdir))
                continue;
            if (!steam_install_folder(common, installdir)) continue;
            lines.push_back("s|" + appid + "|" + library_key);
        }
    }
}

void add_epic_lines(std::vector<std::string>& lines, Refusals& refusals) {
    std::string dir = epic_manifest_dir();
    if (!dir.empty()) {
        for (const std::string& file : list_matching_files(dir, "*.item")) {
            std::optional<Json> manifest;
            auto parse = [&](const std::string& bytes) {
                auto parsed = parse_store_json(bytes);
                if (parsed) manifest = std::move(*parsed);
                return parsed.has_value();
            };
            if (!refusals.read(file, kStoreRecordCap, parse)) continue;
            if (!manifest->is_object()) continue;
            auto incomplete = manifest->find("bIsIncompleteInstall");
            if (incomplete != manifest->end() && incomplete->is_boolean() && incomplete->get<bool>()) continue;
            auto location = manifest->find("InstallLocation");
            if (location == manifest->end() || !location->is_string()) continue;
            const std::string& folder = location->get_ref<const std::string&>();
            if (folder.empty() || !within_store_limit(folder) || !is_dir(folder)) continue;
            auto app = manifest->find("AppName");
            std::string app_name = app != manifest->end() && app->is_string() ? app->get<std::string>() : std::string();
            if (!within_store_limit(app_name)) continue;
            lines.push_back("e|" + app_name + "|" + path_key(folder));
        }
    }
    if (auto info = file_info(epic_installed_list_path())) lines.push_back("l|" + std::to_string(info->size));
}

}  // namespace

std::vector<std::string> store_fingerprint_lines() {
    std::vector<std::string> lines;
    Refusals refusals;
    add_steam_lines(lines, refusals);
    add_epic_lines(lines, refusals);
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
