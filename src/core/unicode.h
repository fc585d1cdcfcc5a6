#pragma once
// Unicode text helpers over UTF-8 (case mapping and character properties come from ICU).
#include <string>
#include <string_view>
#include <vector>

// Full Unicode lower-case mapping, independent of the locale.
std::string unicode_lower(std::string_view text);
// The same into a string whose memory is reused.
void unicode_lower_into(std::string& out, std::string_view text);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Character properties.
bool is_white_space(char32_t c);  // White_Space
bool is_uppercase(char32_t c);    // Uppercase
bool is_lowercase(char32_t c);    // Lowercase
bool is_alphabetic(char32_t c);   // Alphabetic
bool is_number(char32_t c);       // general category Nd, Nl or No

// Full case mappings of one character taken on its own (one character may become several).
void append_upper(std::string& out, char32_t c);
void append_lower(std::string& out, char32_t c);
// Every character replaced by its own upper-case mapping, as labels in capitals are shown.
std::string upper_each(std::string_view text);

// The text without White_Space characters at either end.
std::string_view trim_white_space(std::string_view text);
// The pieces between runs of White_Space characters; never an empty piece.
std::vector<std::string_view> split_white_space(std::string_view text);
// The pieces joined by single blanks: trims both ends and collapses every inner run.
std::string collapse_white_space(std::string_view text);

// UTF-16 code units of the text (malformed bytes become U+FFFD).
std::u16string utf8_to_utf16(std::string_view text);
// UTF-8 of UTF-16 code units; an unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view units);
