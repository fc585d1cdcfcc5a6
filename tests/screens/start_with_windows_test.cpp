// Starting with the desktop session: the Run value as an autostart entry, written from the
// System page.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/pathutil.h"
#include "core/registry.h"
#include "screens/settings_rig.h"

namespace {

using namespace settings_test;
namespace fs = std::filesystem;

constexpr const char* kStartWithWindowsRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Returns nullopt when the value is absent, which the tests below use to check for deletion.
std::optional<std::string> run_value(const char* name) { return reg_get_string(kHiveCurrentUser, kStartWithWindowsRun, name); }

// The base is built first, so the fresh data and autostart folders are in place before anything is
// registered. The members then depend on their order: exe_host needs bin, exe needs exe_host, and
// scoped needs exe.
struct StartWithWindowsRig : SettingsRig {
    TempDir bin;
    std::string exe_host = bin / "urvo_launcher";
    // The Run value holds this normalized form, while the autostart entry's Exec line holds
    // exe_host. The tests compare each with its own form.
    std::string exe = normalize_path(exe_host);
    ScopedExe scoped{exe};

    StartWithWindowsRig() : SettingsRig(settings_config(), SettingsPageId::System) {
        write_text(exe_host, "#!/bin/sh\n");
        // Every test starts with a value under the former name, so its removal can be checked. It
        // is written after the base has opened the settings screen.
        EXPECT_TRUE(reg_set_string(kStartWithWindowsRun, "TolvekLauncher", "\"C:\\Old\\tolvek.exe\""));
    }
    // An absent entry reads as empty text, so a search in it fails as an ordinary check.
    std::string entry() { return fs::exists(autostart()) ? read_text(autostart()) : std::string(); }
};

TEST(StartWithWindows, EnablingWritesTheQuotedProgramAndTheConsoleSwitch) {
    StartWithWindowsRig rig;
    ASSERT_TRUE(set_start_with_windows(true, true));
    EXPECT_EQ(run_value("UrvoLauncher"), "\"" + rig.exe + "\" --console");
    EXPECT_FALSE(run_value("TolvekLauncher"));
    // The autostart entry starts the program by its host path.
    EXPECT_NE(rig.entry().find("\nExec=" + rig.exe_host + " --console\n"), std::string::npos) << rig.entry();

    ASSERT_TRUE(set_start_with_windows(true, false));
    EXPECT_EQ(run_value("UrvoLauncher"), "\"" + rig.exe + "\"");
    // The line break right after the path matters: without it, an entry that still ended in
    // --console would match too.
    EXPECT_NE(rig.entry().find("\nExec=" + rig.exe_host + "\n"), std::string::npos) << rig.entry();
}

// The second argument makes no difference when disabling. The former name's value is deleted even
// when the current one is already gone.
TEST(StartWithWindows, DisablingDeletesBothValuesAndAlwaysSucceeds) {
    StartWithWindowsRig rig;
    ASSERT_TRUE(set_start_with_windows(true, true));
    EXPECT_TRUE(set_start_with_windows(false, true));
    EXPECT_FALSE(run_value("UrvoLauncher"));
    EXPECT_FALSE(fs::exists(rig.autostart()));
    EXPECT_TRUE(set_start_with_windows(false, false)) << "nothing left to delete is no failure";
    ASSERT_TRUE(reg_set_string(kStartWithWindowsRun, "TolvekLauncher", "x"));
    EXPECT_TRUE(set_start_with_windows(false, false));
    EXPECT_FALSE(run_value("TolvekLauncher"));
}

TEST(StartWithWindows, AnUnknownOwnPathWritesNothingAndSaysSo) {
    StartWithWindowsRig rig;
    App& app = rig.app();
    // This replaces the path set by the rig, so from here on the launcher cannot tell where its
    // own program is.
    ScopedExe unknown(std::nullopt);
    EXPECT_FALSE(set_start_with_windows(true, true));
    EXPECT_FALSE(run_value("UrvoLauncher"));
    EXPECT_FALSE(fs::exists(rig.autostart()));
    EXPECT_FALSE(run_value("TolvekLauncher")) << "the former value goes in every case";

    rig.focus("Start with Windows");
    settings_input(app, Action::Accept);
    EXPECT_EQ(rig.toast(), "Could not change the Windows startup setting");
    EXPECT_EQ(app.toast->deadline - mono_now(), 3500ms);
    // The select sound belongs to pressing the row and is heard even though the change failed.
    EXPECT_EQ(rig.heard(), std::set<std::string>{"select"});
    EXPECT_FALSE(rig.s().run_value_present);
    const std::string log = read_text(rig.data / "launcher.log");
    EXPECT_NE(log.find(" ERROR Could not change startup setting\n"), std::string::npos) << log;

    // An entry written earlier stays as it is.
    ASSERT_TRUE(reg_set_string(kStartWithWindowsRun, "UrvoLauncher", "\"C:\\Earlier\\urvo.exe\""));
    EXPECT_FALSE(set_start_with_windows(true, false));
    // A failed call removes only the value under the former name, so a working entry is not lost.
    EXPECT_EQ(run_value("UrvoLauncher"), "\"C:\\Earlier\\urvo.exe\"");
}

// The switch and the console row share one entry: the first creates or deletes it, the second only
// rewrites one that exists. The console setting starts out on, which is why the first press writes
// --console.
TEST(StartWithWindows, TheSystemPageSwitchesTheEntryAndTheConsoleRowFollowsIt) {
    StartWithWindowsRig rig;
    App& app = rig.app();
    EXPECT_FALSE(rig.s().run_value_present);
    rig.focus("Start with Windows");
    settings_input(app, Action::Accept);
    EXPECT_TRUE(rig.s().run_value_present);
    EXPECT_FALSE(app.toast);
    EXPECT_EQ(run_value("UrvoLauncher"), "\"" + rig.exe + "\" --console");

    // The console row rewrites the entry while it exists...
    rig.focus("Open in fullscreen console mode when Windows starts");
    settings_input(app, Action::Accept);
    EXPECT_FALSE(app.config.startup_console);
    // The console choice is saved in the config as well, so it holds even while there is no entry
    // to carry it.
    EXPECT_FALSE(rig.saved()->startup_console);
    EXPECT_EQ(run_value("UrvoLauncher"), "\"" + rig.exe + "\"");

    // ... and leaves it absent when it is not there.
    rig.focus("Start with Windows");
    settings_input(app, Action::Accept);
    EXPECT_FALSE(rig.s().run_value_present);
    EXPECT_FALSE(run_value("UrvoLauncher"));
    rig.focus("Open in fullscreen console mode when Windows starts");
    settings_input(app, Action::Accept);
    EXPECT_TRUE(app.config.startup_console);
    EXPECT_FALSE(run_value("UrvoLauncher"));
    EXPECT_FALSE(fs::exists(rig.autostart()));

    // Opening the screen reads whether the entry is there.
    ASSERT_TRUE(set_start_with_windows(true, false));
    // The direct call above has no access to the screen's state, so run_value_present stays false
    // until the screen is opened again.
    open_settings(app, SettingsPageId::System);
    EXPECT_TRUE(rig.s().run_value_present);
}

}  // namespace
