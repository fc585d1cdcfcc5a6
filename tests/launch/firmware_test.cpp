// The PS3 firmware in the App: the search for a file the user has, the gate before a PS3 game,
// RPCS3's installer and its watch, the wait for a browser download, the download's progress and
// the firmware panel's buttons. RPCS3 is the fake program; downloads are handed to a recorder.
#include "launch/firmware.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "app/app.h"
#include "core/datadir.h"
#include "core/pathutil.h"
#include "launch/consoles.h"
#include "launch/fake_program.h"
#include "launch/launch_rig.h"
#include "launch/launch_support.h"
#include "platform/fs.h"
#include "platform/self.h"
#include "support/heard_sounds.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr uint64_t MiB = 1048576;

// A firmware-looking file: the magic, then zeros up to the size (sparse, so large ones cost nothing).
void make_pup(const std::string& path, uint64_t size = 60 * MiB, const std::string& magic = "SCEUF") {
    // The folders come first because the write needs them. The size is set last: it pads the magic
    // with zeros, or cuts it if the size is shorter than the magic. Calling this again on a path
    // gives that file a new size, which the browser tests use to imitate a growing download.
    fs::create_directories(fs::path(path).parent_path());
    write_text(path, magic);
    fs::resize_file(path, size);
}

// An App with a PS3 game, a fake RPCS3 (rpcs3.exe), a home folder of its own and a recorder in
// place of the download thread.
struct FirmwareRig {
    // Members are built in the order they stand here, so this folder exists before `home_env`
    // points HOME at it, and on the way out HOME is restored before the folder goes. Moving `home`
    // below the variables would hand them a path not yet made.
    TempDir home;
    ScopedEnv home_env{"HOME", home.path()};
    // USERPROFILE would take the place of HOME, and the two OneDrive variables add further places
    // to search. They are unset so that a firmware file on the machine running the tests cannot
    // change a result.
    ScopedEnv profile_env{"USERPROFILE", std::nullopt};
    ScopedEnv onedrive_env{"OneDrive", std::nullopt};
    ScopedEnv consumer_env{"OneDriveConsumer", std::nullopt};
    TempDir emulators;
    // Built from `emulators`, so both this path and `runs` have to stay below it.
    std::string rpcs3 = emulators / "rpcs3/rpcs3.exe";
    std::string runs = emulators / "runs.jsonl";
    HeardSounds sounds;
    // What the download worker was asked to do, in order. No transfer runs; a test plays the
    // worker's part through the request's or record's job.
    std::vector<FirmwareDownloadRequest> started;
    // Held by pointer because the App is built in the constructor's body, after the fake program
    // and the game file are on disk. Until then it is null, which `fake_rpcs3` checks.
    std::unique_ptr<LaunchRig> rig;

    explicit FirmwareRig(bool with_rpcs3 = true) {
        // The starter holds `this` and the worker outlives the rig, so the destructor has to take
        // it out again. With two rigs alive, the one made last receives the requests.
        firmware_download_worker().set_starter([this](FirmwareDownloadRequest r) { started.push_back(std::move(r)); });
        // At this point `rig` is still null, so the program is installed without a file to touch.
        // The second call below adds it.
        if (with_rpcs3) fake_rpcs3(true);
        GameEntry game = test_game("aaaaaaaaaaaa", "Demon Trials", home / "Games/Demon Trials/game.iso", "", "ps3");
        // Ten bytes: the five of the magic and five zeros. It is there so that the game's file
        // exists, and it is no candidate for the search.
        make_pup(home / "Games/Demon Trials/game.iso", 10);
        rig = std::make_unique<LaunchRig>(std::vector<GameEntry>{game});
        if (with_rpcs3) {
            (*rig)->config.rpcs3_path = rpcs3;
            (void)setup_firmware_folder(rpcs3);
            fake_rpcs3(true);  // now that its firmware folder is known
        }
    }
    // The installer is stopped before the members go, since a fake one may be sleeping for 60
    // seconds inside the folders about to be removed. Then the worker lets go of the starter that
    // points at this rig.
    ~FirmwareRig() {
        stop_installer();
        firmware_download_worker().set_starter(nullptr);
    }

    App& app() { return **rig; }
    // The library file that stands for an installed firmware: the fake program creates it to play
    // a successful install. Its place follows from the firmware folder worked out for `rpcs3`, so
    // it is asked for after that folder was set up.
    std::string liblv2() const {
        auto dir = rpcs3_dev_flash_dir(rpcs3);
        return host_path(join_path(dir.value_or(""), "sys/external/liblv2.sprx")).value_or("");
    }
    // RPCS3 that leaves the firmware installed (or not) and ends, or keeps running.
    void fake_rpcs3(bool installs, int sleep_ms = 0) {
        // With 0 ms the program ends at once, which suits tests of what follows an install. The
        // tests that look at a running install pass 60000, far longer than they take, and leave it
        // to `stop_installer` to end it.
        FakeBehaviour b = fake_sleep(sleep_ms);
        b.record = runs;
        // Without a touched file the program still runs and is recorded, but leaves no firmware
        // behind. That is how a failed install is played.
        if (installs && rig) b.touch = liblv2();
        install_fake_program(rpcs3, b);
    }
    // Starts are added to one file across every `fake_rpcs3` call of a test, so index 0 is the
    // first start and index 1 a retry.
    std::vector<FakeRun> rpcs3_runs() const { return read_fake_runs(runs); }
    // Waits (really) until the installer has ended, so the next watch sees it ended.
    void installer_ends() {
        // A failed ASSERT leaves this helper and not the test that called it. The test goes on
        // with the failure already recorded.
        ASSERT_TRUE(app().firmware.install.has_value());
        auto& watch = app().firmware.install->installer;
        // The fake program is a real process, so the rig's clock cannot bring its end about.
        // Polling the App's own watch waits for the real end, and the next timer tick then finds
        // the installer gone.
        ASSERT_TRUE(eventually([&] { return !poll_running_game(watch); }));
    }
    void run_timers_after(std::chrono::milliseconds d) { rig->advance_and_run(d); }
    std::string toast() const { return rig->toast(); }
    // Null when no dialog is open and also when the open one is of another kind. The pointer
    // reaches into `app().modal`, so it must be fetched again after anything that replaces or
    // closes the dialog, as the tests do.
    const FirmwarePanelState* panel() {
        if (!app().modal) return nullptr;
        auto* p = std::get_if<FirmwarePanelKind>(&app().modal->kind);
        return p ? &p->state : nullptr;
    }
    size_t timers(TimerKind kind) const { return rig->timers(kind).size(); }
    // Ends a running installer and forgets it.
    void stop_installer() {
        // Just the child-program mode holds a process that can be ended. The record is dropped in
        // any case, so later steps see no install under way.
        if (app().firmware.install)
            if (auto* child = std::get_if<ChildProgram>(&app().firmware.install->installer.mode)) child->process.end_by_force();
        app().firmware.install.reset();
    }
};

