// The settings table and the functions that read or step one row: choices, button rows, the
// emulator status texts and the profile's most played line.
#include <gtest/gtest.h>

#include <cmath>

#include "profiles/store.h"
#include "screens/settings_rig.h"
#include "support/fixtures.h"

namespace {

using namespace settings_test;
using K = SettingsItemKind;
using A = SettingsAction;

// The expected table is a full literal copy, so a moved row, a reworded label or a renumbered
// action fails here. Pages and rows are compared by position, and ids as plain numbers. Toggle,
// choice, number and list rows are identified by their config key instead.
TEST(SettingsTable, SevenPagesWithTheirRowsInOrder) {
    struct Row {
        K kind;
        // Action numbers are the enum's own values, not row positions: on the Emulators page 15
        // stands before 14. A value of -1 also tells the loop below to compare the key.
        int id_or_slot;  // action id, button slot, or -1
        std::string_view key;
        std::string_view label;
    };
    struct Page {
        std::string_view name, description;
        std::vector<Row> rows;
    };
    const Page expected[] = {
        {"Account",
         "Your profile, picture, password and sign-in.",
         {{K::Action, 0, "", "Profile"},
          {K::Action, 1, "", "Change profile picture"},
          {K::Action, 2, "", "Profile colour"},
          {K::Action, 3, "", "Change password"},
          {K::Action, 4, "", "Sign me in automatically"},
          {K::Action, 5, "", "Switch profile / Sign out"},
          {K::Action, 6, "", "Remove this profile"}}},
        {"Library",
         "Where URVO finds your games and how the shelf is sorted.",
         {{K::Action, 7, "", "Find installed games now (Steam, Epic, folders)"},
          {K::Action, 8, "", "Games folders to watch"},
          {K::Toggle, -1, "auto_scan", "Look for new games when URVO starts"},
          {K::Toggle, -1, "live_detect", "Watch Steam and Epic: new installs appear by themselves"},
          {K::Action, 9, "", "Sort games by"}}},
        {"Controller",
         "What each button does, the button pictures, and getting back from a game.",
         {{K::Action, 23, "", "Connected controllers"},
          {K::Action, 24, "", "Connect an Xbox / PlayStation controller (Bluetooth)"},
          {K::Toggle, -1, "controller_welcome", "Ask about a controller when URVO starts"},
          {K::Choice, -1, "prompt_style", "Button pictures"},
          {K::Toggle, -1, "home_combo", "Hold View + Menu (or press Guide) in a game to come back to URVO"},
          {K::ButtonRow, 0, "", "A / Cross"},
          {K::ButtonRow, 1, "", "B / Circle"},
          {K::ButtonRow, 2, "", "X / Square"},
          {K::ButtonRow, 3, "", "Y / Triangle"},
          {K::ButtonRow, 4, "", "LB / L1"},
          {K::ButtonRow, 5, "", "RB / R1"},
          {K::ButtonRow, 6, "", "LT / L2"},
          {K::ButtonRow, 7, "", "RT / R2"},
          {K::ButtonRow, 8, "", "Menu / Start / Options"},
          {K::ButtonRow, 9, "", "View / Select / Create"},
          {K::ButtonRow, 10, "", "Left stick press"},
          {K::ButtonRow, 11, "", "Right stick press"},
          {K::Action, 22, "", "Reset buttons to the standard layout"}}},
        {"Emulators",
         "The built-in RPCS3 (PS3) and Xenia Canary (Xbox 360).",
         {{K::Action, 11, "", "PS3 emulator program (RPCS3)"},
          {K::Action, 12, "", "Install PS3 firmware (one time, needed for PS3 games)"},
          {K::Action, 13, "", "Open RPCS3 (change emulator settings)"},
          {K::Action, 15, "", "Xbox 360 emulator program (Xenia)"},
          {K::Action, 14, "", "Open Xenia (change emulator settings)"},
          {K::Toggle, -1, "emu_fullscreen", "Start PS3 / Xbox 360 games fullscreen"}}},
        {"Look & sound",
         "Theme, colours, wallpaper, tiles, animations, sound and the screen.",
         {{K::Choice, -1, "theme", "Dashboard theme"},
          {K::Choice, -1, "accent", "Accent colour"},
          {K::Toggle, -1, "game_theme", "Game colours and artwork in the background"},
          {K::Action, 21, "", "Background wallpaper"},
          {K::Choice, -1, "tile_size", "Game tile size"},
          {K::Choice, -1, "layout", "Library layout"},
          {K::Choice, -1, "ui_scale", "Interface size"},
          {K::Action, 10, "", "Animations"},
          {K::Toggle, -1, "sound", "Sound effects"},
          {K::Toggle, -1, "fullscreen", "Fullscreen (off = window)"}}},
        {"Performance",
         "Graphics card, game mode and freeing memory for games.",
         {{K::Toggle, -1, "gpu_high_performance", "Use NVIDIA / high-performance GPU for games"},
          {K::Action, 17, "", "Graphics check (DirectX 12 + GPU)"},
          {K::Toggle, -1, "memory_saver", "Game mode: free URVO's memory while playing"},
          {K::Toggle, -1, "cleanup_enabled", "Close background apps when a game starts"},
          {K::Number, -1, "threshold_mb", "Close apps using more than"},
          {K::List, -1, "always_close", "Always close these apps"},
          {K::List, -1, "protected", "Never close these apps"},
          {K::Action, 16, "", "Preview: what would close right now?"}}},
        {"System",
         "Start-up, power, version and credits.",
         {{K::Action, 18, "", "Start with Windows"},
          {K::Toggle, -1, "startup_console", "Open in fullscreen console mode when Windows starts"},
          {K::Action, 28, "", "Quick menu (volume, display, power)"},
          {K::Action, 25, "", "Sleep"},
          {K::Action, 26, "", "Restart"},
          {K::Action, 27, "", "Shut down"},
          {K::Action, 19, "", "About URVO"},
          {K::Action, 20, "", "Credits"}}},
    };
    const auto& pages = settings_pages();
    // This must stop the test on a mismatch, because the loop uses the same index into expected
    // and an eighth page would read past its end.
    ASSERT_EQ(pages.size(), 7u);
    for (size_t p = 0; p < pages.size(); ++p) {
        SCOPED_TRACE(pages[p].name);
        // A page's id is also its index in the table, so inserting or moving a page means
        // renumbering the ids with it.
        EXPECT_EQ(size_t(pages[p].id), p);
        EXPECT_EQ(pages[p].name, expected[p].name);
        EXPECT_EQ(pages[p].description, expected[p].description);
        // Again a hard stop, since rows[i] below relies on both lists being equally long.
        ASSERT_EQ(pages[p].items.size(), expected[p].rows.size());
        for (size_t i = 0; i < pages[p].items.size(); ++i) {
            const SettingsItem& item = pages[p].items[i];
            const Row& row = expected[p].rows[i];
            SCOPED_TRACE(row.label);
            EXPECT_EQ(item.kind, row.kind);
            EXPECT_EQ(item.label, row.label);
            if (row.kind == K::Action) { EXPECT_EQ(int(item.action), row.id_or_slot); }
            if (row.kind == K::ButtonRow) { EXPECT_EQ(int(item.slot), row.id_or_slot); }
            if (row.kind == K::Choice) { EXPECT_TRUE(item.shown) << "the row says how its value is shown"; }
            // Only rows without an action id or slot have their key compared; a key on an action
            // or button row would go unnoticed here.
            if (row.id_or_slot < 0) { EXPECT_EQ(item.key, row.key); }
        }
    }
    // Page 5, row 4 is "Close apps using more than". From 100 to 8000 in steps of 50 is exactly
    // 158 steps, so stepping up from the minimum lands on the maximum.
    const SettingsItem& threshold = pages[5].items[4];
    EXPECT_EQ(threshold.min, 100);
    EXPECT_EQ(threshold.max, 8000);
    EXPECT_EQ(threshold.step, 50);
    EXPECT_EQ(threshold.unit, "MB");
}

// Each switch is written through the pointer from toggle_field and read back through toggle_value,
// so the two lookups must agree on the field behind a key. Testing both true and false rules out a
// lookup that returns a constant.
TEST(SettingsTable, ToggleValueKnowsExactlyTheTwelveSwitches) {
    SettingsRig rig;
    App& app = rig.app();
    const char* keys[] = {"sound",          "auto_scan",       "game_theme",      "fullscreen",
                          "home_combo",     "live_detect",     "memory_saver",    "emu_fullscreen",
                          "cleanup_enabled", "startup_console", "controller_welcome", "gpu_high_performance"};
    for (const char* key : keys) {
        SCOPED_TRACE(key);
        bool* field = toggle_field(app.config, key);
        // A null pointer has to end the test here, as the next line writes through it.
        ASSERT_NE(field, nullptr);
        *field = true;
        EXPECT_TRUE(toggle_value(app, key));
        *field = false;
        EXPECT_FALSE(toggle_value(app, key));
    }
    // Keys are matched with their exact case, and the key of a number row is no switch.
    // toggle_value answers false for both, so its false alone does not tell an unknown key from a
    // switch that is off; the null from toggle_field does.
    EXPECT_FALSE(toggle_value(app, "Sound"));
    EXPECT_FALSE(toggle_value(app, "threshold_mb"));
    EXPECT_EQ(toggle_field(app.config, "view"), nullptr);
}

// Names wrap at both ends, while the interface size stops at 0.8 and 1.5. A value that is not on
// the list is no error: "neon" steps right to "midnight". The sizes 1.02 and 1.3 both step as if
// they stood between 0.9 and 1.1, so 1.3 goes right to 1.1 and not to 1.5.
TEST(SettingsTable, ChoicesStepWrapOrClampAndAreSavedWithMove) {
    struct Case {
        const char* key;
        std::string before;
        // Rows for named choices keep 1 before and after, which also checks that stepping them
        // leaves the interface size alone.
        double scale_before;
        int8_t direction;
        std::string after;
        double scale_after;
    } cases[] = {
        {"theme", "sakura", 1, +1, "urvo", 1},
        {"theme", "urvo", 1, -1, "sakura", 1},
        {"theme", "neon", 1, +1, "midnight", 1},
        {"accent", "gold", 1, +1, "auto", 1},
        {"accent", "auto", 1, -1, "gold", 1},
        {"layout", "row", 1, +1, "grid", 1},
        {"tile_size", "small", 1, -1, "large", 1},
        {"prompt_style", "nintendo", 1, +1, "auto", 1},
        {"ui_scale", "", 1.5, +1, "", 1.5},
        {"ui_scale", "", 1.02, -1, "", 0.9},
        {"ui_scale", "", 1.3, +1, "", 1.1},
        {"ui_scale", "", 0.8, -1, "", 0.8},
        {"ui_scale", "", 1.25, -1, "", 1.1},
    };
    // Each case gets its own rig, so the saved file and the recorded sounds can only come from
    // that one step.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.before + " " + std::to_string(c.scale_before));
        SettingsRig rig;
        App& app = rig.app();
        const std::string_view key = c.key;
        // Taking the config as a parameter lets the same lookup serve the live config and the one
        // read back from disk. It returns null for ui_scale, hence the checks on field before each
        // use.
        auto field_of = [&](Config& config) -> std::string* {
            if (key == "theme") return &config.theme;
            if (key == "accent") return &config.accent;
            if (key == "layout") return &config.layout;
            if (key == "tile_size") return &config.tile_size;
            if (key == "prompt_style") return &config.prompt_style;
            return nullptr;
        };
        std::string* field = field_of(app.config);
        // The value goes straight into the config, which is how a name outside the list such as
        // "neon" gets in.
        if (field) *field = c.before;
        app.config.ui_scale = c.scale_before;
        cycle_setting_choice(app, key, c.direction);
        if (field) { EXPECT_EQ(*field, c.after); }
        EXPECT_DOUBLE_EQ(app.config.ui_scale, c.scale_after);
        // The sound and the save below are expected even where the value cannot move, as with 1.5
        // stepped right.
        EXPECT_EQ(rig.heard(), std::set<std::string>{"move"});
        // saved() waits for pending saves before it reads, so the check does not race the writing
        // of the file.
        auto saved = rig.saved();
        ASSERT_TRUE(saved);
        if (field) { EXPECT_EQ(*field_of(*saved), c.after); }
        EXPECT_DOUBLE_EQ(saved->ui_scale, c.scale_after);
    }
}

