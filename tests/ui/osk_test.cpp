/*
 * Tests the keyboard as plain state, with nothing drawn: its layout, key presses, cursor moves and
 * labels. Most tests walk a table of cases, each of which sets up an OskState, makes a call and
 * compares the result. Rows 0 to 3 hold ten keys of width 1 and row 4 holds fewer, wider ones;
 * both add up to ten units, which lets a vertical move go by position instead of column number.
 */
#include "ui/osk.h"

#include <gtest/gtest.h>

#include "core/utf8.h"

namespace {

// A character row as text, to compare with the layout at a glance.
std::string row_text(const OskState& s, size_t row) {
    std::string out;
    for (const OskKey& k : osk_rows(s, row)) {
        // EXPECT, because ASSERT returns without a value and would not compile in a function that
        // returns a string.
        EXPECT_EQ(k.width, 1.0f);
        // A character key's code is its code point, so 0x20AC becomes the three UTF-8 bytes of the
        // euro sign.
        utf8_append(out, char32_t(k.code));
    }
    return out;
}

OskState state(bool shift, bool symbols, bool multiline = false) {
    // Row and column keep their fresh values; only the two flags are overridden.
    OskState s = make_osk_state(multiline);
    s.shift = shift;
    s.symbols = symbols;
    return s;
}

TEST(Osk, FreshStateStartsOnTheLetterRow) {
    OskState s = make_osk_state(true);
    EXPECT_EQ(s.row, 1u);
    EXPECT_EQ(s.col, 0u);
    EXPECT_FALSE(s.shift);
    EXPECT_FALSE(s.symbols);
    EXPECT_TRUE(s.multiline);
    // Row 0 holds the digits, so row 1, column 0 is q while shift and symbols are off.
    EXPECT_EQ(osk_key_at_cursor(s), uint32_t('q'));
}

TEST(Osk, CharacterRowsForShiftAndSymbols) {
    struct Case {
        bool shift, symbols;
        const char* rows[4];
    } cases[] = {
        {false, false, {"1234567890", "qwertyuiop", "asdfghjkl'", "zxcvbnm,.-"}},
        {true, false, {"1234567890", "QWERTYUIOP", "ASDFGHJKL'", "ZXCVBNM,.-"}},
        {false, true, {"!@#$%^&*()", "~`_+=[]{}\\", "|;:\"<>?/\u20AC\u00A3", "\u00A1\u00BF\u00B7\u2022\u00B0\u00B1\u00D7\u00F7\u00A7\u00A9"}},
        // Shift changes nothing while the symbols show.
        {true, true, {"!@#$%^&*()", "~`_+=[]{}\\", "|;:\"<>?/\u20AC\u00A3", "\u00A1\u00BF\u00B7\u2022\u00B0\u00B1\u00D7\u00F7\u00A7\u00A9"}},
    };
    for (const auto& c : cases)
        for (size_t r = 0; r < 4; ++r)
            EXPECT_EQ(row_text(state(c.shift, c.symbols), r), c.rows[r]) << "shift " << c.shift << " symbols " << c.symbols;
}

// ENTER takes its one unit from SPACE, which shrinks from 3.5 to 2.5, so the multiline row still
// sums to 1.5 + 1.5 + 2.5 + 1 + 1.5 + 2 = 10.
TEST(Osk, SpecialRowFillsTenUnits) {
    struct Case {
        bool multiline;
        std::vector<uint32_t> codes;
        std::vector<float> widths;
    } cases[] = {
        {false, {kOskShift, kOskSymbols, kOskSpace, kOskDelete, kOskDone}, {1.5f, 1.5f, 3.5f, 1.5f, 2.0f}},
        {true, {kOskShift, kOskSymbols, kOskSpace, kOskEnter, kOskDelete, kOskDone}, {1.5f, 1.5f, 2.5f, 1.0f, 1.5f, 2.0f}},
    };
    for (const auto& c : cases) {
        for (size_t row : {size_t(4), size_t(7)}) {  // any row number past 3 is the special row
            auto keys = osk_rows(make_osk_state(c.multiline), row);
            std::vector<uint32_t> codes;
            std::vector<float> widths;
            for (const auto& k : keys) codes.push_back(k.code), widths.push_back(k.width);
            EXPECT_EQ(codes, c.codes);
            // Exact comparison is fine here: multiples of a half have no rounding error as floats.
            EXPECT_EQ(widths, c.widths);
        }
    }
    OskState multi = make_osk_state(true);
    multi.row = 4;
    multi.col = 5;
    EXPECT_EQ(osk_key_at_cursor(multi), kOskDone);
    multi.col = 9;  // past the row's end: its last key
    EXPECT_EQ(osk_key_at_cursor(multi), kOskDone);
}

// The layout has already applied shift to the code, so 'Q' is passed in and comes out unchanged.
// SPACE and DELETE leave shift on, unlike a letter or digit.
TEST(Osk, PressingKeys) {
    struct Case {
        bool shift, symbols;
        uint32_t code;
        OskOutcome::Kind kind;
        std::string text;
        bool shift_after, symbols_after;
    } cases[] = {
        {false, false, 'q', OskOutcome::Insert, "q", false, false},
        {true, false, 'Q', OskOutcome::Insert, "Q", false, false},  // shift is for one character only
        {true, false, '1', OskOutcome::Insert, "1", false, false},
        {true, true, '!', OskOutcome::Insert, "!", true, true},     // with symbols shift stays
        {false, true, 0x20AC, OskOutcome::Insert, "\u20AC", false, true},
        {false, false, kOskShift, OskOutcome::Nothing, "", true, false},
        {true, false, kOskShift, OskOutcome::Nothing, "", false, false},
        {true, false, kOskSymbols, OskOutcome::Nothing, "", true, true},
        {false, true, kOskSymbols, OskOutcome::Nothing, "", false, false},
        {true, false, kOskSpace, OskOutcome::Insert, " ", true, false},
        {false, false, kOskEnter, OskOutcome::Insert, "\n", false, false},
        {true, false, kOskDelete, OskOutcome::Backspace, "", true, false},
        {false, false, kOskDone, OskOutcome::Done, "", false, false},
    };
    for (const auto& c : cases) {
        OskState s = state(c.shift, c.symbols);
        // The state is single-line, whose special row has no ENTER, yet kOskEnter still inserts a
        // newline: the press doesn't require the key to be on the layout.
        OskOutcome out = osk_press_key(s, c.code);
        EXPECT_EQ(out.kind, c.kind) << std::hex << c.code;
        EXPECT_EQ(out.text, c.text) << std::hex << c.code;
        EXPECT_EQ(s.shift, c.shift_after) << std::hex << c.code;
        EXPECT_EQ(s.symbols, c.symbols_after) << std::hex << c.code;
    }
}

// A vertical move takes the centre of the current key and picks the key covering that point in the
// next row. SPACE spans 3 to 6.5, so its centre is 4.75, inside column 4 (4 to 5). A key owns its
// start but not its end, which settles centres that fall on a border.
TEST(Osk, MovesKeepTheHorizontalPosition) {
    using D = OskDirection;
    struct Case {
        bool multiline;
        size_t row, col;
        D dir;
        size_t want_row, want_col;
        const char* why;
    } cases[] = {
        {false, 4, 2, D::Up, 3, 4, "SPACE (centre 4.75) up lands on b"},
        {false, 1, 9, D::Down, 2, 9, "p down lands on the quote"},
        {false, 0, 3, D::Up, 4, 2, "up from the digits wraps to the special row"},
        {false, 4, 0, D::Down, 0, 0, "SHIFT (centre 0.75) down wraps to the digits"},
        {false, 3, 9, D::Down, 4, 4, "the last key (centre 9.5) down lands on DONE"},
        {false, 4, 4, D::Up, 3, 9, "DONE (centre 9) up lands on the last key"},
        {true, 4, 3, D::Up, 3, 6, "ENTER (centre 6) up lands on the key starting there"},
        {true, 3, 6, D::Down, 4, 4, "m (centre 6.5) down passes ENTER, which ends exactly there"},
        {false, 2, 0, D::Left, 2, 9, "left wraps to the row's end"},
        {false, 2, 9, D::Right, 2, 0, "right wraps to the row's start"},
        {true, 4, 5, D::Right, 4, 0, "right from DONE in the six-key row"},
        {false, 4, 0, D::Left, 4, 4, "left from SHIFT in the five-key row"},
        {false, 4, 7, D::Up, 3, 9, "a column past the row's end counts from its end"},
    };
    for (const auto& c : cases) {
        OskState s = make_osk_state(c.multiline);
        s.row = c.row;
        s.col = c.col;
        // Column 7 in the five-key row counts as DONE, centre 9, so Up gives column 9.
        osk_move(s, c.dir);
        EXPECT_EQ(s.row, c.want_row) << c.why;
        EXPECT_EQ(s.col, c.want_col) << c.why;
    }
}

// The symbols key is labelled with what pressing it brings up, so its label depends on the state.
TEST(Osk, KeyLabels) {
    OskState s = make_osk_state(false);
    EXPECT_EQ(osk_key_label(s, kOskSymbols), "&123");
    s.symbols = true;
    EXPECT_EQ(osk_key_label(s, kOskSymbols), "ABC");
    EXPECT_EQ(osk_key_label(s, kOskShift), "SHIFT");
    EXPECT_EQ(osk_key_label(s, kOskSpace), "SPACE");
    EXPECT_EQ(osk_key_label(s, kOskEnter), "ENTER");
    EXPECT_EQ(osk_key_label(s, kOskDelete), "DELETE");
    EXPECT_EQ(osk_key_label(s, kOskDone), "DONE");
    EXPECT_EQ(osk_key_label(s, 0x00A3), "\u00A3");
}

}  // namespace