// Other firmware settings for one test.
struct ScopedFirmwareSettings {
    // The initializer runs before the constructor's body, so this holds the settings from before
    // the change, and the destructor puts them back even when an ASSERT leaves the test early.
    FirmwareSettings former = firmware_settings();
    explicit ScopedFirmwareSettings(FirmwareSettings s) { set_firmware_settings(std::move(s)); }
    ~ScopedFirmwareSettings() { set_firmware_settings(former); }
};

// ---- The search ----

TEST(FindFirmwareFile, SizeMagicAndNameRules) {
    ScopedDataDir data;
    TempDir home;
    ScopedEnv h("HOME", home.path()), p("USERPROFILE", std::nullopt), o("OneDrive", std::nullopt),
        c("OneDriveConsumer", std::nullopt);
    // With an empty home and no extra folders the answer is no file, which makes sure the later
    // answers come from the files made here.
    EXPECT_EQ(find_firmware_file({}), std::nullopt);

    // 40 MiB in Downloads is too small; the Desktop's file is the one.
    make_pup(home / "Downloads/PS3UPDAT.PUP", 40 * MiB);
    make_pup(home / "Desktop/PS3UPDAT.PUP");
    EXPECT_EQ(find_firmware_file({}), normalize_path(home / "Desktop/PS3UPDAT.PUP"));

    // Foreign bytes, a partial download and a folder of that name do not count; a browser's
    // second copy does.
    make_pup(home / "Downloads/ps3updat.pup", 60 * MiB, "XXXXX");
    make_pup(home / "Downloads/PS3UPDAT.PUP.part");
    fs::create_directories(home / "Downloads/ps3updat-folder.pup");
    // Opening a pipe for reading blocks until someone writes to it. A search that opened each
    // matching name to read its magic would hang here, so it has to see that this is no regular
    // file first.
    ASSERT_EQ(::mkfifo((home / "Downloads/ps3updat-pipe.pup").c_str(), 0600), 0);  // never waited on
    EXPECT_EQ(find_firmware_file({}), normalize_path(home / "Desktop/PS3UPDAT.PUP"));
    make_pup(home / "Downloads/ps3updat (1).pup");
    // The Desktop file is still there, so this shows two things: the numbered name counts, and
    // Downloads comes before the Desktop.
    EXPECT_EQ(find_firmware_file({}), normalize_path(home / "Downloads/ps3updat (1).pup"));
}

// A folder is read only up to its first 5000 entries, in the file system's order: a firmware file
// past them is not found even when its name sorts first.
TEST(FindFirmwareFile, OnlyTheFirst5000EntriesOfAFolder) {
    ScopedDataDir data;
    TempDir home;
    ScopedEnv h("HOME", home.path()), p("USERPROFILE", std::nullopt), o("OneDrive", std::nullopt),
        c("OneDriveConsumer", std::nullopt);
    const std::string downloads = home / "Downloads";
    // Every entry has a firmware name; the empty ones fail the size check.
    make_scattered_entries(downloads, 5050, false, [](int i) { return fmt::format("PS3UPDAT ({:04}).PUP", i); });
    // The order in which the file system hands the names out differs between systems, so the test
    // reads it and picks its two files by position instead of by name.
    const std::vector<std::string> read = names_as_read(downloads);
    ASSERT_EQ(read.size(), 5050u);
    // Of the 50 names past the cap, the one that sorts first. If the folder happened to be read in
    // name order, those 50 would be the highest numbers and the check below would stop the test,
    // as it could no longer tell a cap on reading from a cap on sorted names.
    const std::string unseen = *std::min_element(read.begin() + 5000, read.end());
    ASSERT_LT(unseen, "PS3UPDAT (5000).PUP") << "fixture: a file past the cap must sort among the first 5000 names";

    // This name is already in the folder, so a real firmware file takes its place and the count
    // stays at 5050. The search must still come back empty.
    make_pup(downloads + "/" + unseen);
    EXPECT_EQ(find_firmware_file({}), std::nullopt);
    // Index 4999 is the 5000th entry, the last one inside the cap. The file past the cap stays in
    // place and sorts low, yet this one is the answer.
    make_pup(downloads + "/" + read[4999]);
    EXPECT_EQ(find_firmware_file({}), normalize_path(downloads + "/" + read[4999]));
}

// Each step adds a file in a place that ranks higher and leaves the earlier ones where they are,
// so every new answer shows one place beating those before it. From the lowest: OneDrive, the home
// folders, the folders passed in, and the data folder.
TEST(FindFirmwareFile, PlacesInOrder) {
    ScopedDataDir data;
    TempDir home, profile, onedrive, game;
    ScopedEnv h("HOME", home.path()), p("USERPROFILE", std::nullopt), o("OneDrive", onedrive.path()),
        c("OneDriveConsumer", std::nullopt);
    make_pup(onedrive / "Downloads/PS3UPDAT.PUP");
    EXPECT_EQ(find_firmware_file({}), normalize_path(onedrive / "Downloads/PS3UPDAT.PUP"));
    make_pup(home / "Documents/PS3UPDAT.PUP");
    EXPECT_EQ(find_firmware_file({}), normalize_path(home / "Documents/PS3UPDAT.PUP"));
    make_pup(game / "PS3UPDAT.PUP");
    EXPECT_EQ(find_firmware_file({game.path()}), normalize_path(game / "PS3UPDAT.PUP")) << "the game's folder first";
    make_pup(data / "firmware/PS3UPDAT.PUP");
    EXPECT_EQ(find_firmware_file({game.path()}), normalize_path(data / "firmware/PS3UPDAT.PUP")) << "the data folder first";
    fs::remove(data / "firmware/PS3UPDAT.PUP");

    // Beside the launcher, after the data folder and before the extra folders: its emulators'
    // folders, a firmware folder and its own folder.
    TempDir bin;
    override_own_executable(normalize_path(bin / "UrvoLauncher.exe"));
    // Listed from the lowest rank to the highest, again without removing anything: the launcher's
    // own folder, then `firmware/`, `emulators/` and at the top `emulators/rpcs3/`. Turned round,
    // the first file would win every round and the later checks would fail.
    for (const char* place : {"", "firmware/", "emulators/", "emulators/rpcs3/"}) {
        make_pup(bin / (std::string(place) + "PS3UPDAT.PUP"));
        EXPECT_EQ(find_firmware_file({game.path()}), normalize_path(bin / (std::string(place) + "PS3UPDAT.PUP"))) << place;
    }
    // The files beside the launcher are still there and rank above the user's folders, so the
    // launcher's path has to be put back before the last check.
    restore_own_executable();

    // USERPROFILE, when set, stands in for HOME.
    fs::remove(data / "firmware/PS3UPDAT.PUP");
    fs::remove(game / "PS3UPDAT.PUP");
    // Declared after `p`, so it is undone first and `p` then restores the value from before the
    // test.
    ScopedEnv up("USERPROFILE", profile.path());
    make_pup(profile / "Desktop/PS3UPDAT.PUP");
    EXPECT_EQ(find_firmware_file({}), normalize_path(profile / "Desktop/PS3UPDAT.PUP"));
}

