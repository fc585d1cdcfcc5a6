#include "library/folders.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>
#include <utility>

#include "core/config.h"
#include "core/log.h"
#include "core/pathutil.h"
#include "core/unicode.h"
#include "core/game.h"
#include "platform/fs.h"
#include "platform/programs.h"
#include "sources/vdf.h"

namespace {

// Names that never hold a game's program; callers pass them lower-cased.
constexpr std::array<std::string_view, 20> kSkippedFolders = {
    "jre",         "java",         "mono",         ".git",          "redist",
    "engine",      "python",       "dotnet",       "directx",       "windows",
    "vcredist",    "__macosx",     "installer",    "$recycle.bin",  "node_modules",
    "_commonredist", "crashreporter", "prerequisites", "redistributables", "system volume information",
};

constexpr int kMaxDepth = 3;

// "\z" is the end of the text: a stem may end in a line break, and that stem is no helper's.
// ICU gives \w, \S and \d their Unicode meanings.
const icu::RegexPattern* init_helper_exe_pattern() {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse_error{};
    icu::UnicodeString source = icu::UnicodeString::fromUTF8(
        "(?i)^(?:unins\\w*|uninstall\\w*|setup\\w*|install\\w*|vc_?redist\\S*|vcredist\\S*|dxsetup|dxwebsetup|"
        "dotnet\\S*|ndp\\S*|directx\\S*|oalinst|physx\\S*|crashreport\\S*|crashhandler\\S*|crashpad\\S*|"
        "unitycrash\\S*|ue\\d?prereq\\S*|bugreport\\S*|errorreport\\S*|updater|update|patcher|"
        "notification_helper|cefsubprocess|createdump|7z|dumper|easyanticheat\\S*|eac_launcher|beservice\\S*|"
        "webhelper\\S*|helper|launcherhelper|wow_helper|python\\w*|java\\w*|node|electron)\\z");
    icu::RegexPattern* pattern = icu::RegexPattern::compile(source, 0, parse_error, status);
    if (U_FAILURE(status)) throw std::runtime_error("the helper-program pattern does not compile");
    return pattern;
}

const icu::RegexPattern& helper_exe_pattern() {
    static const std::unique_ptr<const icu::RegexPattern> pattern(init_helper_exe_pattern());
    return *pattern;
}

bool is_folder(const DirEntry& e) { return e.kind == FileKind::Dir; }

// Installers that set a game up for Linux (GOG's among them) put a start.sh at the top of its
// folder, beside the folder with the game's own program: the script prepares what that program
// needs, so it is what the user starts.
bool is_start_script(const ExeCandidate& c) { return c.depth == 0 && unicode_lower(file_name(c.path)) == "start.sh"; }

// The size the listing would report: a link counts as the link itself, which holds no program.
uint64_t listed_size(std::string_view path, const DirEntry& e) {
    if (e.kind == FileKind::Link) return 0;
    auto info = file_info(path, false);
    return info ? info->size : 0;
}

// The architecture a Linux program's name ending gives, in the words the Windows names use.
std::string_view ending_architecture(std::string_view path) {
    std::string ending = unicode_lower(native_program_ending(path));
    if (ending == ".x86_64") return " x64";
    if (ending == ".x86") return " x86";
    return {};
}

double exe_score(const ExeCandidate& c, std::string_view folder_key) {
    double score = std::min(double(c.size) / 1048576.0, 200.0) / 10.0 - 25.0 * double(c.depth);
    std::string stem = program_stem(file_name(c.path));
    std::string stem_key = match_key(stem);
    if (!stem_key.empty() && !folder_key.empty()) {
        if (stem_key == folder_key)
            score += 60;
        else if (stem_key.size() > 2 &&
                 (stem_key.find(folder_key) != std::string::npos || folder_key.find(stem_key) != std::string::npos))
            score += 40;
    }
    std::string lower = unicode_lower(stem) + std::string(ending_architecture(c.path));
    if (lower.find("win64") != std::string::npos || lower.find("x64") != std::string::npos) score += 3;
    if (lower.find("x86") != std::string::npos || lower.find("win32") != std::string::npos) score -= 3;
    return score;
}

}  // namespace

bool is_skipped_folder(std::string_view lower_name) {
    if (lower_name.empty()) return false;
    if (lower_name.starts_with('.')) return true;
    return std::find(kSkippedFolders.begin(), kSkippedFolders.end(), lower_name) != kSkippedFolders.end();
}

bool is_helper_exe_name(std::string_view stem) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(stem.data(), int32_t(stem.size())));
    std::unique_ptr<icu::RegexMatcher> matcher(helper_exe_pattern().matcher(text, status));
    if (U_FAILURE(status)) throw std::runtime_error("the helper-program pattern cannot match");
    bool found = matcher->find(status);
    if (U_FAILURE(status)) throw std::runtime_error("the helper-program pattern cannot match");
    return found;
}

