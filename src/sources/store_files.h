#pragma once
// The stores' files as the scan and the store watch read them: each kind within the size a real
// one stays under (platform/fs.h), and what is taken from them within the size a real name,
// folder or id has.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/config_json.h"

// A name, install folder or id from a store holds at most this many characters.
inline constexpr size_t kStoreTextLimit = 256;

struct StoreFileError {
    bool beyond_bounds = false;  // larger or nested deeper than any real one: worth a WARNING
    std::string text;            // why, as the log line ends
};
// The whole file's bytes.
std::expected<std::string, StoreFileError> read_store_file(std::string_view path, uint64_t cap);
// The same decoded as UTF-8, with U+FFFD for invalid sequences.
std::expected<std::string, StoreFileError> read_store_text(std::string_view path, uint64_t cap);
// A store's JSON file (Epic's manifests and install list) parsed. One whose objects and arrays
// nest deeper than Steam's sections may (kVdfMaxDepth) is refused before anything of it is built,
// as beyond bounds; one that does not parse gives the parser's error.
std::expected<Json, StoreFileError> parse_store_json(std::string_view bytes);
// "Skipped {what} {path}: {why}", as a WARNING.
void log_skipped_store_file(std::string_view what, std::string_view path, std::string_view why);

// A store's name for a game, cut after kStoreTextLimit characters (never inside one).
std::string store_name(std::string_view name);
// Whether a folder or id from a store is short enough to be one.
bool within_store_limit(std::string_view text);
