#include "library/artwork.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "core/pathutil.h"
#include "core/unicode.h"
#include "platform/fs.h"

namespace {

constexpr std::string_view kExtensions[] = {".jpg", ".jpeg", ".png", ".webp"};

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
    auto entries = list_dir(folder);
    if (!entries) return {};
    std::unordered_map<std::string, std::vector<std::string>> by_lower;
    for (const DirEntry& e : *entries) by_lower[unicode_lower(e.name)].push_back(e.name);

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
