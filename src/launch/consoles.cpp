// Where the emulators' programs are: the copy shipped beside the launcher, the usual install
// folders, or the one the user picks; and the folders the launcher gives them.
#include "launch/consoles.h"

#include <fmt/format.h>

#include <array>

#include "app/app.h"
#include "app/toast.h"
#include "core/config.h"
#include "core/datadir.h"
#include "core/file_dialog.h"
#include "core/log.h"
#include "core/pathutil.h"
#include "core/unicode.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/self.h"

namespace {

// The Windows names first, then the Linux builds.
constexpr std::array<std::string_view, 3> kRpcs3Programs = {"rpcs3.exe", "rpcs3", "rpcs3.AppImage"};
// Order matters where both builds lie in one folder: program_in takes the first name that exists,
// so xenia_canary.exe wins over xenia.exe there.
constexpr std::array<std::string_view, 4> kXeniaPrograms = {"xenia_canary.exe", "xenia.exe", "xenia_canary", "xenia"};

// These two objects also serve as identities: search_emulator_roots compares addresses with
// kRpcs3, so emulator_info has to hand out references to them and not copies.
const EmulatorInfo kRpcs3{"RPCS3", "rpcs3", kRpcs3Programs};
const EmulatorInfo kXenia{"Xenia", "xenia", kXeniaPrograms};

bool is_xenia(std::string_view kind) { return kind == "xbox360"; }

// The executable's folder and up to four folders above it.
constexpr int kBuiltinLevels = 5;
// Entries of one search root that are looked at.
constexpr size_t kRootEntryLimit = 200;

// The preference among names holds within this one folder only. Callers try folder after folder,
// so a less preferred name in an earlier folder still wins.
std::optional<std::string> program_in(std::string_view folder, const EmulatorInfo& emulator) {
    for (std::string_view name : emulator.programs) {
        std::string candidate = join_path(folder, name);
        if (is_file(candidate)) return normalize_path(candidate);
    }
    return std::nullopt;
}

// RPCS3's Linux release is one AppImage whose name carries the version.
bool is_rpcs3_appimage(std::string_view name) {
    // Lower-casing first lets RPCS3-1.AppImage match as well as rpcs3-1.appimage. program_in knows
    // fixed names only and would miss both.
    std::string lower = unicode_lower(name);
    return lower.starts_with("rpcs3") && lower.ends_with(".appimage");
}

bool entry_is(const DirEntry& entry, std::string_view path, FileKind kind) {
    if (entry.kind == kind) return true;
    // A link is judged by what its path leads to, so a linked install folder counts as a folder.
    // Other entries are settled by the listing alone.
    if (entry.kind != FileKind::Link) return false;
    return kind == FileKind::Dir ? is_dir(path) : is_file(path);
}

}  // namespace

const EmulatorInfo& emulator_info(std::string_view kind) { return is_xenia(kind) ? kXenia : kRpcs3; }

// The reference is into the config itself: assigning through it changes the setting in memory, and
// the caller still has to call save_config.
std::string& emulator_setting(Config& config, std::string_view kind) {
    return is_xenia(kind) ? config.xenia_path : config.rpcs3_path;
}

const std::string& emulator_setting(const Config& config, std::string_view kind) {
    return is_xenia(kind) ? config.xenia_path : config.rpcs3_path;
}

std::optional<std::string> find_builtin_emulator(std::string_view kind) {
    const EmulatorInfo& emulator = emulator_info(kind);
    auto exe = own_executable();
    if (!exe) return std::nullopt;
    std::string dir = parent_dir(*exe);
    // Level 0 is the executable's own folder and the nearest copy wins. For C:\a\b\x.exe and RPCS3
    // this tries C:\a\b\emulators\rpcs3, C:\a\emulators\rpcs3, then C:\emulators\rpcs3.
    for (int level = 0; level < kBuiltinLevels && !dir.empty(); ++level) {
        if (auto found = program_in(join_path(join_path(dir, "emulators"), emulator.folder), emulator)) return found;
        std::string up = parent_dir(dir);
        if (up == dir) break;  // a root has no parent
        dir = std::move(up);
    }
    return std::nullopt;
}

std::optional<std::string> find_emulator_on_path(std::string_view kind) {
    for (std::string_view name : emulator_info(kind).programs) {
        if (name.ends_with(".exe")) continue;  // a Windows program is never looked up on PATH
        if (auto found = find_program(name)) return from_host_path(*found);
    }
    return std::nullopt;
}

std::optional<std::string> emulator_program(const Config& config, std::string_view kind) {
    const std::string& configured = emulator_setting(config, kind);
    // A configured path that names no file is passed over but not cleared, so the user's choice
    // counts again once the file is back.
    if (!configured.empty() && is_file(configured)) return configured;
    if (auto builtin = find_builtin_emulator(kind)) return builtin;
    return find_emulator_on_path(kind);
}

bool is_builtin_emulator(std::string_view kind, std::string_view program) {
    if (program.empty()) return false;
    auto builtin = find_builtin_emulator(kind);
    return builtin && path_key(*builtin) == path_key(program);
}

