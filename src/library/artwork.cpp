#include "library/artwork.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/pathutil.h"
#include "core/unicode.h"
#include "platform/clock.h"
#include "platform/fs.h"

namespace {

constexpr std::string_view kExtensions[] = {".jpg", ".jpeg", ".png", ".webp"};

using PictureNames = std::unordered_map<std::string, std::vector<std::string>>;

// Whether the name ends in one of the picture extensions, letter case aside. No character outside
// ASCII lowers to the letters of these endings, so comparing bytes is enough.
bool has_picture_extension(std::string_view name) {
    return std::ranges::any_of(kExtensions, [&](std::string_view ext) {
        if (name.size() < ext.size()) return false;
        std::string_view end = name.substr(name.size() - ext.size());
        return std::ranges::equal(end, ext, [](char a, char b) { return (a >= 'A' && a <= 'Z' ? char(a + 32) : a) == b; });
    });
}

// A folder's pictures by their lower-case names, with every spelling, in name order.
std::optional<PictureNames> list_pictures(const std::string& folder) {
    auto entries = list_dir(folder);
    if (!entries) return std::nullopt;
    PictureNames by_lower;
    for (const DirEntry& e : *entries)
        if (has_picture_extension(e.name)) by_lower[unicode_lower(e.name)].push_back(e.name);
    return by_lower;
}

// Listings kept for the next search in the same folder: a games folder may hold a hundred thousand
// programs side by side, and each of their tiles looks for its artwork there. A listing is used
// again while the folder's modification time is the one it had, and only when that time lay more
// than two seconds before the listing (a change within the same tick of a coarse clock would go
// unseen otherwise); after a minute it is made again all the same.
struct KeptListing {
    SysTime modified;
    MonoTime listed;
    std::shared_ptr<const PictureNames> pictures;
};

std::shared_ptr<const PictureNames> folder_pictures(const std::string& folder) {
    static std::mutex lock;
    static auto& kept = *new std::unordered_map<std::string, KeptListing>;
    constexpr size_t kMaxFolders = 256;
    const auto info = file_info(folder);
    if (!info) return nullptr;
    const std::string key = path_key(folder);
    const MonoTime now = mono_now();
    {
        std::lock_guard guard(lock);
        if (auto it = kept.find(key); it != kept.end()) {
            if (it->second.modified == info->modified && now - it->second.listed < std::chrono::minutes(1))
                return it->second.pictures;
            kept.erase(it);
        }
    }
    const SysTime listed_at = system_now();
    auto pictures = list_pictures(folder);
    if (!pictures) return nullptr;
    auto shared = std::make_shared<const PictureNames>(std::move(*pictures));
    if (listed_at - info->modified > std::chrono::seconds(2)) {
        std::lock_guard guard(lock);
        if (kept.size() >= kMaxFolders) kept.clear();
        kept.insert_or_assign(key, KeptListing{info->modified, now, shared});
    }
    return shared;
}

std::vector<std::string> candidate_names(std::string_view kind, const std::string& stem) {
    if (kind == "background")
        return {"background", "backdrop", "hero",        "fanart",      "wallpaper",
                stem + "_background", stem + "-background", stem + "_bg", stem + "-bg"};
    return {stem, "cover", "folder", "poster", "boxart"};
}

}  // namespace

std::string find_artwork(std::string_view cover, std::string_view background, std::string_view path,
                         std::string_view kind) {
    std::string_view chosen = kind == "background" ? background : cover;
    if (!chosen.empty() && is_file(chosen)) return std::string(chosen);

    std::string folder = !path.empty() && is_dir(path) ? std::string(path) : parent_dir(path);
    // One listing answers every candidate: the folder's names by their lower case, the exact
    // spelling preferred when two names differ only in case.
    const std::shared_ptr<const PictureNames> pictures = folder_pictures(folder);
    if (!pictures) return {};
    const PictureNames& by_lower = *pictures;

    for (const std::string& name : candidate_names(kind, file_stem(path))) {
        for (std::string_view ext : kExtensions) {
            std::string wanted = name + std::string(ext);
            auto it = by_lower.find(unicode_lower(wanted));
            if (it == by_lower.end()) continue;
            std::vector<std::string> spellings = it->second;
            std::stable_partition(spellings.begin(), spellings.end(), [&](const std::string& s) { return s == wanted; });
            for (const std::string& spelling : spellings) {
                std::string candidate = join_path(folder, spelling);
                if (is_file(candidate)) return candidate;
            }
        }
    }
    return {};
}
