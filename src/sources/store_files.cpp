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

void log_skipped_store_file(std::string_view what, std::string_view path, std::string_view why) {
    log_warn(fmt::format("Skipped {} {}: {}", what, shown_path(path), why));
}

std::string store_name(std::string_view name) { return std::string(utf8_prefix(name, kStoreTextLimit)); }

bool within_store_limit(std::string_view text) {
    // Bytes first: no text of fewer bytes has more characters.
    return text.size() <= kStoreTextLimit || utf8_length(text) <= kStoreTextLimit;
}
