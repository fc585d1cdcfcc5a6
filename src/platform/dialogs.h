#pragma once
// Native file and folder dialogs: zenity, else kdialog, run as a child program. Showing one holds
// the calling thread until the user closes it; a host keeps the thread's own work going meanwhile.
// Paths go in and come out in the program's form.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct DialogFilter {
    std::string name;
    std::vector<std::string> extensions;  // without dots; "*" for all files
};

// The screen a dialog shows on: its place and size in pixels, and the scale factor the launcher
// draws at there.
struct DialogScreen {
    int x = 0, y = 0;
    uint32_t width = 0, height = 0;
    double scale = 1.0;
};

// Who waits for a dialog: the launcher's window, whose loop goes on under it. Its calls come on
// the thread that shows the dialog.
class DialogHost {
public:
    virtual ~DialogHost() = default;
    // Once before anything else: the dialog's title (empty without one), for a host that shows it
    // where nobody draws the dialog's title bar.
    virtual void titled(const std::string& /*title*/) {}
    // Once before the dialog program starts (with no wait), then in place of each wait of up to
    // `most` while it runs. False: the dialog must end now (the launcher is closing); the program
    // and what it started are ended and the dialog counts as cancelled.
    virtual bool wait(std::chrono::milliseconds most) = 0;
    // After the dialog, however it ended.
    virtual void closed() = 0;
};

// A dialog not yet shown.
struct FileDialog {
    std::optional<uint64_t> owner;            // the native window the dialog belongs to
    std::optional<DialogScreen> screen;       // where it shows; the dialog's own size without one
    std::shared_ptr<DialogHost> host;         // none: the calling thread only waits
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
// What each dialog program gets in its environment besides ours: the launcher's scale where the
// environment does not already name one.
using DialogEnvironment = std::vector<std::pair<std::string, std::string>>;
DialogEnvironment zenity_environment(const FileDialog& dialog);
DialogEnvironment kdialog_environment(const FileDialog& dialog);