// "animation" is not a choice key, and "Theme" differs from the real key only in case. The whole
// config is compared, so a change to some other field would show as well. The missing file also
// proves that setting up the rig and opening the screen save nothing by themselves.
TEST(SettingsTable, AnUnknownChoiceKeyChangesNothing) {
    SettingsRig rig;
    App& app = rig.app();
    const Config before = app.config;
    cycle_setting_choice(app, "animation", +1);
    cycle_setting_choice(app, "Theme", +1);
    EXPECT_EQ(app.config, before);
    EXPECT_TRUE(rig.heard().empty());
    EXPECT_FALSE(rig.saved());
}

// The actions form a ring: from None, right gives Accept and left gives Fullscreen. First is not a
// stop on that ring; a slot holding it steps exactly as None does, so both directions are tested
// for each of the two.
TEST(SettingsTable, ButtonRowsStepThroughTheActionsAndKeepSelectAndBack) {
    struct Case {
        const char* name;
        PadButton slot;
        Action before;
        int8_t direction;
        Action after;
    } cases[] = {
        {"X from details, right", PadButton::X, Action::Details, +1, Action::Search},
        {"X from details, left", PadButton::X, Action::Details, -1, Action::Back},
        {"left stick, none, right", PadButton::Ls, Action::None, +1, Action::Accept},
        {"left stick, none, left", PadButton::Ls, Action::None, -1, Action::Fullscreen},
        {"a slot holding first moves like none", PadButton::Ls, Action::First, +1, Action::Accept},
        {"first, left", PadButton::Ls, Action::First, -1, Action::Fullscreen},
        {"settings to remove", PadButton::Rs, Action::Settings, +1, Action::Remove},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsRig rig;
        App& app = rig.app();
        // Only the config's map is prepared here. The live map still holds the old action until
        // the step below, so the comparison after it fails if the step updates just one of the
        // two.
        app.config.button_map[c.slot] = c.before;
        cycle_button_action(app, uint8_t(c.slot), c.direction);
        EXPECT_EQ(app.config.button_map[c.slot], c.after);
        EXPECT_EQ(app.pads.live_map, app.config.button_map) << "the live map follows";
        EXPECT_EQ(rig.heard(), std::set<std::string>{"move"});
        auto saved = rig.saved();
        ASSERT_TRUE(saved);
        // The whole map is compared, so a save that loses or shifts another slot is caught too.
        EXPECT_EQ(saved->button_map, app.config.button_map);
    }
}

