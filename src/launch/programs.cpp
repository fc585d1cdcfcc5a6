// Starting other programs: directly first, through the desktop's opener when that fails.
#include <fmt/format.h>

#include <algorithm>

#include "core/config.h"
#include "core/log.h"
#include "core/pathutil.h"
#include "launch/consoles.h"
#include "launch/gpu.h"
#include "launch/runner.h"
#include "platform/fs.h"

// The result tells the caller how much can be followed: ChildProgram after a direct start,
// ShellProgram when the opener took the file (with a handle only if it gave one), StartFailed with
// text ready to show. The arguments and environment changes reach only the direct start; the
// fallback passes just the program and its folder.
StartedProgram start_program(const std::string& program, const std::vector<std::string>& args,
                             const std::optional<std::string>& working_dir, const EnvSet& env_set,
                             const EnvRemove& env_remove) {
    // A variable the caller sets itself wins: the preference's value is added only for names that
    // env_set does not hold.
    SpawnRequest request{program, args, working_dir, env_set, env_remove};
    // A program with the high-performance preference runs on that card (a hybrid machine's).
    for (auto& [name, value] : gpu_preference_env(program))
        if (std::ranges::none_of(env_set, [&](const auto& kv) { return kv.first == name; }))
            request.env_set.emplace_back(std::move(name), std::move(value));
    auto spawned = spawn_program(request);
    if (spawned) return ChildProgram{std::move(*spawned)};

    const std::string& direct_error = spawned.error().text;
    // The desktop's opener cannot run a Windows program without Wine either; it would hand the
    // file to whatever else claims it (an archive tool, say).
    if (spawned.error().needs_wine) return StartFailed{"Could not start:\n" + shown_path(program) + "\n\n" + direct_error + "."};
    log_warn(fmt::format("Direct start failed ({}), trying the Windows shell", direct_error));
    auto shell = shell_execute(program, working_dir);
    if (shell) return ShellProgram{std::move(*shell)};
    return StartFailed{"Could not start:\n" + shown_path(program) + "\n\n" + direct_error + "\n" + shell.error().message()};
}

std::string ShellError::message() const { return fmt::format("Windows could not start it (error {}).", code); }

std::expected<std::optional<ProcessHandle>, ShellError> shell_execute(const std::string& file,
                                                                      const std::optional<std::string>& dir) {
    auto opened = open_with_desktop(file, dir);
    if (opened) return std::move(*opened);
    return std::unexpected(ShellError{opened.error()});
}

// Quoted the way the usual command-line splitting reads it back: backslashes count only in front
// of a double quote, so they are doubled only there and before the closing quote.
std::string join_command_line(const std::vector<std::string>& args) {
    std::string out;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (i > 0) out += ' ';
        // An empty argument would vanish without quotes, and one with a space or tab would split.
        // Others go in as they are, so C:\Games\a.exe keeps its single backslashes.
        if (!a.empty() && a.find_first_of(" \t\"") == std::string::npos) {
            out += a;
            continue;
        }
        out += '"';
        size_t backslashes = 0;
        for (char c : a) {
            if (c == '\\') {
                ++backslashes;
                continue;
            }
            if (c == '"') {
                // The held backslashes are doubled and one more escapes the quote: a\"b holds one
                // backslash, so three are written and the result is "a\\\"b".
                out.append(backslashes * 2 + 1, '\\');
            } else {
                out.append(backslashes, '\\');
            }
            backslashes = 0;
            out += c;
        }
        out.append(backslashes * 2, '\\');
        out += '"';
    }
    return out;
}

bool shell_open(const std::string& target) {
    auto opened = shell_execute(target, std::nullopt);
    if (opened) return true;  // a handle, if any, is dropped here; the program goes on
    log_warn(fmt::format("Could not open {}: {}", shown_path(target), opened.error().message()));
    return false;
}

EnvChanges emulator_env(bool gpu_high_performance) {
    if (!gpu_high_performance) return {};
    // One NVIDIA card in the list is enough. The two removed variables limit the Vulkan loader to
    // the driver files they list, which could hide that card's driver from the emulator.
    for (const std::string& name : gpu_names())
        if (is_nvidia_name(name)) return EnvChanges{{{"SHIM_MCCOMPAT", "0x800000001"}}, {"VK_ICD_FILENAMES", "VK_DRIVER_FILES"}};
    return {};
}

std::vector<std::string> xenia_start_args(const std::string& program) {
    constexpr std::string_view kStorage = "--storage_root=";
    std::vector<std::string> args = xenia_storage_args(program, is_builtin_emulator("xbox360", program));
    // Only the folder after the equals sign is converted; the option's name is put back in front
    // unchanged.
    for (std::string& arg : args)
        if (arg.starts_with(kStorage)) arg = std::string(kStorage) + host_argument(arg.substr(kStorage.size()));
    return args;
}

// Any kind other than "xbox360" is taken as the PS3. The program stays empty when none is found,
// and callers must test that before run_emulator.
EmulatorChoice choose_emulator(std::string_view kind, const Config& config) {
    EmulatorChoice choice = kind == "xbox360" ? EmulatorChoice{"xbox360", "Xenia", {}} : EmulatorChoice{"ps3", "RPCS3", {}};
    choice.program = emulator_program(config, choice.kind);
    return choice;
}

// Needs a chosen program, since value() throws on an empty one. The graphics preference is applied
// before start_program asks for the environment that goes with it, and Xenia's storage arguments
// come ahead of the caller's.
StartedProgram run_emulator(const EmulatorChoice& emulator, const Config& config, const std::vector<std::string>& args,
                            std::string_view what) {
    const std::string& program = emulator.program.value();
    apply_emulator_gpu_preference(emulator.kind, program, config.gpu_high_performance);
    std::vector<std::string> all;
    if (emulator.kind == "xbox360") all = xenia_start_args(program);
    all.insert(all.end(), args.begin(), args.end());
    log_info(fmt::format("{}: {} {}", what, shown_path(program), join_command_line(all)));
    std::string dir = parent_dir(program);
    std::optional<std::string> working;
    if (!dir.empty()) working = dir;
    EnvChanges env = emulator_env(config.gpu_high_performance);
    return start_program(program, all, working, env.set, env.remove);
}

// Opens the emulator without a game. Success means only that the start did not fail.
std::expected<void, std::string> open_emulator(std::string_view kind, const Config& config) {
    EmulatorChoice emulator = choose_emulator(kind, config);
    if (!emulator.program)
        return std::unexpected(fmt::format("{} was not found. Choose its program in Settings first.", emulator.name));
    StartedProgram started = run_emulator(emulator, config, {}, fmt::format("Opening {}", emulator.name));
    if (auto* failed = std::get_if<StartFailed>(&started)) return std::unexpected(failed->message);
    return {};  // the emulator keeps running on its own
}
