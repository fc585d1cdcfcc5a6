#pragma once
// Starting the desktop's opener, shared by open_with_desktop (which gives it a moment to finish)
// and the file manager (which never waits for it).
#include <expected>
#include <optional>
#include <string>

#include "platform/process.h"

// Starts xdg-open from PATH on the target exactly as given (a link or a host path), in the working
// folder (a program path; inherited when absent or empty). The error's code is ENOENT and its text
// "xdg-open was not found" when PATH has no opener.
[[nodiscard]] std::expected<ProcessHandle, SpawnError> start_desktop_opener(const std::string& target,
                                                                            const std::optional<std::string>& working_dir);