TEST(FirmwareGate, AnUnknownFirmwareFolderCountsAsInstalled) {
    FirmwareRig fw;
    // RPCS3 names its firmware folder through a variable the launcher cannot resolve: RPCS3 knows
    // better, and the game goes ahead.
    write_text(fw.emulators / "rpcs3/config/vfs.yml", "/dev_flash/: \"$(SomewhereElse)dev_flash/\"\n");
    EXPECT_TRUE(is_firmware_installed(fw.rpcs3));
    // The game goes through the ordinary launch and not through `ensure_ps3_firmware` directly, so
    // this also covers that launching asks the gate.
    launch_game(fw.app(), "aaaaaaaaaaaa");
    EXPECT_TRUE(fw.app().launch.launching());
    EXPECT_EQ(fw.panel(), nullptr);

    // Its own firmware folder without the firmware: the gate holds the game.
    FirmwareRig fresh;
    // The same program with a firmware folder that can be resolved but is empty: now the answer is
    // a definite no, and the game is held back.
    EXPECT_FALSE(is_firmware_installed(fresh.rpcs3));
    launch_game(fresh.app(), "aaaaaaaaaaaa");
    EXPECT_FALSE(fresh.app().launch.launching());
    ASSERT_NE(fresh.panel(), nullptr);
    EXPECT_TRUE(std::holds_alternative<PanelOffer>(*fresh.panel()));
}

// ---- The gate ----

TEST(FirmwareGate, WithoutRpcs3) {
    FirmwareRig fw(false);
    // The last argument is false for a game that wants to start and true for a request from
    // Settings. Here the missing program is reported before any search or panel.
    ensure_ps3_firmware(fw.app(), "aaaaaaaaaaaa", false);
    EXPECT_EQ(fw.toast(), "RPCS3 was not found. Choose its program in Settings first.");
    EXPECT_EQ(fw.rig->toast_lifetime(), 6000ms);
    EXPECT_TRUE(fw.sounds.heard("error"));
    EXPECT_FALSE(fw.app().modal.has_value());
}

TEST(FirmwareGate, NothingFoundOpensTheOffer) {
    FirmwareRig fw;
    ensure_ps3_firmware(fw.app(), "aaaaaaaaaaaa", false);
    ASSERT_NE(fw.panel(), nullptr);
    EXPECT_TRUE(std::holds_alternative<PanelOffer>(*fw.panel()));
    // The game's id is kept apart from the panel, so whichever button is pressed later can still
    // start that game after the install.
    EXPECT_EQ(fw.app().firmware.pending_game_id, "aaaaaaaaaaaa");
    EXPECT_TRUE(fw.sounds.heard("notify"));
    EXPECT_TRUE(fw.rpcs3_runs().empty());
}

TEST(FirmwareGate, AFileFoundIsInstalled) {
    FirmwareRig fw;
    // The installer is kept running so that the install record, the toast and the timer can be
    // looked at before any watch tick ends them.
    fw.fake_rpcs3(true, 60000);
    const std::string pup = fw.home / "Downloads/PS3UPDAT.PUP";
    make_pup(pup);
    // The fields are the emulator, the extra folders, the game, the last sighting and the start
    // time. A wait left over from earlier must not pick the file up a second time.
    fw.app().firmware.browser_watch = FirmwareBrowserWatch{fw.rpcs3, {}, std::nullopt, std::nullopt, mono_now()};
    ensure_ps3_firmware(fw.app(), "aaaaaaaaaaaa", false);

    ASSERT_TRUE(fw.app().firmware.install.has_value());
    EXPECT_EQ(fw.app().firmware.install->game_id, "aaaaaaaaaaaa");
    EXPECT_TRUE(fw.app().firmware.install->headless);
    EXPECT_FALSE(fw.app().firmware.browser_watch.has_value()) << "an install ends the browser wait";
    EXPECT_EQ(fw.toast(), "Installing the PS3 firmware (one time only, about a minute)...");
    EXPECT_EQ(fw.rig->toast_lifetime(), 6000ms);
    EXPECT_EQ(fw.rig->timers(TimerKind::FirmwareInstallWatch), std::vector<std::chrono::milliseconds>{1000ms});
    // The process starts beside the test and writes its record in its own time, so reading `[0]`
    // without waiting could find nothing there.
    ASSERT_TRUE(eventually([&] { return !fw.rpcs3_runs().empty(); }));
    FakeRun run = fw.rpcs3_runs()[0];
    EXPECT_EQ(run.argv, (std::vector<std::string>{fw.rpcs3, "--headless", "--installfw", pup}));
    // The process reports its folder with symbolic links resolved, while the temporary folder's
    // path may contain some. `canonical` brings the expected side to the same form.
    EXPECT_EQ(run.cwd, fs::canonical(fw.emulators / "rpcs3").string());
    EXPECT_NE(launcher_log().find("INFO Installing the PS3 firmware: " + fw.rpcs3 + " --headless --installfw " + pup),
              std::string::npos);
}

TEST(FirmwareGate, SettingsOnlyOffersEvenWithAFileLyingAbout) {
    FirmwareRig fw;
    make_pup(fw.home / "Downloads/PS3UPDAT.PUP");
    // The same call without a game and with the last argument true. The file in Downloads would be
    // installed at once for a waiting game; from Settings the user is asked first.
    ensure_ps3_firmware(fw.app(), std::nullopt, true);
    ASSERT_NE(fw.panel(), nullptr);
    EXPECT_TRUE(std::holds_alternative<PanelOffer>(*fw.panel()));
    EXPECT_FALSE(fw.app().firmware.install.has_value());
    EXPECT_EQ(fw.app().firmware.pending_game_id, std::nullopt);
}

TEST(FirmwareGate, ShowsWhatIsAlreadyUnderWay) {
    FirmwareRig fw;
    // A game started during a download becomes the download's game.
    fw.app().firmware.download = FirmwareDownload{fw.home / "PS3UPDAT.PUP.part", {}, std::make_shared<FirmwareJob>(),
                                                  fw.rpcs3, "bbbbbbbbbbbb", -1};
    ensure_ps3_firmware(fw.app(), "aaaaaaaaaaaa", false);
    EXPECT_EQ(fw.app().firmware.download->game_id, "aaaaaaaaaaaa");
    ASSERT_NE(fw.panel(), nullptr);
    EXPECT_TRUE(std::holds_alternative<PanelDownloading>(*fw.panel()));
    ensure_ps3_firmware(fw.app(), std::nullopt, true);
    EXPECT_EQ(fw.app().firmware.download->game_id, "aaaaaaaaaaaa") << "no game keeps the one there";
    // Cleared so that the second half meets an install alone, with no download for the gate to
    // show instead.
    fw.app().firmware.download.reset();

    fw.fake_rpcs3(false, 60000);
    make_pup(fw.home / "Downloads/PS3UPDAT.PUP");
    start_firmware_install(fw.app(), fw.rpcs3, normalize_path(fw.home / "Downloads/PS3UPDAT.PUP"), std::nullopt);
    // The clock moves but no timer is run, so the 7 seconds below have to be worked out from the
    // install's start time as the panel opens, not counted by watch ticks.
    fw.rig->clock.advance(7s);
    ensure_ps3_firmware(fw.app(), "aaaaaaaaaaaa", false);
    ASSERT_NE(fw.panel(), nullptr);
    ASSERT_TRUE(std::holds_alternative<PanelInstalling>(*fw.panel()));
    EXPECT_EQ(std::get<PanelInstalling>(*fw.panel()).seconds, 7u);
}

