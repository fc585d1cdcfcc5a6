#include "ui/textfield.h"

#include <gtest/gtest.h>

namespace {

// A field from text with '|' marking the cursor, and back, so cases read as what the user sees.
TextField field(std::string_view marked) {
    size_t bar = marked.find('|');
    std::string_view before = marked.substr(0, bar), after = marked.substr(bar + 1);
    TextField f = make_text_field(std::string(before) + std::string(after));
    f.cursor = make_text_field(before).chars.size();
    return f;
}

std::string shown(const TextField& f) {
    TextField before{std::vector<char32_t>(f.chars.begin(), f.chars.begin() + std::ptrdiff_t(f.cursor)), 0};
    TextField after{std::vector<char32_t>(f.chars.begin() + std::ptrdiff_t(f.cursor), f.chars.end()), 0};
    return text_field_string(before) + "|" + text_field_string(after);
}

TEST(TextField, InsertDropsControlCharactersAndKeepsNewlines) {
    struct Case {
        const char* start;
        std::string text;
        const char* want;
    } cases[] = {
        {"|", "a\tb\r\nc", "ab\nc|"},
        {"x|y", "\xC3\xA9\xE2\x82\xAC", "x\xC3\xA9\xE2\x82\xAC|y"},  // characters, not bytes, move the cursor
        {"|", std::string("a\x7F\xC2\x80\xC2\x9F\xC2\xA0") + "b", "a\xC2\xA0" "b|"},  // DEL and C1 go, NBSP stays
        {"|", std::string("\x1B[0m", 4), "[0m|"},
        {"ab|", "\xFF", "ab\xEF\xBF\xBD|"},  // a malformed byte becomes one replacement character
        {"a|b", "", "a|b"},
    };
    for (const auto& c : cases) {
        TextField f = field(c.start);
        text_insert(f, c.text);
        EXPECT_EQ(shown(f), c.want) << c.start << " + " << c.text;
    }
}

TEST(TextField, InsertionStopsAtTheLimit) {
    struct Case {
        const char* start;
        std::string text;
        size_t max;
        const char* want;
    } cases[] = {
        {"abc|", "wxyz", 5, "abcwx|"},
        {"a|bc", "wxyz", 5, "awx|bc"},
        {"abcdef|", "z", 5, "abcdef|"},        // already past the limit: nothing, and nothing removed
        {"abcde|", "z", 5, "abcde|"},
        {"ab|", "\t\tcd", 4, "ab|"},           // control characters use up room before they are dropped
        {"|", "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", 2, "\xE2\x82\xAC\xE2\x82\xAC|"},  // counted in characters
        {"|", "abc", 0, "|"},
    };
    for (const auto& c : cases) {
        TextField f = field(c.start);
        modal_insert_text(f, c.text, c.max);
        EXPECT_EQ(shown(f), c.want) << c.start << " + " << c.text << " max " << c.max;
    }
}

TEST(TextField, EditingAndCursorMoves) {
    using Op = void (*)(TextField&);
    struct Case {
        const char* start;
        Op op;
        const char* want;
    } cases[] = {
        {"|ab", text_backspace, "|ab"},
        {"a|b", text_backspace, "|b"},
        {"ab|", text_delete, "ab|"},
        {"a|b", text_delete, "a|"},
        {"|ab", text_cursor_left, "|ab"},
        {"ab|", text_cursor_right, "ab|"},
        // Up and down keep the column as far as the other line allows.
        {"ab\ncde|f", text_cursor_up, "ab|\ncdef"},
        {"a|b\ncdef", text_cursor_down, "ab\nc|def"},
        {"ab\nc|def", text_cursor_up, "a|b\ncdef"},
        {"abcd\nx\nab|c", text_cursor_up, "abcd\nx|\nabc"},
        {"ab\n\ncd|", text_cursor_up, "ab\n|\ncd"},
        // On the first line up goes to the very start, on the last line down to the very end.
        {"ab|cd\nef", text_cursor_up, "|abcd\nef"},
        {"ab\nc|d", text_cursor_down, "ab\ncd|"},
        {"ab|\ncd", text_cursor_down, "ab\ncd|"},
        {"ab\ncd|ef\ngh", text_cursor_line_start, "ab\n|cdef\ngh"},
        {"ab\ncd|ef\ngh", text_cursor_line_end, "ab\ncdef|\ngh"},
        {"ab\n|", text_cursor_line_start, "ab\n|"},
        {"a|b", text_cursor_line_end, "ab|"},
    };
    for (const auto& c : cases) {
        TextField f = field(c.start);
        c.op(f);
        EXPECT_EQ(shown(f), c.want) << c.start;
    }
}

TEST(TextField, TheWorkedCursorExample) {
    TextField f = make_text_field("ab\ncdef");
    f.cursor = 6;
    text_cursor_up(f);
    EXPECT_EQ(f.cursor, 2u);
    f.cursor = 1;
    text_cursor_down(f);
    EXPECT_EQ(f.cursor, 4u);
}

TEST(TextField, WipeOverwritesEveryCharacterTheMemoryHeld) {
    TextField f = make_text_field("hunter2 secret");
    text_backspace(f);
    text_backspace(f);  // erased characters linger past the end until wiped
    f.cursor = 3;
    text_delete(f);
    const char32_t* block = f.chars.data();
    const size_t capacity = f.chars.capacity();
    text_wipe(f);
    EXPECT_TRUE(f.chars.empty());
    EXPECT_EQ(f.cursor, 0u);
    ASSERT_EQ(f.chars.data(), block);  // the same memory, now zero throughout
    for (size_t i = 0; i < capacity; ++i) EXPECT_EQ(block[i], U'\0') << i;

    std::string s = "correct horse battery staple";
    const char* bytes = s.data();
    const size_t cap = s.capacity();
    wipe_string(s);
    EXPECT_TRUE(s.empty());
    for (size_t i = 0; i < cap; ++i) EXPECT_EQ(bytes[i], '\0') << i;
}

TEST(TextField, GrowingKeepsTheTextAndTheCursor) {
    TextField f = make_text_field("ab");
    f.cursor = 1;
    std::string long_text(500, 'x');
    text_insert(f, long_text);
    EXPECT_EQ(f.chars.size(), 502u);
    EXPECT_EQ(f.cursor, 501u);
    EXPECT_EQ(text_field_string(f), "a" + long_text + "b");
}

}  // namespace
