/*
 * Maps each purpose of a file or folder dialog to its title, filters and mode, and shows the
 * dialog in that mode. A caller puts the texts into a FileDialog with apply_preset, may move its
 * start folder with start_beside, and then passes the same purpose to show_dialog, which looks the
 * preset up again for the mode and the folder memory. The config is changed in memory only, and
 * only after something was chosen.
 */
#include "core/file_dialog.h"

#include <fmt/format.h>

#include "core/datadir.h"
#include "core/pathutil.h"

// The last value of each preset is remembers_folder: the choices that add games move last_dir,
// while emulators, pictures, firmware and a moved game leave it alone.
DialogPreset dialog_preset(DialogPurpose purpose, std::string_view emulator_name) {
    using M = DialogMode;
    const DialogFilter all_files{"All files", {"*"}};
    const DialogFilter images{"Images", {"png", "jpg", "jpeg", "webp", "bmp"}};
    switch (purpose) {
        case DialogPurpose::AddPcGames:
            // Linux programs as their games name them, and desktop entries beside the Windows
            // shortcuts. A program without an extension shows under "All files": a name pattern
            // cannot tell it.
            return {"Add games",
                    {{"PC games", {"bat", "cmd", "exe", "lnk", "url", "desktop", "AppImage", "x86_64", "x86", "sh"}},
                     {"Programs", {"exe", "AppImage", "x86_64", "x86", "sh"}},
                     {"Shortcuts", {"lnk", "url", "desktop"}},
                     all_files},
                    M::SeveralFiles,
                    true};
        case DialogPurpose::AddGamesFolder:
            return {"Choose a folder that holds your games (one sub-folder per game)", {}, M::Folder, true};
        case DialogPurpose::AddPs3DiscImage:
            return {"Choose a PS3 game (.iso)", {{"PS3 disc image", {"iso"}}, all_files}, M::OneFile, true};
        case DialogPurpose::AddPs3Folder:
            return {"Choose the PS3 game folder (the one that contains PS3_GAME)", {}, M::Folder, true};
        case DialogPurpose::AddXbox360Game:
            return {"Choose an Xbox 360 game", {{"Xbox 360 game", {"iso", "xex"}}, all_files}, M::OneFile, true};
        case DialogPurpose::ChooseEmulator:
            // Linux builds come as an AppImage or as a program without any extension.
            return {fmt::format("Choose the {} program", emulator_name),
                    {{"Programs", {"exe", "AppImage", "x86_64", "x86", "sh"}}, all_files},
                    M::OneFile,
                    false};
        case DialogPurpose::ProfilePicture:
            return {"Choose a profile picture",
                    {{"Pictures", {"png", "jpg", "jpeg", "webp", "bmp", "gif"}}},
                    M::OneFile,
                    false};
        case DialogPurpose::GameCover: return {"Cover image", {images}, M::OneFile, false};
        case DialogPurpose::GameBackground: return {"Background image", {images}, M::OneFile, false};
        case DialogPurpose::MoveGame: return {"Choose the game's program or shortcut", {}, M::OneFile, false};
        case DialogPurpose::Wallpaper: return {"Choose a wallpaper", {images}, M::OneFile, false};
        case DialogPurpose::FirmwareFile:
            return {"Choose the PS3 firmware file (PS3UPDAT.PUP)",
                    {{"PS3 firmware", {"pup", "PUP"}}, all_files},
                    M::OneFile,
                    false};
    }
    // Reached only by a value outside the enumeration: no title, no filters, a single-file choice.
    return {};
}

void apply_preset(FileDialog& dialog, DialogPurpose purpose, std::string_view emulator_name) {
    // The start folder and whatever else the caller put into the dialog stay as they were.
    DialogPreset preset = dialog_preset(purpose, emulator_name);
    dialog.title = std::move(preset.title);
    dialog.filters = std::move(preset.filters);
}

std::string starting_folder(const std::optional<std::string>& wanted) {
    if (wanted && is_dir(*wanted)) return *wanted;
    // HOME may supply a host path, so the fallback is brought to the program's own form first.
    return normalize_path(home_folder());
}

std::optional<std::vector<std::string>> show_dialog(DialogPurpose purpose, const FileDialog& dialog, Config& config) {
    // The emulator's name can be left out: only mode and remembers_folder are read from this
    // preset, while the title shown is the one already in the dialog.
    DialogPreset preset = dialog_preset(purpose);
    // Works on a copy, so the caller's dialog keeps the start folder it asked for even when
    // another one had to be used.
    FileDialog shown = dialog;
    shown.start_folder = starting_folder(dialog.start_folder);
    std::optional<std::vector<std::string>> chosen;
    switch (preset.mode) {
        case DialogMode::SeveralFiles: chosen = pick_files(shown); break;
        case DialogMode::OneFile:
            // A single choice becomes a list of one; a cancelled one leaves chosen without a
            // value.
            if (auto one = pick_file(shown)) chosen = std::vector<std::string>{*one};
            break;
        case DialogMode::Folder:
            if (auto one = pick_folder(shown)) chosen = std::vector<std::string>{*one};
            break;
    }
    // A list without paths counts as cancelled too, which keeps front() below valid.
    if (!chosen || chosen->empty()) return std::nullopt;
    // For a file D:\Games\a.exe this is D:\Games. In folder mode it is the folder that holds the
    // chosen one, not the chosen one itself.
    if (preset.remembers_folder) config.last_dir = parent_dir(normalize_path(chosen->front()));
    return chosen;
}

void start_beside(FileDialog& dialog, std::string_view path) {
    std::string folder = parent_dir(path);
    if (!folder.empty()) dialog.start_folder = std::move(folder);
}
