/*
 * Turns the program's UTF-8 strings into the low-byte-first UTF-16 data of registry text values
 * and back, leaving the access itself to the platform layer. Writing and deleting are fixed to the
 * current user's hive; reading alone takes a hive number.
 */
#include "core/registry.h"

#include <utility>

#include "core/unicode.h"
#include "platform/registry.h"

bool reg_set_string(std::string_view subkey, std::string_view name, std::string_view text, RegWriteFailed on_failure) {
    std::u16string units = utf8_to_utf16(text);
    // The terminating NUL is part of the stored data: "A" becomes the four bytes 41 00 00 00.
    units += u'\0';
    RegValue value{RegType::Sz, {}};
    value.data.reserve(units.size() * 2);
    for (char16_t u : units) {
        value.data += char(u & 0xFF);
        value.data += char(u >> 8);
    }
    return reg_write_value(RegHive::CurrentUser, subkey, name, value, std::move(on_failure));
}

std::optional<std::string> reg_get_string(int hive, std::string_view subkey, std::string_view name) {
    // A number other than kHiveLocalMachine reads the current user's hive.
    RegHive which = hive == kHiveLocalMachine ? RegHive::LocalMachine : RegHive::CurrentUser;
    auto value = reg_read_value(which, subkey, name);
    if (!value || (value->type != RegType::Sz && value->type != RegType::ExpandSz)) return std::nullopt;
    // The units that fit the byte count; an odd last byte is no unit.
    std::u16string units;
    units.reserve(value->data.size() / 2);
    // Through uint8_t, because a signed char such as 0xE9 would spill ones into the high byte.
    for (size_t i = 0; i + 1 < value->data.size(); i += 2)
        units += char16_t(uint8_t(value->data[i]) | (uint16_t(uint8_t(value->data[i + 1])) << 8));
    std::string text = utf16_to_utf8(units);
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

void reg_delete_value(std::string_view subkey, std::string_view name) {
    (void)reg_remove_value(RegHive::CurrentUser, subkey, name);
}
