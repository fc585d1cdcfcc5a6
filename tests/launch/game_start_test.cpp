/*
 * Runs the start of a game from the player's request to the state it leaves behind, and checks the
 * pure helpers for the greeting, store links and launch options. Most tests build a StartRig
 * around one library entry, put a fake program, a fake opener or both in place, then request the
 * launch and move the rig's time on so that its timers fire. The outcome is read from the launch
 * state, the toast, the log, the saved config and the records the fake programs write. Those
 * programs are real processes that run beside the test, so their records are polled for unless the
 * process is already known to have ended. Entry fields, settings and fakes must be in place before
 * the launch is requested.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <filesystem>
#include <sstream>
#include <nlohmann/json.hpp>

#include "core/datadir.h"
#include "core/pathutil.h"
#include "core/save_queue.h"
#include "core/unicode.h"
#include "launch/launch_rig.h"
#include "platform/fs.h"
#include "platform/self.h"
#include "support/program_files.h"

namespace {

using namespace std::chrono_literals;
using ms = std::chrono::milliseconds;
namespace fs = std::filesystem;

// The same id has to go to test_game, launch_game and saved_game, since the entry is looked up by
// it.
constexpr const char* kId = "0123456789ab";

// The count, not the freed memory, decides whether there is something to tell, and it also picks
// "app" or "apps".
TEST(GameStart, Greeting) {
    auto report = [](std::vector<std::string> names, double mb) {
        CleanupReport r;
        // The size is read before the names are moved out, as a moved-from vector may be empty.
        r.count = names.size();
        r.names = std::move(names);
        r.freed_mb = mb;
        return std::optional<CleanupReport>(r);
    };
    EXPECT_EQ(launch_greeting(std::nullopt), "Have fun!");
    // A cleaner that ran but closed nothing gets the same greeting as no cleaner at all.
    EXPECT_EQ(launch_greeting(report({}, 0)), "Have fun!");
    // Megabytes are divided by 1024 and shown with one decimal: 512 / 1024 gives 0.5.
    EXPECT_EQ(launch_greeting(report({"Chrome"}, 512)), "Closed 1 background app, freed about 0.5 GB");
    EXPECT_EQ(launch_greeting(report({"Chrome", "Edge", "Spotify"}, 1536)), "Closed 3 background apps, freed about 1.5 GB");
    // 40 / 1024 is about 0.04, which rounds to 0.0; the closed apps are still named by their
    // count.
    EXPECT_EQ(launch_greeting(report({"Chrome", "Edge"}, 40)), "Closed 2 background apps, freed about 0.0 GB");
}

// The whole link has to match, with exact case. A Steam link is the rungameid prefix and 1 to 20
// digits and nothing after them: 20 digits pass, 21 do not, nor does 44O with its letter O. An
// Epic link needs a name of 1 to 200 characters without blanks or slashes, and its query may hold
// just the known pairs, though empty pieces as in "launch&&silent" or a bare "?" are accepted.
TEST(GameStart, StoreLinksThatAreStarted) {
    const std::string epic = "com.epicgames.launcher://apps/";
    struct Case {
        std::string link;
        bool allowed;
    } cases[] = {
        {"steam://rungameid/", false},
        {"steam://rungameid/440", true},
        {"steam://rungameid/12345678901234567890", true},
        {"steam://rungameid/123456789012345678901", false},
        {"steam://rungameid/44O", false},
        {"STEAM://rungameid/440", false},
        {"steam://rungameid/440/", false},
        {"steam://rungameid/440 -novid", false},
        {"steam://install/440", false},
        {"steam://run/440", false},
        {epic + "Fortnite", true},
        {epic + "fn%3A4fe7?action=launch&silent=true", true},
        {epic + "Sugar.Core-1_2?action=launch&&silent=true", true},
        {epic + "Sugar?action=launch&", true},
        {epic + "Sugar?", true},
        {epic + "Sugar?action=install", false},
        {epic + "Sugar?action=launch&evil=1", false},
        {epic + "Sugar Bowl?action=launch", false},
        {epic + "Sugar/Bowl", false},
        {epic + "?action=launch", false},
        {epic, false},
        {epic + std::string(200, 'a'), true},
        {epic + std::string(201, 'a'), false},
        {"COM.EPICGAMES.LAUNCHER://apps/Sugar", false},
        {"https://store.example/app/440", false},
        {"steam://", false},
        {"", false},
    };
    // The link is printed on failure because the rows have no names of their own.
    for (const Case& c : cases) EXPECT_EQ(is_allowed_store_link(c.link), c.allowed) << c.link;
}

// A quote switches quoting on or off and is dropped, without ending the argument, so -name="Big
// Boss"x stays one argument. Quotes with nothing between them still make an empty argument.
// Because a backslash escapes nothing, \"x gives \x: the backslash is kept, the quote opens, and x
// runs to the end.
TEST(GameStart, LaunchOptionsSplitting) {
    using V = std::vector<std::string>;
    struct Case {
        std::string text;
        V args;
    } cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"-width 1920   -height  1080", {"-width", "1920", "-height", "1080"}},
        {"-dir \"C:\\My Games\\Saves\"", {"-dir", "C:\\My Games\\Saves"}},
        {"\"\"", {""}},
        {"-name=\"Big Boss\"x", {"-name=Big Bossx"}},
        {"a\u00a0b\u3000c\nd", {"a", "b", "c", "d"}},  // every Unicode blank separates
        {"\"open", {"open"}},                       // an unclosed quote runs to the end
        {"\"a b", {"a b"}},
        {"C:\\path\\ \\\"x", {"C:\\path\\", "\\x"}},  // backslashes are ordinary characters
        {"\"\" x \"\"", {"", "x", ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(split_launch_options(c.text), c.args) << c.text;
}

// A toast's text as its log line holds it: line breaks written as \n.
std::string one_line(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

// Gives the entry as it stands on disk, or a null JSON value when there is no config file or no
// game with that id. Text that is not valid JSON makes parse throw, which fails the test.
nlohmann::json saved_game(const std::string& id) {
    // Saves are queued, so reading without this wait could find the former file or none.
    wait_for_saves();
    auto text = read_file(data_dir() + "/config.json", kOwnDataFileCap);
    if (!text) return nullptr;
    nlohmann::json config = nlohmann::json::parse(*text);
    for (const auto& g : config["games"])
        if (g["id"] == id) return g;
    return nullptr;
}

// A library of one game made from the fake program (or any file), started through the timers.
struct StartRig : LaunchRig {
    // Initialised after the LaunchRig base, whose games folder it uses. A fake program writes here
    // only if its behaviour's record is set to this path before it is installed.
    std::string record = games / "runs.jsonl";
    explicit StartRig(GameEntry game, bool cleanup = false) : LaunchRig({std::move(game)}, cleanup) {}
    // The reference points into the games vector, so it must not be used once a test has emptied
    // the library.
    GameEntry& game() { return app->config.games[0]; }
    // launch_game only makes the request; the start itself comes from a timer that 150 ms of rig
    // time is enough to fire. Tests that need to act between the two call launch_game themselves.
    void launch() {
        launch_game(*app, kId);
        advance_and_run(150ms);
    }
    std::vector<FakeRun> runs() const { return read_fake_runs(record); }
    template <typename T>
    T* watch() {
        // Null means either that nothing is running or that the game is watched in another way.
        // The pointer leads into launch.running and is dead as soon as the launch ends.
        return app->launch.running ? std::get_if<T>(&app->launch.running->mode) : nullptr;
    }
    // Many fakes sleep far longer than a test lasts, so a child still watched is killed here. This
    // body runs before the base is destroyed, while app still exists.
    ~StartRig() {
        if (auto* child = watch<ChildProgram>()) child->process.end_by_force();
    }
};

TEST(GameStart, DirectStartOfAProgram) {
    TempDir dir;
    std::string path = dir / "Moon Walker/game.exe";
    StartRig rig(test_game(kId, "Moon Walker", path));
    // The program has to outlive the checks below, which look at it while it runs.
    FakeBehaviour b = fake_sleep(20000);
    b.record = rig.record;
    install_fake_program(path, b);
    // The doubled blank and the quotes show which form each check sees: argv holds the split
    // arguments, while the log holds them joined again with single blanks and quotes where needed.
    rig.game().args = "-windowed  -dir \"C:\\My Games\"";
    rig.launch();

    auto* child = rig.watch<ChildProgram>();
    ASSERT_NE(child, nullptr) << rig.toast();
    EXPECT_TRUE(child->process.running());
    // The start returns before the new process has written its record, so the test waits for it.
    ASSERT_TRUE(eventually([&] { return !rig.runs().empty(); }));
    FakeRun run = rig.runs()[0];
    // The process reports its folder with links resolved, so the expected path is resolved too.
    EXPECT_EQ(run.cwd, fs::canonical(dir / "Moon Walker").string());
    EXPECT_EQ(run.argv, (std::vector<std::string>{path, "-windowed", "-dir", "C:\\My Games"}));

    nlohmann::json saved = saved_game(kId);
    ASSERT_FALSE(saved.is_null());
    EXPECT_EQ(saved["play_count"], 1);
    double now = std::chrono::duration<double>(system_now().time_since_epoch()).count();
    // Seconds since 1970, with a fraction. This exact comparison, like the one on game_start
    // below, holds only because the clock stands still between the start and the check.
    EXPECT_DOUBLE_EQ(saved["last_played"].get<double>(), now);
    EXPECT_EQ(rig.game().play_count, 1);

    std::string log = launcher_log();
    EXPECT_NE(log.find(" INFO Launching " + path + "\n"), std::string::npos);
    EXPECT_NE(log.find(" INFO Launch options: -windowed -dir \"C:\\My Games\"\n"), std::string::npos);

    ASSERT_TRUE(rig->launch.overlay.has_value());
    EXPECT_EQ(rig->launch.overlay->title, "Launching Moon Walker");
    EXPECT_EQ(rig->launch.overlay->subtitle, "Have fun!");
    EXPECT_TRUE(rig->launch.launching());
    EXPECT_EQ(rig->launch.game_start, mono_now());
    // The watch looks at the game each second, while the settle timer, 2.5 s after the start, is
    // what lets the launcher step aside.
    EXPECT_EQ(rig.timers(TimerKind::GameExitWatch), std::vector<ms>{1s});
    EXPECT_EQ(rig.timers(TimerKind::LaunchSettled), std::vector<ms>{2500ms});
    EXPECT_FALSE(rig->toast.has_value());
}

TEST(GameStart, AfterTheCleanerTheGreetingTellsWhatItClosedAndThePhaseGoesOn) {
    TempDir dir;
    std::string path = dir / "game.exe";
    install_fake_program(path, fake_exit(0));
    StartRig rig(test_game(kId, "Moon Walker", path), true);
    // Time is not moved on here: the test plays the cleaner's part and calls start_game_process
    // itself with a report.
    launch_game(*rig, kId);
    // An odd value no fresh overlay would have by chance, so finding it again proves that the
    // start changed the text of the overlay already shown and did not build a new one.
    rig->launch.overlay->phase = 1.25f;
    CleanupReport report;
    report.names = {"Chrome", "Edge"};
    report.count = 2;
    report.freed_mb = 2048;
    start_game_process(*rig, report);
    ASSERT_TRUE(rig->launch.overlay.has_value());
    EXPECT_EQ(rig->launch.overlay->subtitle, "Closed 2 background apps, freed about 2.0 GB");
    EXPECT_EQ(rig->launch.overlay->phase, 1.25f);
}

TEST(GameStart, FailuresLeaveTheLibraryAlone) {
    TempDir dir;
    // The file is never created, so every case that uses this path meets a missing program.
    const std::string gone = dir / "Gone/game.exe";
    const std::string not_found = "File not found:\n" + gone +
                                  "\n\nThe game may have been moved or uninstalled. Remove the tile and add it again.";
    struct Case {
        const char* name;
        GameEntry game;
        std::function<void(StartRig&)> between;  // after the request, before the start
        std::string message;
    } cases[] = {
        // Stored in the program's form, shown in the system's.
        {"missing program", test_game(kId, "Gone", normalize_path(gone)), nullptr, not_found},
        {"store game whose folder was deleted", test_game(kId, "Gone", gone, "steam://rungameid/440"), nullptr,
         not_found},
        {"game removed meanwhile", test_game(kId, "Gone", gone), [](StartRig& r) { r->config.games.clear(); },
         "That game is no longer in the library."},
        {"refused store link", test_game(kId, "Odd", dir.path(), "steam://rungameid/440;calc"), nullptr,
         "This game's store link is not a Steam or Epic link URVO starts. Remove the tile and let URVO find the game "
         "again."},
        {"ps3 without RPCS3", test_game(kId, "Disc", dir.path(), "", "ps3"), nullptr,
         "RPCS3 is not set up yet.\n\nThe built-in copy was not found next to URVO (emulators folder), so open "
         "Settings and choose the RPCS3 program."},
        {"xbox360 without Xenia", test_game(kId, "Disc", dir.path(), "", "xbox360"), nullptr,
         "Xenia is not set up yet.\n\nThe built-in copy was not found next to URVO (emulators folder), so open "
         "Settings and choose the Xenia program."},
    };
    // Each failure must look the same from outside: nothing runs, the overlay goes, one toast and
    // one error line carry the message, and neither the play count nor the config file is touched.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stands in for the system's opener, so an empty list of runs later proves that no link
        // was handed over.
        FakeOpener opener;
        StartRig rig(c.game);
        launch_game(*rig, kId);
        // Acts in the gap between request and start; emptying the library here makes the start
        // look for an id that is gone.
        if (c.between) c.between(rig);
        rig.advance_and_run(150ms);
        EXPECT_FALSE(rig->launch.running.has_value());
        EXPECT_FALSE(rig->launch.launching());
        EXPECT_FALSE(rig->launch.overlay.has_value());
        EXPECT_EQ(rig.toast(), c.message);
        EXPECT_EQ(rig.toast_lifetime(), 8000ms);
        // The toast has real line breaks, but its log entry must stay on one line, hence the
        // converted text.
        EXPECT_NE(launcher_log().find(" ERROR " + one_line(c.message) + "\n"), std::string::npos);
        EXPECT_FALSE(fs::exists(data_dir() + "/config.json")) << "nothing was saved";
        // One case has emptied the library, and game() would then index an empty vector.
        if (!rig->config.games.empty()) {
            EXPECT_EQ(rig.game().play_count, 0);
        }
        EXPECT_TRUE(rig.timers(TimerKind::GameExitWatch).empty());
        EXPECT_TRUE(opener.runs().empty());
        if (!c.game.uri.empty()) {
            bool warned = launcher_log().find(" WARNING Refused an unexpected store link: " + c.game.uri + "\n") !=
                          std::string::npos;
            // The warning belongs to refused links only: "440;calc" must cause it, while the
            // deleted store game has a good link and fails for its folder alone.
            EXPECT_EQ(warned, !is_allowed_store_link(c.game.uri));
        }
    }
}

// With the cleaner on, the start comes later than the request, so the launch may be over by then.
// A late start_game_process must neither run the game nor replace the toast of the failure.
TEST(GameStart, NothingHappensOnceTheLaunchHasEnded) {
    TempDir dir;
    install_fake_program(dir / "game.exe", fake_exit(0));
    StartRig rig(test_game(kId, "Moon Walker", dir / "game.exe"), true);
    launch_game(*rig, kId);
    launch_failed(*rig, "gone");
    start_game_process(*rig, CleanupReport{});
    EXPECT_FALSE(rig->launch.running.has_value());
    EXPECT_EQ(rig.game().play_count, 0);
    EXPECT_EQ(rig.toast(), "gone");
}

TEST(GameStart, ANewlineInTheGamesPathStaysInsideItsOneLogLine) {
    TempDir dir;
    const std::string path = dir / "Moon\nWalker/game.exe";
    StartRig rig(test_game(kId, "Moon Walker", path));
    FakeBehaviour b = fake_sleep(20000);
    b.record = rig.record;
    install_fake_program(path, b);
    rig.launch();
    ASSERT_NE(rig.watch<ChildProgram>(), nullptr) << rig.toast();

    // Both halves of the name are searched for. If the line break reached the log raw, the rest of
    // the path would form a second line with "Walker" in it and the count would be 2.
    std::vector<std::string> launching;
    std::istringstream lines(launcher_log());
    for (std::string line; std::getline(lines, line);)
        if (line.find("Launching") != std::string::npos || line.find("Walker") != std::string::npos) launching.push_back(line);
    ASSERT_EQ(launching.size(), 1u) << launcher_log();
    // The slash binds tighter than the plus, so the path is put together first and then appended
    // to the text.
    EXPECT_TRUE(launching[0].ends_with(" INFO Launching " + dir / "Moon\\nWalker/game.exe")) << launching[0];
}

TEST(GameStart, StoreLinkStartWatchesTheInstallFolder) {
    TempDir dir;
    // The closing slash is deliberate: the watched folder must still end in exactly one separator.
    std::string folder = dir / "SteamLibrary/steamapps/common/Portal Two/";
    fs::create_directories(folder);
    FakeOpener opener;
    StartRig rig(test_game(kId, "Portal Two", folder, "steam://rungameid/620"));
    rig.launch();
    auto* watch = rig.watch<FolderWatch>();
    ASSERT_NE(watch, nullptr) << rig.toast();
    // The folder is kept in lower case and in the program's path form, with a closing backslash,
    // not as the library entry spells it.
    EXPECT_EQ(watch->folder, unicode_lower(normalize_path(folder)) + "\\");
    EXPECT_EQ(watch->started, mono_now());
    EXPECT_FALSE(watch->seen);
    // No polling is needed: the start itself waits a while for the opener, and this one ends at
    // once.
    auto runs = opener.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].argv, (std::vector<std::string>{opener.program(), "steam://rungameid/620"}));
    EXPECT_EQ(runs[0].cwd, fs::current_path().string()) << "a link gets no working folder";
    EXPECT_NE(launcher_log().find(" INFO Launching steam://rungameid/620\n"), std::string::npos);
    EXPECT_EQ(rig.game().play_count, 1);
}

TEST(GameStart, OpenerRefusingTheStoreLinkFailsTheLaunch) {
    TempDir dir;
    // This opener ends within the start's wait, so its code 4 is known at once and the play is
    // never counted.
    FakeOpener refusing(fake_exit(4));
    const std::string link = "com.epicgames.launcher://apps/Sugar?action=launch&silent=true";
    StartRig rig(test_game(kId, "Sugar", dir.path(), link));
    rig.launch();
    EXPECT_FALSE(rig->launch.running.has_value());
    EXPECT_EQ(rig.toast(), "Windows could not start it (error 4).");
    EXPECT_EQ(refusing.runs().at(0).argv.at(1), link);
    EXPECT_EQ(rig.game().play_count, 0);
}

// An opener still busy when the start's wait ends (xdg-open looking for a handler takes seconds)
// that then fails: the launch ends as a failed start at the next watch tick, with nothing played,
// whether the launcher had already stepped aside for the game or not.
TEST(GameStart, AStoreLinksOpenerFailingAfterTheWaitEndsTheLaunchAsAFailedStart) {
    for (bool stepped_aside : {false, true}) {
        SCOPED_TRACE(stepped_aside ? "after the launcher stepped aside" : "while the overlay shows");
        TempDir dir;
        FakeOpener opener(fake_sleep(60000));
        (void)set_opener_wait(20ms);  // FakeOpener puts the former wait back
        StartRig rig(test_game(kId, "Portal Two", dir.path(), "steam://rungameid/620"));
        rig->config.memory_saver = true;
        // Values other than zero tell putting the former ones back apart from merely clearing
        // them.
        rig.game().play_count = 3;
        rig.game().last_played = 1700000000.5;
        rig.launch();
        // An opener that is still running is no failure yet, so the play is counted for now, 3 to
        // 4, and has to be taken back later.
        ASSERT_EQ(rig.game().play_count, 4);
        auto* watch = rig.watch<FolderWatch>();
        ASSERT_NE(watch, nullptr) << rig.toast();
        ASSERT_TRUE(watch->opener.has_value()) << "the opener still ran when the wait ended";
        if (stepped_aside) {
            // Long enough for the settle timer, which minimizes the window.
            rig.advance_and_run(2500ms);
            ASSERT_TRUE(rig.app.window->minimized);
            ASSERT_TRUE(rig->launch.game_mode);
        }
        // The opener gives up: an end by a signal is a failure as any other code but 0.
        ::kill(watch->opener->pid(), SIGTERM);
        // Waits in real time for the process to be gone; only then is rig time moved on, so that
        // the next watch tick is certain to see the end. That tick ends the launch, and the watch
        // pointer must not be used after it.
        ASSERT_TRUE(watch->opener->wait_for(30s));
        rig.advance_and_run(1s);

        // An end by a signal is reported as 128 plus its number: SIGTERM is 15, which gives 143.
        EXPECT_EQ(rig.toast(), "Windows could not start it (error 143).");
        EXPECT_NE(launcher_log().find(" ERROR Windows could not start it (error 143).\n"), std::string::npos);
        EXPECT_FALSE(rig->launch.running.has_value()) << "the watch stops";
        EXPECT_FALSE(rig->launch.launching());
        EXPECT_FALSE(rig->launch.overlay.has_value());
        EXPECT_FALSE(rig->launch.game_mode);
        EXPECT_EQ(rig.game().playtime, 0);
        EXPECT_EQ(rig.game().play_count, 3) << "a start that failed counts as none";
        EXPECT_EQ(rig.game().last_played, 1700000000.5);
        EXPECT_TRUE(rig.timers(TimerKind::GameExitWatch).empty());
        EXPECT_FALSE(rig.app.window->minimized);
        // The window is brought forward only if it had gone away; while the overlay shows it never
        // left.
        EXPECT_EQ(rig.app.window->fronts, stepped_aside ? 1 : 0);
        rig.advance_and_run(5s);  // the start's own settle timer finds nothing to do
        EXPECT_FALSE(rig.app.window->minimized);
    }
}

// A store link that the client takes (the opener ends well) but from which no program of the
// game's folder ever runs (an update the client shows, a game that fails before its window): the
// wait for it was no play. When the grace time ends, the launch ends as a failed start: no play
// time, no session, no credits, the play count and last-played time as they were, and a notice
// that does not speak of play.
TEST(GameStart, AStoreGameNeverSeenRunningEndsAsAFailedStartWithNothingPlayed) {
    TempDir dir;
    FakeOpener opener;  // ends at once, well
    FakeProcessTable table;
    ProcessEntry client;
    client.pid = 40;
    client.program = "\\usr\\bin\\steam";
    // The client is the only process listed and lies outside the game's folder, so the watch never
    // finds a match.
    table.entries = {client};
    StartRig rig(test_game(kId, "Portal Two", dir.path(), "steam://rungameid/620"));
    rig->config.memory_saver = true;
    rig.game().play_count = 3;
    rig.game().last_played = 1700000000.5;
    // A signed-in profile with known credits is needed for the checks at the end: without one,
    // finding no session and no new credits would prove little.
    ProfileDb& db = *rig->db;
    auto added = db.prepare_cached(
        "INSERT INTO profiles (gamertag, pass_hash, colour, credits, created) VALUES ('Nova', 'x', 0, 10, 0)");
    ASSERT_TRUE(added && added->step());
    Profile nova;
    // Has to follow the insert directly on the same connection, as a later insert would change the
    // value.
    nova.id = sqlite3_last_insert_rowid(db.handle());
    nova.gamertag = "Nova";
    rig->profile = nova;
    // Reads the first column of the first row as a number. A query without a row fails the test;
    // -1 comes back when the statement could not be prepared.
    auto number = [&](const char* sql) {
        auto st = db.prepare_cached(sql);
        EXPECT_TRUE(st && st->step().value_or(false)) << sql;
        return st ? st->column_int(0) : -1;
    };

    rig.launch();
    ASSERT_NE(rig.watch<FolderWatch>(), nullptr) << rig.toast();
    ASSERT_EQ(rig.game().play_count, 4);
    // Time moves in single seconds, the pace of the watch, and the game must still be waited for
    // after 120 of them.
    for (int second = 1; second <= 120; ++second) rig.advance_and_run(1s);
    ASSERT_TRUE(rig.app.window->minimized) << "the launcher stepped aside for the game";
    ASSERT_TRUE(rig->launch.running.has_value()) << "the client is waited for two minutes";
    // The limit is noticed only at a watch tick, so a few more seconds are allowed for the tick
    // that finds the two minutes over.
    for (int second = 121; second <= 124; ++second) rig.advance_and_run(1s);

    EXPECT_FALSE(rig->launch.running.has_value());
    EXPECT_FALSE(rig->launch.game_mode);
    EXPECT_EQ(rig.toast(),
              "Portal Two did not start: nothing in its folder ran within 2 minutes. Its store app may be waiting for "
              "you (an update or a sign-in).");
    EXPECT_FALSE(rig->pending_toast.has_value()) << "no session notice";
    EXPECT_EQ(rig.game().playtime, 0);
    EXPECT_EQ(rig.game().play_count, 3);
    EXPECT_EQ(rig.game().last_played, 1700000000.5);
    // The start had already saved the raised count, so the former one must be written to disk
    // again, not just put back in memory.
    EXPECT_EQ(saved_game(kId)["play_count"], 3);
    EXPECT_EQ(number("SELECT COUNT(*) FROM sessions"), 0);
    EXPECT_EQ(number("SELECT credits FROM profiles WHERE gamertag = 'Nova'"), 10);
    const std::string log = launcher_log();
    EXPECT_NE(log.find(" WARNING Portal Two was never seen running: no program in " + shown_path(dir.path()) +
                       " ran within 2 minutes of its start; no play time is recorded\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(rig.app.window->fronts, 1) << "back in front to say why";
}

// The program gets its host path and the launch options behind wine; the batch file goes through
// "cmd /c" with its path alone.
TEST(GameStart, WindowsProgramsAndBatchFilesRunThroughWine) {
    struct Case {
        const char* file;
        std::vector<std::string> after_wine;  // {} stands for the game's host path
    } cases[] = {
        {"MoonWalker.exe", {"", "-fast", "C:\\My Games"}},
        {"start.bat", {"cmd", "/c", ""}},  // a shell start: no launch options
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        FakeOpener opener;  // PATH: the opener and the fake Wine beside it
        const std::string wine = fs::path(opener.program()).parent_path() / "wine";
        std::string path = dir / ("Moon Walker/" + std::string(c.file));
        // A Windows program without the execute bit: the system could not start it directly, so
        // the start has to go through Wine.
        write_program_file(path, tiny_windows_program(), 0644);
        StartRig rig(test_game(kId, "Moon Walker", path));
        FakeBehaviour b = fake_sleep(20000);
        b.record = rig.record;
        // Placed in the opener's own folder, which is on PATH, before the launch looks for wine.
        install_fake_program(wine, b);
        rig.game().args = "-fast \"C:\\My Games\"";
        rig.launch();

        auto* child = rig.watch<ChildProgram>();
        ASSERT_NE(child, nullptr) << rig.toast();
        ASSERT_TRUE(eventually([&] { return !rig.runs().empty(); }));
        FakeRun run = rig.runs()[0];
        std::vector<std::string> want{wine};
        // For start.bat this builds wine, cmd, /c and the path.
        for (const std::string& a : c.after_wine) want.push_back(a.empty() ? path : a);
        EXPECT_EQ(run.argv, want);
        EXPECT_EQ(run.cwd, fs::canonical(dir / "Moon Walker").string());
        EXPECT_EQ(run.pid, child->process.pid()) << "Wine's process is the game that is watched";
        EXPECT_EQ(rig.game().play_count, 1);
        EXPECT_TRUE(opener.runs().empty());
    }
}

TEST(GameStart, WithoutWineAWindowsProgramFailsAndSaysWhatIsMissing) {
    TempDir dir;
    // No wine is installed beside it this time, which is the one difference from the test above.
    FakeOpener opener;  // the only program on PATH
    std::string path = dir / "Moon Walker/MoonWalker.exe";
    write_program_file(path, tiny_windows_program(), 0644);
    StartRig rig(test_game(kId, "Moon Walker", path));
    rig.launch();
    EXPECT_FALSE(rig->launch.running.has_value());
    EXPECT_FALSE(rig->launch.launching());
    EXPECT_EQ(rig.toast(), "Could not start:\n" + path +
                               "\n\nWine is needed to run Windows programs: install it (Debian's wine package) and try "
                               "again.");
    EXPECT_TRUE(opener.runs().empty()) << "the opener cannot run it either";
    EXPECT_EQ(rig.game().play_count, 0);
    // Only the beginning of the message is compared, with its line breaks written as \n.
    EXPECT_NE(launcher_log().find(" ERROR Could not start:\\n" + path + "\\n\\nWine is needed"), std::string::npos);
}

TEST(GameStart, ADesktopEntryStartsThroughTheDesktopLauncherAndItsProcessIsWatched) {
    TempDir dir;
    FakeOpener opener;
    std::string program = dir / "bin/pixelquest";
    std::string entry = dir / "applications/pixelquest.desktop";
    fs::create_directories(dir / "applications");
    write_text(entry, "[Desktop Entry]\nType=Application\nName=Pixel Quest\nExec=" + program + " --fullscreen %U\n");
    StartRig rig(test_game(kId, "Pixel Quest", entry));
    FakeBehaviour b = fake_sleep(20000);
    b.record = rig.record;
    install_fake_program(program, b);
    rig.game().args = "-ignored";
    // The program named on the Exec line is started, not the entry file, and the entry's own
    // arguments are the ones that count.
    rig.launch();

    auto* child = rig.watch<ChildProgram>();
    ASSERT_NE(child, nullptr) << rig.toast();
    ASSERT_TRUE(eventually([&] { return !rig.runs().empty(); }));
    FakeRun run = rig.runs()[0];
    // The first element is the program itself, so the comparison begins at the second.
    EXPECT_EQ(std::vector<std::string>(run.argv.begin() + 1, run.argv.end()), std::vector<std::string>{"--fullscreen"})
        << "%U stands for no files, and launch options are not the entry's";
    // Equal ids show that the watched process is the game, not a helper that started it and went
    // away.
    EXPECT_EQ(run.pid, child->process.pid());
    EXPECT_TRUE(child->process.running());
    EXPECT_TRUE(opener.runs().empty());

    // Its end is seen, with its exit code, as a direct start's is.
    child->process.end_by_force();
    ASSERT_TRUE(child->process.wait_for(10s));
    // A child ended through end_by_force reports 1, unlike one ended by a signal from outside,
    // which reports 128 plus the signal's number.
    EXPECT_EQ(running_game_exit_code(*rig->launch.running), 1);
}

// As the desktop starts an entry: %k is the entry's own location (quoted, so a blank in it stays
// one argument), and an entry without Path= starts in the user's home, not in the launcher's
// folder.
TEST(GameStart, ADesktopEntryStartsInItsFolderOrHomeAndKnowsItsOwnPath) {
    TempDir dir, home;
    // HOME points at an empty folder of the test's own, so a start in the home folder can be told
    // from one in the launcher's or the entry's.
    ScopedEnv home_var("HOME", home.path());
    fs::create_directories(dir / "work");
    struct Case {
        const char* what;
        std::string path_line;  // the entry's Path= line, if any
        std::string cwd;
    } cases[] = {
        {"no Path", "", fs::canonical(home.path()).string()},
        {"an empty Path", "Path=\n", fs::canonical(home.path()).string()},
        {"its own Path", "Path=" + (dir / "work") + "\n", fs::canonical(dir / "work").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string program = dir / "bin/pixelquest";
        // Blanks in both the folder and the file name: if %k were put in unquoted, the path would
        // arrive as several arguments.
        std::string entry = dir / "my apps/pixel quest.desktop";
        fs::create_directories(dir / "my apps");
        // "100%%" has to arrive as "100%", as a doubled percent sign stands for one.
        write_text(entry, "[Desktop Entry]\nType=Application\nName=Pixel Quest\n" + c.path_line + "Exec=" + program +
                              " --entry %k --literal 100%%\n");
        StartRig rig(test_game(kId, "Pixel Quest", entry));
        FakeBehaviour b;
        b.record = rig.record;
        install_fake_program(program, b);
        rig.launch();
        // This fake may already have ended, but the mode stays as it is until a watch tick, and
        // too little time has passed for one.
        ASSERT_NE(rig.watch<ChildProgram>(), nullptr) << rig.toast();
        ASSERT_TRUE(eventually([&] { return !rig.runs().empty(); }));
        FakeRun run = rig.runs()[0];
        EXPECT_EQ(std::vector<std::string>(run.argv.begin() + 1, run.argv.end()),
                  (std::vector<std::string>{"--entry", entry, "--literal", "100%"}));
        EXPECT_EQ(run.cwd, c.cwd);
    }
}

// Every case installs the same native program, so only the name differs. The .lnk name alone sends
// it to the opener; a name ending in .exe, in whatever case, does not bring in Wine when the
// content is native.
TEST(GameStart, ByExtension) {
    struct Case {
        const char* file;
        bool direct;
    } cases[] = {
        {"GAME.EXE", true},
        {"Game.Exe", true},
        {"PixelQuest", true},  // a native program: an ELF program with its execute bit
        {"Pixel Quest.x86_64", true},
        {"Game.lnk", false},
        {"game.exe.txt", true},  // an ELF program with its execute bit, whatever its name says
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        std::string path = dir / ("Game Folder/" + std::string(c.file));
        FakeOpener opener;
        StartRig rig(test_game(kId, "Game", path));
        FakeBehaviour b;
        b.record = rig.record;
        install_fake_program(path, b);
        rig.game().args = "-fast";
        rig.launch();
        ASSERT_TRUE(rig->launch.running.has_value()) << rig.toast();
        if (c.direct) {
            EXPECT_NE(rig.watch<ChildProgram>(), nullptr);
            EXPECT_TRUE(opener.runs().empty());
            continue;
        }
        // The opener starts the game for the launcher, so there is no child process of the game's
        // own to watch.
        ASSERT_NE(rig.watch<ShellProgram>(), nullptr);
        auto runs = opener.runs();
        ASSERT_EQ(runs.size(), 1u);
        // Launch options are not used, and the opener runs in the game's folder.
        EXPECT_EQ(runs[0].argv, (std::vector<std::string>{opener.program(), path}));
        EXPECT_EQ(runs[0].cwd, fs::canonical(dir / "Game Folder").string());
        EXPECT_EQ(launcher_log().find("Launch options:"), std::string::npos);
    }
}

TEST(GameStart, EmulatorCommandLines) {
    TempDir dir;
    // The library keeps the path in the program's form; the emulator gets the host's.
    const std::string disc = dir / "Games/Halo 3.iso";
    const std::string stored = normalize_path(disc);
    // If both forms were equal, the checks on the emulator's arguments could not show that the
    // path was converted.
    ASSERT_NE(stored, disc);
    fs::create_directories(dir / "Games");
    write_text(disc, "disc");
    struct Case {
        const char* kind;
        bool fullscreen;
        // A placeholder is needed because the data folder belongs to the rig, which does not exist
        // until the loop builds it.
        std::vector<std::string> args;  // "{storage}" stands for the Xenia storage folder
        const char* name;
        bool builtin = false;
    } cases[] = {
        {"xbox360", false, {disc}, "Xenia"},
        {"xbox360", true, {"--fullscreen=true", disc}, "Xenia"},
        {"xbox360", true, {"{storage}", "--fullscreen=true", disc}, "Xenia", true},
        {"ps3", true, {"--no-gui", "--fullscreen", disc}, "RPCS3"},
        {"ps3", false, {"--no-gui", disc}, "RPCS3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + (c.fullscreen ? " fullscreen" : "") + (c.builtin ? " built-in" : ""));
        // The built-in copy is looked for in the emulators folder beside the launcher, so with the
        // launcher placed in bin it has to be bin/emulators/xenia/xenia.exe.
        std::string program = c.builtin ? dir / "bin/emulators/xenia/xenia.exe" : dir / (std::string(c.name) + "/emu.exe");
        StartRig rig(test_game(kId, "Halo", stored, "", c.kind));
        FakeBehaviour b;
        b.record = rig.record;
        install_fake_program(program, b);
        // An RPCS3 with its firmware in its own folder: the launch goes past the firmware gate.
        if (c.name == std::string("RPCS3")) {
            fs::create_directories(fs::path(program).parent_path() / "dev_flash/sys/external");
            write_text(fs::path(program).parent_path() / "dev_flash/sys/external/liblv2.sprx", "");
        }
        // The built-in case leaves the configured path unset and moves the launcher instead.
        // Otherwise the conditional picks which of the two settings receives the program.
        if (c.builtin)
            override_own_executable(normalize_path(dir / "bin/UrvoLauncher.exe"));
        else
            (c.name == std::string("Xenia") ? rig->config.xenia_path : rig->config.rpcs3_path) = program;
        rig->config.emu_fullscreen = c.fullscreen;
        rig.launch();
        // Put back before the first ASSERT, which leaves the test at once on failure and would
        // carry the false location into later tests.
        restore_own_executable();
        auto* child = rig.watch<ChildProgram>();
        ASSERT_NE(child, nullptr) << rig.toast();
        // Once the emulator has ended its record is complete, so it can be read without polling.
        ASSERT_TRUE(child->process.wait_for(5s));
        auto runs = rig.runs();
        ASSERT_EQ(runs.size(), 1u);
        std::vector<std::string> args = c.args;
        for (std::string& a : args)
            if (a == "{storage}") a = "--storage_root=" + rig.data.path() + "/xenia";
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), args.begin(), args.end());
        EXPECT_EQ(runs[0].argv, argv);
        EXPECT_EQ(runs[0].cwd, fs::canonical(fs::path(program).parent_path()).string());
        // The log names both files as this system writes them.
        EXPECT_NE(launcher_log().find(" INFO Launching " + disc + " through " + c.name + ": " + program + " " +
                                      join_command_line(args) + "\n"),
                  std::string::npos)
            << launcher_log();
        if (c.builtin) {
            // The launch has to create the storage folder it names in the arguments.
            EXPECT_TRUE(fs::is_directory(rig.data / "xenia"));
        }
        // The next case again expects exactly one recorded run.
        fs::remove(rig.record);
    }
}

}  // namespace
