#pragma once
// Walking UTF-8 text by characters (code points). Malformed bytes decode as U+FFFD, one byte each,
// so a walk always advances and never splits a valid character.
#include <cstddef>
#include <string>
#include <string_view>

// Decodes the character at byte position pos and moves pos behind it.
char32_t utf8_next(std::string_view s, size_t& pos);
void utf8_append(std::string& out, char32_t c);
size_t utf8_length(std::string_view s);
// The first n characters of s.
std::string_view utf8_prefix(std::string_view s, size_t n);

// Equal when they differ at most in the case of ASCII letters.
bool ascii_iequal(std::string_view a, std::string_view b);
