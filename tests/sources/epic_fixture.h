#pragma once
// An Epic install on disk for tests: drive C: of the data folder mapped to a temporary folder
// that holds ProgramData with the launcher's manifests and install list, and the games' folders.
#include <filesystem>
#include <optional>
#include <string>

#include "sources/steam_fixture.h"
#include "support/fixtures.h"

namespace epic_fixture {

// Drive C: for the program, a host folder for the test; ProgramData is left to its default.
struct DriveC {
    explicit DriveC(const ScopedDataDir& data)
        : root(std::filesystem::canonical(dir.path()).string()) {
        std::filesystem::create_directories(data / "drives");
        std::filesystem::create_directory_symlink(root, data / "drives/c");
    }
    std::string host(const std::string& rel) const { return root + "/" + rel; }
    std::string manifests() const { return host("ProgramData/Epic/EpicGamesLauncher/Data/Manifests"); }
    std::string installed_list() const { return host("ProgramData/Epic/UnrealEngineLauncher/LauncherInstalled.dat"); }

    TempDir dir;
    std::string root;
    ScopedEnv program_data{"ProgramData", std::nullopt};
};

// A manifest file; install locations in it are program paths on drive C:.
inline void item(const DriveC& c, const std::string& file, const std::string& json) {
    steam_fixture::put(c.manifests() + "/" + file, json);
}

// A text as a JSON string's inside: backslashes doubled.
inline std::string js(const std::string& text) {
    std::string out;
    for (char ch : text) {
        if (ch == '\\') out += '\\';
        out += ch;
    }
    return out;
}

inline std::string manifest(const std::string& app, const std::string& title, const std::string& location,
                            const std::string& extra = "") {
    return "{\"FormatVersion\": 0, \"AppName\": \"" + app + "\", \"DisplayName\": \"" + title +
           "\", \"InstallLocation\": \"" + js(location) + "\"" + (extra.empty() ? "" : ", " + extra) + "}";
}

}  // namespace epic_fixture
