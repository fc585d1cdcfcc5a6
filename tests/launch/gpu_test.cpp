// Graphics cards: the name rules, the probe over fixture machines, the one-time advice and the
// high-performance preference.
#include "launch/gpu.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <thread>
#include <nlohmann/json.hpp>

#include "app/timers.h"
#include "app/toast.h"
#include "core/pathutil.h"
#include "core/registry.h"
#include "core/save_queue.h"
#include "launch/fake_program.h"
#include "launch/gpu_support.h"
#include "launch/launch_support.h"
#include "launch/runner.h"
#include "screens/settings.h"
#include "shell/timers.h"
#include "support/app_test.h"
#include "support/hostile_files.h"
#include "support/system_doubles.h"

namespace {

using namespace std::chrono_literals;

// Checks how graphics cards are recognised, listed, advised on and put to use. Most tests build a
// temporary data folder or a fixture machine, call the launcher's functions directly, and then
// read back what those left behind: registry values, launcher.log, RPCS3's settings files, or the
// environment a started program saw. The probe's result is process-wide, so a later call can use a
// list that an earlier probe_gpus left. The worker starter is shared in the same way, so tests
// that replace it put back one that does nothing. Saves to disk finish after the call that asked
// for them, which is why some checks wait first.
constexpr const char* kPreferences = "Software\\Microsoft\\DirectX\\UserGpuPreferences";

// The tables pin the edges of four text rules that choose a card by its name alone, so a change to
// one rule should add its examples here.
TEST(GpuNames, TheRulesOnTheirExamples) {
    struct Number {
        const char* name;
        uint32_t want;
    };
    // A run of digits is judged whole: 780 and 99999 count, while 99 is too short and 123456 too
    // long, and neither is cut to fit. The twenty-digit run must be passed over without
    // overflowing, so that 300 after it is still found. Zero means no model number.
    for (const Number& c : std::vector<Number>{{"NVIDIA GeForce RTX 4090", 4090},
                                               {"GeForce GTX 1050 Ti 4GB", 1050},
                                               {"RTX A2000 12GB", 2000},
                                               {"Radeon 780M", 780},
                                               {"Card 123456", 0},
                                               {"Card 99 and 99999", 99999},
                                               {"Card 99999999999999999999 300", 300},
                                               {"", 0}})
        EXPECT_EQ(model_number(c.name), c.want) << c.name;

    struct Strip {
        const char* name;
        const char* want;
    };
    // The vendor word goes only when a space and more text follow it, so a bare "NVIDIA" never
    // becomes an empty name and "NVIDIAX" is left whole. The mixed spelling "NVidia" is kept, so
    // the match is not simply case-blind. Outer spaces are trimmed in every case.
    for (const Strip& c : std::vector<Strip>{{"  NVIDIA GeForce RTX 3060  ", "GeForce RTX 3060"},
                                             {"nvidia  Quadro P2000", "Quadro P2000"},
                                             {"NVIDIA", "NVIDIA"},
                                             {" NVIDIA ", "NVIDIA"},
                                             {"NVIDIAX GPU", "NVIDIAX GPU"},
                                             {"NVidia GeForce", "NVidia GeForce"},
                                             {" Intel UHD ", "Intel UHD"}})
        EXPECT_EQ(strip_nvidia_prefix(c.name), c.want) << c.name;

    struct Kind {
        const char* name;
        bool nvidia, basic;
    };
    // "MY GEFORCE" shows that GeForce counts anywhere and in any case, whereas Titan counts in
    // "TITAN Xp" but not in the middle of an Arc card's name.
    for (const Kind& c : std::vector<Kind>{{"Tesla T4", true, false},
                                           {"TITAN Xp", true, false},
                                           {"Quadro P2000", true, false},
                                           {"NVIDIA GeForce GTX 1060", true, false},
                                           {"MY GEFORCE", true, false},
                                           {"Arc A770 Titan Edition", false, false},
                                           {"AMD Radeon RX 6700 XT", false, false},
                                           {"Microsoft Basic Display Adapter", false, true},
                                           {"microsoft basic render driver", false, true}}) {
        EXPECT_EQ(is_nvidia_name(c.name), c.nvidia) << c.name;
        EXPECT_EQ(is_basic_display_name(c.name), c.basic) << c.name;
    }

    struct Pick {
        GpuList names;
        std::optional<std::string> want;
    };
    // A laptop card wins even against a higher number, 3050 over 4090. Otherwise the larger model
    // number wins, 2000 over 1060, whatever the product line. On a tie the later entry wins, which
    // also settles two names without a number. The answer is the name exactly as listed, prefix
    // included, and other vendors' cards give no answer.
    for (const Pick& c : std::vector<Pick>{
             {{"NVIDIA GeForce RTX 4090", "NVIDIA GeForce RTX 3050 Laptop GPU"}, "NVIDIA GeForce RTX 3050 Laptop GPU"},
             {{"NVIDIA Quadro P2000", "NVIDIA GeForce GTX 1060"}, "NVIDIA Quadro P2000"},
             {{"NVIDIA GeForce GTX 1060 A", "Intel UHD 630", "NVIDIA GeForce GTX 1060 B"}, "NVIDIA GeForce GTX 1060 B"},
             {{"NVIDIA GPU", "GeForce Card"}, "GeForce Card"},
             {{"Intel UHD Graphics 630", "AMD Radeon 780M"}, std::nullopt},
             {{}, std::nullopt}})
        EXPECT_EQ(pick_nvidia_adapter(c.names), c.want) << ::testing::PrintToString(c.names);
}

// ---- The probe ----

std::optional<std::string> stored_preference(const std::string& name) {
    // Gives no value when the name is absent, so a removed preference can be told from one that is
    // stored but empty.
    return reg_get_string(kHiveCurrentUser, kPreferences, name);
}

// A fixture machine, a data folder (registry and log) and a PATH holding only what the test puts
// there, so the probe command is the test's fake or missing.
struct ProbeRig {
    // Member order matters here: bin has to exist before path and probe_runs are built from it,
    // and since destruction runs backwards, PATH is restored before the folder goes away.
    ScopedDataDir data;
    GpuMachine machine;
    TempDir bin;
    ScopedEnv path{"PATH", bin.path()};
    std::string probe_runs = bin / "probe-runs.jsonl";

