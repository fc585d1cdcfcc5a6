#pragma once
// Other programs, started with an argument list and never through a shell.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ProgramOutput {
    int exit_code = 0;  // the program's exit status; 128 + the signal when a signal ended it
    std::string out;    // everything it wrote to its standard output
};

// Runs a program (argv[0] is its host path) with the standard input empty and the standard error
// discarded, waits for it to end and returns its exit code and standard output. An error text
// when it cannot be started.
std::expected<ProgramOutput, std::string> run_program_capture(const std::vector<std::string>& argv);

// The host path of an executable file of that name in a folder of PATH; relative PATH entries
// are skipped, so nothing is ever started from the current folder by accident.
std::optional<std::string> find_program(std::string_view name);
