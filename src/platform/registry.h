#pragma once
// The registry, as a stand-in: typed values under key paths of two hives, kept in the file
// registry.json in the data folder. Key paths and value names compare without regard to case.
// Two places are not kept in that file:
//   - the current user's Run value "UrvoLauncher" is the XDG autostart entry
//     $XDG_CONFIG_HOME/autostart/UrvoLauncher.desktop (default ~/.config), so that the desktop
//     starts the launcher at log-in;
//   - Steam's "SteamPath" answers with the Linux Steam root when one is found.
// Safe to call from any thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class RegHive { CurrentUser, LocalMachine };

// The value types, numbered as the registry numbers them.
enum class RegType : uint32_t {
    None = 0,
    Sz = 1,
    ExpandSz = 2,
    Binary = 3,
    Dword = 4,
    MultiSz = 7,
    Qword = 11,
};

// A value as stored: its type and its raw bytes (texts are UTF-16LE with their terminating NUL).
struct RegValue {
    RegType type = RegType::None;
    std::string data;
    bool operator==(const RegValue&) const = default;
};

// Told, on the writer thread, why a value that was stored did not reach the disk after all.
using RegWriteFailed = std::function<void(const std::string& why)>;

// Reads registry.json of the data folder, unless that was done: start-up calls it on a worker, so
// that no later call waits for the file. The other calls read it themselves when it was not, or
// wait for the one reading it; then they look at the store in memory.
void reg_preload();
// The value, or none when its key or the value itself does not exist.
std::optional<RegValue> reg_read_value(RegHive hive, std::string_view subkey, std::string_view name);
// Writes the value, creating the key when missing; false when it could not be stored (the store
// cannot be read, or its hive or key is not an object). registry.json itself is written by the
// writer thread (core/save_queue.h), which also makes its text: reads see the value at once, and
// when that write fails (the file too, or too large to be read back), on_failure is told and the
// value is gone again. The Run value is written at once.
bool reg_write_value(RegHive hive, std::string_view subkey, std::string_view name, const RegValue& value,
                     RegWriteFailed on_failure = {});
// Removes the value; false when the key or the value does not exist or the store cannot be read.
bool reg_remove_value(RegHive hive, std::string_view subkey, std::string_view name);

// Where the Linux Steam root comes from: a function answering a host folder, or none. The
// default takes the first of the usual install places that holds a "steamapps" folder, with its
// links resolved (so the root reached through ~/.steam/steam is the one Steam lists).
using SteamRootFinder = std::function<std::optional<std::string>()>;
void set_steam_root_finder(SteamRootFinder finder);  // an empty function restores the default
// The host folders the default finder tries, in order: $XDG_DATA_HOME/Steam (default
// ~/.local/share/Steam), ~/.steam/steam, ~/.steam/root, ~/.steam/debian-installation, then the
// Flatpak and the Snap install places.
std::vector<std::string> steam_root_candidates();
