#pragma once
// Program files as this system knows them. A Windows program (an "MZ" header with the "PE"
// signature where it points) or batch file has no direct start on Linux: it runs through Wine.
// Native programs are what the library counts beside the Windows .exe: ELF programs and scripts
// with an execute bit, and files named as Linux games name their programs.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Whether the file (a program path) is a Windows program.
bool is_windows_program(std::string_view path);
// Whether the name ends in .bat or .cmd (any letter case).
bool is_batch_file(std::string_view path);

// The ending a native program's name carries (".AppImage", ".x86_64", ".x86" or ".sh", in any
// letter case), as written in the name; empty when it has none of them.
std::string_view native_program_ending(std::string_view name);
// A native program: a file named with one of those endings, or a regular file with an execute bit
// that is an ELF program (not a shared library) or a script starting with "#!". Links are
// followed. A name that gives a Windows kind (.exe, .lnk, .url, .bat, .cmd) or a desktop entry's
// is that kind, whatever its bytes.
bool is_native_program(std::string_view path);
// A program's name without its program ending (".exe" or a native one): what the library and the
// helper-program rules read. A name without such an ending comes back whole.
std::string program_stem(std::string_view name);

// The Wine that starts Windows programs: the first of wine and wine64 in PATH's absolute
// folders (a host path).
std::optional<std::string> find_wine();

// What the system runs for a program file (a host path) with these arguments, when it is not the
// file itself: Wine for a Windows program or batch file (batch files through its "cmd /c"), the
// interpreter for a ".sh" script without an execute bit. Empty when the file starts as it is.
// `wine` is find_wine's answer; a Windows program that needs Wine without one gets none either,
// and the caller reports it.
struct StartPlan {
    std::vector<std::string> argv;  // the whole argument vector; argv[0] is started
    bool needs_wine = false;        // a Windows program or batch file: Wine, or nothing
};
StartPlan plan_start(const std::string& host_program, const std::vector<std::string>& args,
                     const std::optional<std::string>& wine, bool direct_refused = false);
