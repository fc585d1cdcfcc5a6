/*
 * Finds installed Steam games by going from the client's folder to its libraries, and in each
 * library through the appmanifest files to the install folders. scan_steam drives this: it reads
 * the play times once up front, then turns each accepted manifest into a StoreGame with artwork,
 * icon and launch link. Manifests and library lists are parsed into a tree, while the user's
 * settings stream through a visitor. When the settings or the library list fail, the scan goes on
 * with what it has. The sorted file listing serves the Epic scan too.
 */
#include "sources/steam.h"

#include <fmt/format.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <unordered_map>

#include "core/log.h"
#include "core/pathutil.h"
#include "core/registry.h"
#include "core/unicode.h"
#include "core/utf8.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "sources/store_files.h"
#include "sources/store_scan.h"
#include "sources/vdf.h"

namespace {

// Steam's own programs, runtimes and servers that no one plays.
constexpr std::string_view kSkippedAppids[] = {"228980",  "250820",  "1493710", "1070560",
                                               "1391110", "1628350", "1826330", "2180100"};

bool all_ascii_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> env_text(std::string_view name) {
    auto value = env_var(name);
    if (!value || !is_valid_utf8(*value)) return std::nullopt;
    return value;
}

// A number as Steam writes its play data: trimmed, decimal, finite and above 0; else 0.
double positive_number(std::string_view text) {
    text = trim_white_space(text);
    // std::from_chars takes no leading plus, so one is removed: "+5" gives 5, while "+-5" keeps
    // its plus and fails below.
    if (text.starts_with('+') && text.size() > 1 && text[1] != '-') text.remove_prefix(1);
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // The number has to fill the text, so "12x" gives 0. The finite test is needed because
    // from_chars also reads "inf" and "nan".
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value <= 0) return 0;
    return value;
}

