#include "core/unicode.h"

#include <unicode/ucasemap.h>
#include <unicode/utypes.h>

#include <memory>

namespace {

bool is_ascii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace

std::string unicode_lower(std::string_view text) {
    if (is_ascii(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        return out;
    }
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", U_FOLD_CASE_DEFAULT, &err),
                                                             &ucasemap_close);
    if (U_FAILURE(err)) return std::string(text);
    std::string out(text.size() + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        err = U_ZERO_ERROR;
        int32_t n = ucasemap_utf8ToLower(map.get(), out.data(), int32_t(out.size()), text.data(),
                                         int32_t(text.size()), &err);
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(size_t(n), '\0');
            continue;
        }
        if (U_FAILURE(err)) return std::string(text);
        out.resize(size_t(n));
        return out;
    }
    return std::string(text);
}
