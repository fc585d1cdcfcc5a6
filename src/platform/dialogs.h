#pragma once
// Native file and folder dialogs: zenity, else kdialog, run as a child program. Showing one blocks
// the calling thread until the user closes it. Paths go in and come out in the program's form.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct DialogFilter {
    std::string name;
    std::vector<std::string> extensions;  // without dots; "*" for all files
};

// A dialog not yet shown.
struct FileDialog {
    std::optional<uint64_t> owner;            // the native window the dialog belongs to
    std::optional<std::string> start_folder;  // where it opens; the dialog's own default without one
    std::optional<std::string> title;
    std::vector<DialogFilter> filters;

    FileDialog& set_title(std::string text);
    FileDialog& set_directory(std::string folder);
    FileDialog& add_filter(std::string name, std::vector<std::string> extensions);
};

enum class DialogMode { OneFile, SeveralFiles, Folder };

// The chosen path, or nothing when the user cancelled or no dialog program could run.
std::optional<std::string> pick_file(const FileDialog& dialog);
std::optional<std::vector<std::string>> pick_files(const FileDialog& dialog);
std::optional<std::string> pick_folder(const FileDialog& dialog);

// The argument lists given to each dialog program (without the program itself).
std::vector<std::string> zenity_arguments(const FileDialog& dialog, DialogMode mode);
std::vector<std::string> kdialog_arguments(const FileDialog& dialog, DialogMode mode);