// The folder the firmware goes to, and the files around an install, are named the way this system
// writes them, also when the launcher holds them in its own form.
TEST(FirmwareGate, PathsAreShownAsTheSystemWritesThem) {
    ScopedDataDir data;
    TempDir dir;
    // A config folder set on the machine running the tests could move the firmware folder away
    // from the program's own, and the expected path with it.
    ScopedEnv config_dir("RPCS3_CONFIG_DIR", std::nullopt);
    fs::create_directories(dir / "rpcs3");
    write_text(dir / "rpcs3/rpcs3.exe", "MZ");
    const std::string message = firmware_missing_message(normalize_path(dir / "rpcs3/rpcs3.exe"));
    EXPECT_TRUE(message.ends_with("\n\n(It ends up in " + dir / "rpcs3/dev_flash/)")) << message;

    // The installer's command line in the log.
    const std::string pup = dir / "PS3UPDAT.PUP";
    make_pup(pup);
    install_fake_program(dir / "rpcs3/rpcs3.exe", fake_exit(0));
    StartedProgram started = run_firmware_installer(normalize_path(dir / "rpcs3/rpcs3.exe"), normalize_path(pup), true);
    ASSERT_TRUE(std::holds_alternative<ChildProgram>(started));
    // The program has to be over before the temporary folder it runs in is removed. The wait is
    // real time, with 5 seconds as the limit.
    ASSERT_TRUE(std::get<ChildProgram>(started).process.wait_for(5s));
    EXPECT_NE(launcher_log().find("INFO Installing the PS3 firmware: " + dir / "rpcs3/rpcs3.exe" +
                                  " --headless --installfw " + pup + "\n"),
              std::string::npos)
        << launcher_log();
}

TEST(FirmwareGate, AMissingFileIsToldAsTheInstallFails) {
    FirmwareRig fw;
    // The search hands over the path in the program's form; the user reads the system's.
    start_firmware_install(fw.app(), fw.rpcs3, normalize_path(fw.home / "gone/PS3UPDAT.PUP"), std::nullopt);
    EXPECT_EQ(fw.toast(), "The firmware file was not found:\n" + fw.home / "gone/PS3UPDAT.PUP");
    EXPECT_EQ(fw.rig->toast_lifetime(), 8000ms);
    EXPECT_FALSE(fw.app().firmware.install.has_value());

    // Any state of the firmware panel will do. With the panel open the failure replaces its
    // contents, where the first half had a toast.
    fw.app().modal = open_firmware_panel(PanelOffer{});
    start_firmware_install(fw.app(), fw.rpcs3, fw.home / "gone/PS3UPDAT.PUP", std::nullopt);
    ASSERT_NE(fw.panel(), nullptr);
    // `std::get` throws when the panel is in another state, which fails the test. So this checks
    // the state and the text at once.
    EXPECT_EQ(std::get<PanelFailed>(*fw.panel()).message, "The firmware file was not found:\n" + fw.home / "gone/PS3UPDAT.PUP");
}

// ---- The install watch ----

TEST(FirmwareInstallWatch, WhileTheInstallerRuns) {
    FirmwareRig fw;
    fw.fake_rpcs3(true, 60000);
    make_pup(fw.home / "PS3UPDAT.PUP");
    start_firmware_install(fw.app(), fw.rpcs3, fw.home / "PS3UPDAT.PUP", std::nullopt);
    // The watch was due after 1 second but the clock goes 3 in one step. The toast shows the 3
    // seconds really gone by, and one timer is armed again for a full second.
    fw.run_timers_after(3000ms);
    EXPECT_EQ(fw.toast(), "Installing the PS3 firmware (one time only)...  3s");
    EXPECT_EQ(fw.rig->toast_lifetime(), 4000ms);
    EXPECT_EQ(fw.rig->timers(TimerKind::FirmwareInstallWatch), std::vector<std::chrono::milliseconds>{1000ms});

    // The panel shows the seconds instead; a running game gets no toast.
    fw.app().modal = open_firmware_panel(PanelOffer{});
    // The panel was opened as an offer, yet the tick turns it into the installing state with 3 + 1
    // = 4 seconds.
    fw.run_timers_after(1000ms);
    ASSERT_NE(fw.panel(), nullptr);
    EXPECT_EQ(std::get<PanelInstalling>(*fw.panel()).seconds, 4u);
    fw.app().modal.reset();
    // The old toast has to go first, or the empty text below could not show that the tick added
    // none.
    fw.app().toast.reset();
    fw.app().launch.running = RunningGame{make_folder_watch(fw.home / "game", mono_now())};
    fw.run_timers_after(1000ms);
    EXPECT_EQ(fw.toast(), "");
    EXPECT_EQ(fw.timers(TimerKind::FirmwareInstallWatch), 1u);
    fw.app().launch.running.reset();
}

TEST(FirmwareInstallWatch, InstalledStartsTheWaitingGame) {
    FirmwareRig fw;
    const std::string pup = fw.home / "firmware/PS3UPDAT.PUP";
    make_pup(pup);
    fw.app().firmware.downloaded_file = pup;
    fw.app().firmware.pending_game_id = "aaaaaaaaaaaa";
    // The same file named another way: it is the downloaded one, and it goes after the install.
    const std::string same = normalize_path(pup);
    start_firmware_install(fw.app(), fw.rpcs3, same, "aaaaaaaaaaaa");
    // The panel is open as the install ends, so the check further down shows that success closes
    // it before the game starts.
    fw.app().modal = open_firmware_panel(PanelInstalling{0});
    fw.installer_ends();
    // The first tick after the installer's end. It finds the firmware in place, closes the panel,
    // drops the install and the pending game, deletes the downloaded file and then launches the
    // game.
    fw.run_timers_after(1000ms);

    EXPECT_FALSE(fw.app().firmware.install.has_value());
    EXPECT_FALSE(fw.app().modal.has_value());
    EXPECT_EQ(fw.app().firmware.pending_game_id, std::nullopt);
    EXPECT_FALSE(fs::exists(pup));
    EXPECT_EQ(fw.app().firmware.downloaded_file, std::nullopt);
    EXPECT_TRUE(fw.app().launch.launching()) << "the game starts";
    EXPECT_EQ(fw.app().launch.launching_id, "aaaaaaaaaaaa");
}

