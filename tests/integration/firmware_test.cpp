// A PS3 game without the firmware, with the real launcher under its own X server: the firmware
// comes from a loopback stand-in for Sony's update service through the real curl, a fake RPCS3
// installs it (it records its runs and leaves the firmware's marker file), and the game starts.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "integration/harness.h"
#include "launch/fake_program.h"
#include "support/fixtures.h"
#include "tools/loopback_http.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr size_t kPupSize = 52'428'800 + 4096;

// Whether any process runs with the text among its arguments.
bool process_with_argument(const std::string& text) {
    DIR* proc = ::opendir("/proc");
    if (!proc) return false;
    bool found = false;
    while (dirent* d = ::readdir(proc)) {
        if (d->d_name[0] < '1' || d->d_name[0] > '9') continue;
        std::string cmdline = read_text(std::string("/proc/") + d->d_name + "/cmdline");
        std::replace(cmdline.begin(), cmdline.end(), '\0', '\n');
        if ((cmdline + "\n").find("\n" + text + "\n") != std::string::npos) found = true;
    }
    ::closedir(proc);
    return found;
}

struct FirmwareWorld {
    TempDir home, data, tools;
    LoopbackHttp sony;
    std::shared_ptr<const std::string> pup = make_firmware_bytes(kPupSize);
    std::string rpcs3 = tools / "rpcs3/rpcs3.exe";
    std::string runs = tools / "rpcs3-runs.jsonl";
    std::string game = tools / "Games/Demon Trials.iso";
    LoopbackHttp::Response file_answer;  // how the firmware file is served (trickle settings)

    explicit FirmwareWorld(size_t trickle_bytes = 0, int trickle_ms = 0) {
        for (std::string region : {"us", "eu", "uk", "jp"})
            sony.route("/update/ps3/list/" + region + "/ps3-updatelist.txt", [this](const auto&) {
                return LoopbackHttp::text(200, "Dest=84;SystemSoftwareVersion=4.9100;CDN=" +
                                                   sony.url("/update/ps3/image/us/PS3UPDAT.PUP") + ";\n");
            });
        sony.route("/update/ps3/image/us/PS3UPDAT.PUP", [this, trickle_bytes, trickle_ms](const auto& req) {
            LoopbackHttp::Response r = LoopbackHttp::file(req, pup);
            r.trickle_bytes = trickle_bytes;
            r.trickle_ms = trickle_ms;
            return r;
        });
        // RPCS3 leaves the firmware's marker in the firmware folder the launcher gives it.
        FakeBehaviour b;
        b.record = runs;
        b.touch = data / "rpcs3/dev_flash/sys/external/liblv2.sprx";
        install_fake_program(rpcs3, b);
        fs::create_directories(tools / "Games");
        write_text(game, "a PS3 disc");

        nlohmann::json config = {
            {"games",
             {{{"id", "0123456789ab"}, {"name", "Demon Trials"}, {"path", game}, {"kind", "ps3"}, {"source", "manual"}}}},
            {"rpcs3_path", rpcs3},      {"cleanup_enabled", false},  {"auto_scan", false},
            {"live_detect", false},     {"controller_welcome", false}, {"sound", false},
        };
        write_text(data / "config.json", config.dump(2));
        fs::create_directories(data / "profiles.db");  // no profile store: straight to the home page
    }
    std::map<std::string, std::string> env() const {
        return {{"URVO_PS3_UPDATE_HOST", sony.host()}, {"URVO_PS3_UPDATE_DOMAIN", "127.0.0.1"}};
    }
    std::vector<FakeRun> rpcs3_runs() const { return read_fake_runs(runs); }
    std::string target() const { return data / "firmware/PS3UPDAT.PUP"; }
    std::string partial() const { return target() + ".part"; }
};

// To the home page, then Enter on the only tile: the firmware offer opens at once.
void start_the_game(LauncherProcess& launcher) {
    ASSERT_TRUE(launcher.wait_for_log("paint #0")) << launcher.log();
    launcher.send_keys({"Return"});  // leaves the boot screen
    launcher.send_keys({"Return"});
}

