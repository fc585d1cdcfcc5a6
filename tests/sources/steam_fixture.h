#pragma once
// A small Steam install on disk for tests: two libraries (the same app in both), Steam's tools,
// Proton and a redistributable, install-state variants, two users' play times and artwork in
// both cache layouts. Host paths throughout.
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace steam_fixture {

inline void put(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string manifest(const std::string& appid, const std::string& name, const std::string& installdir,
                            const std::optional<std::string>& flags) {
    std::string s = "\"AppState\"\n{\n\t\"appid\"\t\t\"" + appid + "\"\n\t\"Universe\"\t\t\"1\"\n\t\"name\"\t\t\"" + name +
                    "\"\n";
    if (flags) s += "\t\"StateFlags\"\t\t\"" + *flags + "\"\n";
    s += "\t\"installdir\"\t\t\"" + installdir + "\"\n\t\"SizeOnDisk\"\t\t\"123456\"\n}\n";
    return s;
}

// One install record and, unless told otherwise, its install folder.
inline void app(const std::string& library, const std::string& appid, const std::string& name,
                const std::string& installdir, const std::optional<std::string>& flags, bool installed = true) {
    put(library + "/steamapps/appmanifest_" + appid + ".acf", manifest(appid, name, installdir, flags));
    if (installed) std::filesystem::create_directories(library + "/steamapps/common/" + installdir);
}

inline void localconfig(const std::string& root, const std::string& user, const std::string& apps) {
    put(root + "/userdata/" + user + "/config/localconfig.vdf",
        "\"UserLocalConfigStore\"\n{\n\t\"Software\"\n\t{\n\t\t\"Valve\"\n\t\t{\n\t\t\t\"Steam\"\n\t\t\t{\n"
        "\t\t\t\t\"apps\"\n\t\t\t\t{\n" +
            apps + "\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n");
}

// The Steam root at `root` with a second library at `second`. Accepted, in scan order:
// 102 "No Flags Game", 1245620 "Elden Ring", 440 "Team Fortress 2", 730 "Counter-Strike 2"
// (root library), then 620 "Portal 2" (second library).
inline void build(const std::string& root, const std::string& second) {
    put(root + "/steamapps/libraryfolders.vdf",
        "\"libraryfolders\"\n{\n"
        "\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + root + "\"\n\t\t\"label\"\t\t\"\"\n\t}\n"
        "\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + second + "\"\n\t}\n"
        "\t\"2\"\n\t{\n\t\t\"path\"\t\t\"" + root + "/\"\n\t}\n"
        "}\n");
    app(root, "100", "Downloading Game", "Downloading Game", "1026");
    app(root, "101", "Updating Game", "Updating Game", "2");
    app(root, "102", "No Flags Game", "No Flags Game", std::nullopt);
    app(root, "103", "Deleted Game", "Deleted Game", "4", false);
    app(root, "1245620", "Elden Ring", "ELDEN RING", "1028");
    app(root, "1493710", "Proton Experimental", "Proton - Experimental", "4");
    app(root, "228980", "Steamworks Common Redistributables", "Steamworks Shared", "4");
    app(root, "2805730", "Proton 9.0", "Proton 9.0", "4");
    app(root, "440", "Team Fortress 2", "Team Fortress 2", "4");
    app(root, "500", "Some Redistributable Package", "Redist", "4");
    app(root, "730", "Counter-Strike 2", "Counter-Strike Global Offensive", "6");
    app(second, "440", "Team Fortress 2 (second copy)", "Team Fortress 2", "4");
    app(second, "620", "Portal 2", "Portal 2", "4");

    // Artwork: the older flat layout and the newer per-app folders, nested at any depth.
    std::string cache = root + "/appcache/librarycache";
    for (const char* f : {"440_library_600x900.jpg", "440_library_hero.jpg", "440_header.jpg", "730_header.jpg"})
        put(cache + "/" + f, "jpg");
    put(cache + "/440/library_600x900.jpg", "jpg");
    put(cache + "/1245620/5d3f/library_600x900_2x.jpg", "jpg");
    put(cache + "/1245620/library_hero.jpg", "jpg");
    put(cache + "/1245620/header.jpg", "jpg");

    // Two users: only the one whose file was written last counts.
    localconfig(root, "11111", "\t\t\t\t\t\"440\"\n\t\t\t\t\t{\n\t\t\t\t\t\t\"playtime\"\t\t\"999\"\n\t\t\t\t\t}\n");
    localconfig(root, "22222",
                "\t\t\t\t\t\"440\"\n\t\t\t\t\t{\n\t\t\t\t\t\t\"Playtime\"\t\t\"90\"\n"
                "\t\t\t\t\t\t\"LastPlayed\"\t\t\"1700000000\"\n\t\t\t\t\t}\n"
                "\t\t\t\t\t\"730\"\n\t\t\t\t\t{\n\t\t\t\t\t\t\"playtime\"\t\t\"0\"\n"
                "\t\t\t\t\t\t\"lastplayed\"\t\t\"1690000000\"\n\t\t\t\t\t}\n"
                "\t\t\t\t\t\"620\"\n\t\t\t\t\t{\n\t\t\t\t\t\t\"playtime\"\t\t\"-5\"\n"
                "\t\t\t\t\t\t\"lastplayed\"\t\t\"soon\"\n\t\t\t\t\t}\n");
    auto older = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
    std::filesystem::last_write_time(root + "/userdata/11111/config/localconfig.vdf", older);
}

}  // namespace steam_fixture
