#pragma once
// A quick reader for well-formed JSON text that drives the same SAX handler the JSON library's
// parser drives (null, boolean, number_*, string, key, start_/end_object, start_/end_array).
//
// It never reports an error itself: for anything it does not take (a syntax error, a byte-order
// mark, a number that over- or underflows, a surrogate escape without its pair, nesting past its
// own limit) or when the handler returns false, it answers false and the caller runs the
// library's parser over the same text, which then gives the exact description and position.
// What it does take, it hands to the handler exactly as the library would: the same events in
// the same order with the same values (integers as unsigned when not negative, as signed when
// negative, floats when they have a fraction or an exponent or do not fit 64 bits).
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

#include "core/utf8.h"

namespace json_quick {

namespace detail {

// Bytes that stand for themselves inside a string: printable ASCII except '"' and '\\'.
inline constexpr struct PlainTable {
    bool plain[256] = {};
    constexpr PlainTable() {
        for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
    }
} kPlain;

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Length of the well-formed UTF-8 sequence (two to four bytes) at p, or 0. The ranges are those
// of the Unicode standard's table of well-formed byte sequences, which the library checks too.
inline size_t utf8_sequence(const char* p, const char* end) {
    auto at = [&](size_t i) { return static_cast<unsigned char>(p[i]); };
    auto in = [](unsigned char b, unsigned char lo, unsigned char hi) { return b >= lo && b <= hi; };
    const size_t left = size_t(end - p);
    const unsigned char b0 = at(0);
    if (in(b0, 0xC2, 0xDF)) return left >= 2 && in(at(1), 0x80, 0xBF) ? 2 : 0;
    if (in(b0, 0xE0, 0xEF)) {
        if (left < 3) return 0;
        const unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80, hi = b0 == 0xED ? 0x9F : 0xBF;
        return in(at(1), lo, hi) && in(at(2), 0x80, 0xBF) ? 3 : 0;
    }
    if (in(b0, 0xF0, 0xF4)) {
        if (left < 4) return 0;
        const unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80, hi = b0 == 0xF4 ? 0x8F : 0xBF;
        return in(at(1), lo, hi) && in(at(2), 0x80, 0xBF) && in(at(3), 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}


}  // namespace detail

template <class Sax>
class Reader {
public:
    Reader(std::string_view text, Sax& sax) : p_(text.data()), end_(text.data() + text.size()), sax_(sax) {}

    // True when the text is exactly one JSON value with only JSON white space around it and the
    // handler took every event.
    bool run() {
        skip_space();
        if (!value(0)) return false;
        skip_space();
        return p_ == end_;
    }

private:
    // Deeper nesting is left to the library's parser, which does not recurse.
    static constexpr int kMaxDepth = 512;

    void skip_space() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    bool value(int depth) {
        if (p_ == end_) return false;
        switch (*p_) {
            case '{': return object(depth + 1);
            case '[': return array(depth + 1);
            case '"': return string(text_) && sax_.string(text_);
            case 't': return literal("true") && sax_.boolean(true);
            case 'f': return literal("false") && sax_.boolean(false);
            case 'n': return literal("null") && sax_.null();
            default: return number();
        }
    }

    bool object(int depth) {
        if (depth > kMaxDepth || !sax_.start_object(static_cast<std::size_t>(-1))) return false;
        ++p_;
        skip_space();
        if (p_ != end_ && *p_ == '}') {
            ++p_;
            return sax_.end_object();
        }
        for (;;) {
            if (p_ == end_ || *p_ != '"' || !string(text_) || !sax_.key(text_)) return false;
            skip_space();
            if (p_ == end_ || *p_ != ':') return false;
            ++p_;
            skip_space();
            if (!value(depth)) return false;
            skip_space();
            if (p_ == end_) return false;
            if (*p_ == '}') {
                ++p_;
                return sax_.end_object();
            }
            if (*p_ != ',') return false;
            ++p_;
            skip_space();
        }
    }

    bool array(int depth) {
        if (depth > kMaxDepth || !sax_.start_array(static_cast<std::size_t>(-1))) return false;
        ++p_;
        skip_space();
        if (p_ != end_ && *p_ == ']') {
            ++p_;
            return sax_.end_array();
        }
        for (;;) {
            if (!value(depth)) return false;
            skip_space();
            if (p_ == end_) return false;
            if (*p_ == ']') {
                ++p_;
                return sax_.end_array();
            }
            if (*p_ != ',') return false;
            ++p_;
            skip_space();
        }
    }

    bool literal(std::string_view word) {
        if (size_t(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) return false;
        p_ += word.size();
        return true;
    }

    // The string at p_ (on its opening quote) into out, escapes resolved.
    bool string(std::string& out) {
        out.clear();
        ++p_;
        for (;;) {
            const char* run = p_;
            while (p_ != end_ && detail::kPlain.plain[static_cast<unsigned char>(*p_)]) ++p_;
            out.append(run, p_);
            if (p_ == end_) return false;
            const unsigned char c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c == '\\') {
                if (!escape(out)) return false;
                continue;
            }
            if (c < 0x20) return false;
            const size_t n = detail::utf8_sequence(p_, end_);
            if (n == 0) return false;
            out.append(p_, n);
            p_ += n;
        }
    }

    bool escape(std::string& out) {
        ++p_;
        if (p_ == end_) return false;
        switch (*p_++) {
            case '"': out += '"'; return true;
            case '\\': out += '\\'; return true;
            case '/': out += '/'; return true;
            case 'b': out += '\b'; return true;
            case 'f': out += '\f'; return true;
            case 'n': out += '\n'; return true;
            case 'r': out += '\r'; return true;
            case 't': out += '\t'; return true;
            case 'u': break;
            default: return false;
        }
        int32_t code = hex4();
        if (code < 0 || (code >= 0xDC00 && code <= 0xDFFF)) return false;
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
            p_ += 2;
            const int32_t low = hex4();
            if (low < 0xDC00 || low > 0xDFFF) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        utf8_append(out, char32_t(code));
        return true;
    }

    // Four hexadecimal digits, or -1.
    int32_t hex4() {
        if (end_ - p_ < 4) return -1;
        int32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *p_++;
            int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
            if (d < 0) return -1;
            v = v * 16 + d;
        }
        return v;
    }

    bool number() {
        const char* start = p_;
        const bool negative = *p_ == '-';
        if (negative) ++p_;
        if (p_ == end_ || !detail::is_digit(*p_)) return false;
        if (*p_++ != '0')
            while (p_ != end_ && detail::is_digit(*p_)) ++p_;
        bool integral = true;
        if (p_ != end_ && *p_ == '.') {
            integral = false;
            ++p_;
            if (p_ == end_ || !detail::is_digit(*p_)) return false;
            while (p_ != end_ && detail::is_digit(*p_)) ++p_;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            integral = false;
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_ || !detail::is_digit(*p_)) return false;
            while (p_ != end_ && detail::is_digit(*p_)) ++p_;
        }
        // Integers that do not fit 64 bits become floats, as in the library.
        if (integral && !negative) {
            uint64_t u = 0;
            if (auto [ptr, ec] = std::from_chars(start, p_, u); ec == std::errc() && ptr == p_)
                return sax_.number_unsigned(u);
        } else if (integral) {
            int64_t i = 0;
            if (auto [ptr, ec] = std::from_chars(start, p_, i); ec == std::errc() && ptr == p_)
                return sax_.number_integer(i);
        }
        // Over- and underflow are left to the library: it fails on the one and reads the other
        // in its own way.
        double x = 0;
        if (auto [ptr, ec] = std::from_chars(start, p_, x); ec != std::errc() || ptr != p_ || !std::isfinite(x))
            return false;
        number_text_.assign(start, p_);
        return sax_.number_float(x, number_text_);
    }

    const char* p_;
    const char* end_;
    Sax& sax_;
    std::string text_;
    std::string number_text_;
};

// Runs the quick reader over text; false means "not taken here" (see above), not "invalid".
template <class Sax>
bool sax_parse(std::string_view text, Sax& sax) {
    return Reader<Sax>(text, sax).run();
}

}  // namespace json_quick