// In the default map A is the only button with Accept, so a step either way would leave none. The
// refusal has to leave both maps and the file untouched and say why, with the error sound in place
// of "move".
TEST(SettingsTable, TheOnlySelectButtonCannotBeMovedAway) {
    for (int8_t direction : {int8_t(+1), int8_t(-1)}) {
        SCOPED_TRACE(int(direction));
        SettingsRig rig;
        App& app = rig.app();
        // This is a copy, because the call below works on the config's own map.
        const ButtonMap before = app.config.button_map;
        cycle_button_action(app, uint8_t(PadButton::A), direction);
        EXPECT_EQ(app.config.button_map, before);
        EXPECT_EQ(app.pads.live_map, before);
        EXPECT_EQ(rig.toast(), "Select and Back must keep a button");
        EXPECT_EQ(rig.heard(), std::set<std::string>{"error"});
        // rig.toast() gives an empty text when there is no toast, but the deadline is read through
        // app.toast directly and needs one.
        ASSERT_TRUE(app.toast);
        // The fake clock has not moved since the step, so the difference is the toast's full
        // duration and can be compared exactly.
        EXPECT_EQ(app.toast->deadline - mono_now(), 2500ms);
        EXPECT_FALSE(rig.saved()) << "the file is not written";
    }
    // With Back on a second button too, B may move on.
    SettingsRig rig;
    App& app = rig.app();
    app.config.button_map[PadButton::Y] = Action::Back;
    cycle_button_action(app, uint8_t(PadButton::B), +1);
    // Details comes right after Back, the same neighbours as in the X case that steps left from
    // Details to Back.
    EXPECT_EQ(app.config.button_map[PadButton::B], Action::Details);
}

