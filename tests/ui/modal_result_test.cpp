/*
 * Checks what an answered dialog does to the launcher: library, ignored paths, current screen,
 * power requests, toasts, sounds and saved settings. A test builds a ResultEnv, puts a dialog into
 * app.modal and hands an answer to apply_modal_result, often through confirm(), then reads the App
 * and the fakes. Power requests end in FakePower, which copies config.json and the log at the
 * moment of the call, so the order of saving and asking can be tested.
 */
#include "ui/modal_result.h"

#include <gtest/gtest.h>

#include "app/app.h"
#include "core/config.h"
#include "core/save_queue.h"
#include "modal_util.h"
#include "platform/power.h"
#include "support/app_fixture.h"
#include "support/fixtures.h"

namespace {

using std::chrono::milliseconds;

// Records every power request with what config.json and the log held at that moment, and
// answers with a scripted failure when one is set. The real system is never asked.
class FakePower : public PowerBackend {
public:
    struct Call {
        PowerRequest request;
        std::string config_json;
        std::string log;
    };
    // Registers itself as the process-wide backend, and the destructor clears that registration. A
    // second live instance would replace the first, so a test keeps one, inside its ResultEnv.
    explicit FakePower(std::string data_dir) : dir_(std::move(data_dir)) { set_power_backend(this); }
    ~FakePower() override { set_power_backend(nullptr); }

    std::expected<void, PowerFailure> request(PowerRequest r) override {
        // Both files are read before the answer goes out, so a save or log line that comes after
        // the request does not show up in the record. A refused call is recorded as well.
        calls.push_back({r, read_text(dir_ + "/config.json"), read_text(dir_ + "/launcher.log")});
        if (failure) return std::unexpected(*failure);
        return {};
    }

    std::vector<Call> calls;
    std::optional<PowerFailure> failure;

private:
    std::string dir_;
};

GameEntry modal_result_game(std::string id, std::string name, std::string path) {
    GameEntry g;
    g.id = std::move(id);
    g.name = std::move(name);
    g.path = std::move(path);
    g.kind = "pc";
    g.source = "manual";
    return g;
}

// Three games, one for each way a removal can treat ignored_paths: Alpha's path is new to the
// list, Beta has no path, and Gamma's is already there with other case and slashes. The collection
// names Alpha twice, so removing it has to take out both entries.
Config modal_result_library_config() {
    Config c = default_config();
    c.games = {modal_result_game("aaaaaaaaaaa1", "Alpha", "D:\\Games\\Alpha\\alpha.exe"), modal_result_game("aaaaaaaaaaa2", "Beta", ""),
               modal_result_game("aaaaaaaaaaa3", "Gamma", "C:\\Games\\Gamma\\gamma.exe")};
    c.games[1].uri = "steam://rungameid/10";  // a store game known by its link alone
    c.games[1].source = "steam";
    c.collections = {Collection{"c1", "Evenings", {"aaaaaaaaaaa1", "aaaaaaaaaaa3", "aaaaaaaaaaa1"}}};
    c.ignored_paths = {"c:/games/GAMMA/Gamma.EXE"};
    return c;
}

// Member order matters. The data directory comes first because FakePower takes its path, and the
// fakes are in place before the App is made. Destruction runs the other way, so the App goes while
// they still exist.
struct ResultEnv {
    ScopedDataDir data;
    FakeClock clock;
    HeardSounds sounds;
    FakePower power{data.path()};
    TestApp t = make_test_app(modal_result_library_config());