TEST(FirmwareInstallWatch, InstalledWithoutAGameKeepsTheUsersOwnFile) {
    FirmwareRig fw;
    const std::string own = fw.home / "Downloads/PS3UPDAT.PUP";
    const std::string downloaded = fw.home / "firmware/PS3UPDAT.PUP";
    make_pup(own);
    make_pup(downloaded);
    // The App remembers a download of its own, but the user's file is the one installed. The two
    // paths differ, so neither file is deleted, while the memory of the download is dropped all
    // the same.
    fw.app().firmware.downloaded_file = downloaded;
    start_firmware_install(fw.app(), fw.rpcs3, own, std::nullopt);
    fw.installer_ends();
    fw.run_timers_after(1000ms);
    EXPECT_EQ(fw.toast(), "PS3 firmware installed. PS3 games are ready to play.");
    EXPECT_EQ(fw.rig->toast_lifetime(), 5000ms);
    EXPECT_TRUE(fs::exists(own)) << "the user's own file is never deleted";
    EXPECT_TRUE(fs::exists(downloaded)) << "only the installed file is";
    EXPECT_EQ(fw.app().firmware.downloaded_file, std::nullopt);
    EXPECT_FALSE(fw.app().launch.launching());
}

TEST(FirmwareInstallWatch, AFailedSilentInstallIsRetriedWithItsWindowOnce) {
    FirmwareRig fw;
    // The program ends at once and leaves no firmware, so each try counts as failed.
    fw.fake_rpcs3(false);
    const std::string pup = fw.home / "firmware/PS3UPDAT.PUP";
    make_pup(pup);
    // A downloaded file other than the one being installed, to tell at the end which of the two a
    // complete failure removes.
    fw.app().firmware.downloaded_file = fw.home / "elsewhere/PS3UPDAT.PUP";
    make_pup(fw.home / "elsewhere/PS3UPDAT.PUP");
    start_firmware_install(fw.app(), fw.rpcs3, pup, "aaaaaaaaaaaa");
    fw.installer_ends();
    fw.app().modal = open_firmware_panel(PanelInstalling{0});
    // The tick finds the installer over and the firmware absent. As the try was headless, it
    // closes the panel and starts the same file again with the installer's window.
    fw.run_timers_after(1000ms);

    EXPECT_NE(launcher_log().find("WARNING Silent PS3 firmware install did not finish; opening RPCS3's installer window"),
              std::string::npos);
    ASSERT_TRUE(fw.app().firmware.install.has_value());
    EXPECT_FALSE(fw.app().firmware.install->headless);
    EXPECT_FALSE(fw.app().modal.has_value());
    EXPECT_EQ(fw.toast(),
              "RPCS3 is installing the PS3 firmware. When it says it is done, close RPCS3 - your game starts by itself.");
    EXPECT_EQ(fw.rig->toast_lifetime(), 15000ms);
    EXPECT_EQ(fw.rig->timers(TimerKind::FirmwareInstallWatch), std::vector<std::chrono::milliseconds>{1500ms});
    // Two starts in one record file: the silent one and the windowed one. The second has the same
    // arguments without `--headless`.
    ASSERT_TRUE(eventually([&] { return fw.rpcs3_runs().size() == 2; }));
    EXPECT_EQ(fw.rpcs3_runs()[1].argv, (std::vector<std::string>{fw.rpcs3, "--installfw", pup}));

    // The windowed try fails too: told, the game kept for the panel, the downloaded file deleted.
    fw.installer_ends();
    // Cleared by hand, so the id found after the failure can only have come from the install
    // record.
    fw.app().firmware.pending_game_id.reset();
    fw.run_timers_after(1500ms);
    EXPECT_EQ(fw.toast(), "The PS3 firmware was not installed. Start the game again to try once more.");
    EXPECT_EQ(fw.rig->toast_lifetime(), 8000ms);
    EXPECT_EQ(fw.app().firmware.pending_game_id, "aaaaaaaaaaaa");
    // Unlike after a success, the remembered download is deleted even though another file was
    // being installed. The file handed to the installer stays, as it is not the remembered one.
    EXPECT_FALSE(fs::exists(fw.home / "elsewhere/PS3UPDAT.PUP"));
    EXPECT_TRUE(fs::exists(pup));
    EXPECT_FALSE(fw.app().firmware.install.has_value());
    EXPECT_EQ(fw.rpcs3_runs().size(), 2u) << "no third try";
}

TEST(FirmwareInstallWatch, AWindowedFailureShowsInTheOpenPanel) {
    FirmwareRig fw;
    fw.fake_rpcs3(false);
    make_pup(fw.home / "PS3UPDAT.PUP");
    start_firmware_install(fw.app(), fw.rpcs3, fw.home / "PS3UPDAT.PUP", std::nullopt);
    // Marks the running try as the windowed one, so the next tick treats its failure as final and
    // starts no retry.
    fw.app().firmware.install->headless = false;
    fw.installer_ends();
    fw.app().modal = open_firmware_panel(PanelInstalling{0});
    fw.run_timers_after(1000ms);
    ASSERT_NE(fw.panel(), nullptr);
    EXPECT_EQ(std::get<PanelFailed>(*fw.panel()).message,
              "RPCS3 could not install that file. It may be damaged: download it again.");

    // A retry that cannot start is told by toast.
    start_firmware_install(fw.app(), fw.rpcs3, fw.home / "PS3UPDAT.PUP", std::nullopt);
    fw.installer_ends();
    // The file goes after the silent try has ended and before the tick that would start the
    // second. That tick has closed the panel by the time the start fails, so the message comes as
    // a toast.
    fs::remove(fw.home / "PS3UPDAT.PUP");
    fw.run_timers_after(1000ms);
    EXPECT_EQ(fw.toast(), "The firmware file was not found:\n" + fw.home / "PS3UPDAT.PUP");
    EXPECT_FALSE(fw.app().firmware.install.has_value());
}

// ---- The browser wait ----