TEST(FirmwareE2E, DownloadedInstalledAndTheGameStarts) {
    FirmwareWorld world(1 << 20, 100);  // about five seconds of download, for the picture of it
    XServer x(true);
    LauncherProcess launcher(&x, world.home.path(), world.data.path(), world.env());
    start_the_game(launcher);
    EXPECT_TRUE(wait_for_picture(x, shows_page, artifact_dir() + "/firmware_e2e_offer.png"));
    EXPECT_TRUE(world.rpcs3_runs().empty());

    launcher.send_keys({"Return"});  // "Download and install"
    ASSERT_TRUE(launcher.wait_for_log("INFO Downloading the PS3 firmware from Sony to ")) << launcher.log();
    ASSERT_TRUE(wait_until([&] { return fs::exists(world.partial()) && fs::file_size(world.partial()) > (2 << 20); }));
    std::this_thread::sleep_for(600ms);  // the panel follows the file every 250 ms
    launcher.screenshot(artifact_dir() + "/firmware_e2e_downloading.png");

    ASSERT_TRUE(launcher.wait_for_log("INFO PS3 firmware downloaded (" + std::to_string(kPupSize) + " bytes)", 60s))
        << launcher.log();
    ASSERT_TRUE(launcher.wait_for_log("INFO Installing the PS3 firmware: ")) << launcher.log();
    ASSERT_TRUE(wait_until([&] { return world.rpcs3_runs().size() >= 2; })) << launcher.log();
    auto runs = world.rpcs3_runs();
    EXPECT_EQ(runs[0].argv, (std::vector<std::string>{world.rpcs3, "--headless", "--installfw", world.target()}));
    const auto& game_run = runs[1].argv;
    EXPECT_NE(std::find(game_run.begin(), game_run.end(), "--no-gui"), game_run.end());
    EXPECT_EQ(game_run.back(), world.game);
    EXPECT_TRUE(launcher.wait_for_log("through RPCS3"));

    // The downloaded file went with its install; no partial file is left.
    EXPECT_TRUE(wait_until([&] { return !fs::exists(world.target()); }));
    EXPECT_FALSE(fs::exists(world.partial()));
    const std::string log = launcher.log();
    EXPECT_LT(log.find("Downloading the PS3 firmware from Sony to "), log.find("PS3 firmware downloaded ("));
    EXPECT_LT(log.find("PS3 firmware downloaded ("), log.find("Installing the PS3 firmware: "));

    launcher.terminate();
    EXPECT_TRUE(launcher.wait().has_value());
}

TEST(FirmwareE2E, ClosingTheLauncherStopsTheDownload) {
    FirmwareWorld world(16 << 10, 100);  // 160 KiB/s: the download is far from done
    XServer x(true);
    LauncherProcess launcher(&x, world.home.path(), world.data.path(), world.env());
    start_the_game(launcher);
    launcher.send_keys({"Return"});  // "Download and install"
    ASSERT_TRUE(wait_until([&] { return fs::exists(world.partial()) && fs::file_size(world.partial()) > 0; }))
        << launcher.log();
    ASSERT_TRUE(process_with_argument(world.partial())) << "curl writes the partial file";

    launcher.terminate();
    ASSERT_TRUE(launcher.wait().has_value());
    EXPECT_TRUE(wait_until([&] { return !process_with_argument(world.partial()); }))
        << "curl ended with the launcher";
    EXPECT_TRUE(fs::exists(world.partial())) << "what was downloaded is kept for the next start";
    EXPECT_FALSE(fs::exists(world.target()));
}