std::optional<int64_t> parse_i64(std::string_view text) {
    text = trim_white_space(text);
    if (text.starts_with('+') && text.size() > 1 && text[1] != '-') text.remove_prefix(1);
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Case folding of file names for the wildcard: names and patterns are lower-cased once each.
bool lowered_match(std::string_view pattern, std::string_view name) {
    // Greedy with one backtrack point: each "*" first takes nothing and grows on a mismatch, which
    // answers the same as trying the shortest continuation first, in linear space.
    size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
    while (n < name.size()) {
        // The star is tested before equal characters, so a "*" in the pattern is a wildcard even
        // where the name holds a "*" itself. No other character is special.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = n;
        } else if (p < pattern.size() && pattern[p] == name[n]) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            // Only the latest star is ever widened. With "a*bc" and "abbc", the star first takes
            // nothing, "b" fits and "c" meets the second "b"; the match restarts after the star at
            // name index 2 and then succeeds.
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

struct ListedName {
    std::string lower;  // the name, lower-cased, for matching
    std::string path;   // the full path
};

std::vector<std::string> matching(const std::vector<ListedName>& names, std::string_view pattern) {
    std::string lower_pattern = unicode_lower(pattern);
    std::vector<std::string> out;
    for (const ListedName& n : names)
        if (lowered_match(lower_pattern, n.lower)) out.push_back(n.path);
    // The order of a directory listing is not fixed, so the sort makes the result repeatable, and
    // callers that take the first hit rely on it. It compares characters, not numbers:
    // appmanifest_10.acf comes before appmanifest_9.acf.
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<ListedName> list_names(std::string_view folder) {
    std::vector<ListedName> names;
    auto entries = list_dir(folder);
    if (!entries) return names;
    for (const DirEntry& e : *entries) {
        std::string name = decode_utf8_lossy(e.name);
        names.push_back({unicode_lower(name), join_path(folder, name)});
    }
    return names;
}

std::vector<ListedName> list_names_deep(std::string_view folder) {
    std::vector<ListedName> names;
    // An explicit stack replaces recursion, so deep folders cost heap memory and not call stack.
    // Folders are walked but not listed, and one that cannot be read is passed over.
    std::vector<std::string> stack{std::string(folder)};
    while (!stack.empty()) {
        std::string dir = std::move(stack.back());
        stack.pop_back();
        auto entries = list_dir(dir);
        if (!entries) continue;
        for (const DirEntry& e : *entries) {
            std::string name = decode_utf8_lossy(e.name);
            std::string path = join_path(dir, name);
            if (e.kind == FileKind::Dir)
                stack.push_back(std::move(path));
            else
                names.push_back({unicode_lower(name), std::move(path)});
        }
    }
    return names;
}

// The flat artwork cache names every picture after its app id; it is listed once per scan and
// grouped by that id, so that a large cache is not read again for every game.
class FlatArtCache {
public:
    explicit FlatArtCache(std::string folder) : folder_(std::move(folder)) {}

    std::vector<std::string> find(std::string_view appid, std::string_view pattern) {
        // The folder is listed at the first request, so a scan that accepts no game does not read
        // it.
        if (!loaded_) load();
        auto it = by_appid_.find(std::string(appid));
        if (it == by_appid_.end()) return {};
        return matching(it->second, pattern);
    }

private:
    void load() {
        // Set before the listing, so a missing or empty cache is not tried again for each game.
        loaded_ = true;
        for (ListedName& n : list_names(folder_)) {
            size_t cut = n.lower.find('_');
            if (cut == std::string::npos) continue;  // every flat pattern is "{appid}_..."
            // 620_library_hero.jpg goes under "620". The id is copied out first because the entry
            // itself is moved into the group.
            std::string appid = n.lower.substr(0, cut);
            by_appid_[appid].push_back(std::move(n));
        }
    }

    std::string folder_;
    bool loaded_ = false;
    std::unordered_map<std::string, std::vector<ListedName>> by_appid_;
};

struct Artwork {
    std::string cover;
    std::string background;
};

Artwork steam_artwork(FlatArtCache& flat, std::string_view cache, std::string_view appid) {
    // Pictures lie either flat in the cache or in a folder per app. The id becomes part of that
    // folder's path, so it must already have passed is_valid_steam_appid.
    std::vector<ListedName> deep = list_names_deep(join_path(cache, appid));
    auto f = [&](std::string_view suffix) { return flat.find(appid, fmt::format("{}{}", appid, suffix)); };
    auto d = [&](std::string_view pattern) { return matching(deep, pattern); };
    Artwork art;
    // Each list is a step of preference, with the flat file before the one in the app's folder;
    // the 600x900 cover comes before the capsule, and the header is the last resort.
    art.cover = first_existing_file(
        {f("_library_600x900*.jpg"), d("library_600x900*.jpg"), d("library_capsule*.jpg"), f("_header.jpg"), d("header.jpg")});
    art.background = first_existing_file({f("_library_hero.jpg"), d("library_hero.jpg"), f("_header.jpg"), d("header.jpg")});
    return art;
}

// The tool-name pattern, compiled once for the process. "\z" is the end of the text: the names
// come from files and may hold line breaks.
const icu::RegexPattern* init_steam_tool_pattern() {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse_error{};
    // The pattern ignores case, lets "." match line breaks and is tied to the start of the name.
    // The plain branches are prefixes, so "Proton 8.0" matches; the redistributable and dedicated
    // server branches match anywhere in the name, and "wallpaper engine" has to be the whole of
    // it.
    icu::UnicodeString source = icu::UnicodeString::fromUTF8(
        "(?is)^(?:steamworks|steam linux runtime|proton|steamvr|source sdk|.*redistributable.*|.*dedicated "
        "server.*|wallpaper engine\\z)");
    icu::RegexPattern* pattern = icu::RegexPattern::compile(source, 0, parse_error, status);
    if (U_FAILURE(status)) throw std::runtime_error("the Steam tool-name pattern does not compile");
    return pattern;
}

const icu::RegexPattern& steam_tool_pattern() {
    static const std::unique_ptr<const icu::RegexPattern> pattern(init_steam_tool_pattern());
    return *pattern;
}

}  // namespace

bool is_steam_tool_name(std::string_view name) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), int32_t(name.size())));
    // A compiled pattern can be shared, but a matcher holds state and so is made per call. It
    // refers to text without copying it, so text has to outlive it.
    std::unique_ptr<icu::RegexMatcher> matcher(steam_tool_pattern().matcher(text, status));
    if (U_FAILURE(status)) throw std::runtime_error("the Steam tool-name pattern cannot match");
    bool found = matcher->find(status);
    if (U_FAILURE(status)) throw std::runtime_error("the Steam tool-name pattern cannot match");
    return found;
}

