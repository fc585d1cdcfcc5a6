// PS3 games with the real launcher: a copy of it with an RPCS3 (the fake program) in its emulators
// folder, a PS3 disc image picked in a scripted zenity, and the game started in RPCS3.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "gfx/imgutil.h"
#include "integration/harness.h"
#include "launch/fake_program.h"
#include "platform/fs.h"
#include "support/fixtures.h"
#include "support/iso_builder.h"
#include "support/scripted_dialog.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// T/bin holds the launcher and its emulators folder; T/home and T/data are its home and data folders.
struct ConsoleRig {
    TempDir temp;
    std::string t = fs::canonical(temp.path()).string();
    std::string bin = t + "/bin", home = t + "/home", data = t + "/data";

    // rpcs3_folder: where RPCS3 is installed (a host folder); the emulators folder beside the
    // launcher unless given.
    explicit ConsoleRig(const std::string& rpcs3_name, const std::string& record = "",
                        const std::string& rpcs3_folder = "") {
        fs::create_directories(bin);
        fs::copy_file(URVO_LAUNCHER_BIN, bin + "/urvo_launcher");
        FakeBehaviour fake;
        fake.record = record;
        install_fake_program((rpcs3_folder.empty() ? bin + "/emulators/rpcs3" : rpcs3_folder) + "/" + rpcs3_name, fake);
        fs::create_directories(home);
        nlohmann::json config = {{"cleanup_enabled", false}, {"auto_scan", false}, {"live_detect", false},
                                 {"controller_welcome", false}, {"sound", false}};
        fs::create_directories(data);
        write_text(data + "/config.json", config.dump(2));
        // Without a profile store nobody has to sign in: the boot screen leads straight home.
        fs::create_directories(data + "/profiles.db");
    }
    std::string launcher() const { return bin + "/urvo_launcher"; }
};

nlohmann::json first_game(const std::string& data) {
    auto config = nlohmann::json::parse(read_text(data + "/config.json"), nullptr, false);
    if (!config.is_object() || !config.contains("games") || config["games"].empty()) return nullptr;
    return config["games"][0];
}

TEST(ConsoleGames, APs3DiscImageIsAddedFromHomeAndStartsInRpcs3) {
    TempDir games_dir;
    const std::string games = fs::canonical(games_dir.path()).string();
    const std::string record = games + "/rpcs3-runs.jsonl";
    ConsoleRig rig("rpcs3", record);
    // RPCS3's Linux build keeps its firmware in the user's configuration folder.
    fs::create_directories(rig.home + "/.config/rpcs3/dev_flash/sys/external");
    write_text(rig.home + "/.config/rpcs3/dev_flash/sys/external/liblv2.sprx", "firmware");

    RgbaImage icon(320, 176);
    for (size_t i = 0; i < icon.pixels.size(); i += 4) {
        icon.pixels[i] = 30;
        icon.pixels[i + 1] = 120;
        icon.pixels[i + 2] = 220;
        icon.pixels[i + 3] = 255;
    }
    const std::string iso = games + "/Moon Walker.iso";
    write_text(iso, iso::ps3_image(iso::game_sfo("Moon Walker", "BLES00001"), encode_png(icon).value()));
    QueuedDialogs dialogs("/usr/bin:/bin");
    dialogs.answer(iso);

    XServer x(true);
    LauncherProcess launcher(&x, rig.home, rig.data, {{"PATH", dialogs.folder() + ":/usr/bin:/bin"}}, {},
                             rig.launcher());
    ASSERT_TRUE(launcher.wait_for_log("paint #0")) << launcher.log();
    launcher.send_keys({"Return"});  // leaves the boot screen
    launcher.send_keys({"Return", "Down", "Down", "Return"});  // "+", then "PS3 game..."

    // The game is saved at once; its cover, made on a worker, follows.
    nlohmann::json game;
    ASSERT_TRUE(wait_until([&] {
        game = first_game(rig.data);
        return game.is_object() && !game.value("cover", "").empty();
    })) << launcher.log();
    launcher.screenshot(artifact_dir() + "/console_games_added.png");
    EXPECT_EQ(game["name"], "Moon Walker");
    EXPECT_EQ(game["description"], "BLES00001");
    EXPECT_EQ(game["kind"], "ps3");
    EXPECT_EQ(game["source"], "manual");
    EXPECT_EQ(game["path"], from_host_path(iso));
    const std::string cover = rig.data + "/covers/" + game["id"].get<std::string>() + ".png";
    EXPECT_EQ(game["cover"], from_host_path(cover)) << "stored as every path is";
    EXPECT_TRUE(fs::exists(cover));

    // The log names the disc as this system writes it.
    ASSERT_TRUE(launcher.wait_for_log("INFO Launching " + iso + " through RPCS3: ")) << launcher.log();
    std::vector<FakeRun> runs;
    ASSERT_TRUE(wait_until([&] { return !(runs = read_fake_runs(record)).empty(); }));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].argv, (std::vector<std::string>{rig.bin + "/emulators/rpcs3/rpcs3", "--no-gui", "--fullscreen", iso}));
    EXPECT_EQ(runs[0].cwd, rig.bin + "/emulators/rpcs3");
    EXPECT_EQ(dialogs.shown(), 1);

    launcher.terminate();
    EXPECT_TRUE(launcher.wait().has_value());
}

