#pragma once
// Desktop entries (.desktop files, as launchers and stores write them to
// ~/.local/share/applications): the Linux shortcut. Read and started through GLib's
// desktop-entry launcher.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process.h"

struct DesktopEntry {
    std::string name;  // its Name, in the user's language where the entry has one
};

// The entry (a program path) when it is one the desktop's menus would offer: an application
// entry (Type=Application) that is neither Hidden nor NoDisplay and whose program is there (its
// TryExec). None for anything else, an unreadable or oversized file included.
std::optional<DesktopEntry> read_desktop_entry(std::string_view path);

// Starts the entry's program as the desktop would, with no files: %k is the entry's own location,
// and an entry without its own folder (Path) starts in the user's home. The started process as
// our child when the launcher names it; no handle when the entry was started over D-Bus. An error
// text when the entry cannot be read or started.
std::expected<std::optional<ProcessHandle>, std::string> launch_desktop_entry(std::string_view path);
