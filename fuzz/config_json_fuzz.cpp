// parse_json takes a quicker road for well-formed text than the JSON library's parser; for any
// bytes at all it must give what the library gives: the same document, types and member order
// included, or the same error text.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/config_json.h"

namespace {

bool same_document(const Json& a, const Json& b) {
    if (a.type() != b.type()) return false;
    if (a.is_number_float()) return std::bit_cast<uint64_t>(a.get<double>()) == std::bit_cast<uint64_t>(b.get<double>());
    if (a.is_array() || a.is_object()) {
        if (a.size() != b.size()) return false;
        for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
            if (a.is_object() && ia.key() != ib.key()) return false;
            if (!same_document(ia.value(), ib.value())) return false;
        }
        return true;
    }
    return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto quick = parse_json(text);
    auto library = parse_json_by_library(text);
    if (quick.has_value() != library.has_value()) __builtin_trap();
    if (quick ? !same_document(*quick, *library) : quick.error() != library.error()) __builtin_trap();
    return 0;
}
