#pragma once
// String values in the registry: set and delete under the current user, read from the current
// user (hive 0) or the machine (hive 1). No messages and no log lines: a failure is false, nothing
// or silently nothing. Safe on any thread.
#include <optional>
#include <string>
#include <string_view>

#include "platform/registry.h"

inline constexpr int kHiveCurrentUser = 0;
inline constexpr int kHiveLocalMachine = 1;

// Writes a REG_SZ value, creating the sub-key when missing; true when the value was stored. The
// file behind it is written afterwards; when that fails, on_failure is told on the writer thread
// (platform/registry.h).
bool reg_set_string(std::string_view subkey, std::string_view name, std::string_view text,
                    RegWriteFailed on_failure = {});
// The text of a REG_SZ or REG_EXPAND_SZ value (as stored: not expanded, trailing NULs removed,
// inner NULs kept); nothing for a missing value or one of another type.
std::optional<std::string> reg_get_string(int hive, std::string_view subkey, std::string_view name);
// Removes a value under the current user; a missing key or value is no error.
void reg_delete_value(std::string_view subkey, std::string_view name);
