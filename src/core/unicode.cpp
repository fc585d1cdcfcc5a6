/*
 * Lower-cases, classifies, trims, splits and re-encodes text, with ICU supplying the case mappings
 * and character properties. Whole texts are lowered by unicode_lower_into, which tries an ASCII
 * path before ICU, while append_upper and append_lower map single characters through append_case.
 * The trimming, splitting and UTF-16 encoding walk the text with utf8_next, so they cut only where
 * that function ends a character; is_valid_utf8 checks the byte patterns itself. The one state
 * kept between calls is a case map per thread.
 */
#include "core/unicode.h"

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "core/utf8.h"

namespace {

// Writes the text lower-cased to out when it is all ASCII; false (out partly written) otherwise.
bool ascii_lower(std::string_view text, char* out) {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    size_t i = 0;
    // Eight bytes are copied in and out with memcpy because neither pointer need be aligned; the
    // loop further down takes the last zero to seven bytes.
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, text.data() + i, 8);
        if (w & kHigh) return false;
        // Bytes from 'A' to 'Z' get 0x20 added: their high bit is set by adding 0x80 - 'A' and
        // not by adding 0x80 - 'Z' - 1 (no byte carries into the next, all being below 0x80).
        const uint64_t upper = ((w + (0x80 - 'A') * kOnes) ^ (w + (0x80 - 'Z' - 1) * kOnes)) & kHigh;
        // 0x80 shifted right by two is 0x20, the distance from 'A' to 'a'. For 'A' (0x41) the two
        // sums are 0x80 and 0x66, so the high bits differ and 0x61 results; for '[' (0x5B) they
        // are 0x9A and 0x80, so it stays.
        w += upper >> 2;
        std::memcpy(out + i, &w, 8);
    }
    for (; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) return false;
        out[i] = char(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    return true;
}

enum class CaseKind { Upper, Lower };

// Encodes the character as one or two UTF-16 units for ICU and appends what comes back. When the
// encoding or the mapping fails, the character itself is appended, so nothing is dropped from the
// text.
void append_case(std::string& out, char32_t c, CaseKind kind) {
    UChar in[2];
    int32_t in_len = 0;
    UBool error = false;
    U16_APPEND(in, in_len, 2, UChar32(c), error);
    if (error) {
        utf8_append(out, c);
        return;
    }
    UChar mapped[8];
    UErrorCode err = U_ZERO_ERROR;
    // The empty locale name selects ICU's root rules, so 'I' becomes 'i' on a Turkish system too.
    int32_t n = kind == CaseKind::Upper ? u_strToUpper(mapped, 8, in, in_len, "", &err)
                                        : u_strToLower(mapped, 8, in, in_len, "", &err);
    // A result of exactly eight units fits: ICU then only warns that there was no room for a
    // terminator, which U_FAILURE does not count.
    if (U_FAILURE(err) || n > 8) {
        utf8_append(out, c);
        return;
    }
    // One character may come back as several, as "ß" does in upper case with "SS", so the whole
    // result is walked, joining surrogate pairs.
    for (int32_t i = 0; i < n;) {
        UChar32 m;
        U16_NEXT(mapped, i, n, m);
        utf8_append(out, char32_t(m));
    }
}

}  // namespace

std::string unicode_lower(std::string_view text) {
    std::string out;
    unicode_lower_into(out, text);
    return out;
}

// The text must not be a view into out, which is resized and written while the text is still being
// read.
void unicode_lower_into(std::string& out, std::string_view text) {
    // Searches lower every name and description of a large library: ASCII, nearly all of it, is
    // lowered eight bytes at a time, and only a text with other characters goes to ICU.
    out.resize(text.size());
    if (ascii_lower(text, out.data())) return;
    out.assign(text);  // what is kept should the mapping fail
    // Opening a case map costs more than mapping a name; each thread keeps one.
    static thread_local std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(nullptr, &ucasemap_close);
    UErrorCode err = U_ZERO_ERROR;
    if (!map) map.reset(ucasemap_open("", U_FOLD_CASE_DEFAULT, &err));
    // Without a map, out keeps the text unlowered; the pointer is still null, so the next such
    // text on this thread tries to open one again.
    if (U_FAILURE(err) || !map) return;
    // Lower case can be longer in UTF-8: "İ" takes two bytes and its mapping, i with a combining
    // dot, three. The 16 spare bytes usually save a second attempt.
    std::string lower(text.size() + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        // ICU does nothing when handed a code that already holds a failure, so the overflow of the
        // first attempt has to be cleared.
        err = U_ZERO_ERROR;
        int32_t n = ucasemap_utf8ToLower(map.get(), lower.data(), int32_t(lower.size()), text.data(),
                                         int32_t(text.size()), &err);
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            // On overflow n is the full length needed, so the second attempt has room enough.
            lower.assign(size_t(n), '\0');
            continue;
        }
        if (U_FAILURE(err)) return;
        lower.resize(size_t(n));
        out = std::move(lower);
        return;
    }
}