std::string entry_name_key(const DirEntry& entry) { return unicode_lower(decode_utf8_lossy(entry.name)); }

bool compare_entry_names(const DirEntry& a, const DirEntry& b) { return entry_name_key(a) < entry_name_key(b); }

void add_folder_candidate(std::unordered_set<std::string>& seen, std::vector<FolderCandidate>& list,
                          FolderCandidate candidate) {
    if (!seen.insert(path_key(candidate.path)).second) return;
    list.push_back(std::move(candidate));
}

void collect_exe_candidates(ExeWalk& walk, std::string_view folder, uint64_t depth) {
    if (walk.stop() || walk.budget <= 0) return;
    auto entries = list_dir(folder);
    if (!entries) return;
    // The budget is charged per listed folder; the entries already taken are all handled.
    walk.budget -= int64_t(entries->size());
    for (const DirEntry& e : *entries) {
        std::string name = decode_utf8_lossy(e.name);
        std::string lower = unicode_lower(name);
        std::string path = join_path(folder, name);
        if (is_folder(e)) {
            if (is_skipped_folder(lower)) continue;
            if (depth != kMaxDepth) collect_exe_candidates(walk, path, depth + 1);
            continue;
        }
        std::string ext = lower_extension(lower);
        if (ext == ".exe" || is_native_program(path)) {
            if (!is_helper_exe_name(program_stem(lower))) walk.candidates.push_back({path, listed_size(path, e), depth});
        } else if ((ext == ".lnk" || ext == ".url") && depth <= 1) {
            walk.shortcuts.push_back(std::move(path));
        }
    }
}

MainExePick pick_main_exe(const std::string& folder, const StopCheck& stop) {
    std::string folder_key = match_key(file_name(folder));
    ExeWalk walk;
    walk.stop = stop;
    collect_exe_candidates(walk, folder, 0);

    MainExePick pick;
    if (auto start = std::ranges::find_if(walk.candidates, is_start_script); start != walk.candidates.end()) {
        pick.best = start->path;
    } else {
        double best_score = 0;
        for (const ExeCandidate& c : walk.candidates) {
            double score = exe_score(c, folder_key);
            // Only a strictly better score replaces the best: on a tie the program met first stays.
            if (!pick.best || score > best_score) {
                pick.best = c.path;
                best_score = score;
            }
        }
    }
    pick.shortcuts = std::move(walk.shortcuts);
    return pick;
}

FolderScan scan_games_folders(const std::vector<std::string>& scan_dirs, const StopCheck& stop) {
    FolderScan scan;
    for (const std::string& dir : scan_dirs) {
        if (stop()) break;
        auto listed = list_dir(dir);
        if (!listed) {
            scan.unreadable.push_back(dir);
            continue;
        }
        // Ordered as compare_entry_names orders them, with each key made once.
        std::vector<std::pair<std::string, const DirEntry*>> entries;
        entries.reserve(listed->size());
        for (const DirEntry& e : *listed) entries.emplace_back(entry_name_key(e), &e);
        std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

        std::unordered_set<std::string> seen;
        std::vector<FolderCandidate> found;
        for (const auto& item : entries) {
            const DirEntry& e = *item.second;
            if (stop()) break;
            std::string name = decode_utf8_lossy(e.name);
            // The name cannot be kept in the library's UTF-8 paths: said rather than dropped unseen.
            if (name != e.name) {
                log_warn("Skipped an entry of the games folder whose name is not valid UTF-8: " +
                         shown_path(join_path(dir, name)));
                continue;
            }
            const std::string& lower = item.first;  // the name's key is its lower-case form
            std::string path = join_path(dir, name);
            if (is_folder(e)) {
                if (is_skipped_folder(lower)) continue;
                MainExePick pick = pick_main_exe(path, stop);
                if (pick.best)
                    add_folder_candidate(seen, found, {std::move(*pick.best), clean_title(name)});
                else if (!pick.shortcuts.empty())
                    add_folder_candidate(seen, found, {std::move(pick.shortcuts.front()), clean_title(name)});
                continue;
            }
            std::string ext = lower_extension(lower);
            std::string stem = file_stem(name);
            if (ext == ".exe" || is_native_program(path)) {
                std::string program = program_stem(name);
                if (!is_helper_exe_name(program))
                    add_folder_candidate(seen, found,
                                         {path, ext == ".exe" ? clean_title(program) : clean_linux_program_title(program)});
            } else if (ext == ".lnk" || ext == ".url") {
                add_folder_candidate(seen, found, {path, clean_title(stem)});
            }
        }
        scan.candidates.insert(scan.candidates.end(), std::make_move_iterator(found.begin()),
                               std::make_move_iterator(found.end()));
    }
    return scan;
}