TEST(FirmwareBrowserWait, AFileIsTakenAfterTwoEqualSightings) {
    FirmwareRig fw;
    fw.fake_rpcs3(true, 60000);
    fw.app().firmware.browser_watch = FirmwareBrowserWatch{fw.rpcs3, {}, "aaaaaaaaaaaa", std::nullopt, mono_now()};
    // The wait was put in place by hand, so its timer has to be too. From here on each look arms
    // the next one.
    add_timer(fw.app(), 2s, TimerKind::FirmwareDownloadWait);
    fw.run_timers_after(2000ms);
    EXPECT_EQ(fw.app().firmware.browser_watch->last_seen, std::nullopt);
    EXPECT_EQ(fw.timers(TimerKind::FirmwareDownloadWait), 1u);

    // The browser is still writing: the size changes between two looks.
    const std::string pup = fw.home / "Downloads/PS3UPDAT.PUP";
    make_pup(pup, 55 * MiB);
    // The looks come at 2, 4, 6 and 8 seconds and see nothing, 55 MiB, 70 MiB and 70 MiB. A file
    // is taken when path and size equal the look before, so the third look just replaces the
    // sighting and the fourth starts the install.
    fw.run_timers_after(2000ms);
    make_pup(pup, 70 * MiB);
    fw.run_timers_after(2000ms);
    EXPECT_FALSE(fw.app().firmware.install.has_value());
    EXPECT_EQ(fw.app().firmware.browser_watch->last_seen, std::make_pair(normalize_path(pup), 70 * MiB));

    fw.run_timers_after(2000ms);
    EXPECT_FALSE(fw.app().firmware.browser_watch.has_value());
    ASSERT_TRUE(fw.app().firmware.install.has_value());
    EXPECT_EQ(fw.app().firmware.install->pup, normalize_path(pup));
    EXPECT_EQ(fw.app().firmware.install->game_id, "aaaaaaaaaaaa");
    EXPECT_EQ(fw.timers(TimerKind::FirmwareDownloadWait), 0u);
}

TEST(FirmwareBrowserWait, GivesUpAfter2700Seconds) {
    FirmwareRig fw;
    fw.app().firmware.browser_watch = FirmwareBrowserWatch{fw.rpcs3, {}, std::nullopt, std::nullopt, mono_now()};
    add_timer(fw.app(), 2s, TimerKind::FirmwareDownloadWait);
    // A single leap to the limit itself. The wait ends when more than 2700 seconds have passed, so
    // this tick goes on and the one at 2702 gives up.
    fw.run_timers_after(2700s);
    EXPECT_TRUE(fw.app().firmware.browser_watch.has_value()) << "2700 s is still within the wait";
    fw.run_timers_after(2000ms);
    EXPECT_FALSE(fw.app().firmware.browser_watch.has_value());
    EXPECT_EQ(fw.toast(),
              "Stopped waiting for the PS3 firmware. Start your game again when you have downloaded it, or use Settings "
              "> Install PS3 firmware.");
    EXPECT_EQ(fw.rig->toast_lifetime(), 9000ms);
    EXPECT_EQ(fw.timers(TimerKind::FirmwareDownloadWait), 0u);
}

// ---- The download's progress ----

struct ProgressRig : FirmwareRig {
    std::string partial = home / "firmware/PS3UPDAT.PUP.part";
    std::shared_ptr<FirmwareJob> job = std::make_shared<FirmwareJob>();

    ProgressRig() {
        fs::create_directories(home / "firmware");
        write_text(partial, "");
        // The -1 is the last percentage recorded, meaning none so far.
        app().firmware.download = FirmwareDownload{partial, {}, job, rpcs3, "aaaaaaaaaaaa", -1};
        add_timer(app(), 250ms, TimerKind::FirmwareDownloadProgress);
    }
    // One progress tick with this much on disk; the toast it showed ("" for none).
    std::string tick(uint64_t bytes) {
        // The bytes done are taken from the partial file's size and not from the job, so resizing
        // the file is all it takes to make progress.
        fs::resize_file(partial, bytes);
        app().toast.reset();
        run_timers_after(250ms);
        return toast();
    }
    void set(DownloadPhase phase, uint64_t total = 0) {
        // The job is shared with the worker in real use, so phase and total are changed under one
        // lock and a tick cannot see one without the other.
        auto state = job->lock();
        state->phase = std::move(phase);
        state->total = total;
    }
};

TEST(FirmwareProgress, OneToastForEachNewTenPercent) {
    ProgressRig fw;
    // With a total of 1000 bytes the percentage is the bytes divided by 10, cut down to a whole
    // number.
    fw.set(PhaseTransferring{}, 1000);
    EXPECT_EQ(fw.tick(50), "");  // 5 %: nothing below 10
    EXPECT_EQ(fw.tick(99), "");
    EXPECT_EQ(fw.tick(100), "Downloading the PS3 firmware...  10%");
    EXPECT_EQ(fw.rig->toast_lifetime(), 3000ms);
    EXPECT_EQ(fw.tick(150), "");
    // 371 bytes are 37 %. The tens digit went from 1 to 3, so one toast comes, with the real
    // percentage and not the rounded 30.
    EXPECT_EQ(fw.tick(371), "Downloading the PS3 firmware...  37%");
    EXPECT_EQ(fw.app().firmware.download->last_percent, 37);
    EXPECT_EQ(fw.timers(TimerKind::FirmwareDownloadProgress), 1u);

    // With the panel open it shows the progress instead; with a game running nothing shows.
    fw.app().modal = open_firmware_panel(PanelOffer{});
    EXPECT_EQ(fw.tick(500), "");
    ASSERT_NE(fw.panel(), nullptr);
    EXPECT_EQ(std::get<PanelDownloading>(*fw.panel()).progress.bytes_done, 500u);
    fw.app().modal.reset();
    fw.app().launch.running = RunningGame{make_folder_watch(fw.home / "game", mono_now())};
    EXPECT_EQ(fw.tick(800), "");
    EXPECT_EQ(fw.app().firmware.download->last_percent, 80) << "recorded, shown or not";
    fw.app().launch.running.reset();
    // 850 bytes are 85 %, in the same ten as the 80 recorded while the game ran, so no toast makes
    // up for the silent one. The next comes at 90.
    EXPECT_EQ(fw.tick(850), "");
    EXPECT_EQ(fw.tick(900), "Downloading the PS3 firmware...  90%");
}

TEST(FirmwareProgress, UnknownTotalCountsAgainst200MiB) {
    ProgressRig fw;
    fw.set(PhaseLocating{});
    // No total is set, so it is 0 and 200 MiB is assumed: 100 of 200 gives 50 %. Once the file is
    // larger than that, the total becomes its size plus one byte, which keeps the result at 99 and
    // below 100.
    EXPECT_EQ(fw.tick(100 * MiB), "Downloading the PS3 firmware...  50%");
    EXPECT_EQ(fw.tick(400 * MiB), "Downloading the PS3 firmware...  99%");  // past 200 MiB: bytes + 1
}

TEST(FirmwareProgress, SavedStartsTheInstall) {
    ProgressRig fw;
    fw.fake_rpcs3(true, 60000);
    const std::string target = fw.home / "firmware/PS3UPDAT.PUP";
    // 60 MiB are 62,914,560 bytes. The extra 7 make the 62,914,567 expected in the log, a number
    // that shows the finished file was measured.
    make_pup(target, 60 * MiB + 7);
    fw.set(PhaseSaved{target});
    fw.run_timers_after(250ms);
    EXPECT_NE(launcher_log().find("INFO PS3 firmware downloaded (62914567 bytes)"), std::string::npos);
    EXPECT_FALSE(fw.app().firmware.download.has_value());
    EXPECT_EQ(fw.app().firmware.downloaded_file, target);
    ASSERT_TRUE(fw.app().firmware.install.has_value());
    // The finished file goes straight to the installer with the download's game, and it is
    // remembered as downloaded so that it can be deleted after the install.
    EXPECT_EQ(fw.app().firmware.install->pup, target);
    EXPECT_EQ(fw.app().firmware.install->game_id, "aaaaaaaaaaaa");
    EXPECT_EQ(fw.timers(TimerKind::FirmwareDownloadProgress), 0u);
}

