// Every place the launcher reads a file that comes from outside, given what is no file to read: a
// named pipe nobody writes to, a link to /dev/zero, a folder and a sparse file of 5 GB. Each place
// answers as it does for an unreadable file (or skips the entry) at once, and the process's memory
// stays where it was.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "app/picture_jobs.h"
#include "core/log.h"
#include "core/pathutil.h"
#include "gfx/imgutil.h"
#include "launch/consoles.h"
#include "launch/discimage.h"
#include "launch/firmware.h"
#include "launch/gpu.h"
#include "platform/fs.h"
#include "platform/registry.h"
#include "platform/self.h"
#include "profiles/avatars.h"
#include "screens/details.h"
#include "screens/home.h"
#include "screens/home_rig.h"
#include "screens/settings.h"
#include "screens/settings_rig.h"
#include "sources/epic.h"
#include "sources/epic_fixture.h"
#include "sources/steam.h"
#include "sources/steam_fixture.h"
#include "sources/store_watch.h"
#include "support/fixtures.h"
#include "support/hostile_files.h"
#include "support/iso_builder.h"
#include "support/pictures.h"
#include "support/scripted_dialog.h"
#include "ui/backdrop.h"
#include "ui/widgets.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// What one place makes of the file: the place is set up in a folder of its own (the file itself
// goes to `where` in it), and the returned call reads it and says what came of it.
struct Place {
    const char* name;
    std::string where;
    std::function<std::function<std::string()>(const std::string& dir)> prepare;
    std::string answer;
};

// The process's address space in use, in bytes (unused by the sanitizers' builds, which map far
// more than any bound would allow).
[[maybe_unused]] uint64_t mapped_bytes() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("VmSize:")) return std::stoull(line.substr(7)) * 1024;
    return 0;
}

std::string answer_of(const std::optional<RgbaImage>& picture) { return picture ? "a picture" : "none"; }

std::string toast_of(const App& app) { return app.toast ? app.toast->text : "no toast"; }

constexpr const char* kNoPicture = "That picture could not be opened (use PNG, JPEG, WebP or BMP).";

// The log lines written since the data folder was made, without their times.
std::string logged(const std::string& data) {
    std::string out;
    for (const std::string& line : [&] {
             std::vector<std::string> lines;
             std::string text = read_text(data + "/launcher.log"), line;
             for (char c : text) {
                 if (c != '\n') {
                     line += c;
                     continue;
                 }
                 lines.push_back(line);
                 line.clear();
             }
             return lines;
         }())
        if (size_t at = line.find(" WARNING "); at != std::string::npos) out += line.substr(at + 1) + "\n";
    return out;
}

// A Steam root in the folder whose library holds Team Fortress 2 with its cached cover.
void steam_root(const std::string& dir) {
    steam_fixture::put(dir + "/steam/steamapps/libraryfolders.vdf",
                       "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + dir + "/steam\"\n\t}\n}\n");
    steam_fixture::app(dir + "/steam", "440", "Team Fortress 2", "Team Fortress 2", "4");
    steam_fixture::app(dir + "/steam", "620", "Portal 2", "Portal 2", "4");
    steam_fixture::localconfig(dir + "/steam", "1", "\t\t\t\t\t\"440\"\n\t\t\t\t\t{\n\t\t\t\t\t\t\"playtime\"\t\t\"90\"\n\t\t\t\t\t}\n");
}

std::string steam_scan_answer(const std::string& dir) {
    set_steam_root_finder([dir] { return std::optional<std::string>(dir + "/steam"); });
    ScanToken token;
    std::string out;
    for (const StoreGame& g : scan_steam({}, token)) {
        out += g.name;
        // A cached cover that is no picture is skipped by the scan or refused by the tile.
        if (!g.cover.empty() &&
            when_pictures_ready([&] { return make_cover_image(TileGameFields{"pc", g.path, "", g.cover, ""}, 1); }).cover)
            out += " with a cover";
        out += "; ";
    }
    out += fmt::format("{} minutes played; ", steam_play_times(dir + "/steam").size());
    out += fmt::format("{} lines in the watch", store_fingerprint_lines().size());
    set_steam_root_finder({});
    return out;
}

// An RPCS3 that keeps its settings beside it, with the setting on and an NVIDIA card known.
struct Rpcs3Place {
    settings_test::SettingsRig rig;
    std::string program;
    explicit Rpcs3Place(const std::string& dir) : program(dir + "/rpcs3/rpcs3.exe") {
        write_text(program, "x");
        rig.app().config.rpcs3_path = program;
        rig.app().config.gpu_high_performance = true;
        rig.app().gpus = GpuList{"NVIDIA GeForce RTX 3060"};
    }
};

