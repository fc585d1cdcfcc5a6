#pragma once
// The characters and cursor of a text dialog. The field counts and moves by characters (code
// points), never by bytes; lines are separated by U+000A alone.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct TextField {
    std::vector<char32_t> chars;
    size_t cursor = 0;  // 0 .. chars.size(); 0 is before the first character
};

// A field holding the text's characters with the cursor after the last one. Control characters
// are dropped as text_insert drops them.
TextField make_text_field(std::string_view text);

// Inserts the characters of the UTF-8 text at the cursor and moves the cursor behind them.
// Control characters (below U+0020 except the newline, and U+007F to U+009F) are dropped.
void text_insert(TextField& field, std::string_view text);
// Inserts at most as many characters as the field still has room for below max_chars; the rest
// is cut off without a word. Control characters count against the room before they are dropped.
void modal_insert_text(TextField& field, std::string_view text, size_t max_chars);
void text_backspace(TextField& field);
void text_delete(TextField& field);
void text_cursor_left(TextField& field);
void text_cursor_right(TextField& field);
// Same column on the previous line; on the first line, the start of the text.
void text_cursor_up(TextField& field);
// Same column on the next line; on the last line, the end of the text.
void text_cursor_down(TextField& field);
void text_cursor_line_start(TextField& field);
void text_cursor_line_end(TextField& field);

// The field's characters as UTF-8. The result is sized once up front, so no partial copy of a
// secret is left behind in freed memory.
std::string text_field_string(const TextField& field);
// Overwrites every character the field's memory holds (also the spare room behind the last one)
// with zeros and empties the field.
void text_wipe(TextField& field);
// Overwrites the string's bytes with zeros and empties it.
void wipe_string(std::string& text);