    // Loads the file over the defaults. Without the wait, a save still on its way could leave the
    // older file to be read.
    Config saved() {
        Config c = default_config();
        wait_for_saves();
        auto loaded = load_config(c, data / "config.json");
        // EXPECT and not ASSERT, because a failed ASSERT returns without a value and this function
        // returns a Config.
        EXPECT_TRUE(loaded) << (loaded ? "" : loaded.error());
        return c;
    }
    // Replaces whatever dialog is open and answers it at once. This skips the dialog's own input
    // handling, so it does not matter which side is selected.
    void confirm(ModalPurpose purpose) {
        t->modal = open_confirm(std::move(purpose), "Sure?", {}, "Yes", true);
        apply_modal_result(*t, ModalResult::Confirmed);
    }
};

std::vector<std::string> ids(const std::vector<GameEntry>& games) {
    std::vector<std::string> out;
    for (const auto& g : games) out.push_back(g.id);
    return out;
}

// Each case starts from a new environment, so removals do not add up. For Alpha the collection
// goes from 1, 3, 1 to just 3, and its path is appended to the ignored list as spelled. For Gamma
// the list stays at one entry, since paths that differ only in case and slashes count as the same.
TEST(ModalResult, RemovingAGameUpdatesTheLibraryAndTheIgnoredPaths) {
    struct Case {
        const char* id;
        std::vector<std::string> games_left;
        std::vector<std::string> collection_left;
        std::vector<std::string> ignored;
        const char* toast;
    } cases[] = {
        {"aaaaaaaaaaa1",
         {"aaaaaaaaaaa2", "aaaaaaaaaaa3"},
         {"aaaaaaaaaaa3"},
         {"c:/games/GAMMA/Gamma.EXE", "D:\\Games\\Alpha\\alpha.exe"},
         "Removed Alpha from the library (your files were not touched)"},
        // No path: nothing to ignore.
        {"aaaaaaaaaaa2",
         {"aaaaaaaaaaa1", "aaaaaaaaaaa3"},
         {"aaaaaaaaaaa1", "aaaaaaaaaaa3", "aaaaaaaaaaa1"},
         {"c:/games/GAMMA/Gamma.EXE"},
         "Removed Beta from the library (your files were not touched)"},
        // Already ignored under another spelling of the same path.
        {"aaaaaaaaaaa3",
         {"aaaaaaaaaaa1", "aaaaaaaaaaa2"},
         {"aaaaaaaaaaa1", "aaaaaaaaaaa1"},
         {"c:/games/GAMMA/Gamma.EXE"},
         "Removed Gamma from the library (your files were not touched)"},
    };
    for (const auto& c : cases) {
        ResultEnv env;
        env.confirm(ModalPurpose::for_game(ModalPurpose::RemoveGame, c.id));
        App& app = *env.t;
        EXPECT_FALSE(app.modal);
        // The test saves nothing itself, so the shorter list on disk has to come from the removal.
        Config disk = env.saved();
        EXPECT_EQ(ids(disk.games), c.games_left) << c.id;
        EXPECT_EQ(app.config.collections.at(0).games, c.collection_left) << c.id;
        EXPECT_EQ(disk.ignored_paths, c.ignored) << c.id;
        EXPECT_EQ(app.config.ignored_paths, c.ignored) << c.id;
        ASSERT_TRUE(app.toast);
        EXPECT_EQ(app.toast->text, c.toast);
        EXPECT_EQ(app.toast->deadline, env.clock.mono() + milliseconds(3500));
        EXPECT_TRUE(env.sounds.names().empty());
        for (const HomeTile& tile : app.home.home_tiles) EXPECT_NE(tile.id, c.id);
    }
}

// The details page is left when the removed id equals the shown one, even if the library no longer
// has that game, and the way leads to from_screen. A transition starts unless animation is off. In
// the last case Alpha is removed while Gamma is shown, so the page stays.
TEST(ModalResult, RemovingTheGameOnShowLeavesItsDetailsPage) {
    struct Case {
        const char* removed;
        const char* shown;
        Screen came_from;
        const char* animation;
        Screen want;
        bool transition;
    } cases[] = {
        {"aaaaaaaaaaa1", "aaaaaaaaaaa1", Screen::Library, "full", Screen::Library, true},
        {"aaaaaaaaaaa1", "aaaaaaaaaaa1", Screen::Library, "off", Screen::Library, false},
        {"aaaaaaaaaaa1", "aaaaaaaaaaa1", Screen::Home, "full", Screen::Home, true},
        {"gone00000000", "gone00000000", Screen::Library, "full", Screen::Library, true},  // already gone
        {"aaaaaaaaaaa1", "aaaaaaaaaaa3", Screen::Library, "full", Screen::Details, false},  // another game
    };
    for (const auto& c : cases) {
        ResultEnv env;
        App& app = *env.t;
        app.config.animation = c.animation;
        app.backdrop.anim_level = app.config.animation == "off" ? 2 : 0;
        app.screen = Screen::Details;
        app.details.game_id = c.shown;
        app.details.from_screen = c.came_from;
        // Cleared so that a value found afterwards can only come from the removal.
        app.transition_start.reset();
        env.confirm(ModalPurpose::for_game(ModalPurpose::RemoveGame, c.removed));
        EXPECT_EQ(app.screen, c.want) << c.removed << " from " << screen_name(c.came_from);
        EXPECT_EQ(app.transition_start.has_value(), c.transition) << c.removed << " " << c.animation;
        EXPECT_EQ(env.sounds.heard("back"), c.want != Screen::Details);
    }
}

TEST(ModalResult, RestartSavesBeforeThePowerCallAndSleepDoesNot) {
    struct Case {
        PowerAction action;
        PowerRequest request;
        const char* label;
        bool saves;
    } cases[] = {
        {PowerAction::Restart, PowerRequest::Reboot, "Restart", true},
        {PowerAction::ShutDown, PowerRequest::PowerOff, "Shut down", true},
        {PowerAction::Sleep, PowerRequest::Suspend, "Sleep", false},
    };
    for (const auto& c : cases) {
        ResultEnv env;
        App& app = *env.t;
        // Puts the unchanged settings on disk first. The new sound value then lives in memory
        // alone, and finding it in the recorded config.json means that the power action saved
        // before it asked.
        save_config(app.config);
        app.config.sound = false;  // a change not yet on disk
        app.quick.open = true;
        env.confirm(ModalPurpose::for_power(c.action));
        ASSERT_EQ(env.power.calls.size(), 1u) << c.label;
        const auto& call = env.power.calls[0];
        EXPECT_EQ(call.request, c.request);
        EXPECT_EQ(call.config_json.find("\"sound\": false") != std::string::npos, c.saves) << c.label;
        // Looks in the recorded log, not the current one, so the line has to be written before the
        // request: after a real reboot it would be too late.
        EXPECT_NE(call.log.find(std::string("INFO Power action: ") + c.label), std::string::npos) << call.log;
        EXPECT_FALSE(app.quick.open);
        EXPECT_FALSE(app.modal);
        EXPECT_FALSE(app.toast);
    }
}

TEST(ModalResult, RefusedPowerActionsAreReported) {
    // For sleep, the flag in PowerFailure picks between two fixed messages and the system's detail
    // is left out. Restart and shut down put the detail after the colon, shown here with the flag
    // false and true.
    struct Case {
        PowerAction action;
        PowerFailure failure;
        const char* message;
    } cases[] = {
        {PowerAction::Sleep, {true, "no logind"}, "Sleep is not available on this PC."},
        {PowerAction::Sleep, {false, "Access denied"},
         "Windows did not go to sleep (sleep may be turned off in the power settings)."},
        {PowerAction::Restart, {false, "Access denied"}, "Windows could not restart: Access denied"},
        {PowerAction::ShutDown, {true, "system bus: No such file or directory"},
         "Windows could not shut down: system bus: No such file or directory"},
    };
    for (const auto& c : cases) {
        ResultEnv env;
        env.power.failure = c.failure;
        env.confirm(ModalPurpose::for_power(c.action));
        App& app = *env.t;
        ASSERT_TRUE(app.toast);
        EXPECT_EQ(app.toast->text, c.message);
        EXPECT_EQ(app.toast->deadline, env.clock.mono() + milliseconds(5000));
        EXPECT_TRUE(env.sounds.heard("error"));
        EXPECT_NE(read_text(env.data / "launcher.log").find(std::string("ERROR ") + c.message), std::string::npos);
    }
}

TEST(ModalResult, SeparatorsKeepTheMenuOpenOtherRowsCloseIt) {
    ResultEnv env;
    App& app = *env.t;
    app.modal = open_menu(ModalPurpose::AddGamesMenu, "Add", buttons_of({"files", "sep", "scan"}));
    // Selection 2 and the hit rectangle below act as marks: a newly opened menu would have
    // neither, so finding both afterwards shows that the same dialog was put back.
    std::get<ButtonListKind>(app.modal->kind).selection = 2;
    app.modal->hit_rects.push_back({{1, 2, 3, 4}, 0, 0});
    apply_modal_result(app, ModalResult::button_chosen(1));
    ASSERT_TRUE(app.modal);
    EXPECT_EQ(std::get<ButtonListKind>(app.modal->kind).selection, 2u);
    EXPECT_EQ(app.modal->hit_rects.size(), 1u);  // put back exactly as it was

    apply_modal_result(app, ModalResult::button_chosen(2));
    EXPECT_FALSE(app.modal);
    EXPECT_FALSE(env.sounds.heard("back"));

    // A row that is not there closes the menu without doing anything.
    app.modal = open_menu(ModalPurpose::AddGamesMenu, "Add", buttons_of({"files"}));
    // Index 7 lies past the single button, so the index has to be checked against the list before
    // a row is looked up.
    apply_modal_result(app, ModalResult::button_chosen(7));
    EXPECT_FALSE(app.modal);
}

TEST(ModalResult, AnswersThatOnlyClose) {
    ResultEnv env;
    App& app = *env.t;
    // A confirmation for a purpose without a confirmation action.
    app.modal = open_confirm(ModalPurpose::GameMenu, "?", {}, "Yes", false);
    apply_modal_result(app, ModalResult::Confirmed);
    EXPECT_FALSE(app.modal);
    EXPECT_FALSE(app.exit_requested);
    EXPECT_FALSE(app.toast);

    // Text entered into something that is not a text input, or a button of something that is
    // not a list.
    app.modal = open_message("Info", {"x"});
    apply_modal_result(app, ModalResult::TextEntered);
    EXPECT_FALSE(app.modal);
    app.modal = open_message("Info", {"x"});
    apply_modal_result(app, ModalResult::button_chosen(0));
    EXPECT_FALSE(app.modal);

    app.modal = open_message("Info", {"x"});
    apply_modal_result(app, ModalResult::NoAnswer);
    EXPECT_TRUE(app.modal);
    // Sounds pile up from the start of the test, so this also covers the three dialogs closed
    // above: none of them made a sound.
    EXPECT_TRUE(env.sounds.names().empty());
    apply_modal_result(app, ModalResult::Closed);
    EXPECT_FALSE(app.modal);
    EXPECT_TRUE(env.sounds.heard("back"));
}

TEST(ModalResult, ExitAndButtonMapReset) {
    ResultEnv env;
    App& app = *env.t;
    int redraws = env.t.window->redraws;
    env.confirm(ModalPurpose::ExitLauncher);
    EXPECT_TRUE(app.exit_requested);
    EXPECT_GT(env.t.window->redraws, redraws);

    // The map lives in two places, the config and the pads' live copy. Both are changed first, so
    // that comparing them with the standard map later proves that each was reset.
    app.config.button_map[PadButton::A] = Action::Search;
    app.config.button_map[PadButton::Y] = Action::Accept;
    app.pads.live_map = app.config.button_map;
    env.confirm(ModalPurpose::ResetButtonMap);
    EXPECT_EQ(app.config.button_map, default_button_map());
    EXPECT_EQ(app.pads.live_map, default_button_map());
    EXPECT_EQ(env.saved().button_map, default_button_map());
    ASSERT_TRUE(app.toast);
    EXPECT_EQ(app.toast->text, "Controller buttons are back to the standard layout");
    EXPECT_EQ(app.toast->deadline, env.clock.mono() + milliseconds(3000));
}

// Alpha has a path but no uri, and the second id is not in the library. Neither confirmation may
// start a StoreWatch timer. Timers are counted by kind, since the App may hold others.
TEST(ModalResult, InstallWithoutALinkDoesNothing) {
    ResultEnv env;
    App& app = *env.t;
    auto watches = [&] {
        return std::count_if(app.timers.begin(), app.timers.end(), [](const Timer& t) { return t.kind == TimerKind::StoreWatch; });
    };
    const auto before = watches();
    env.confirm(ModalPurpose::for_game(ModalPurpose::InstallGame, "aaaaaaaaaaa1"));
    env.confirm(ModalPurpose::for_game(ModalPurpose::InstallGame, "missing00000"));
    EXPECT_FALSE(app.modal);
    EXPECT_FALSE(app.toast);
    EXPECT_EQ(watches(), before);
}

TEST(ModalResult, FirmwarePanelButtonsPlayTheSelectSound) {
    ResultEnv env;
    App& app = *env.t;
    app.modal = open_firmware_panel(PanelOffer{});
    apply_modal_result(app, ModalResult::panel_button("later"));
    EXPECT_TRUE(env.sounds.heard("select"));
}

}  // namespace