// A PS3 game added from Home by its folder: the name it got and whether it got a cover. The
// launcher's own RPCS3 is there, so nothing else is asked.
struct Ps3FolderPlace {
    TempDir home;
    ScopedEnv home_env{"HOME", home.path()}, profile{"USERPROFILE", std::nullopt};
    ScopedEnv program_files{"ProgramFiles", std::nullopt}, program_files86{"ProgramFiles(x86)", std::nullopt};
    ScopedEnv local{"LOCALAPPDATA", std::nullopt};
    settings_test::ScopedExe exe;
    QueuedDialogs dialogs;
    home_test::HomeRig rig;
    explicit Ps3FolderPlace(const std::string& dir) : exe(normalize_path(dir + "/bin/UrvoLauncher")) {
        fs::create_directories(dir + "/bin/emulators/rpcs3");
        write_text(dir + "/bin/emulators/rpcs3/rpcs3", "ELF");
        dialogs.answer(dir + "/Sky Race");
    }
    std::string add() {
        add_console_game(rig.app(), "ps3", true);
        if (rig.app().config.games.empty()) return "not added";
        const GameEntry& game = rig.app().config.games.back();
        return game.name + (game.cover.empty() ? ", no cover" : ", a cover");
    }
};

std::vector<Place> places() {
    using Call = std::function<std::string()>;
    const std::string sfo = iso::game_sfo("Sky Race", "BLES00001");
    return {
        {"a picture, as the UI thread reads it", "picture.png",
         [](const std::string& dir) -> Call { return [dir] { return answer_of(load_image(dir + "/picture.png")); }; },
         "none"},
        {"a picture, as the backdrop's worker reads it", "picture.png",
         [](const std::string& dir) -> Call {
             return [dir] {
                 return answer_of(load_image(dir + "/picture.png", kPictureLimits)) +
                        (load_art_picture(dir + "/picture.png", PixelSize{1280, 720}) ? ", art" : ", no art");
             };
         },
         "none, no art"},
        {"the profile picture", "me.png",
         [](const std::string& dir) -> Call {
             auto data = std::make_shared<ScopedDataDir>();
             return [dir, data] { return import_avatar(dir + "/me.png", 1).error(); };
         },
         "That picture could not be opened (use a PNG, JPEG, WebP, BMP or GIF)."},
        {"a game's cover, picked", "cover.png",
         [](const std::string& dir) -> Call {
             auto rig = std::make_shared<home_test::HomeRig>(home_test::home_config({home_test::game("a", "Alpha")}));
             auto dialogs = std::make_shared<QueuedDialogs>();
             dialogs->answer(dir + "/cover.png");
             rebuild_home_tiles(rig->app(), std::string("a"));
             for (size_t i = 0; i < rig->app().home.home_tiles.size(); ++i)
                 if (rig->app().home.home_tiles[i].id == "a") select_home_tile(rig->app(), i, false, false);
             return [rig, dialogs] {
                 run_game_menu_choice(rig->app(), "cover");
                 (void)settle_picture_jobs(rig->app());
                 return toast_of(rig->app()) + (rig->app().config.games[0].cover.empty() ? "" : " (kept)");
             };
         },
         kNoPicture},
        {"the wallpaper, picked", "wall.png",
         [](const std::string& dir) -> Call {
             auto rig = std::make_shared<settings_test::SettingsRig>();
             auto dialogs = std::make_shared<QueuedDialogs>();
             dialogs->answer(dir + "/wall.png");
             rig->focus("Background wallpaper");
             return [rig, dialogs] {
                 settings_input(rig->app(), Action::Accept);
                 (void)settle_picture_jobs(rig->app());
                 return toast_of(rig->app()) + (rig->app().config.wallpaper.empty() ? "" : " (kept)");
             };
         },
         kNoPicture},
        {"the wallpaper, stored", "wall.png",
         [](const std::string& dir) -> Call {
             return [dir] {
                 Config config = default_config();
                 config.wallpaper = dir + "/wall.png";
                 Backdrop backdrop;
                 refresh_backdrop(backdrop, config, std::nullopt);
                 // As the frames after the picture's decoding finish it.
                 if (wait_for_pictures() && backdrop.waiting) refresh_backdrop(backdrop, config, std::nullopt, true);
                 return fmt::format("{} layers", backdrop.layers.size());
             };
         },
         "0 layers"},
        {"a game's chosen cover on its tile", "cover.png",
         [](const std::string& dir) -> Call {
             return [dir] {
                 TileArt art = when_pictures_ready(
                     [&] { return make_cover_image(TileGameFields{"pc", dir + "/game.exe", "", dir + "/cover.png", ""}, 1); });
                 return std::string(art.cover ? "a cover" : "no cover");
             };
         },
         "no cover"},
        {"art beside a game", "Game/cover.png",
         [](const std::string& dir) -> Call {
             write_text(dir + "/Game/game.exe", "MZ");
             return [dir] {
                 TileArt art =
                     when_pictures_ready([&] { return make_cover_image(TileGameFields{"pc", dir + "/Game/game.exe", "", "", ""}, 1); });
                 return std::string(art.cover ? "a cover" : "no cover");
             };
         },
         "no cover"},
        {"Steam's cached cover", "steam/appcache/librarycache/440_library_600x900.jpg",
         [](const std::string& dir) -> Call {
             steam_root(dir);
             return [dir] { return steam_scan_answer(dir); };
         },
         "Team Fortress 2; Portal 2; 1 minutes played; 2 lines in the watch"},
        {"Steam's library list", "steam/steamapps/libraryfolders.vdf",
         [](const std::string& dir) -> Call {
             steam_root(dir);
             fs::remove(dir + "/steam/steamapps/libraryfolders.vdf");
             return [dir] { return steam_scan_answer(dir); };
         },
         "Team Fortress 2; Portal 2; 1 minutes played; 2 lines in the watch"},
        {"a Steam install record", "steam/steamapps/appmanifest_440.acf",
         [](const std::string& dir) -> Call {
             steam_root(dir);
             fs::remove(dir + "/steam/steamapps/appmanifest_440.acf");
             return [dir] { return steam_scan_answer(dir); };
         },
         "Portal 2; 1 minutes played; 1 lines in the watch"},
        {"Steam's play times", "steam/userdata/1/config/localconfig.vdf",
         [](const std::string& dir) -> Call {
             steam_root(dir);
             fs::remove(dir + "/steam/userdata/1/config/localconfig.vdf");
             return [dir] { return steam_scan_answer(dir); };
         },
         "Team Fortress 2; Portal 2; 0 minutes played; 2 lines in the watch"},
        {"Epic's install records", "c/ProgramData/Epic/EpicGamesLauncher/Data/Manifests/Bad.item",
         [](const std::string& dir) -> Call {
             auto data = std::make_shared<ScopedDataDir>();
             auto program_data = std::make_shared<ScopedEnv>("ProgramData", std::nullopt);
             fs::create_directories(*data / "drives");
             fs::create_directory_symlink(dir + "/c", *data / "drives/c");
             fs::create_directories(dir + "/c/Games/Fortnite");
             steam_fixture::put(dir + "/c/ProgramData/Epic/EpicGamesLauncher/Data/Manifests/Good.item",
                                epic_fixture::manifest("Fortnite", "Fortnite", "C:\\Games\\Fortnite"));
             steam_fixture::put(dir + "/c/ProgramData/Epic/UnrealEngineLauncher/LauncherInstalled.dat",
                                "{\"InstallationList\": []}");
             return [data, program_data] {
                 ScanToken token;
                 std::string out;
                 for (const StoreGame& g : scan_epic_manifests({}, token)) out += g.name + "; ";
                 return out + fmt::format("{} lines in the watch", store_fingerprint_lines().size());
             };
         },
         "Fortnite; 2 lines in the watch"},
        {"Epic's install list", "c/ProgramData/Epic/UnrealEngineLauncher/LauncherInstalled.dat",
         [](const std::string& dir) -> Call {
             auto data = std::make_shared<ScopedDataDir>();
             auto program_data = std::make_shared<ScopedEnv>("ProgramData", std::nullopt);
             fs::create_directories(*data / "drives");
             fs::create_directory_symlink(dir + "/c", *data / "drives/c");
             fs::create_directories(dir + "/c/ProgramData/Epic/EpicGamesLauncher/Data/Manifests");
             return [data, program_data] {
                 ScanToken token;
                 return fmt::format("{} games", scan_epic_installed_list(std::set<std::string>{}, {}, token).size());
             };
         },
         "0 games"},
        {"a PS3 or Xbox 360 disc image", "game.iso",
         [](const std::string& dir) -> Call {
             return [dir] {
                 return std::string(read_ps3_image(dir + "/game.iso") ? "PS3 files" : "no PS3 files") +
                        (is_xbox_disc_image(dir + "/game.iso") ? ", Xbox" : ", not Xbox");
             };
         },
         "no PS3 files, not Xbox"},
        {"PARAM.SFO in a game folder", "Sky Race/PS3_GAME/PARAM.SFO",
         [](const std::string& dir) -> Call {
             auto place = std::make_shared<Ps3FolderPlace>(dir);
             return [place] { return place->add(); };
         },
         "Sky Race, no cover"},
        {"ICON0.PNG in a game folder", "Sky Race/PS3_GAME/ICON0.PNG",
         [sfo](const std::string& dir) -> Call {
             write_text(dir + "/Sky Race/PS3_GAME/PARAM.SFO", sfo);
             auto place = std::make_shared<Ps3FolderPlace>(dir);
             return [place] { return place->add(); };
         },
         "Sky Race, no cover"},
        {"the firmware in Downloads", "Downloads/PS3UPDAT.PUP",
         [](const std::string& dir) -> Call {
             return [dir] { return find_firmware_file({dir + "/Downloads"}).value_or("none"); };
         },
         "none"},
        {"RPCS3's config.yml", "rpcs3/config/config.yml",
         [](const std::string& dir) -> Call {
             auto place = std::make_shared<Rpcs3Place>(dir);
             return [place, dir] {
                 set_rpcs3_adapter("ps3", place->program, GpuList{"NVIDIA GeForce RTX 3060"});
                 const std::string status = graphics_status_text(place->rig.app());
                 const bool warned = logged(place->rig.data.path()).starts_with(
                     "WARNING Could not update the RPCS3 graphics settings: ");
                 return std::string(warned ? "warned; " : "silent; ") + status.substr(status.rfind("  |  ") + 5);
             };
         },
         "warned; used for PS3 and Xbox 360"},
        {"RPCS3's vfs.yml", "rpcs3/config/vfs.yml",
         [](const std::string& dir) -> Call {
             auto place = std::make_shared<Rpcs3Place>(dir);
             return [place] {
                 auto dev_flash = rpcs3_dev_flash_dir(place->program);
                 auto set_up = setup_firmware_folder(place->program);
                 return std::string(dev_flash && dev_flash->ends_with("rpcs3/dev_flash/") ? "default" : "other") +
                        (set_up ? ", set up" : ", not set up");
             };
         },
         "default, not set up"},
        {"the emulator's program, picked", "rpcs3.exe",
         [](const std::string& dir) -> Call {
             auto rig = std::make_shared<settings_test::SettingsRig>();
             auto dialogs = std::make_shared<QueuedDialogs>();
             dialogs->answer(dir + "/rpcs3.exe");
             rig->focus("PS3 emulator program (RPCS3)");
             return [rig, dialogs] {
                 settings_input(rig->app(), Action::Accept);
                 (void)emulator_status_text(rig->app(), "ps3");
                 (void)graphics_status_text(rig->app());
                 return toast_of(rig->app());
             };
         },
         "RPCS3 set: rpcs3.exe"},
    };
}