TEST(FirmwareProgress, AFailureIsShownWhereTheUserLooks) {
    const std::string m = "Sony's server refused the request.";
    // The panel open: it shows the failure.
    {
        ProgressRig fw;
        fw.app().modal = open_firmware_panel(PanelOffer{});
        fw.set(PhaseFailed{m});
        fw.run_timers_after(250ms);
        ASSERT_NE(fw.panel(), nullptr);
        EXPECT_EQ(std::get<PanelFailed>(*fw.panel()).message, m);
        // The failed download's record is gone, so its game moves to the pending one. A retry from
        // the panel can then still start it.
        EXPECT_EQ(fw.app().firmware.pending_game_id, "aaaaaaaaaaaa");
        EXPECT_FALSE(fw.app().firmware.download.has_value());
        EXPECT_NE(launcher_log().find("WARNING The PS3 firmware wasn't downloaded: " + m), std::string::npos);
    }
    // Nothing open and no game: the panel opens with it.
    {
        ProgressRig fw;
        fw.set(PhaseFailed{m});
        // The download has a game but no dialog is in the way, so the panel opens by itself to
        // offer another try.
        fw.run_timers_after(250ms);
        ASSERT_NE(fw.panel(), nullptr);
        EXPECT_EQ(std::get<PanelFailed>(*fw.panel()).message, m);
    }
    // Another dialog open: a toast.
    {
        ProgressRig fw;
        // A dialog of another kind must not be replaced under the user's hands, so the failure
        // comes as a toast with its sound.
        fw.app().modal = open_message("Info", {"x"});
        fw.set(PhaseFailed{m});
        fw.run_timers_after(250ms);
        EXPECT_EQ(fw.toast(), "The PS3 firmware wasn't downloaded: " + m);
        EXPECT_EQ(fw.rig->toast_lifetime(), 9000ms);
        EXPECT_TRUE(fw.sounds.heard("error"));
    }
}

// ---- The panel's buttons ----

TEST(FirmwarePanelButtons, DownloadStartsOnceAndShowsTheRunningOne) {
    FirmwareRig fw;
    // The settings put the local machine in place of the real update host. This shows that the
    // list addresses and the URL check follow the settings, not fixed names.
    ScopedFirmwareSettings settings({"127.0.0.1:9", "127.0.0.1", "https://example.invalid/support/hardware/ps3/system-software/"});
    fw.app().firmware.pending_game_id = "aaaaaaaaaaaa";
    fw.app().modal = open_firmware_panel(PanelOffer{});
    apply_firmware_button(fw.app(), "download");

    // An ASSERT, because the next line takes element 0. That reference stays good as long as
    // nothing is added to `started`, and the second press below adds nothing.
    ASSERT_EQ(fw.started.size(), 1u);
    const FirmwareDownloadRequest& r = fw.started[0];
    const std::string target = join_path(join_path(data_dir(), "firmware"), "PS3UPDAT.PUP");
    EXPECT_EQ(r.target, target);
    EXPECT_EQ(r.partial, target + ".part");
    EXPECT_EQ(r.list_urls, update_list_urls("127.0.0.1:9"));
    // 50 MiB: 50 * 1,048,576 = 52,428,800.
    EXPECT_EQ(r.min_size, 52'428'800u);
    EXPECT_EQ(r.curl, from_host_path(find_program("curl").value_or("")));
    EXPECT_TRUE(r.url_check("http://127.0.0.1:9/x/PS3UPDAT.PUP"));
    // The real update host is refused here because the settings name another one.
    EXPECT_FALSE(r.url_check("http://dus01.ps3.update.playstation.net/PS3UPDAT.PUP"));
    EXPECT_NE(launcher_log().find("INFO Downloading the PS3 firmware from Sony to " + data_dir() + "/firmware/PS3UPDAT.PUP\n"),
              std::string::npos);
    ASSERT_TRUE(fw.app().firmware.download.has_value());
    EXPECT_EQ(fw.app().firmware.download->game_id, "aaaaaaaaaaaa");
    // The App's record and the worker's request share one job. That is how progress comes back and
    // how a cancel gets across.
    EXPECT_EQ(fw.app().firmware.download->job, r.job);
    EXPECT_EQ(fw.rig->timers(TimerKind::FirmwareDownloadProgress), std::vector<std::chrono::milliseconds>{250ms});
    ASSERT_NE(fw.panel(), nullptr);
    EXPECT_TRUE(std::holds_alternative<PhaseLocating>(std::get<PanelDownloading>(*fw.panel()).progress.phase));

    // Pressed again (or "retry" from elsewhere) while it runs: nothing new, the panel shows it.
    fw.app().modal.reset();
    apply_firmware_button(fw.app(), "retry");
    EXPECT_EQ(fw.started.size(), 1u);
    EXPECT_EQ(fw.timers(TimerKind::FirmwareDownloadProgress), 1u);
    ASSERT_NE(fw.panel(), nullptr);
    EXPECT_TRUE(std::holds_alternative<PanelDownloading>(*fw.panel()));
}

TEST(FirmwarePanelButtons, DownloadWithoutRpcs3) {
    // The emulator is looked for again when the button is pressed, as the panel may have been open
    // for a while. No request goes out and the panel closes.
    FirmwareRig fw(false);
    fw.app().modal = open_firmware_panel(PanelOffer{});
    apply_firmware_button(fw.app(), "download");
    EXPECT_TRUE(fw.started.empty());
    EXPECT_FALSE(fw.app().modal.has_value());
    EXPECT_EQ(fw.toast(), "RPCS3 was not found. Choose its program in Settings first.");
    EXPECT_TRUE(fw.sounds.heard("error"));
}

