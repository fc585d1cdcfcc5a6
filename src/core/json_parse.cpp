// The strict JSON parser: the quick reader for well-formed text, the JSON library's parser for
// the rest, and the error texts with their line and column.
#include <fmt/format.h>

#include <iterator>

#include "core/config_json.h"
#include "core/json_dom.h"
#include "core/json_quick.h"
#include "core/utf8.h"

namespace {

// Hands the parser one byte at a time and remembers which byte it read last, so that errors
// found while building the value (too deep, number out of range) get a position too.
struct TrackingIter {
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    const char* p = nullptr;
    const char** last = nullptr;

    reference operator*() const {
        *last = p;
        return *p;
    }
    TrackingIter& operator++() {
        ++p;
        return *this;
    }
    TrackingIter operator++(int) {
        TrackingIter old = *this;
        ++p;
        return old;
    }
    bool operator==(const TrackingIter& other) const { return p == other.p; }
};

std::string position_text(std::string_view text, size_t offset) {
    if (offset > text.size()) offset = text.size();
    size_t line = 1;
    size_t line_start = 0;
    for (size_t i = 0; i < offset; ++i)
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    size_t column = utf8_length(text.substr(line_start, offset - line_start)) + 1;
    return fmt::format(" at line {} column {}", line, column);
}

// "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error ..." keeps
// only the library's description; the position is added in our own form.
std::string parser_description(const std::string& what) {
    std::string_view text = what;
    if (size_t heading = text.find("] "); text.starts_with("[json.exception.") && heading != std::string_view::npos)
        text.remove_prefix(heading + 2);
    if (text.starts_with("parse error"))
        if (size_t colon = text.find(": "); colon != std::string_view::npos) text.remove_prefix(colon + 2);
    return std::string(text);
}

}  // namespace

bool DomBuilder::parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    size_t offset = position > 0 ? position - 1 : 0;
    // The library reports a number too large for a 64-bit float (406) with the whole token.
    std::string description = ex.id == 406 ? "number out of range" : parser_description(ex.what());
    error_ = description + position_text(text_, offset);
    return false;
}

bool DomBuilder::fail(std::string_view description) {
    error_ = std::string(description) + position_text(text_, last_offset());
    return false;
}

std::expected<Json, std::string> parse_json(std::string_view text) {
    // The quick reader hands the builder the very events the library's parser would, and leaves
    // every text it does not take (all broken ones among them) to that parser, whose messages and
    // positions are the ones the user sees.
    try {
        const char* last_read = nullptr;
        DomBuilder builder(text, &last_read);
        if (json_quick::sax_parse(text, builder)) return builder.take_root();
    } catch (const std::exception&) {
        // Out of memory, say: the library's parser meets it again and reports it as it does.
    }
    return parse_json_by_library(text);
}

std::expected<Json, std::string> parse_json_by_library(std::string_view text) {
    const char* last_read = nullptr;
    DomBuilder builder(text, &last_read);
    TrackingIter first{text.data(), &last_read};
    TrackingIter last{text.data() + text.size(), &last_read};
    bool ok = false;
    try {
        ok = Json::sax_parse(first, last, &builder);
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    if (!ok) return std::unexpected(builder.error().empty() ? std::string("invalid JSON") : builder.error());
    return builder.take_root();
}
