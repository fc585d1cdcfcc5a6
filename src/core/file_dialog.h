#pragma once
// The open dialog that every "choose a file or folder" action uses: owned by the launcher's
// window and opening in the folder the user chose last (last_dir). Each caller's title, filters
// and kind of choice are kept here in one table.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.h"
#include "platform/dialogs.h"

// A dialog owned by the window (when there is one and the call runs on its thread), starting in
// last_dir when that is set.
FileDialog file_dialog(const Config& config, std::optional<uint64_t> owner_window);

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
// file_dialog completed with the purpose's title and filters.
FileDialog dialog_for(DialogPurpose purpose, const Config& config, std::optional<uint64_t> owner_window,
                      std::string_view emulator_name = {});
// Shows the dialog in the purpose's mode: the chosen paths (one for single choices), or nothing
// when cancelled. Where the purpose says so, last_dir becomes the folder of the first choice;
// the caller saves the config with the change it makes next.
std::optional<std::vector<std::string>> show_dialog(DialogPurpose purpose, const FileDialog& dialog, Config& config);
// A caller that opens the dialog somewhere else passes the folder of a path; an empty folder
// leaves the dialog where it was.
void start_beside(FileDialog& dialog, std::string_view path);