TEST(FirmwarePanelButtons, CancelHideLaterClose) {
    FirmwareRig fw;
    // Cancel with a download: the record goes, the job is told, the partial file stays.
    auto job = std::make_shared<FirmwareJob>();
    fw.app().firmware.download = FirmwareDownload{fw.home / "x.part", {}, job, fw.rpcs3, std::nullopt, -1};
    fw.app().modal = open_firmware_panel(PanelDownloading{});
    apply_firmware_button(fw.app(), "cancel");
    // The test's own pointer keeps the job alive after the record is gone, as the worker's would.
    // The flag is what tells a transfer still running to stop.
    EXPECT_TRUE(job->lock()->cancelled);
    EXPECT_FALSE(fw.app().firmware.download.has_value());
    EXPECT_FALSE(fw.app().modal.has_value());
    EXPECT_EQ(fw.toast(), "Download cancelled. What was already downloaded is kept, so the next try carries on from there.");
    // ... and without one the same words.
    fw.app().toast.reset();
    apply_firmware_button(fw.app(), "cancel");
    EXPECT_EQ(fw.toast(), "Download cancelled. What was already downloaded is kept, so the next try carries on from there.");

    // Hide: silent without a download, a reminder with one.
    fw.app().toast.reset();
    fw.app().modal = open_firmware_panel(PanelInstalling{});
    apply_firmware_button(fw.app(), "hide");
    EXPECT_FALSE(fw.app().modal.has_value());
    EXPECT_EQ(fw.toast(), "");
    fw.app().firmware.download = FirmwareDownload{fw.home / "x.part", {}, job, fw.rpcs3, std::nullopt, -1};
    apply_firmware_button(fw.app(), "hide");
    EXPECT_EQ(fw.toast(),
              "The PS3 firmware keeps downloading in the background. Your game starts by itself when it's ready.");
    EXPECT_TRUE(fw.sounds.heard("notify"));
    fw.app().firmware.download.reset();

    apply_firmware_button(fw.app(), "later");
    EXPECT_EQ(fw.toast(),
              "PS3 games need the firmware once. Start a PS3 game again, or use Settings > Install PS3 firmware, when "
              "you're ready.");
    EXPECT_EQ(fw.rig->toast_lifetime(), 7000ms);

    fw.app().modal = open_firmware_panel(PanelFailed{"x"});
    apply_firmware_button(fw.app(), "close");
    EXPECT_FALSE(fw.app().modal.has_value());
}

TEST(FirmwarePanelButtons, BrowserOpensSonysPageAndWaitsWithOneTimer) {
    FirmwareRig fw;
    FakeOpener opener;
    fw.app().firmware.pending_game_id = "aaaaaaaaaaaa";
    fw.app().modal = open_firmware_panel(PanelFailed{"x"});
    apply_firmware_button(fw.app(), "browser");
    EXPECT_FALSE(fw.app().modal.has_value());
    // The opener's start is recorded like other fake programs, with its own path at index 0 and
    // the page at index 1.
    ASSERT_EQ(opener.runs().size(), 1u);
    EXPECT_EQ(opener.runs()[0].argv[1], firmware_settings().support_page);
    ASSERT_TRUE(fw.app().firmware.browser_watch.has_value());
    EXPECT_EQ(fw.app().firmware.browser_watch->game_id, "aaaaaaaaaaaa");
    // The folder of the waiting game's own file, so that a firmware file put beside the game is
    // found as well.
    EXPECT_EQ(fw.app().firmware.browser_watch->folders,
              std::vector<std::string>{fw.home / "Games/Demon Trials"});
    EXPECT_EQ(fw.toast(),
              "One-time setup: PS3 games need Sony's PS3 firmware. On the Sony page that just opened, download the PS3 "
              "system software (PS3UPDAT.PUP). URVO installs it by itself and then starts your game.");
    EXPECT_EQ(fw.rig->toast_lifetime(), 20000ms);

    // Again, with an opener that fails: the wait starts over with the same one timer, and the
    // toast says where to get the file instead.
    opener.set(fake_exit(3));
    // Time has to pass between the two presses. Without it the new start time would equal the old
    // one and the check below could not show that the wait began afresh.
    fw.rig->clock.advance(100s);
    apply_firmware_button(fw.app(), "browser");
    // A second press must not add a second timer, or the folders would be looked through twice as
    // often.
    EXPECT_EQ(fw.timers(TimerKind::FirmwareDownloadWait), 1u);
    EXPECT_EQ(fw.app().firmware.browser_watch->started, mono_now());
    EXPECT_EQ(fw.toast(), firmware_missing_message(fw.rpcs3));
}

TEST(FirmwarePanelButtons, PickInstallsTheChosenFile) {
    FirmwareRig fw;
    fw.fake_rpcs3(true, 60000);
    TempDir bin;
    // PATH holds just this folder, so the fake dialog program is the one found and no real dialog
    // can open during the tests.
    ScopedEnv path("PATH", bin.path());
    const std::string found = fw.home / "Desktop/PS3UPDAT.PUP";
    make_pup(found);
    const std::string chosen = fw.home / "Somewhere/ps3updat.pup";
    make_pup(chosen);
    FakeBehaviour zenity;
    // The dialog program hands its choice back by printing the path, so printing is all the fake
    // has to do.
    zenity.print = chosen;
    zenity.record = bin / "zenity.jsonl";
    install_fake_program(bin / "zenity", zenity);

    fw.app().firmware.pending_game_id = "aaaaaaaaaaaa";
    fw.app().modal = open_firmware_panel(PanelOffer{});
    apply_firmware_button(fw.app(), "pick");
    auto asked = read_fake_runs(bin / "zenity.jsonl");
    ASSERT_EQ(asked.size(), 1u);
    // `/` binds tighter than `+`, so the path is joined first. The slash at its end makes the
    // dialog open that folder instead of proposing a file name.
    EXPECT_NE(std::find(asked[0].argv.begin(), asked[0].argv.end(), "--filename=" + fw.home / "Desktop/"),
              asked[0].argv.end())
        << "the dialog opens where a firmware file was found";
    ASSERT_TRUE(fw.app().firmware.install.has_value());
    // The chosen file is installed although the search finds the one on the Desktop. That one
    // merely sets where the dialog opens.
    EXPECT_EQ(fw.app().firmware.install->pup, normalize_path(chosen));
    EXPECT_EQ(fw.app().firmware.install->game_id, "aaaaaaaaaaaa");

    // Cancelled: nothing more.
    fw.stop_installer();
    // Exit code 1 is how this dialog program reports a cancel. The earlier install was stopped
    // first, so an install present afterwards could only come from this press.
    install_fake_program(bin / "zenity", fake_exit(1));
    apply_firmware_button(fw.app(), "pick");
    EXPECT_FALSE(fw.app().firmware.install.has_value());
}

TEST(FirmwarePanelButtons, TheDownloadsGameComesFirst) {
    FirmwareRig fw;
    FakeOpener opener;
    fw.app().firmware.pending_game_id = "bbbbbbbbbbbb";
    fw.app().firmware.download = FirmwareDownload{fw.home / "x.part", {}, std::make_shared<FirmwareJob>(), fw.rpcs3,
                                                  "aaaaaaaaaaaa", -1};
    // Two games are known, one with the download and one pending. The download's wins, since it
    // was tied to the firmware already on its way.
    apply_firmware_button(fw.app(), "browser");
    EXPECT_EQ(fw.app().firmware.browser_watch->game_id, "aaaaaaaaaaaa");
    // The download stays but has no game any more, so the button falls back to the pending one.
    fw.app().firmware.download->game_id.reset();
    apply_firmware_button(fw.app(), "browser");
    EXPECT_EQ(fw.app().firmware.browser_watch->game_id, "bbbbbbbbbbbb");
}

}  // namespace
