/*
 * Edits a text held as code points with one cursor, and takes care that its characters do not
 * linger in memory. Insertion decodes UTF-8, drops control characters and makes room through
 * reserve_wiping, so the vector never grows by itself and frees an unwiped block. Moving up or
 * down is worked out from the newlines around the cursor; no line table or remembered column is
 * kept. The line helpers index straight from the cursor, so it must not lie past the end.
 */
#include "ui/textfield.h"

#include <algorithm>
#include <cstring>

#include "core/utf8.h"

namespace {

bool is_dropped_control(char32_t c) { return (c < 32 && c != U'\n') || (c >= 127 && c <= 159); }

// Makes room for `extra` more characters. When the vector must move to a larger block, the old
// block is zeroed before it is freed: a password typed into a field leaves no stray copies.
void reserve_wiping(std::vector<char32_t>& chars, size_t extra) {
    // Callers must reserve here before inserting. Ten characters in a full block of ten, plus one
    // more, move to a block of 20; doubling keeps moves rare while typing.
    size_t needed = chars.size() + extra;
    if (needed <= chars.capacity()) return;
    std::vector<char32_t> bigger;
    bigger.reserve(std::max(needed, chars.capacity() * 2));
    bigger.assign(chars.begin(), chars.end());
    std::vector<char32_t> old = std::move(chars);
    chars = std::move(bigger);
    TextField dead{std::move(old), 0};
    text_wipe(dead);
}

// Gives the index just after the previous newline, or 0. A newline at pos itself is not looked at,
// so it belongs to the line it ends.
size_t line_start_before(const TextField& f, size_t pos) {
    while (pos > 0 && f.chars[pos - 1] != U'\n') --pos;
    return pos;
}

size_t line_end_from(const TextField& f, size_t pos) {
    while (pos < f.chars.size() && f.chars[pos] != U'\n') ++pos;
    return pos;
}

}  // namespace

TextField make_text_field(std::string_view text) {
    TextField field;
    text_insert(field, text);
    return field;
}

void text_insert(TextField& field, std::string_view text) {
    std::vector<char32_t> add;
    // A character takes at least one byte, so the byte count is enough room and this scratch list
    // never moves, leaving one block to wipe at the end.
    add.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        char32_t c = utf8_next(text, pos);
        if (!is_dropped_control(c)) add.push_back(c);
    }
    if (add.empty()) return;
    field.cursor = std::min(field.cursor, field.chars.size());
    reserve_wiping(field.chars, add.size());
    field.chars.insert(field.chars.begin() + std::ptrdiff_t(field.cursor), add.begin(), add.end());
    field.cursor += add.size();
    explicit_bzero(add.data(), add.size() * sizeof(char32_t));
}

void modal_insert_text(TextField& field, std::string_view text, size_t max_chars) {
    // The test comes first because the subtraction is unsigned and would wrap for a field already
    // over the limit.
    size_t room = field.chars.size() >= max_chars ? 0 : max_chars - field.chars.size();
    if (room == 0) return;
    text_insert(field, utf8_prefix(text, room));
}

void text_backspace(TextField& field) {
    if (field.cursor == 0 || field.cursor > field.chars.size()) return;
    field.chars.erase(field.chars.begin() + std::ptrdiff_t(field.cursor - 1));
    --field.cursor;
}

void text_delete(TextField& field) {
    if (field.cursor >= field.chars.size()) return;
    // Erasing shifts the tail down and leaves an old character behind the new end, which stays
    // there until it is overwritten or text_wipe runs.
    field.chars.erase(field.chars.begin() + std::ptrdiff_t(field.cursor));
}

void text_cursor_left(TextField& field) {
    if (field.cursor > 0) --field.cursor;
}

void text_cursor_right(TextField& field) {
    if (field.cursor < field.chars.size()) ++field.cursor;
}

void text_cursor_up(TextField& field) {
    size_t start = line_start_before(field, field.cursor);
    if (start == 0) {
        field.cursor = 0;
        return;
    }
    size_t column = field.cursor - start;
    // start - 1 is the newline that ends the previous line. In "ab", newline, "cdef" with the
    // cursor at 6, the column is 3 and the previous length 2, so the cursor lands at 2.
    size_t prev_start = line_start_before(field, start - 1);
    size_t prev_len = (start - 1) - prev_start;
    field.cursor = prev_start + std::min(column, prev_len);
}

void text_cursor_down(TextField& field) {
    size_t newline = line_end_from(field, field.cursor);
    if (newline >= field.chars.size()) {
        field.cursor = field.chars.size();
        return;
    }
    size_t column = field.cursor - line_start_before(field, field.cursor);
    // After a final newline next_start equals the size, the next length is 0 and the cursor goes
    // to the empty last line.
    size_t next_start = newline + 1;
    size_t next_len = line_end_from(field, next_start) - next_start;
    field.cursor = next_start + std::min(column, next_len);
}

void text_cursor_line_start(TextField& field) { field.cursor = line_start_before(field, field.cursor); }

void text_cursor_line_end(TextField& field) { field.cursor = line_end_from(field, field.cursor); }

std::string text_field_string(const TextField& field) {
    std::string out;
    out.reserve(field.chars.size() * 4);
    for (char32_t c : field.chars) utf8_append(out, c);
    return out;
}

void text_wipe(TextField& field) {
    // Open up the spare room too (no reallocation within the capacity), so the characters that
    // erasing shifted past the end are overwritten as well.
    field.chars.resize(field.chars.capacity());
    if (!field.chars.empty()) explicit_bzero(field.chars.data(), field.chars.size() * sizeof(char32_t));
    field.chars.clear();
    field.cursor = 0;
}

void wipe_string(std::string& text) {
    // As in text_wipe, growing to the capacity brings leftover bytes behind the end within reach
    // without moving the string.
    text.resize(text.capacity());
    if (!text.empty()) explicit_bzero(text.data(), text.size());
    text.clear();
}
