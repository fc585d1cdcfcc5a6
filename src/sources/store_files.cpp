#include "sources/store_files.h"

#include <fmt/format.h>

#include "core/log.h"
#include "core/pathutil.h"
#include "core/unicode.h"
#include "core/utf8.h"
#include "platform/fs.h"
#include "sources/vdf.h"

std::expected<std::string, StoreFileError> read_store_file(std::string_view path, uint64_t cap) {
    // Looked at first, so that a file no store writes that large is told apart from one that
    // cannot be read; read_file checks the size again as it reads.
    if (auto info = file_info(path); info && info->kind == FileKind::File && info->size > cap)
        return std::unexpected(StoreFileError{true, fmt::format("it is larger than {} MiB", cap >> 20)});
    auto bytes = read_file(path, cap);
    if (!bytes) return std::unexpected(StoreFileError{false, bytes.error()});
    return std::move(*bytes);
}

std::expected<std::string, StoreFileError> read_store_text(std::string_view path, uint64_t cap) {
    auto bytes = read_store_file(path, cap);
    if (!bytes || is_valid_utf8(*bytes)) return bytes;
    return decode_utf8_lossy(*bytes);
}

namespace {

// Whether the text's objects and arrays nest deeper than limit, told from its brackets outside
// strings: a file of a million open brackets costs one pass, not a million nested values.
bool json_nested_deeper_than(std::string_view text, size_t limit) {
    size_t depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            if (++depth > limit) return true;
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return false;
}

}  // namespace

std::expected<Json, StoreFileError> parse_store_json(std::string_view bytes) {
    if (json_nested_deeper_than(bytes, kVdfMaxDepth))
        return std::unexpected(
            StoreFileError{true, fmt::format("its objects and arrays are nested deeper than {}", kVdfMaxDepth)});
    auto json = parse_json(bytes);
    if (!json) return std::unexpected(StoreFileError{false, std::move(json.error())});
    return std::move(*json);
}

void log_skipped_store_file(std::string_view what, std::string_view path, std::string_view why) {
    log_warn(fmt::format("Skipped {} {}: {}", what, shown_path(path), why));
}

std::string store_name(std::string_view name) { return std::string(utf8_prefix(name, kStoreTextLimit)); }

bool within_store_limit(std::string_view text) {
    // Bytes first: no text of fewer bytes has more characters.
    return text.size() <= kStoreTextLimit || utf8_length(text) <= kStoreTextLimit;
}