    // Any record path in the given behaviour is overwritten, so that a run of the command would
    // show up in probe_runs, where the tests look for it.
    void probe_command(FakeBehaviour b) {
        b.record = probe_runs;
        install_fake_program(bin / "powershell", b);
    }
    std::string log() const { return launcher_log(); }
};

TEST(GpuProbe, ThePciListIsCompletedByTheRegistrysNvidiaDriver) {
    ProbeRig rig;
    // The last argument marks the card that started the display.
    rig.machine.card("0000:00:02.0", 0x030000, 0x8086, 0x3e9b, "i915", "1");
    rig.machine.card("0000:00:1f.3", 0x040300, 0x8086, 0x1234, "snd_hda_intel");  // sound, not display
    // The registry's Intel entry must not appear in the result, because only an NVIDIA driver is
    // added to a PCI list that has cards. The next entry has outer spaces to show that the added
    // name is trimmed.
    seed_driver_desc(0, "Intel(R) UHD Graphics 630");
    seed_driver_desc(1, "  NVIDIA GeForce RTX 3060  ");
    rig.probe_command(FakeBehaviour{});
    // Unset for the test, because a value from the developer's own environment could send the
    // RPCS3 settings somewhere other than beside the fixture's rpcs3.exe.
    ScopedEnv config_dir("RPCS3_CONFIG_DIR", std::nullopt);
    TempDir emulators;
    // The programs must exist on disk, since a preference for a missing file is ignored.
    write_text(emulators / "rpcs3.exe", "x");
    write_text(emulators / "xenia.exe", "x");

    EXPECT_EQ(probe_gpus({{"ps3", emulators / "rpcs3.exe"}, {"xbox360", emulators / "xenia.exe"}}),
              (GpuList{"Intel Corporation CoffeeLake-H GT2 [UHD Graphics 630]", "NVIDIA GeForce RTX 3060"}));
    EXPECT_NE(read_text(emulators / "config/config.yml").find("Adapter: \"NVIDIA GeForce RTX 3060\""), std::string::npos)
        << "an NVIDIA card found: the emulators are pointed at it";
    // The preference is keyed by the normalised path, so the lookup has to normalise too.
    EXPECT_EQ(stored_preference(normalize_path(emulators / "xenia.exe")), "GpuPreference=2;");
    std::string log = rig.log();
    EXPECT_NE(log.find("INFO DXGI adapter: Intel Corporation CoffeeLake-H GT2 [UHD Graphics 630] (vendor 8086, 0 MB)\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("INFO NVIDIA driver found in the registry but not listed by DXGI: NVIDIA GeForce RTX 3060\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("INFO Graphics cards: Intel Corporation CoffeeLake-H GT2 [UHD Graphics 630] | NVIDIA GeForce RTX "
                       "3060\n"),
              std::string::npos)
        << log;
    // The fake command is on PATH and would have recorded a run, so an empty record proves that it
    // was not started.
    EXPECT_TRUE(read_fake_runs(rig.probe_runs).empty());
    // Later callers that are handed no list read this one, which is how switching the setting on
    // finds the card's name.
    EXPECT_EQ(gpu_names(), (GpuList{"Intel Corporation CoffeeLake-H GT2 [UHD Graphics 630]", "NVIDIA GeForce RTX 3060"}))
        << "the list found is the process-wide list";
}

// Each card takes a different route to its name: a known vendor with an unknown device, the
// driver's own model name, the name list, no driver at all, and an unknown vendor, which leaves
// just the two numbers.
TEST(GpuProbe, CardsAreNamedByDriverAndNameListAndADriverlessCardIsTheBasicAdapter) {
    ProbeRig rig;
    rig.machine.card("0000:00:02.0", 0x030000, 0x8086, 0x9999, "i915", "1");
    rig.machine.card("0000:01:00.0", 0x030200, 0x10de, 0x2504, "nvidia");
    rig.machine.nvidia_model("0000:01:00.0", "Mystery Card 77");
    // The last argument is the card's memory in bytes: 12 shifted left by 30 is 12 GiB, which the
    // log line shows as 12288 MB.
    rig.machine.card("0000:02:00.0", 0x030000, 0x1002, 0x73df, "amdgpu", "0", 12ull << 30);
    // The same NVIDIA ids as the second card but an empty driver, so the missing driver alone
    // decides the name.
    rig.machine.card("0000:03:00.0", 0x030000, 0x10de, 0x2504, "");
    rig.machine.card("0000:04:00.0", 0x030000, 0x1234, 0x1111, "bochs-drm");

    GpuList want{"Intel Corporation Device 9999", "Mystery Card 77",
                 "Advanced Micro Devices, Inc. [AMD/ATI] Navi 22 [Radeon RX 6700/6700 XT/6750 XT / 6800M/6850M XT]",
                 "Microsoft Basic Display Adapter", "Device 1234:1111"};
    EXPECT_EQ(probe_gpus({}), want);
    std::string log = rig.log();
    EXPECT_NE(log.find("(vendor 1002, 12288 MB)\n"), std::string::npos) << log;
    // The log gives vendor 1414 and not the card's real 10de, so a driverless card is not taken
    // for an NVIDIA one by its vendor either.
    EXPECT_NE(log.find("INFO DXGI adapter: Microsoft Basic Display Adapter (vendor 1414, 0 MB)\n"), std::string::npos)
        << log;
    // The words in this name match no NVIDIA rule, so the answer comes from what the probe
    // remembered. It therefore holds only after probe_gpus has run, and the lookup ignores case.
    EXPECT_TRUE(is_nvidia_name("mystery card 77")) << "the NVIDIA driver's card counts by its vendor";
    EXPECT_FALSE(is_nvidia_name("Microsoft Basic Display Adapter")) << "a driverless card is never NVIDIA";
    EXPECT_EQ(log.find("registry"), std::string::npos) << "an NVIDIA card was listed";
}

TEST(GpuProbe, WithoutCardsTheRegistryAloneAnswersAndTheCommandIsNotAsked) {
    ProbeRig rig;
    seed_driver_desc(0, "Intel(R) UHD Graphics 630");
    // If the blank entry counted as a miss, keys 1 to 9 would make nine in a row and key 10 would
    // be lost.
    seed_driver_desc(1, "  ");                // present but blank: no name, and no miss
    // The missing keys are 2 to 9, which is eight, and finding key 10 starts the count again.
    seed_driver_desc(10, "Eight Keys Later");  // eight missing keys in a row are passed over
    // Keys 11 to 19 are missing, which is nine, so key 20 is not reached and its name must not
    // appear below.
    seed_driver_desc(20, "Nine Keys Later");   // the ninth missing key in a row ends the reading
    rig.probe_command(FakeBehaviour{});
    // With no PCI card listed, names from other vendors are taken from the registry as well,
    // unlike when the registry only completes a list.
    EXPECT_EQ(probe_gpus({}), (GpuList{"Intel(R) UHD Graphics 630", "Eight Keys Later"}));
    EXPECT_TRUE(read_fake_runs(rig.probe_runs).empty());
}

TEST(GpuProbe, NoCardFromAnySourceIsAWarningAndNoCommandIsAsked) {
    ProbeRig rig;
    // Even a program of the Windows command's name on PATH is not asked: the PCI listing and the
    // registry are the whole answer.
    rig.probe_command(FakeBehaviour{});
    EXPECT_TRUE(probe_gpus({}).empty());
    EXPECT_TRUE(read_fake_runs(rig.probe_runs).empty());
    // Finding no card is an ordinary outcome, so it is logged as a warning and not as an error.
    EXPECT_EQ(rig.log().find("ERROR"), std::string::npos) << rig.log();
    EXPECT_NE(rig.log().find("WARNING No graphics card was reported by Windows\n"), std::string::npos);

    // An empty listing and a listing that cannot be opened are different cases: without the folder
    // the adapter list is still just empty, but the log gives the system's reason.
    std::filesystem::remove_all(rig.machine.pci());
    EXPECT_TRUE(list_dxgi_adapters().empty());
    EXPECT_NE(rig.log().find("WARNING DXGI is not available (No such file or directory (os error 2))\n"),
              std::string::npos)
        << rig.log();
}

TEST(GpuProbe, StartingAProbeMarksItRunningAndNamesTheEmulatorsOnlyWithTheSetting) {
    ScopedDataDir data;
    TempDir emulators;
    write_text(emulators / "rpcs3.exe", "x");
    std::vector<GpuProbeJob> jobs;
    // Set before the app is made, because start-up itself asks for a probe. The jobs are kept and
    // not run, so the running flag stays up until the test lowers it.
    gpu_probe_worker().set_starter([&](GpuProbeJob job) { jobs.push_back(std::move(job)); });
    Config config = default_config();
    config.rpcs3_path = emulators / "rpcs3.exe";
    // This file is not created, so the job names just one emulator although two paths are
    // configured.
    config.xenia_path = emulators / "missing.exe";
    TestApp a = make_test_app(config);
    ASSERT_EQ(jobs.size(), 1u) << "start-up asks once";
    EXPECT_TRUE(a->gpu_probe_running);
    EXPECT_FALSE(a->gpus.has_value());
    ASSERT_EQ(jobs[0].emulators.size(), 1u);
    EXPECT_EQ(jobs[0].emulators[0].kind, "ps3");
    EXPECT_EQ(jobs[0].emulators[0].program, emulators / "rpcs3.exe");

    start_gpu_check(*a);
    EXPECT_EQ(jobs.size(), 1u) << "one probe at a time";
    // Stands in for a probe that reported back, since the captured job never does.
    a->gpu_probe_running = false;
    a->gpus = GpuList{"x"};
    a->config.gpu_high_performance = false;
    start_gpu_check(*a);
    ASSERT_EQ(jobs.size(), 2u);
    // With the setting off the probe still runs to refresh the list, but it carries no emulators
    // and so has none to change.
    EXPECT_TRUE(jobs[1].emulators.empty());
    EXPECT_FALSE(a->gpus.has_value()) << "the old list is dropped while the probe runs";
    // The previous starter refers to the local jobs vector, so it must be replaced before that
    // vector goes out of scope.
    gpu_probe_worker().set_starter([](GpuProbeJob) {});
}

TEST(GpuProbe, AProbeWhoseThreadCannotStartIsAskedAgainOnTheNextVisit) {
    TestApp a = make_test_app();
    a->gpu_probe_running = false;  // the tests' own probe starter never reports back
    gpu_probe_worker().set_starter({});     // the real start, through the worker starter
    {
        RefusedWorkers refused;
        // The failure reaches the caller as an exception, so the running flag has to be lowered on
        // the way out. Left up, it would make every later start_gpu_check return without doing
        // anything.
        EXPECT_THROW(open_settings(*a, SettingsPageId::Performance), std::system_error);
        EXPECT_EQ(refused.tries(), 1);
        EXPECT_FALSE(a->gpu_probe_running) << "a start that failed must not block every later one";
    }
    // Leaves the settings screen, so the next open_settings is a fresh visit like the first.
    a->screen = Screen::Home;
    {
        RecordedWorkers recorded;
        open_settings(*a, SettingsPageId::Performance);
        EXPECT_TRUE(a->gpu_probe_running);
        // At least one, as opening the page may start other work too. The count taken next is the
        // baseline that the second request must not raise.
        EXPECT_GE(recorded.count(), 1u);
        size_t started = recorded.count();
        start_gpu_check(*a);
        EXPECT_EQ(recorded.count(), started) << "one probe at a time";
    }
    gpu_probe_worker().set_starter([](GpuProbeJob) {});
}

// ---- The advice ----

class GpuAdvice : public AppTest {
protected:
    // Home, because on the splash and welcome screens the advice holds back.
    GpuAdvice() { app().screen = Screen::Home; }
    std::string toast() { return app().toast ? app().toast->text : ""; }
};

TEST_F(GpuAdvice, NamesTheNvidiaCardOnceByTheSetting) {
    app().gpus = GpuList{"Intel UHD Graphics 630", "NVIDIA GeForce RTX 3060"};
    gpu_advice(app());
    EXPECT_EQ(toast(), "NVIDIA GeForce RTX 3060 detected  -  PS3 and Xbox 360 games will run on it");
    // An exact comparison works only because the fixture's clock stands still between the call and
    // this line.
    EXPECT_EQ(app().toast->deadline - mono_now(), 4500ms);
    EXPECT_TRUE(sounds.names().empty());
    EXPECT_TRUE(app().gpu_advice_shown);

    // Clearing the toast first shows that the advice is held back by its own flag and not by a
    // message still on screen.
    app().toast.reset();
    gpu_advice(app());
    EXPECT_FALSE(app().toast.has_value()) << "once per run";

    // A second app is needed because the first has used up its one advice. The switched-off
    // setting changes the second half of the sentence from a promise to an instruction.
    TestApp off = [] {
        Config c = default_config();
        c.gpu_high_performance = false;
        return make_test_app(c);
    }();
    off->screen = Screen::Settings;
    off->gpus = GpuList{"NVIDIA GeForce RTX 3060"};
    gpu_advice(*off);
    ASSERT_TRUE(off->toast.has_value());
    EXPECT_EQ(off->toast->text,
              "NVIDIA GeForce RTX 3060 detected  -  turn on Settings > Performance > Use NVIDIA GPU to play on it");
}

TEST_F(GpuAdvice, WaitsBehindAToastOnScreen) {
    show_toast(app(), "Scan finished", 3000);
    app().gpus = GpuList{"Microsoft Basic Display Adapter"};
    gpu_advice(app());
    EXPECT_EQ(toast(), "Scan finished");
    ASSERT_TRUE(app().pending_toast.has_value());
    EXPECT_EQ(app().pending_toast->text,
              "A graphics card has no driver (Microsoft Basic Display Adapter)  -  install the NVIDIA / AMD / Intel "
              "driver for full speed");
    // A waiting toast keeps a length and not a deadline, so the time spent waiting does not
    // shorten it.
    EXPECT_EQ(app().pending_toast->lifetime_ms, 4500u);
    // The change comes at 4200 ms, 4199 plus 1, and not when the first toast's 3000 ms are over.
    // The advice then gets its full 4500 ms from that moment, ending at 8700 ms.
    clock.advance(4199ms);
    run_timers(app());
    EXPECT_EQ(toast(), "Scan finished");
    clock.advance(1ms);
    run_timers(app());
    EXPECT_EQ(toast(),
              "A graphics card has no driver (Microsoft Basic Display Adapter)  -  install the NVIDIA / AMD / Intel "
              "driver for full speed");
    EXPECT_EQ(app().toast->deadline - mono_now(), 4500ms);
    EXPECT_TRUE(sounds.heard("notify"));
}

TEST_F(GpuAdvice, WaitsForAScreenAndAListAndMarksAnEmptyListAsDone) {
    // On these screens the flag must stay down as well, or the advice would be lost before the
    // user could see it.
    for (Screen s : {Screen::Splash, Screen::Welcome}) {
        app().screen = s;
        app().gpus = GpuList{"NVIDIA GeForce RTX 3060"};
        gpu_advice(app());
        EXPECT_FALSE(app().toast.has_value());
        EXPECT_FALSE(app().gpu_advice_shown);
    }
    app().screen = Screen::Home;
    app().gpus.reset();
    gpu_advice(app());
    EXPECT_FALSE(app().gpu_advice_shown) << "no list yet";

    // A missing list means the probe is not done, so the advice goes on waiting. An empty list is
    // a finished answer and uses up the one chance.
    app().gpus = GpuList{};
    gpu_advice(app());
    EXPECT_TRUE(app().gpu_advice_shown);
    EXPECT_FALSE(app().toast.has_value());
    EXPECT_FALSE(app().pending_toast.has_value());
    app().gpus = GpuList{"NVIDIA GeForce RTX 3060"};
    gpu_advice(app());
    EXPECT_FALSE(app().toast.has_value()) << "the one chance was taken";
}

// ---- The high-performance preference ----

TEST(GpuPreference, IsStoredUnderTheNormalisedPathAndRemovedAgain) {
    ScopedDataDir data;
    TempDir games;
    write_text(games / "game.exe", "x");
    // The same file spelled with an extra "/./", so storing and removing both have to normalise
    // the path to meet at one name.
    std::string written = games.path() + "/./game.exe";
    std::string name = normalize_path(games / "game.exe");
    // The normalised form holds no forward slashes, so looking up the path as written would find
    // nothing.
    ASSERT_EQ(name.find('/'), std::string::npos);

    set_gpu_preference(written, true);
    EXPECT_EQ(stored_preference(name), "GpuPreference=2;");
    std::string registry = read_saved(data / "registry.json");
    // The name is compared in its JSON form because backslashes are escaped in the saved file, and
    // the plain text would not match.
    EXPECT_NE(registry.find(nlohmann::json(name).dump()), std::string::npos) << registry;

    set_gpu_preference(written, false);
    EXPECT_FALSE(stored_preference(name).has_value());
    set_gpu_preference(written, false);  // already gone: nothing to say

    // An empty path, a missing file and a folder are all ignored, so a preference is stored only
    // for a file that exists.
    for (std::string missing : {std::string(), games / "missing.exe", games.path()}) set_gpu_preference(missing, true);
    EXPECT_FALSE(stored_preference(normalize_path(games / "missing.exe")).has_value());
    EXPECT_FALSE(stored_preference(normalize_path(games.path())).has_value());
    EXPECT_EQ(launcher_log(), "") << "no line for any of it";
}

TEST(GpuPreference, AFileThatCannotBeWrittenIsLogged) {
    ScopedDataDir data;
    TempDir games;
    write_text(games / "game.exe", "x");
    // The registry's file is written after the call: its temporary file's place is a folder.
    std::filesystem::create_directory(data / "registry.json.tmp");
    set_gpu_preference(games / "game.exe", true);
    // The save fails some time after the call has returned, so neither the value nor the log can
    // be judged before the queue is done.
    wait_for_saves();
    // The value is taken back when the save fails, so memory does not claim a preference that the
    // disk lacks.
    EXPECT_FALSE(stored_preference(normalize_path(games / "game.exe")).has_value());
    // The message names the path as the caller gave it, not the normalised registry name.
    EXPECT_NE(launcher_log().find("ERROR Could not set the graphics preference for " + games.path() + "/game.exe\n"),
              std::string::npos)
        << launcher_log();
}

TEST(GpuPreference, XeniaGetsOnlyThePreference) {
    ScopedDataDir data;
    TempDir emulator;
    write_text(emulator / "xenia_canary.exe", "x");
    set_rpcs3_adapter("xbox360", emulator / "xenia_canary.exe", GpuList{"NVIDIA GeForce RTX 3060"});
    EXPECT_EQ(stored_preference(normalize_path(emulator / "xenia_canary.exe")), "GpuPreference=2;");
    EXPECT_FALSE(std::filesystem::exists(emulator / "config")) << "RPCS3's files are not Xenia's";

    apply_emulator_gpu_preference("xbox360", emulator / "other.exe", false);
    // For kind "ps3" an empty list means no probe has answered yet, which earns a warning. A list
    // without an NVIDIA card is a different case and is passed over silently.
    set_rpcs3_adapter("ps3", emulator / "xenia_canary.exe", GpuList{});
    EXPECT_NE(launcher_log().find("WARNING No graphics card list yet; RPCS3 keeps its own adapter choice\n"),
              std::string::npos);
}

// An RPCS3 (a Windows build, so it keeps its settings beside it) and its settings files.
struct GpuRig {
    // The three path strings are built from dir, so dir must stay declared above them.
    ScopedDataDir data;
    ScopedEnv config_dir{"RPCS3_CONFIG_DIR", std::nullopt};
    TempDir dir;
    std::string program = dir / "rpcs3.exe";
    std::string config = dir / "config/config.yml";
    std::string per_game = dir / "config/custom_configs";
    const GpuList names{"Intel UHD Graphics 630", "NVIDIA GeForce RTX 3060"};

    // The program has to exist, or set_gpu_preference would ignore it and the preference checks
    // would fail.
    GpuRig() { write_text(program, "x"); }
    // Tells whether a file was replaced: a write that goes through a temporary file and a rename
    // leaves a new inode even when the text is the same. Zero stands for a file that cannot be
    // looked up.
    static ino_t inode(const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    }
};

// This differs from the text below in two values, the renderer and the adapter, so an edited file
// equals kNewAdapter only if both were changed.
constexpr const char* kOldAdapter = "Video:\n  Renderer: OpenGL\n  Vulkan:\n    Adapter: \"Old Card\"\n";
constexpr const char* kNewAdapter = "Video:\n  Renderer: Vulkan\n  Vulkan:\n    Adapter: \"NVIDIA GeForce RTX 3060\"\n";

TEST(GpuPreference, AFreshRpcs3GetsItsSettingsFileNamingTheNvidiaCard) {
    GpuRig rig;
    set_rpcs3_adapter("ps3", rig.program, rig.names);
    EXPECT_EQ(stored_preference(normalize_path(rig.program)), "GpuPreference=2;");
    EXPECT_EQ(read_text(rig.config), kNewAdapter);
    // The temporary file used for writing must not stay behind beside the settings.
    EXPECT_FALSE(std::filesystem::exists(rig.config + ".urvo-tmp"));
    EXPECT_NE(launcher_log().find("INFO RPCS3 set to Vulkan on NVIDIA GeForce RTX 3060\n"), std::string::npos);
}

TEST(GpuPreference, PerGameFilesAreEditedInPlaceOfTheirOwnLinesOnly) {
    GpuRig rig;
    std::filesystem::create_directories(rig.per_game);
    write_text(rig.config, kNewAdapter);
    // Taken before the call, since comparing the text alone could not show that an identical file
    // had been written again.
    ino_t before = GpuRig::inode(rig.config);
    // The name fits the per-game pattern but it is a folder, so it must be passed over without
    // spoiling the run.
    std::filesystem::create_directories(rig.per_game + "/config_folder.yml");
    // Upper case on purpose: the "config_" start and the ".yml" ending are matched without regard
    // to case. The next two files each miss one half of that pattern and must stay as they are.
    write_text(rig.per_game + "/CONFIG_BLUS12345.YML", kOldAdapter);
    write_text(rig.per_game + "/config_notes.txt", kOldAdapter);
    write_text(rig.per_game + "/custom.yml", kOldAdapter);
    write_text(rig.per_game + "/config_nothing.yml", "Core:\n  PPU Decoder: LLVM\n");

    set_rpcs3_adapter("ps3", rig.program, rig.names);
    EXPECT_EQ(GpuRig::inode(rig.config), before) << "the main file already named the card: not written";
    EXPECT_EQ(read_text(rig.per_game + "/CONFIG_BLUS12345.YML"), kNewAdapter);
    EXPECT_EQ(read_text(rig.per_game + "/config_notes.txt"), kOldAdapter);
    EXPECT_EQ(read_text(rig.per_game + "/custom.yml"), kOldAdapter);
    EXPECT_EQ(read_text(rig.per_game + "/config_nothing.yml"), "Core:\n  PPU Decoder: LLVM\n") << "nothing is added";
    std::string log = launcher_log();
    EXPECT_NE(log.find("INFO RPCS3 per-game config CONFIG_BLUS12345.YML now uses NVIDIA GeForce RTX 3060\n"),
              std::string::npos)
        << log;
    // This line appears although the main file was already right, because a per-game file was
    // changed. One change anywhere is enough for it.
    EXPECT_NE(log.find("INFO RPCS3 set to Vulkan on NVIDIA GeForce RTX 3060\n"), std::string::npos);

    // Nothing left to change: no write and no line.
    set_rpcs3_adapter("ps3", rig.program, rig.names);
    size_t lines = 0;
    for (size_t at = launcher_log().find("RPCS3 set to Vulkan"); at != std::string::npos;
         at = launcher_log().find("RPCS3 set to Vulkan", at + 1))
        ++lines;
    // Still one after two calls, so the second call logged nothing.
    EXPECT_EQ(lines, 1u);
}

TEST(GpuPreference, WithoutAnNvidiaCardOrAReadableFileRpcs3IsLeftAlone) {
    GpuRig rig;
    set_rpcs3_adapter("ps3", rig.program, GpuList{"Intel UHD Graphics 630"});
    // The Windows preference does not depend on the vendor, so it is stored even though RPCS3's
    // own files are left alone.
    EXPECT_EQ(stored_preference(normalize_path(rig.program)), "GpuPreference=2;");
    EXPECT_FALSE(std::filesystem::exists(rig.dir / "config"));
    EXPECT_EQ(launcher_log(), "");

    std::filesystem::create_directories(rig.config);  // a folder where the file should be
    std::filesystem::create_directories(rig.per_game);
    write_text(rig.per_game + "/config_a.yml", kOldAdapter);
    set_rpcs3_adapter("ps3", rig.program, rig.names);
    // Only the fixed start of the message is checked, because the rest is the reason the failed
    // read gave.
    EXPECT_NE(launcher_log().find("WARNING Could not update the RPCS3 graphics settings: "), std::string::npos);
    EXPECT_EQ(read_text(rig.per_game + "/config_a.yml"), kOldAdapter) << "the per-game files wait for the main one";
}

TEST(GpuPreference, SettingsFilesThatAreNoTextAreNotTouched) {
    // The bytes ff and fe can never occur in UTF-8, so reading this as text must fail. The
    // renderer line is one that would otherwise be edited, which makes any partial write visible.
    const std::string bad = std::string("Video:\n  Renderer: OpenGL\n  Title: \"\xff\xfe\"\n");
    {
        // The main file: a warning, and the per-game files wait for it.
        GpuRig rig;
        std::filesystem::create_directories(rig.per_game);
        write_text(rig.config, bad);
        write_text(rig.per_game + "/config_a.yml", kOldAdapter);
        set_rpcs3_adapter("ps3", rig.program, rig.names);
        // The file must keep its exact bytes, since writing back a repaired text would lose the
        // user's data.
        EXPECT_EQ(read_text(rig.config), bad);
        EXPECT_EQ(read_text(rig.per_game + "/config_a.yml"), kOldAdapter);
        EXPECT_NE(launcher_log().find(
                      "WARNING Could not update the RPCS3 graphics settings: stream did not contain valid UTF-8\n"),
                  std::string::npos)
            << launcher_log();
    }
    {
        // A per-game file is skipped without a line; the others are still edited.
        GpuRig rig;
        std::filesystem::create_directories(rig.per_game);
        write_text(rig.config, kNewAdapter);
        write_text(rig.per_game + "/config_a.yml", bad);
        write_text(rig.per_game + "/config_b.yml", kOldAdapter);
        set_rpcs3_adapter("ps3", rig.program, rig.names);
        EXPECT_EQ(read_text(rig.per_game + "/config_a.yml"), bad);
        EXPECT_EQ(read_text(rig.per_game + "/config_b.yml"), kNewAdapter);
        // The skipped file gets no mention at all, neither as changed nor as a failure.
        EXPECT_EQ(launcher_log().find("config_a.yml"), std::string::npos) << launcher_log();
    }
}

// RPCS3's config.yml is a named pipe while the probe's thread edits it: neither that thread nor
// the UI thread starting an Xbox 360 game or turning the setting on waits for anything.
TEST(GpuPreference, ANamedPipeForRpcs3sSettingsHoldsNoThreadUp) {
    GpuRig rig;
    std::filesystem::create_directories(rig.dir / "config");
    // A plain open of a named pipe for reading waits until some writer appears, and here none is
    // expected, so a careless read would hang its thread.
    hostile::make_fifo(rig.config);
    write_text(rig.dir / "xenia.exe", "x");
    hostile::PipeRescue rescue(rig.config);
    using Clock = std::chrono::steady_clock;
    // Written by the probe's thread and read only after join, which is what makes it fit to share
    // without a lock.
    Clock::duration probe_took{};
    const std::string warning = "WARNING Could not update the RPCS3 graphics settings: Invalid argument (os error 22)\n";
    // Reads the log afresh on every call, so it can be polled while the other thread is still
    // writing lines.
    const auto warnings = [&] {
        const std::string log = launcher_log();
        size_t n = 0;
        for (size_t at = log.find(warning); at != std::string::npos; at = log.find(warning, at + 1)) ++n;
        return n;
    };
    std::thread probe([&] {
        const auto start = Clock::now();
        set_rpcs3_adapter("ps3", rig.program, rig.names);
        probe_took = Clock::now() - start;
    });
    // The probe's thread meets the pipe first: its warning says it got there and let go of it.
    const bool probe_met_the_pipe = eventually([&] { return warnings() == 1u; });
    // A failed ASSERT would return while the thread is still joinable, and destroying such a
    // std::thread ends the whole process, so this has to be an EXPECT.
    EXPECT_TRUE(probe_met_the_pipe) << launcher_log();
    auto start = Clock::now();
    set_rpcs3_adapter("xbox360", rig.dir / "xenia.exe", rig.names);
    EXPECT_LT(Clock::now() - start, 1s) << "an Xbox 360 start";
    start = Clock::now();
    set_rpcs3_adapter("ps3", rig.program, rig.names);
    EXPECT_LT(Clock::now() - start, 1s) << "the setting turned on";
    probe.join();
    EXPECT_LT(probe_took, 1s);
    // One warning is from the probe's thread and one from the second "ps3" call. The Xbox 360 call
    // adds none because it does not touch RPCS3's settings.
    EXPECT_EQ(warnings(), 2u) << "the setting turned on met the pipe too\n" << launcher_log();
    EXPECT_EQ(std::filesystem::status(rig.config).type(), std::filesystem::file_type::fifo) << "left as it was";
}

TEST(GpuPreference, TurningItOffRemovesThePreferenceButKeepsRpcs3sFiles) {
    GpuRig rig;
    {
        GpuMachine machine;  // a machine whose listing names the NVIDIA card, as gpu_names sees it
        machine.card("0000:01:00.0", 0x030000, 0x10de, 0x2504, "nvidia", "1");
        machine.nvidia_model("0000:01:00.0", "NVIDIA GeForce RTX 3060");
        // Run for its side effect: the list it leaves outlives the fixture machine, and the next
        // step depends on it.
        ASSERT_EQ(probe_gpus({}), GpuList{"NVIDIA GeForce RTX 3060"});
    }
    // No list is passed here, so the card's name in the settings file has to come from the
    // process-wide list.
    apply_emulator_gpu_preference("ps3", rig.program, true);
    ASSERT_EQ(read_text(rig.config), kNewAdapter);
    // Only the registry value is undone. The adapter written to RPCS3's settings stays, as the
    // last check confirms.
    set_gpu_preference(rig.program, false);
    EXPECT_FALSE(stored_preference(normalize_path(rig.program)).has_value());
    EXPECT_EQ(read_text(rig.config), kNewAdapter);
}

// A fake game started the one way programs start, on a fixture machine.
struct OffloadRig {
    ScopedDataDir data;
    GpuMachine machine;
    TempDir games;
    std::string game = games / "game.exe";
    std::string runs = games / "runs.jsonl";

    // The program records its runs, and that record is where started_env finds the environment it
    // was given.
    OffloadRig() {
        FakeBehaviour b;
        b.record = runs;
        install_fake_program(game, b);
    }
    // Starts the game, waits up to ten seconds for it to end and returns the environment of the
    // latest run. An empty map means that it did not start as a child, did not finish in time or
    // left no record.
    std::map<std::string, std::string> started_env() {
        StartedProgram started = start_program(game, {}, std::nullopt, {}, {});
        auto* child = std::get_if<ChildProgram>(&started);
        if (!child || !child->process.wait_for(10s)) return {};
        auto all = read_fake_runs(runs);
        return all.empty() ? std::map<std::string, std::string>{} : all.back().env;
    }
};

TEST(GpuPreference, AHybridMachineRunsThePreferredProgramOnItsNvidiaCard) {
    OffloadRig rig;
    rig.machine.card("0000:00:02.0", 0x030000, 0x8086, 0x3e9b, "i915", "1");
    // A second display card with the "nvidia" driver that did not start the display, which is the
    // arrangement that calls for offloading.
    rig.machine.card("0000:01:00.0", 0x030200, 0x10de, 0x2504, "nvidia");
    EXPECT_EQ(rig.started_env().count("__NV_PRIME_RENDER_OFFLOAD"), 0u) << "without the preference";

    set_gpu_preference(rig.game, true);
    // Set in the test's own environment, which the game inherits. The value must survive, since
    // the offload variables only fill gaps.
    ScopedEnv ours("__GLX_VENDOR_LIBRARY_NAME", "mesa");
    auto env = rig.started_env();
    EXPECT_EQ(env["__NV_PRIME_RENDER_OFFLOAD"], "1");
    EXPECT_EQ(env["__VK_LAYER_NV_optimus"], "NVIDIA_only");
    EXPECT_EQ(env["__GLX_VENDOR_LIBRARY_NAME"], "mesa") << "a variable we already have stays";
    // Absence is checked with count because indexing the map would insert the name.
    EXPECT_EQ(env.count("DRI_PRIME"), 0u);
}

TEST(GpuPreference, MesasCardIsChosenByAddressAndOneCardGetsNothing) {
    OffloadRig rig;
    rig.machine.card("0000:00:02.0", 0x030000, 0x8086, 0x3e9b, "i915", "1");
    rig.machine.card("0000:01:00.0", 0x030000, 0x10de, 0x2504, "nouveau", "0");
    set_gpu_preference(rig.game, true);
    auto env = rig.started_env();
    // The value is the PCI address with its colons and dot turned into underscores: 0000:01:00.0
    // becomes pci-0000_01_00_0. With the "nouveau" driver this one variable replaces the NVIDIA
    // ones.
    EXPECT_EQ(env["DRI_PRIME"], "pci-0000_01_00_0");
    EXPECT_EQ(env.count("__NV_PRIME_RENDER_OFFLOAD"), 0u);

    // While it lives, this machine takes the place of the rig's two-card one, and the preference
    // stored above still applies.
    GpuMachine one;  // only the NVIDIA card, which started the display
    one.card("0000:01:00.0", 0x030000, 0x10de, 0x2504, "nvidia", "1");
    env = rig.started_env();
    EXPECT_EQ(env.count("DRI_PRIME"), 0u);
    EXPECT_EQ(env.count("__NV_PRIME_RENDER_OFFLOAD"), 0u);

    GpuMachine driverless;
    driverless.card("0000:00:02.0", 0x030000, 0x8086, 0x3e9b, "i915", "1");
    driverless.card("0000:01:00.0", 0x030200, 0x10de, 0x2504, "");
    // Asked directly without starting a game, so the empty result comes from the choice of card
    // itself.
    EXPECT_TRUE(high_performance_gpu_env().empty()) << "a card without a driver cannot take the work";
}

}  // namespace
