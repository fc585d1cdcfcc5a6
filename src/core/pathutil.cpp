/*
 * Takes Windows paths apart and puts them together as plain text; only path_exists asks the file
 * system. The splitting functions first set aside the drive or share prefix, so that no search for
 * a separator and no ".." can cut into it. normalize_path settles one spelling, path_key lowers
 * its case, and key_in_folder compares such keys.
 */
#include "core/pathutil.h"

#include <vector>

#include "core/unicode.h"
#include "platform/fs.h"

namespace {

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

size_t find_sep(std::string_view s, size_t from) {
    for (size_t i = from; i < s.size(); ++i)
        if (is_sep(s[i])) return i;
    return std::string_view::npos;
}

size_t rfind_sep(std::string_view s) {
    for (size_t i = s.size(); i-- > 0;)
        if (is_sep(s[i])) return i;
    return std::string_view::npos;
}

}  // namespace

// "C:\a" splits into "C:" and "\a", "\\srv\share\a" into "\\srv\share" and "\a". Both parts are
// views into path.
PathPrefix split_path_prefix(std::string_view path) {
    if (path.size() < 2) return {{}, path};
    if (path[1] == ':' && is_ascii_letter(path[0])) return {path.substr(0, 2), path.substr(2)};
    bool unc = (path[0] == '\\' && path[1] == '\\') || (path[0] == '/' && path[1] == '/');
    if (!unc) return {{}, path};
    if (path.size() == 2 || is_sep(path[2])) return {{}, path};
    size_t server_end = find_sep(path, 2);
    if (server_end == std::string_view::npos) return {{}, path};
    size_t share_end = find_sep(path, server_end + 1);
    if (share_end == std::string_view::npos) return {path, {}};
    return {path.substr(0, share_end), path.substr(share_end)};
}

std::string join_path(std::string_view base, std::string_view rel) {
    if (base.empty()) return std::string(rel);
    // A rel that starts with a separator or names a drive or share replaces base altogether; even
    // "C:x" does.
    if (!rel.empty() && (is_sep(rel[0]) || !split_path_prefix(rel).prefix.empty()))
        return std::string(rel);
    std::string out(base);
    if (!is_sep(base.back())) out += '\\';
    out += rel;
    return out;
}

std::string file_name(std::string_view path) {
    std::string_view rest = split_path_prefix(path).rest;
    size_t sep = rfind_sep(rest);
    return std::string(sep == std::string_view::npos ? rest : rest.substr(sep + 1));
}

std::string file_stem(std::string_view path) {
    std::string name = file_name(path);
    size_t dot = name.rfind('.');
    // Only a dot inside the name starts an extension: "a.tar.gz" gives "a.tar", while ".cfg" and
    // "a." stay whole.
    if (dot != std::string::npos && dot != 0 && dot + 1 != name.size()) name.resize(dot);
    return name;
}

std::string parent_dir(std::string_view path) {
    auto [prefix, rest] = split_path_prefix(path);
    size_t sep = rfind_sep(rest);
    if (sep == std::string_view::npos) return std::string(prefix);
    std::string_view piece = rest.substr(0, sep + 1);
    // The root keeps its separator: the parent of "C:\a" is "C:\", while that of "C:\a\b" is
    // "C:\a".
    bool only_seps = piece.find_first_not_of("\\/") == std::string_view::npos;
    if (!only_seps)
        while (!piece.empty() && is_sep(piece.back())) piece.remove_suffix(1);
    std::string out(prefix);
    out += piece;
    return out;
}

std::string normalize_path(std::string_view path) {
    if (path.empty()) return ".";
    std::string text(path);
    for (char& c : text)
        if (c == '/') c = '\\';
    // The prefix, the rest and the parts are views into text, which must not change from here on.
    auto [prefix, rest] = split_path_prefix(text);
    bool rooted = !rest.empty() && rest[0] == '\\';

    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find('\\', start);
        if (end == std::string_view::npos) end = rest.size();
        std::string_view part = rest.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // A ".." takes back the part before it; with none left it is dropped under a root and
            // kept otherwise: "a\..\..\b" becomes "..\b", "\..\b" becomes "\b".
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!rooted)
                parts.push_back(part);
            continue;
        }
        parts.push_back(part);
    }

    std::string out(prefix);
    if (rooted) out += '\\';
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += '\\';
        out += parts[i];
    }
    return out.empty() ? "." : out;
}

bool path_exists(std::string_view path) {
    if (path.empty()) return false;
    return file_info(path).has_value();
}

std::string path_key(std::string_view path) { return unicode_lower(normalize_path(path)); }

// The separator test keeps "c:\games2" out of "c:\games". The size test comes first so that the
// index stays in range, and it means a folder is not inside itself.
bool key_in_folder(std::string_view path_key, std::string_view folder_key) {
    return path_key.size() > folder_key.size() && path_key.starts_with(folder_key) &&
           path_key[folder_key.size()] == '\\';
}
