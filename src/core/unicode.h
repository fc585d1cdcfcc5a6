#pragma once
// Unicode text helpers over UTF-8 (case mapping and character properties come from ICU).
#include <string>
#include <string_view>

// Full Unicode lower-case mapping, independent of the locale.
std::string unicode_lower(std::string_view text);