// The status depends on which files exist, so the test adds them one by one and asks again after
// each change.
TEST(SettingsTable, EmulatorStatusTexts) {
    TempDir dir;
    std::filesystem::create_directories(dir / "bin");
    // Only the path matters; no program file is created. The built-in emulators are found from it
    // in the folder above bin, as dir/emulators. The override is declared after dir, so it ends
    // before the temporary folder does.
    ScopedExe exe(dir.path() + "/bin/urvo_launcher");
    const std::string mine = dir / "mine/rpcs3.exe";
    std::filesystem::create_directories(dir / "mine");
    write_text(mine, "MZ");

    SettingsRig rig;
    App& app = rig.app();
    app.config.rpcs3_path = "";
    // Neither a configured path nor a built-in copy exists at this point.
    EXPECT_EQ(emulator_status_text(app, "ps3"), "Not set - press A to choose");
    app.config.rpcs3_path = mine;
    EXPECT_EQ(emulator_status_text(app, "ps3"), "rpcs3.exe");
    app.config.xenia_path = dir / "gone/xenia_canary.exe";
    // A configured file that is gone is still named, without its folder, so the user can see which
    // one is meant.
    EXPECT_EQ(emulator_status_text(app, "xbox360"), "Not found: xenia_canary.exe");

    // A built-in copy beside the launcher wins over a configured file that is gone.
    std::filesystem::create_directories(dir / "emulators/xenia");
    write_text(dir / "emulators/xenia/xenia_canary.exe", "MZ");
    EXPECT_EQ(emulator_status_text(app, "xbox360"), "Built-in (included)  -  press A to use another");
    app.config.xenia_path = "";
    EXPECT_EQ(emulator_status_text(app, "xbox360"), "Built-in (included)  -  press A to use another");
    // The built-in copy is Xenia's alone, so the PS3 text must not change.
    EXPECT_EQ(emulator_status_text(app, "ps3"), "rpcs3.exe");
}

