#pragma once
// The program's start-up and shut-down, and how it ends on a failure.
#include <string>
#include <vector>

// Runs the launcher; returns the process's exit code.
int launcher_main(const std::vector<std::string>& args);
// Appends the message to crash.log and shows it in an error box.
void show_fatal_error(const std::string& message);
