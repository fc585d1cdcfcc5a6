/*
 * Holds the layout and logic of the on-screen keyboard, without drawing or editing any text. The
 * keys of a row are built anew from the state whenever they are needed, so shift, symbols and
 * multiline take effect at once. A caller moves the key cursor, asks for the code under it and
 * presses that code; the outcome tells the caller what to do to its own text.
 */
#include "ui/osk.h"

#include <array>
#include <string_view>

#include "core/utf8.h"

namespace {

constexpr size_t kRows = 5;

// Each character row is ten keys.
constexpr std::array<std::u32string_view, 4> kLetters{U"1234567890", U"qwertyuiop", U"asdfghjkl'", U"zxcvbnm,.-"};
constexpr std::array<std::u32string_view, 4> kSymbols{U"!@#$%^&*()", U"~`_+=[]{}\\", U"|;:\"<>?/\u20AC\u00A3",
                                                      U"\u00A1\u00BF\u00B7\u2022\u00B0\u00B1\u00D7\u00F7\u00A7\u00A9"};

// Every character of the letter rows is ASCII, so the first character of its upper-case form is
// the ASCII capital for letters and the character itself for everything else.
char32_t shifted(char32_t c) { return (c >= U'a' && c <= U'z') ? c - 32 : c; }

}  // namespace

OskState make_osk_state(bool multiline) {
    OskState s;
    s.multiline = multiline;
    return s;
}

std::vector<OskKey> osk_rows(const OskState& state, size_t row) {
    if (row > 3) {
        // Both special rows add up to ten units, the width of a character row, with ENTER's unit
        // taken from SPACE. osk_move relies on these widths to line the rows up.
        if (state.multiline)
            return {{kOskShift, 1.5f}, {kOskSymbols, 1.5f}, {kOskSpace, 2.5f},
                    {kOskEnter, 1.0f}, {kOskDelete, 1.5f},  {kOskDone, 2.0f}};
        return {{kOskShift, 1.5f}, {kOskSymbols, 1.5f}, {kOskSpace, 3.5f}, {kOskDelete, 1.5f}, {kOskDone, 2.0f}};
    }
    std::vector<OskKey> keys;
    for (char32_t c : (state.symbols ? kSymbols : kLetters)[row])
        keys.push_back({uint32_t(state.shift && !state.symbols ? shifted(c) : c), 1.0f});
    return keys;
}

uint32_t osk_key_at_cursor(const OskState& state) {
    auto keys = osk_rows(state, state.row);
    if (keys.empty()) return 0;
    return keys[std::min(state.col, keys.size() - 1)].code;
}

OskOutcome osk_press_key(OskState& state, uint32_t code) {
    switch (code) {
        case kOskShift: state.shift = !state.shift; return {OskOutcome::Nothing, {}};
        case kOskSymbols: state.symbols = !state.symbols; return {OskOutcome::Nothing, {}};
        case kOskSpace: return {OskOutcome::Insert, " "};
        case kOskEnter: return {OskOutcome::Insert, "\n"};
        case kOskDelete: return {OskOutcome::Backspace, {}};
        case kOskDone: return {OskOutcome::Done, {}};
        default: break;
    }
    // Shift applies to one character only.
    if (state.shift && !state.symbols) state.shift = false;
    std::string text;
    utf8_append(text, char32_t(code));
    return {OskOutcome::Insert, std::move(text)};
}

void osk_move(OskState& state, OskDirection direction) {
    auto keys = osk_rows(state, state.row);
    const int n = int(keys.size());
    if (direction == OskDirection::Left || direction == OskDirection::Right) {
        if (n == 0) return;
        int step = direction == OskDirection::Left ? -1 : 1;
        // The remainder of a negative number is negative, hence the signed type and the
        // correction: Left from column 0 of ten gives -1, then 9.
        int64_t col = (int64_t(state.col) + step) % n;
        if (col < 0) col += n;
        state.col = size_t(col);
        return;
    }
    // Keep the key cursor's horizontal position, measured at the centre of the current key.
    float x = 0;
    // From SPACE in the single-line row, x is 1.5 + 1.5 + 1.75 = 4.75. Moving up, the first key
    // whose right edge passes 4.75 is column 4, and moving down from there (x = 4.5) returns to
    // SPACE.
    for (int i = 0; i < n && size_t(i) < state.col; ++i) x += keys[size_t(i)].width;
    x += state.col < size_t(n) ? keys[state.col].width / 2 : 0.5f;

    state.row = (state.row + (direction == OskDirection::Up ? kRows - 1 : 1)) % kRows;
    auto row = osk_rows(state, state.row);
    float right = 0;
    // The last key stands unless an earlier right edge passes x.
    state.col = row.empty() ? 0 : row.size() - 1;
    for (size_t i = 0; i < row.size(); ++i) {
        right += row[i].width;
        if (right > x) {
            state.col = i;
            break;
        }
    }
}

std::string osk_key_label(const OskState& state, uint32_t code) {
    switch (code) {
        case kOskShift: return "SHIFT";
        case kOskSymbols: return state.symbols ? "ABC" : "&123";
        // Names the set the key switches to, not the one shown.
        case kOskSpace: return "SPACE";
        case kOskEnter: return "ENTER";
        case kOskDelete: return "DELETE";
        case kOskDone: return "DONE";
        default: break;
    }
    std::string text;
    utf8_append(text, char32_t(code));
    return text;
}
