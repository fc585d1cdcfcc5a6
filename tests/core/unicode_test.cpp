#include "core/unicode.h"

#include <gtest/gtest.h>

namespace {

TEST(Unicode, ValidUtf8) {
    for (std::string ok : std::vector<std::string>{"", "plain", "aé€😀", "\xF4\x8F\xBF\xBF", std::string("nul\0inside", 10)})
        EXPECT_TRUE(is_valid_utf8(ok)) << ok;
    for (std::string bad : std::vector<std::string>{"\xff", "\xC3", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                            "\xF0\x8F\xBF\xBF", "a\x80", "\xE2\x82"})
        EXPECT_FALSE(is_valid_utf8(bad)) << bad;
}

TEST(Unicode, WhiteSpaceIsTheUnicodeProperty) {
    // No-break space and the ideographic space count; the zero-width space does not.
    EXPECT_EQ(trim_white_space("\u00A0\t a b \u3000\n"), "a b");
    EXPECT_EQ(trim_white_space("\u200Bx\u200B"), "\u200Bx\u200B");
    EXPECT_EQ(trim_white_space(" \u2028 "), "");
    EXPECT_EQ(split_white_space("  one\u00A0two\t\tthree "), (std::vector<std::string_view>{"one", "two", "three"}));
    EXPECT_TRUE(split_white_space(" \n ").empty());
    EXPECT_EQ(collapse_white_space("  a \u2003 b  "), "a b");
}

TEST(Unicode, CaseMappingOfOneCharacter) {
    std::string out;
    append_upper(out, U'ß');
    append_upper(out, U'é');
    append_lower(out, U'Σ');
    append_lower(out, U'İ');
    EXPECT_EQ(out, "SSÉσi̇");
    EXPECT_TRUE(is_uppercase(U'Ä') && !is_uppercase(U'ä'));
    EXPECT_TRUE(is_lowercase(U'ä') && !is_lowercase(U'1'));
    EXPECT_TRUE(is_alphabetic(U'ж') && !is_alphabetic(U'\'') && !is_alphabetic(U'7'));
}

// ASCII is lowered eight bytes at a time: every ASCII byte at every place of texts around the
// eight-byte steps, the letters' neighbours '@', '[', '`' and '{' left alone, and a character not in
// ASCII after a full step, with the memory of a longer text reused.
TEST(Unicode, LowerCaseOfAsciiAtEveryPlace) {
    std::string out = std::string(40, 'x');
    for (size_t size : {1, 7, 8, 9, 15, 16, 17})
        for (size_t at = 0; at < size; ++at)
            for (int c = 0; c < 0x80; ++c) {
                std::string text(size, 'Q');
                text[at] = char(c);
                std::string want(size, 'q');
                want[at] = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
                unicode_lower_into(out, text);
                ASSERT_EQ(out, want) << size << " " << at << " " << c;
            }
    EXPECT_EQ(unicode_lower("@AZ[`az{ HELLO, WORLD"), "@az[`az{ hello, world");
    EXPECT_EQ(unicode_lower("ABCDEFGH\xC3\x89T\xC3\x89"), "abcdefgh\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(unicode_lower("ABCDEFGHIJKLMNOP\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x9F\xCE\xA3"), "abcdefghijklmnop\xCF\x83\xCE\xBF\xCF\x86\xCE\xBF\xCF\x82");
    unicode_lower_into(out, "\xC3\x84");
    EXPECT_EQ(out, "\xC3\xA4");
}

TEST(Unicode, Utf16RoundTrip) {
    std::string text = std::string("a\0é😀", 8);
    EXPECT_EQ(utf8_to_utf16(text), std::u16string(u"a\0é😀", 5));
    EXPECT_EQ(utf16_to_utf8(utf8_to_utf16(text)), text);
    EXPECT_EQ(utf16_to_utf8(std::u16string(u"\xDC00x\xD800")), "\xEF\xBF\xBDx\xEF\xBF\xBD");
}

}  // namespace
