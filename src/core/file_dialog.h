#pragma once
// What every "choose a file or folder" action shows: each caller's title, filters and kind of
// choice in one table, and the showing itself. The dialog is described from the App (file_dialog,
// dialog_for in app/app.h), which gives it its owner window.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.h"
#include "platform/dialogs.h"

enum class DialogPurpose {
    AddPcGames,
    AddGamesFolder,
    AddPs3DiscImage,
    AddPs3Folder,
    AddXbox360Game,
    ChooseEmulator,  // title names the emulator: "RPCS3" or "Xenia"
    ProfilePicture,
    GameCover,
    GameBackground,
    MoveGame,
    Wallpaper,
    FirmwareFile,
};

struct DialogPreset {
    std::string title;
    std::vector<DialogFilter> filters;
    DialogMode mode = DialogMode::OneFile;
    bool remembers_folder = false;  // the choice's folder becomes last_dir
};

// emulator_name fills the title of ChooseEmulator and is ignored otherwise.
DialogPreset dialog_preset(DialogPurpose purpose, std::string_view emulator_name = {});
// The dialog completed with the purpose's title and filters.
void apply_preset(FileDialog& dialog, DialogPurpose purpose, std::string_view emulator_name = {});
// Where a dialog opens: the folder it was given when that exists, else the home folder. A dialog
// program left to choose opens on its list of recent files, where a typed folder is refused.
std::string starting_folder(const std::optional<std::string>& wanted);
// Shows the dialog in the purpose's mode, opened in its starting_folder: the chosen paths (one for
// single choices), or nothing when cancelled. Where the purpose says so, last_dir becomes the
// folder of the first choice; the caller saves the config with the change it makes next.
std::optional<std::vector<std::string>> show_dialog(DialogPurpose purpose, const FileDialog& dialog, Config& config);
// A caller that opens the dialog somewhere else passes the folder of a path; an empty folder
// leaves the dialog where it was.
void start_beside(FileDialog& dialog, std::string_view path);