// The launcher's resident memory now, in bytes; 0 once it has ended.
uint64_t resident_bytes(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

// Starts the download from the firmware panel and follows it until it fails, calling `look` at
// each glance: the log line of the failure, or nothing when it did not fail in time. The panel
// it then shows is left as a picture.
std::string failed_download(LauncherProcess& launcher, const std::function<void()>& look,
                            std::chrono::seconds limit, const std::string& picture) {
    start_the_game(launcher);
    launcher.send_keys({"Return"});  // "Download and install"
    const std::string failure = "WARNING The PS3 firmware wasn't downloaded: ";
    std::string line;
    wait_until(
        [&] {
            look();
            const std::string log = launcher.log();
            const size_t at = log.find(failure);
            if (at != std::string::npos) line = log.substr(at, log.find('\n', at) - at);
            return !line.empty();
        },
        limit);
    std::this_thread::sleep_for(600ms);  // the panel looks at the job every 250 ms: a moment for the picture
    launcher.screenshot(artifact_dir() + "/" + picture);
    return line;
}

TEST(FirmwareE2E, AnUpdateListWithoutEndEndsInTheNoFirmwareMessage) {
    FirmwareWorld world;
    for (std::string region : {"us", "eu", "uk", "jp"})
        world.sony.route("/update/ps3/list/" + region + "/ps3-updatelist.txt", [](const auto&) {
            return LoopbackHttp::repeated("Dest=84;SystemSoftwareVersion=4.9100;\n", LoopbackHttp::kForever);
        });
    XServer x(true);
    LauncherProcess launcher(&x, world.home.path(), world.data.path(), world.env());
    uint64_t most = 0;
    EXPECT_EQ(failed_download(
                  launcher, [&] { most = std::max(most, resident_bytes(launcher.pid())); }, 60s,
                  "firmware_e2e_endless_list.png"),
              "WARNING The PS3 firmware wasn't downloaded: Sony's update list did not name a firmware file.")
        << launcher.log();
    EXPECT_LT(most, 150ull << 20);
    launcher.terminate();
    EXPECT_TRUE(launcher.wait().has_value());
}

TEST(FirmwareE2E, AFirmwareOverOneGibibyteEndsInTheFailedPanelWithoutAPartialFile) {
    FirmwareWorld world;
    // No size announced, so only the limit on the file itself can stop the transfer.
    const std::string chunk = *make_firmware_bytes(1 << 20);
    world.sony.route("/update/ps3/image/us/PS3UPDAT.PUP",
                     [chunk](const auto&) { return LoopbackHttp::repeated(chunk, (1ull << 30) + (1 << 20)); });
    XServer x(true);
    LauncherProcess launcher(&x, world.home.path(), world.data.path(), world.env());
    uint64_t largest = 0;
    const auto look = [&] {
        std::error_code ec;
        const uint64_t size = fs::file_size(world.partial(), ec);
        if (!ec) largest = std::max(largest, size);
    };
    EXPECT_EQ(failed_download(launcher, look, 90s, "firmware_e2e_too_large.png"),
              "WARNING The PS3 firmware wasn't downloaded: The download failed (curl 63: curl: (63) Maximum file size "
              "exceeded).")
        << launcher.log();
    EXPECT_LE(largest, 1ull << 30);
    EXPECT_FALSE(fs::exists(world.partial()));
    EXPECT_FALSE(fs::exists(world.target()));
    EXPECT_TRUE(world.rpcs3_runs().empty());
    launcher.terminate();
    EXPECT_TRUE(launcher.wait().has_value());
}

TEST(FirmwareE2E, AFileInDownloadsIsInstalledWithoutThePanel) {
    FirmwareWorld world;
    const std::string pup = world.home / "Downloads/PS3UPDAT.PUP";
    fs::create_directories(world.home / "Downloads");
    write_text(pup, "SCEUF");
    fs::resize_file(pup, kPupSize);
    XServer x(true);
    LauncherProcess launcher(&x, world.home.path(), world.data.path(), world.env());
    start_the_game(launcher);

    // No other key: the install runs, and the game starts after it by itself.
    ASSERT_TRUE(wait_until([&] { return world.rpcs3_runs().size() >= 2; })) << launcher.log();
    auto runs = world.rpcs3_runs();
    EXPECT_EQ(runs[0].argv, (std::vector<std::string>{world.rpcs3, "--headless", "--installfw", pup}));
    EXPECT_EQ(runs[1].argv.back(), world.game);
    EXPECT_TRUE(fs::exists(pup)) << "the user's own file stays where it is";
    EXPECT_EQ(world.sony.requests().size(), 0u) << "nothing was downloaded";
    EXPECT_EQ(launcher.log().find("Downloading the PS3 firmware"), std::string::npos);

    launcher.terminate();
    EXPECT_TRUE(launcher.wait().has_value());
}

}  // namespace