TEST(SettingsTable, MostPlayedLineAndLongDate) {
    // Minutes are cut, not rounded: 59.9 minutes shows as 59m and does not become an hour. From
    // 3600 seconds on, the minutes take two digits, so 3900 seconds or 65 minutes reads 1h 05m.
    EXPECT_EQ(most_played_line(MostPlayed{"Moon Walker", 59.9 * 60}), "Most played: Moon Walker (59m)");
    EXPECT_EQ(most_played_line(MostPlayed{"Moon Walker", 3600}), "Most played: Moon Walker (1h 00m)");
    EXPECT_EQ(most_played_line(MostPlayed{"Pixel Farm", 3900}), "Most played: Pixel Farm (1h 05m)");
    EXPECT_EQ(most_played_line(MostPlayed{"Pixel Farm", 20}), "Most played: Pixel Farm (0m)");
    // Converting NaN to an integer is undefined in C++, so it has to be caught before the minutes
    // are worked out. Negative times also count as zero.
    EXPECT_EQ(most_played_line(MostPlayed{"Pixel Farm", std::nan("")}), "Most played: Pixel Farm (0m)");
    EXPECT_EQ(most_played_line(MostPlayed{"Pixel Farm", -300}), "Most played: Pixel Farm (0m)");

    LocalTime t;
    t.year = 2025;
    t.month = 3;
    t.day = 7;
    EXPECT_EQ(long_date_text(t), "07 March 2025");
    t.month = 12;
    t.day = 31;
    t.year = 999;
    // The year is padded to four digits, as the day is to two.
    EXPECT_EQ(long_date_text(t), "31 December 0999");
}

}  // namespace
