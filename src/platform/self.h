#pragma once
// The launcher's own executable, in the program's path form.
#include <optional>
#include <string>

// The path of the running program; none when the system cannot tell it.
std::optional<std::string> own_executable();
// Makes own_executable answer this for the whole process (none: it cannot tell), until restored.
void override_own_executable(std::optional<std::string> answer);
void restore_own_executable();
