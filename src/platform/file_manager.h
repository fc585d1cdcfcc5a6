#pragma once
// Showing a file or a folder in the desktop's file manager. A file is shown selected in its folder
// through the freedesktop FileManager1 service on the session bus; without that service, and for
// folders, the folder is handed to the desktop's opener. Nothing waits for the file manager.
#include <expected>
#include <string>
#include <string_view>

class FileManagerBackend {
public:
    virtual ~FileManagerBackend() = default;
    virtual std::expected<void, std::string> show(std::string_view path, bool select) = 0;
};

// path is a program path. With select, the folder of the file opens with the file selected;
// otherwise the folder path itself opens. The error text when the path has no place on this host
// or no file manager could be started.
[[nodiscard]] std::expected<void, std::string> show_in_file_manager(std::string_view path, bool select);

// Replaces the file manager for the whole process; nullptr restores the real one.
void set_file_manager_backend(FileManagerBackend* backend);

// "file:///home/ana/My%20Games/x.exe" for a host path.
std::string file_uri(std::string_view host_path);