// RPCS3 installed the Linux way, on PATH, and no copy beside the launcher: a PS3 disc added from
// Home starts in it at once, with no program to choose.
TEST(ConsoleGames, APs3GameStartsInTheRpcs3OnPathWithoutAChooser) {
    TempDir games_dir;
    const std::string games = fs::canonical(games_dir.path()).string();
    const std::string record = games + "/rpcs3-runs.jsonl";
    ConsoleRig rig("rpcs3", record, games + "/bin");
    fs::create_directories(rig.home + "/.config/rpcs3/dev_flash/sys/external");
    write_text(rig.home + "/.config/rpcs3/dev_flash/sys/external/liblv2.sprx", "firmware");
    const std::string iso = games + "/Moon Walker.iso";
    write_text(iso, iso::ps3_image(iso::game_sfo("Moon Walker", "BLES00001"), std::nullopt));
    QueuedDialogs dialogs("/usr/bin:/bin");
    dialogs.answer(iso);

    XServer x(true);
    LauncherProcess launcher(&x, rig.home, rig.data, {{"PATH", dialogs.folder() + ":" + games + "/bin:/usr/bin:/bin"}},
                             {}, rig.launcher());
    ASSERT_TRUE(launcher.wait_for_log("paint #0")) << launcher.log();
    // Leaves the boot screen, then "+" and "PS3 game...": the launcher takes keys in order.
    launcher.send_keys({"Return", "Return", "Down", "Down", "Return"});

    ASSERT_TRUE(launcher.wait_for_log("INFO Launching " + iso + " through RPCS3: ", 10s)) << launcher.log();
    ASSERT_TRUE(wait_until([&] { return !read_fake_runs(record).empty(); }, 5s));
    EXPECT_EQ(read_fake_runs(record)[0].argv,
              (std::vector<std::string>{games + "/bin/rpcs3", "--no-gui", "--fullscreen", iso}));
    EXPECT_EQ(dialogs.shown(), 1) << "only the disc was asked for";
    EXPECT_EQ(launcher.log().find("is missing"), std::string::npos) << launcher.log();
    launcher.terminate();
    EXPECT_TRUE(launcher.wait(10s).has_value());
}

TEST(ConsoleGames, StartUpPointsTheBuiltInWindowsRpcs3AtTheFirmwareFolder) {
    ConsoleRig rig("rpcs3.exe");
    XServer x;
    LauncherProcess launcher(&x, rig.home, rig.data, {}, {}, rig.launcher());
    ASSERT_TRUE(launcher.wait_for_log("starting ----")) << launcher.log();
    const std::string vfs = rig.bin + "/emulators/rpcs3/config/vfs.yml";
    EXPECT_TRUE(wait_until([&] { return fs::exists(vfs); }));
    EXPECT_EQ(read_text(vfs), "/dev_flash/: \"" + rig.data + "/rpcs3/dev_flash/\"\n");
    EXPECT_TRUE(fs::is_directory(rig.data + "/rpcs3/dev_flash"));
    EXPECT_EQ(launcher.log().find("Could not set up the PS3 firmware folder"), std::string::npos) << launcher.log();
    launcher.terminate();
    launcher.wait();
}

}  // namespace
