#pragma once
// Lexical helpers for paths in the program's one inner form (Windows style: drive letters, UNC
// prefixes, backslashes). Only path_exists touches the file system; nothing changes letter case,
// expands variables or resolves links.
#include <string>
#include <string_view>

struct PathPrefix {
    std::string_view prefix;  // "C:", "\\server\share" or empty
    std::string_view rest;
};

inline bool is_sep(char c) { return c == '\\' || c == '/'; }

PathPrefix split_path_prefix(std::string_view path);
std::string join_path(std::string_view base, std::string_view rel);
std::string file_name(std::string_view path);
std::string file_stem(std::string_view path);
std::string parent_dir(std::string_view path);
std::string normalize_path(std::string_view path);
bool path_exists(std::string_view path);

// Two paths name the same thing when their keys are equal: the Unicode lower case of the
// normalised path.
std::string path_key(std::string_view path);
// Whether a path key lies inside a folder key (the folder itself does not count).
bool key_in_folder(std::string_view path_key, std::string_view folder_key);
