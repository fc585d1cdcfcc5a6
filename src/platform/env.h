#pragma once
// Environment variables, looked up the way Windows does: the exact name first, then a name that
// differs only in ASCII letter case.
#include <optional>
#include <string>
#include <string_view>

std::optional<std::string> env_var(std::string_view name);