// The order is the precedence, since search_emulator_roots stops at its first hit. Folders are
// neither checked for existence nor freed of duplicates here.
std::vector<std::string> emulator_search_roots(const std::optional<std::string>& exe, const EnvLookup& env) {
    std::vector<std::string> roots;
    if (exe) {
        std::string dir = parent_dir(*exe);
        if (!dir.empty()) {
            roots.push_back(join_path(dir, "emulators"));
            roots.push_back(dir);
        }
    }
    // A set variable counts even when it is empty.
    auto value_of = [&](std::string_view name) -> std::optional<std::string> {
        auto v = env(name);
        if (!v) return std::nullopt;
        return v->empty() ? std::string() : from_host_path(*v);
    };
    for (std::string_view name : {"ProgramFiles", "ProgramFiles(x86)", "LOCALAPPDATA", "USERPROFILE"}) {
        auto value = value_of(name);
        // HOME stands in only when USERPROFILE is not set at all; a USERPROFILE that is set but
        // empty keeps its empty value.
        if (!value && name == "USERPROFILE") value = value_of("HOME");
        if (!value) continue;
        if (name == "LOCALAPPDATA") roots.push_back(join_path(*value, "Programs"));
        if (name == "USERPROFILE")
            for (std::string_view sub : {"Downloads", "Documents", "Desktop"}) roots.push_back(join_path(*value, sub));
        // The folder itself comes after its subfolders, so Programs is searched before the rest of
        // LOCALAPPDATA, and Downloads before the rest of the profile.
        roots.push_back(*value);
    }
    if (auto home = env("HOME"); home && !home->empty()) {
        std::string h = from_host_path(*home);
        roots.push_back(join_path(h, "Applications"));
        roots.push_back(join_path(join_path(h, ".local"), "bin"));
    }
    for (std::string_view host : {"/opt", "/usr/local/bin", "/usr/bin"}) roots.push_back(from_host_path(host));
    for (std::string_view fixed : {"C:\\", "C:\\Emulators", "D:\\", "D:\\Emulators", "C:\\Games", "D:\\Games"})
        roots.emplace_back(fixed);
    return roots;
}

std::optional<std::string> search_emulator_roots(std::string_view kind, const std::vector<std::string>& roots) {
    const EmulatorInfo& emulator = emulator_info(kind);
    // Each root is finished before the next begins, so a copy in a subfolder of an early root
    // beats one lying directly in a later root.
    for (const std::string& root : roots) {
        if (auto found = program_in(root, emulator)) return found;
        // The cap does not affect the fixed names in the root itself, which program_in has already
        // tried. An AppImage or a subfolder past the first 200 entries is not seen.
        auto listing = list_dir_capped(root, kRootEntryLimit);
        if (!listing) continue;  // tried itself; nothing below it to look at
        if (&emulator == &kRpcs3) {
            // The first matching AppImage in the listing is taken; versions are not compared. This
            // pass runs before the one over subfolders, so an AppImage in the root wins wherever
            // it is listed.
            for (const DirEntry& e : *listing) {
                std::string path = join_path(root, e.name);
                if (is_rpcs3_appimage(e.name) && entry_is(e, path, FileKind::File)) return normalize_path(path);
            }
        }
        for (const DirEntry& e : *listing) {
            std::string path = join_path(root, e.name);
            if (!entry_is(e, path, FileKind::Dir)) continue;
            if (auto found = program_in(path, emulator)) return found;
        }
    }
    return std::nullopt;
}

std::optional<std::string> search_emulator_folders(std::string_view kind) {
    return search_emulator_roots(kind, emulator_search_roots(own_executable(), env_var));
}

std::vector<std::string> xenia_storage_args(const std::string& program, bool builtin) {
    if (!builtin) return {};
    // A portable copy keeps its data beside itself.
    if (path_exists(join_path(parent_dir(program), "portable.txt"))) return {};
    std::string folder = join_path(data_dir(), "xenia");
    // A folder that cannot be made is logged and the argument left out, so the caller gets the
    // same empty list as for a portable copy.
    if (auto made = create_dirs(folder); !made) {
        log_warn(fmt::format("Could not create the Xenia data folder {}: {}", shown_path(folder), made.error()));
        return {};
    }
    return {"--storage_root=" + folder};
}

bool choose_emulator_program(App& app, std::string_view kind) {
    const EmulatorInfo& emulator = emulator_info(kind);
    std::string& setting = emulator_setting(app.config, kind);
    FileDialog dialog = dialog_for(DialogPurpose::ChooseEmulator, app, emulator.name);
    // A setting whose path is gone would be no use as a starting place, so the dialog then keeps
    // the one dialog_for gave it.
    if (!setting.empty() && path_exists(setting)) start_beside(dialog, setting);
    auto chosen = show_dialog(DialogPurpose::ChooseEmulator, dialog, app.config);
    // Leaving here comes before the setting is touched, so a cancelled dialog keeps the earlier
    // choice.
    if (!chosen || chosen->empty()) return false;
    setting = normalize_path(chosen->front());
    save_config(app.config, SaveChange::Settings);
    show_toast(app, fmt::format("{} set: {}", emulator.name, file_name(setting)), 3500, "notify");
    return true;
}