bool is_valid_utf8(std::string_view s) {
    size_t i = 0;
    const size_t n = s.size();
    // A position past the end is no continuation byte, so a sequence cut off by the end of the
    // text is rejected without reading beyond it.
    auto cont = [&](size_t k) { return k < n && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80; };
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        // 0xC0 and 0xC1 could only begin overlong forms of ASCII. Like stray continuation bytes
        // and leads above 0xF4, they match none of the ranges and reach the final return false.
        if (c >= 0xC2 && c <= 0xDF) {
            if (!cont(i + 1)) return false;
            i += 2;
            continue;
        }
        if (c >= 0xE0 && c <= 0xEF) {
            if (!cont(i + 1) || !cont(i + 2)) return false;
            unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
            if (c == 0xE0 && c1 < 0xA0) return false;  // overlong
            if (c == 0xED && c1 > 0x9F) return false;  // surrogate
            i += 3;
            continue;
        }
        if (c >= 0xF0 && c <= 0xF4) {
            if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return false;
            unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
            if (c == 0xF0 && c1 < 0x90) return false;  // overlong
            if (c == 0xF4 && c1 > 0x8F) return false;  // past U+10FFFF
            i += 4;
            continue;
        }
        return false;
    }
    return true;
}

bool is_white_space(char32_t c) { return u_hasBinaryProperty(UChar32(c), UCHAR_WHITE_SPACE); }
bool is_uppercase(char32_t c) { return u_hasBinaryProperty(UChar32(c), UCHAR_UPPERCASE); }
bool is_lowercase(char32_t c) { return u_hasBinaryProperty(UChar32(c), UCHAR_LOWERCASE); }
bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(UChar32(c), UCHAR_ALPHABETIC); }

// Wider than the decimal digits: "Ⅷ" (a letter number) and "½" (another number) count as well.
bool is_number(char32_t c) {
    const int8_t type = u_charType(UChar32(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

void append_upper(std::string& out, char32_t c) { append_case(out, c, CaseKind::Upper); }

std::string upper_each(std::string_view text) {
    std::string out;
    for (size_t pos = 0; pos < text.size();) append_upper(out, utf8_next(text, pos));
    return out;
}
// Without neighbours to look at, a capital sigma becomes "σ" here, while unicode_lower gives "ς"
// at the end of a word.
void append_lower(std::string& out, char32_t c) { append_case(out, c, CaseKind::Lower); }

// Returns a view into the text, valid only as long as the text's own memory.
std::string_view trim_white_space(std::string_view text) {
    size_t start = 0;
    while (start < text.size()) {
        size_t next = start;
        if (!is_white_space(utf8_next(text, next))) break;
        start = next;
    }
    // The end moves behind each character that is not white space, so inner blanks stay: " a b "
    // gives start 1 and end 4. Text of blanks alone leaves both equal, and the result is empty.
    size_t end = start;
    for (size_t pos = start; pos < text.size();) {
        char32_t c = utf8_next(text, pos);
        if (!is_white_space(c)) end = pos;
    }
    return text.substr(start, end - start);
}

std::vector<std::string_view> split_white_space(std::string_view text) {
    std::vector<std::string_view> pieces;
    // npos means that no piece is open; this keeps runs of blanks from yielding empty pieces. The
    // pieces are views into the text.
    size_t piece_start = std::string_view::npos;
    for (size_t pos = 0; pos < text.size();) {
        size_t here = pos;
        char32_t c = utf8_next(text, pos);
        if (is_white_space(c)) {
            if (piece_start != std::string_view::npos) pieces.push_back(text.substr(piece_start, here - piece_start));
            piece_start = std::string_view::npos;
        } else if (piece_start == std::string_view::npos) {
            piece_start = here;
        }
    }
    if (piece_start != std::string_view::npos) pieces.push_back(text.substr(piece_start));
    return pieces;
}

std::string collapse_white_space(std::string_view text) {
    std::string out;
    for (std::string_view piece : split_white_space(text)) {
        if (!out.empty()) out += ' ';
        out += piece;
    }
    return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    // Enough for the whole result, as no character has more UTF-16 units than UTF-8 bytes.
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        char32_t c = utf8_next(text, pos);
        if (c >= 0x10000) {
            // The 20 bits left are split into two surrogates: U+1F600 leaves 0xF600, which gives
            // 0xD83D and 0xDE00.
            c -= 0x10000;
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

std::string utf16_to_utf8(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        char32_t u = units[i];
        // A high surrogate counts only with a low one right behind it, and the pair is then
        // consumed together. Otherwise the unit after it is looked at in its own turn.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            utf8_append(out, 0x10000 + ((u - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            utf8_append(out, 0xFFFD);
        } else {
            utf8_append(out, u);
        }
    }
    return out;
}