// At once: far below what waiting on a pipe or reading gigabytes takes, and far enough from it
// that a busy machine (or the sanitizers' slower build) cannot blur the two: a pipe that held the
// call would be let go only after kPipeHeld.
constexpr auto kAtOnce = std::chrono::seconds(5);
constexpr auto kPipeHeld = std::chrono::seconds(15);

TEST(OutsideFiles, EveryPlaceAnswersAtOnceWithoutTakingMemory) {
    // A read without end would take all the memory it can: bounded here to 2 GB more than the
    // process has mapped, it fails instead.
    rlimit before{};
    ::getrlimit(RLIMIT_AS, &before);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    rlimit bounded = before;
    bounded.rlim_cur = std::min<rlim_t>(before.rlim_max, rlim_t(mapped_bytes() + (uint64_t(2) << 30)));
    ::setrlimit(RLIMIT_AS, &bounded);
#endif
    set_log_echo(false);
    for (const Place& place : places()) {
        for (const hostile::Kind& kind : hostile::kinds()) {
            SCOPED_TRACE(std::string(place.name) + ", " + kind.label);
            TempDir temp;
            const std::string dir = fs::canonical(temp.path()).string();
            const std::string path = dir + "/" + place.where;
            fs::create_directories(fs::path(path).parent_path());
            std::function<std::string()> call = place.prepare(dir);
            if (!fs::exists(fs::symlink_status(path))) kind.make(path);
            std::optional<hostile::PipeRescue> rescue;
            if (fs::is_fifo(path)) rescue.emplace(path, kPipeHeld);

            const uint64_t start_memory = hostile::reset_peak_resident();
            const auto start = std::chrono::steady_clock::now();
            std::string answer;
            try {
                answer = call();
            } catch (const std::exception& e) {
                answer = std::string("exception: ") + e.what();
            }
            EXPECT_LT(std::chrono::steady_clock::now() - start, kAtOnce);
            EXPECT_LT(hostile::peak_growth_since(start_memory), uint64_t(64) << 20);
            EXPECT_EQ(answer, place.answer);
        }
    }
    ::setrlimit(RLIMIT_AS, &before);
}

}  // namespace
