/*
 * Checks decoding UTF-8 into code points and encoding it back, over valid and malformed bytes, and
 * lower-casing beyond ASCII. utf8_next moves the caller's position itself, which is why the
 * decoding loops have no increment.
 */
#include "core/utf8.h"

#include <gtest/gtest.h>

#include "core/unicode.h"

namespace {

TEST(Utf8, DecodesAndReencodes) {
    std::string text = "aé€😀";
    std::u32string chars;
    for (size_t pos = 0; pos < text.size();) chars += utf8_next(text, pos);
    EXPECT_EQ(chars, U"aé€😀");
    std::string back;
    for (char32_t c : chars) utf8_append(back, c);
    EXPECT_EQ(back, text);
    EXPECT_EQ(utf8_length(text), 4u);
    EXPECT_EQ(utf8_prefix(text, 2), "aé");
    // Asking for more characters than the four present returns the whole text.
    EXPECT_EQ(utf8_prefix(text, 9), text);
}

// A refused byte yields one U+FFFD and decoding resumes at the very next byte, so E2 82 78 gives
// two replacements and then the x.
TEST(Utf8, MalformedBytesAdvanceOneByteEach) {
    struct Case {
        std::string bytes;
        std::u32string want;
    } cases[] = {
        {"\xC3", U"\uFFFD"},                  // truncated
        {"\xC0\xAF", U"\uFFFD\uFFFD"},        // overlong slash
        {"\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},  // surrogate
        {"\xFFx", U"\uFFFDx"},
        {"\xE2\x82x", U"\uFFFD\uFFFDx"},
    };
    for (const auto& c : cases) {
        std::u32string got;
        for (size_t pos = 0; pos < c.bytes.size();) got += utf8_next(c.bytes, pos);
        EXPECT_EQ(got, c.want);
    }
}

TEST(Utf8, LowerCaseIsUnicodeAware) {
    EXPECT_EQ(unicode_lower("ÄÖÜ ÉCOLE"), "äöü école");
    EXPECT_EQ(unicode_lower("ΣΟΦΟΣ"), "σοφος");  // final sigma
    EXPECT_EQ(unicode_lower("İ"), "i̇");
}

}  // namespace