bool state_flags_skip(std::string_view flags) {
    // Text that is no number, and 0, do not lead to a skip; otherwise the bit of value 4 decides.
    // "6" is 4 + 2 and stays, "2" lacks the bit and is skipped.
    auto value = parse_i64(flags);
    return value && *value != 0 && (*value & 4) == 0;
}

// Digits alone cannot hold a separator or a character with a meaning in a link, so the id can be
// joined into paths and links as it is.
bool is_valid_steam_appid(std::string_view appid) { return appid.size() <= 20 && all_ascii_digits(appid); }

// An installdir passes only as a relative path without a ".." part: "Foo\bin" passes, while a
// drive or share prefix, a leading separator and "a\..\b" are refused, the last even though it
// would stay inside.
bool is_safe_install_dir(std::string_view installdir) {
    if (!split_path_prefix(installdir).prefix.empty()) return false;
    if (!installdir.empty() && is_sep(installdir[0])) return false;
    size_t start = 0;
    while (start <= installdir.size()) {
        size_t end = start;
        while (end < installdir.size() && !is_sep(installdir[end])) ++end;
        if (installdir.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

bool wildcard_match(std::string_view pattern, std::string_view name) {
    return lowered_match(unicode_lower(pattern), unicode_lower(name));
}

std::vector<std::string> list_matching_files(std::string_view folder, std::string_view pattern) {
    return matching(list_names(folder), pattern);
}

std::vector<std::string> list_matching_files_deep(std::string_view folder, std::string_view pattern) {
    return matching(list_names_deep(folder), pattern);
}

std::string first_existing_file(const std::vector<std::vector<std::string>>& lists) {
    for (const auto& list : lists)
        for (const std::string& path : list)
            if (!path.empty() && is_file(path)) return path;
    return {};
}

std::string steam_root() {
    std::vector<std::string> candidates;
    // Registry values come before the default program folders, and the user's before the
    // machine's. The loop below takes the first candidate that holds a steamapps folder, so a
    // stale entry is passed over.
    if (auto v = reg_get_string(kHiveCurrentUser, "Software\\Valve\\Steam", "SteamPath")) candidates.push_back(*v);
    if (auto v = reg_get_string(kHiveLocalMachine, "SOFTWARE\\WOW6432Node\\Valve\\Steam", "InstallPath"))
        candidates.push_back(*v);
    candidates.push_back(join_path(env_text("ProgramFiles(x86)").value_or("C:\\Program Files (x86)"), "Steam"));
    candidates.push_back(join_path(env_text("ProgramFiles").value_or("C:\\Program Files"), "Steam"));
    for (const std::string& c : candidates)
        if (!c.empty() && find_subfolder(c, "steamapps")) return normalize_path(c);
    return {};
}

std::optional<SteamAppsFolders> steamapps_folders(std::string_view library) {
    auto apps = find_subfolder(library, "steamapps");
    if (!apps) return std::nullopt;
    // If common is missing, its would-be path is filled in, so only a missing steamapps folder
    // gives none; a game looked up there is then simply not found.
    std::string common = find_subfolder(*apps, "common").value_or(join_path(*apps, "common"));
    return SteamAppsFolders{std::move(*apps), std::move(common)};
}

std::optional<std::string> steam_install_folder(std::string_view common, std::string_view installdir) {
    // The path as written is tried first. Only if it is not there are the parts looked up one by
    // one: "Foo\bin" as Foo in common, then bin in what was found.
    std::string folder = join_path(common, installdir);
    if (is_dir(folder)) return folder;
    folder = std::string(common);
    bool walked = false;
    for (size_t start = 0; start <= installdir.size();) {
        size_t end = start;
        while (end < installdir.size() && !is_sep(installdir[end])) ++end;
        const std::string_view part = installdir.substr(start, end - start);
        // Empty parts from doubled separators and "." stay in the same folder. A ".." has no
        // handling here, since read_steam_manifest refuses it beforehand.
        if (!part.empty() && part != ".") {
            auto found = find_subfolder(folder, part);
            if (!found) return std::nullopt;
            folder = std::move(*found);
            walked = true;
        }
        start = end + 1;
    }
    if (!walked) return std::nullopt;
    return folder;
}

std::expected<std::vector<std::string>, std::string> library_paths_in(std::string_view text) {
    std::vector<std::string> paths;
    auto parsed = parse_vdf(text);
    if (!parsed) return std::unexpected(parsed.error());
    const VdfNode& tree = *parsed;
    const VdfNode* list = vdf_find(tree, "libraryfolders");
    if (!list) list = vdf_find(tree, "LibraryFolders");
    if (!list || !list->is_object) return paths;
    for (const VdfEntry& e : list->entries) {
        std::string path;
        // The newer layout has a section per library with a path in it; the older one pairs a
        // number with the path directly, as in "1" and "D:\Games".
        if (e.value.is_object) {
            const VdfNode* p = vdf_find(e.value, "path");
            if (!p || p->is_object) continue;
            path = p->text;
        } else {
            if (!all_ascii_digits(e.key)) continue;  // the older layout numbers its libraries
            path = e.value.text;
        }
        if (!path.empty()) paths.push_back(std::move(path));
    }
    return paths;
}

std::vector<std::string> steam_library_folders(std::string_view root) {
    // A failure gives none, which leaves the root as the only library. A list that cannot be read
    // is logged only when it is beyond the bounds; one that does not parse is logged too.
    return steam_library_folders(root, [](const std::string& file) -> std::optional<std::vector<std::string>> {
        auto text = read_store_text(file, kStoreRecordCap);
        if (!text) {
            if (text.error().beyond_bounds) log_skipped_store_file("Steam's library list", file, text.error().text);
            return std::nullopt;
        }
        auto paths = library_paths_in(*text);
        if (!paths) {
            log_skipped_store_file("Steam's library list", file, paths.error());
            return std::nullopt;
        }
        return std::move(*paths);
    });
}

std::vector<std::string> steam_library_folders(std::string_view root, const LibraryListReader& read_list) {
    std::vector<std::string> folders;
    // The root is entered first and without the list, so its own games are found even when the
    // list is missing.
    if (!root.empty()) folders.push_back(normalize_path(root));
    auto apps = find_subfolder(root, "steamapps");
    if (!apps) return folders;
    auto paths = read_list(join_path(*apps, "libraryfolders.vdf"));
    if (!paths) return folders;
    for (const std::string& path : *paths) {
        // Steam on Linux writes host paths here; they enter like every host path does.
        std::string folder = from_host_path(path);
        if (std::find(folders.begin(), folders.end(), folder) != folders.end()) continue;
        // A library without a steamapps folder, such as one on a drive that is not connected, is
        // left out.
        if (find_subfolder(folder, "steamapps")) folders.push_back(std::move(folder));
    }
    return folders;
}

namespace {

// The play times read as the text goes by, keeping nothing but the map: a user's settings file is
// large, and all of it but the apps' play data is of no use here. It answers what walking the
// whole tree would: at each step down (userlocalconfigstore, software, valve, steam, apps) the
// first key that matches without regard to ASCII case is the one taken, a key met again replaces
// its earlier value (text or section), and so does an app's or a play value's.
class PlayTimesReader final : public VdfVisitor {
public:
    void text(std::string key, std::string value) override {
        Frame& f = stack_.back();
        switch (f.role) {
            case Role::Path:
                if (takes_path_key(f, key)) times_.clear();  // a text where a section is wanted
                break;
            case Role::Apps:
                if (all_ascii_digits(key)) times_.erase(key);
                break;
            case Role::App: take_value(f, key, std::move(value)); break;
            case Role::Ignored: break;
        }
    }
    void open(std::string key) override {
        Frame& f = stack_.back();
        // A child starts as Ignored, so whatever lies under an unwanted section is ignored at
        // every depth without further tests.
        Frame child;
        switch (f.role) {
            case Role::Path:
                if (takes_path_key(f, key)) {
                    // A repeated section replaces the earlier one, so what that one gave is
                    // dropped before this one is read.
                    times_.clear();
                    // kPath has five steps: "steam" is level 3 and opens a Path child at level 4,
                    // which looks for "apps"; there 4 + 1 is 5 and the child becomes Apps.
                    child.role = f.level + 1 == std::size(kPath) ? Role::Apps : Role::Path;
                    child.level = f.level + 1;
                }
                break;
            case Role::Apps:
                if (all_ascii_digits(key)) {
                    child.role = Role::App;
                    child.app = std::move(key);
                }
                break;
            case Role::App: take_value(f, key, std::nullopt); break;
            case Role::Ignored: break;
        }
        // push_back may move the frames, so f must not be used after it.
        stack_.push_back(std::move(child));
    }
    void close() override {
        Frame done = std::move(stack_.back());
        stack_.pop_back();
        if (done.role != Role::App) return;
        // An app is settled only when its section closes, because a later key may still replace a
        // value.
        const double minutes = done.values[0] ? positive_number(*done.values[0]) : 0;
        const double last = done.values[1] ? positive_number(*done.values[1]) : 0;
        // Minutes become seconds, so 90 is kept as 5400, while the second value stays as read. An
        // app without play data removes what an earlier section of the same id left.
        if (minutes > 0 || last > 0)
            times_[done.app] = {minutes * 60.0, last};
        else
            times_.erase(done.app);
    }
    SteamPlayTimes take() { return std::move(times_); }

private:
    static constexpr std::string_view kPath[] = {"userlocalconfigstore", "software", "valve", "steam", "apps"};
    static constexpr std::string_view kValues[] = {"playtime", "lastplayed"};
    // Path looks for the next key of kPath, Apps holds the sections named by app id, App is one of
    // those, and Ignored takes in the rest.
    enum class Role { Path, Apps, App, Ignored };
    struct Frame {
        Role role = Role::Ignored;
        size_t level = 0;                          // Path: the step it looks for
        std::optional<std::string> chosen;         // Path: the first spelling of that step's key
        std::string app;                           // App: its id
        std::optional<std::string> spellings[2];   // App: the first spelling of each play value
        std::optional<std::string> values[2];      // App: its text, none for a section
    };

    // A default Frame is Ignored; the root has to start as Path at level 0, or no key would be
    // looked at.
    static Frame root_frame() {
        Frame f;
        f.role = Role::Path;
        return f;
    }
    // Whether the key is the one this step takes; the first spelling met is the step's key.
    static bool takes_path_key(Frame& f, const std::string& key) {
        if (!ascii_iequal(key, kPath[f.level])) return false;
        if (!f.chosen) f.chosen = key;
        // If "Software" came first, a later "software" is passed over, but a second "Software" is
        // taken again and replaces the first.
        return key == *f.chosen;
    }
    static void take_value(Frame& f, const std::string& key, std::optional<std::string> value) {
        for (size_t i = 0; i < std::size(kValues); ++i) {
            if (!ascii_iequal(key, kValues[i])) continue;
            if (!f.spellings[i]) f.spellings[i] = key;
            if (key == *f.spellings[i]) f.values[i] = std::move(value);
        }
    }

    std::vector<Frame> stack_ = std::vector<Frame>(1, root_frame());
    SteamPlayTimes times_;
};

}  // namespace

std::expected<SteamPlayTimes, std::string> play_times_in(std::string_view text) {
    PlayTimesReader reader;
    if (auto read = read_vdf(text, reader); !read) return std::unexpected(read.error());
    return reader.take();
}

SteamPlayTimes steam_play_times(std::string_view root) {
    SteamPlayTimes times;
    std::string userdata = join_path(root, "userdata");
    auto users = list_dir(userdata);
    if (!users) return times;
    // Play times come from one user only, the one whose localconfig.vdf was changed last; on a tie
    // the first listed stays, as the comparison is strict.
    std::optional<std::pair<std::string, SysTime>> newest;
    for (const DirEntry& user : *users) {
        std::string name = decode_utf8_lossy(user.name);
        if (!all_ascii_digits(name) || name == "0") continue;
        std::string file = join_path(join_path(join_path(userdata, name), "config"), "localconfig.vdf");
        auto info = file_info(file);
        if (!info) continue;
        if (!newest || info->modified > newest->second) newest = {file, info->modified};
    }
    if (!newest) return times;
    auto text = read_store_text(newest->first, kSteamUserConfigCap);
    if (!text) {
        if (text.error().beyond_bounds) log_skipped_store_file("Steam's play times", newest->first, text.error().text);
        return times;
    }
    auto read = play_times_in(*text);
    if (!read) {
        log_skipped_store_file("Steam's play times", newest->first, read.error());
        return times;
    }
    return std::move(*read);
}

std::expected<SteamManifest, std::string> read_steam_manifest(std::string_view text) {
    // Two kinds of refusal share the error type: an empty text means no game, passed over quietly,
    // and any other text is a reason that scan_steam logs.
    const auto skip = std::unexpected(std::string());
    auto parsed = parse_vdf(text);
    if (!parsed) return std::unexpected(parsed.error());
    const VdfNode* state = vdf_find(*parsed, "AppState");
    if (!state) return skip;
    SteamManifest record{vdf_text(*state, "appid"), store_name(vdf_text(*state, "name")), vdf_text(*state, "installdir")};
    // The app id goes into a link and into artwork paths, the install folder into a path: neither
    // may lead anywhere but where Steam keeps the game.
    if (!is_valid_steam_appid(record.appid) || record.name.empty()) return skip;
    if (std::find(std::begin(kSkippedAppids), std::end(kSkippedAppids), record.appid) != std::end(kSkippedAppids))
        return skip;
    if (is_steam_tool_name(record.name) || state_flags_skip(vdf_text(*state, "StateFlags"))) return skip;
    // Tested after the tool and state checks, so an entry that would be skipped anyway raises no
    // message about its folder.
    if (!is_safe_install_dir(record.installdir)) return std::unexpected(std::string("its install folder leaves the library"));
    if (!within_store_limit(record.installdir))
        return std::unexpected(fmt::format("its install folder is longer than {} characters", kStoreTextLimit));
    return record;
}

std::vector<StoreGame> scan_steam(const IconFolders& icon_folders, const ScanToken& token) {
    std::vector<StoreGame> games;
    std::string root = steam_root();
    if (root.empty()) return games;
    SteamPlayTimes times = steam_play_times(root);
    std::string cache = join_path(join_path(root, "appcache"), "librarycache");
    FlatArtCache flat(cache);
    std::set<std::string, std::less<>> accepted;

    for (const std::string& library : steam_library_folders(root)) {
        auto folders = steamapps_folders(library);
        if (!folders) continue;
        const std::string& common = folders->common;
        for (const std::string& manifest : list_matching_files(folders->apps, "appmanifest_*.acf")) {
            auto text = read_store_text(manifest, kStoreRecordCap);
            if (!text) {
                if (text.error().beyond_bounds)
                    log_skipped_store_file("Steam manifest", manifest, text.error().text);
                else
                    log_error("Could not read Steam manifest " + shown_path(manifest));
                continue;
            }
            auto record = read_steam_manifest(*text);
            if (!record) {
                if (!record.error().empty()) log_skipped_store_file("Steam manifest", manifest, record.error());
                continue;
            }
            if (accepted.contains(record->appid)) continue;
            const std::string& appid = record->appid;
            const std::string& name = record->name;
            const std::string& installdir = record->installdir;
            std::optional<std::string> found = steam_install_folder(common, installdir);
            if (!found) continue;
            const std::string& install = *found;
            // The set spans all libraries and is filled only once the install folder is known, so
            // a leftover manifest in one library does not hide the game in another.
            accepted.insert(appid);

            Artwork art = steam_artwork(flat, cache, appid);
            StoreGame game;
            game.name = name;
            game.path = normalize_path(install);
            game.uri = "steam://rungameid/" + appid;
            game.source = "steam";
            game.cover = std::move(art.cover);
            game.background = std::move(art.background);
            game.icon_path = find_store_game_exe(icon_folders, token, install);
            // Without an entry the play fields keep what StoreGame starts with. first is the play
            // time in seconds, second the last-played value as read.
            if (auto t = times.find(appid); t != times.end()) {
                game.store_playtime = t->second.first;
                game.store_last_played = t->second.second;
            }
            games.push_back(std::move(game));
        }
    }
    return games;
}
