#include <gtest/gtest.h>
#include <signal.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <sstream>

#include "app/events.h"
#include "launch/launch_support.h"
#include "launch/runner.h"
#include "platform/fs.h"
#include "support/app_fixture.h"
#include "shell/events.h"
#include "support/fixtures.h"

namespace {

using namespace std::chrono_literals;

ProcessEntry running_game_proc(int pid, std::optional<std::string> program) {
    ProcessEntry e;
    e.pid = pid;
    e.program = std::move(program);
    return e;
}

// A folder watch over D:\Games\Foo that starts now, under a fake clock and process table.
struct FolderRig {
    FakeClock clock;
    FakeProcessTable table;
    RunningGame game{make_folder_watch("D:\\Games\\Foo", mono_now())};
    bool poll() { return poll_running_game(game); }
    void advance(std::chrono::milliseconds d) { clock.advance(d); }
};

TEST(RunningGame, FolderIsNormalisedLowerCaseWithOneTrailingSeparator) {
    FolderRig rig;
    struct Case {
        const char* path;
        const char* folder;
    } cases[] = {
        {"D:\\Games\\Foo", "d:\\games\\foo\\"},
        {"D:/Games/Foo///", "d:\\games\\foo\\"},
        {"\\home\\Ana\\.steam\\Steam\\steamapps\\common\\Ärger\\.\\", "\\home\\ana\\.steam\\steam\\steamapps\\common\\ärger\\"},
    };
    for (const Case& c : cases) EXPECT_EQ(make_folder_watch(c.path, mono_now()).folder, c.folder) << c.path;
}

TEST(RunningGame, SlowClientIsWaitedForUntilTheGraceTimeEnds) {
    FolderRig rig;
    rig.table.entries = {running_game_proc(1, "\\usr\\bin\\steam")};
    EXPECT_TRUE(rig.poll());
    rig.advance(90s);
    EXPECT_TRUE(rig.poll()) << "90 s without the game's program is still the client preparing it";
    rig.advance(29s);
    EXPECT_TRUE(rig.poll());
    rig.advance(2s);
    EXPECT_FALSE(rig.poll()) << "nothing under the folder within 120 s: ended at the next look";
}

TEST(RunningGame, EndsWhenTheLastProgramOfTheFolderIsGone) {
    FolderRig rig;
    rig.table.entries = {running_game_proc(10, "D:\\Games\\Foo\\launcher.exe")};
    rig.advance(5s);
    EXPECT_TRUE(rig.poll());
    // The launcher hands over to a second program in the folder and ends.
    rig.table.entries = {running_game_proc(11, "D:\\Games\\Foo\\bin\\foo-x64.exe")};
    rig.advance(2s);
    EXPECT_TRUE(rig.poll());
    rig.table.entries = {};
    rig.advance(2s);
    EXPECT_FALSE(rig.poll()) << "seen once, then none left: ended at once, grace time or not";
}

TEST(RunningGame, MatchingFoldsCaseAndSeparatorsButNotSiblingFolders) {
    FolderRig rig;
    struct Case {
        const char* program;
        bool matches;
    } cases[] = {
        {"D:\\Games\\Foo\\foo.exe", true},
        {"d:/games/FOO/Bin/Foo.EXE", true},
        {"D:\\Games\\Foobar\\foobar.exe", false},
        {"D:\\Games\\Foo", false},  // the folder itself is no program inside it
        {"E:\\Games\\Foo\\foo.exe", false},
    };
    for (const Case& c : cases) {
        rig.table.entries = {running_game_proc(1, c.program)};
        // Past the grace time, only a match keeps the game running.
        RunningGame late{make_folder_watch("D:\\Games\\Foo", mono_now() - 121s)};
        EXPECT_EQ(poll_running_game(late), c.matches) << c.program;
    }
}

TEST(RunningGame, AFolderReachedThroughALinkIsWatchedWhereItIs) {
    FakeClock clock;
    FakeProcessTable table;
    TempDir t;
    const std::string real = std::filesystem::canonical(t.path()).string();
    std::filesystem::create_directories(real + "/Library/Game");
    std::filesystem::create_directory_symlink(real + "/Library", real + "/Linked");
    // The running program is reported by its resolved path, as /proc tells it.
    table.entries = {running_game_proc(1, from_host_path(real + "/Library/Game/game.exe"))};
    RunningGame game{make_folder_watch(from_host_path(real + "/Linked/Game"), mono_now() - 121s)};
    EXPECT_TRUE(poll_running_game(game));
    table.entries = {};
    clock.advance(2s);
    EXPECT_FALSE(poll_running_game(game));
}

TEST(RunningGame, ProgramsWithoutAPathAreSkipped) {
    FolderRig rig;
    rig.table.entries = {running_game_proc(5, std::nullopt), running_game_proc(6, "D:\\Games\\Foo\\foo.exe")};
    EXPECT_TRUE(rig.poll());
    rig.table.entries = {running_game_proc(5, std::nullopt)};
    rig.advance(2s);
    EXPECT_FALSE(rig.poll());
}

TEST(RunningGame, ListsProcessesAtMostEveryTwoSeconds) {
    FolderRig rig;
    rig.table.entries = {running_game_proc(1, "D:\\Games\\Foo\\foo.exe")};
    EXPECT_TRUE(rig.poll());
    EXPECT_EQ(rig.table.listings, 1);
    rig.table.entries = {};
    for (int i = 0; i < 19; ++i) {
        rig.advance(100ms);
        EXPECT_TRUE(rig.poll()) << "between looks the last answer stands";
    }
    EXPECT_EQ(rig.table.listings, 1);
    rig.advance(100ms);
    EXPECT_FALSE(rig.poll());
    EXPECT_EQ(rig.table.listings, 2);
    EXPECT_FALSE(rig.poll());
    EXPECT_EQ(rig.table.listings, 2);
}

// The store link's opener was still busy when the start's wait ended. Until a program of the
// folder shows, its failure means nothing took the link; after that it tells nothing.
TEST(RunningGame, AStoreLinksOpenerThatFailsBeforeTheGameShowsEndsTheWatch) {
    struct Case {
        const char* what;
        int opener_exit;
        bool game_first;
        bool running;
        std::optional<std::string> failure;
    } cases[] = {
        {"the opener fails, nothing seen", 4, false, false, "Windows could not start it (error 4)."},
        {"the opener succeeds", 0, false, true, std::nullopt},
        {"the opener fails once the game runs", 4, true, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FolderRig rig;
        if (c.game_first) {
            rig.table.entries = {running_game_proc(1, "D:\\Games\\Foo\\foo.exe")};
            ASSERT_TRUE(rig.poll());
        }
        TempDir dir;
        install_fake_program(dir / "xdg-open", fake_exit(c.opener_exit));
        auto opener = spawn_program(SpawnRequest{dir / "xdg-open", {}, std::nullopt, {}, {}});
        ASSERT_TRUE(opener.has_value());
        auto& watch = std::get<FolderWatch>(rig.game.mode);
        watch.opener = std::move(*opener);
        ASSERT_TRUE(watch.opener->wait_for(30s));
        EXPECT_EQ(rig.poll(), c.running) << "without waiting for the next look at the process list";
        EXPECT_EQ(running_game_start_failure(rig.game), c.failure);
        if (c.failure) {
            rig.table.entries = {running_game_proc(1, "D:\\Games\\Foo\\foo.exe")};
            rig.advance(2s);
            EXPECT_FALSE(rig.poll()) << "a failed start stays failed";
        }
    }
}

TEST(RunningGame, ChildEndsWithItsExitCode) {
    TempDir dir;
    install_fake_program(dir / "game.exe", fake_sleep(20000));
    StartedProgram started = start_program(dir / "game.exe", {}, std::nullopt, {}, {});
    ASSERT_TRUE(std::holds_alternative<ChildProgram>(started));
    RunningGame game{std::move(std::get<ChildProgram>(started))};
    EXPECT_TRUE(poll_running_game(game));
    EXPECT_EQ(running_game_exit_code(game), std::nullopt);
    auto& child = std::get<ChildProgram>(game.mode).process;
    ::kill(child.pid(), SIGTERM);
    ASSERT_TRUE(child.wait_for(5s));
    EXPECT_FALSE(poll_running_game(game));
    EXPECT_EQ(running_game_exit_code(game), 128 + SIGTERM);
}

TEST(RunningGame, ShellStartWithoutHandleEndsAtTheFirstPoll) {
    RunningGame game{ShellProgram{}};
    EXPECT_FALSE(poll_running_game(game));
    EXPECT_EQ(running_game_exit_code(game), std::nullopt);

    TempDir dir;
    install_fake_program(dir / "opener", fake_exit(0));
    auto handle = spawn_program(SpawnRequest{dir / "opener", {}, std::nullopt, {}, {}});
    ASSERT_TRUE(handle.has_value());
    ASSERT_TRUE(handle->wait_for(5s));
    RunningGame with_handle{ShellProgram{std::move(*handle)}};
    EXPECT_FALSE(poll_running_game(with_handle));
    EXPECT_EQ(running_game_exit_code(with_handle), 0);
}

// A process table whose listing waits until the test lets it go, as reading /proc does when a
// program or a Wine prefix lies on a disk that sleeps.
class HeldProcessTable : public ProcessTable {
public:
    HeldProcessTable() { set_process_table(this); }
    ~HeldProcessTable() override { set_process_table(nullptr); }
    std::vector<ProcessEntry> list() override {
        std::unique_lock lock(lock_);
        ++listings_;
        const int mine = listings_;
        released_.wait(lock, [&] { return let_go_ >= mine; });
        return entries_;
    }
    void set(std::vector<ProcessEntry> entries) {
        std::lock_guard lock(lock_);
        entries_ = std::move(entries);
    }
    void let_one_go() {
        std::lock_guard lock(lock_);
        ++let_go_;
        released_.notify_all();
    }
    int listings() {
        std::lock_guard lock(lock_);
        return listings_;
    }

private:
    std::mutex lock_;
    std::condition_variable released_;
    std::vector<ProcessEntry> entries_;
    int listings_ = 0, let_go_ = 0;
};

// The tests' own way (see test_main): each look is made at once on the polling thread.
void look_at_once() {
    game_listing_worker().set_starter([](FolderLook look) { game_listing_worker().run(look); });
}

// The looks at the process list run on real worker threads.
struct WorkerListings {
    WorkerListings() { game_listing_worker().set_starter(nullptr); }
    ~WorkerListings() { look_at_once(); }
};

bool answered(const std::shared_ptr<FolderListing>& listing) {
    std::lock_guard lock(listing->lock);
    return listing->answered;
}

// While the process list cannot be read, the UI thread goes on: the watch answers from what it
// knows, the launch guard still refuses, no second look starts, and the answer, when it comes,
// is taken with the worker's event. An answer made for a game no longer watched is dropped.
TEST(RunningGame, TheProcessListIsReadOnAWorkerOneLookAtATime) {
    ScopedDataDir data;
    FakeClock clock;
    HeldProcessTable table;
    table.set({running_game_proc(7, "D:\\Games\\Foo\\foo.exe")});
    WorkerListings workers;
    Config config = default_config();
    GameEntry other;
    other.id = "0123456789ab";
    other.name = "Other";
    other.path = "D:\\Games\\Other\\other.exe";
    config.games = {other};
    TestApp app = make_test_app(std::move(config));
    app->launch.running = RunningGame{make_folder_watch("D:\\Games\\Foo", mono_now())};
    auto& watch = std::get<FolderWatch>(app->launch.running->mode);

    EXPECT_TRUE(poll_running_game(*app)) << "within the grace time, before any answer";
    ASSERT_TRUE(eventually([&] { return table.listings() == 1; }));
    const std::shared_ptr<FolderListing> first = watch.listing;
    ASSERT_TRUE(first);
    for (int i = 0; i < 4; ++i) {
        clock.advance(2s);  // due again, but within the look's time
        EXPECT_TRUE(poll_running_game(*app));
        launch_game(*app, other.id);
        ASSERT_TRUE(app->toast);
        EXPECT_EQ(app->toast->text, "A game is already running");
        app->toast.reset();
    }
    EXPECT_FALSE(watch.seen);
    EXPECT_EQ(table.listings(), 1) << "one look at a time";

    table.let_one_go();
    ASSERT_TRUE(eventually([&] { return answered(first); }));
    UserEvent listed(GameFolderListed{});
    handle_user_event(*app, listed);
    EXPECT_TRUE(watch.seen) << "the answer is taken with the event";
    EXPECT_FALSE(watch.listing);
    EXPECT_TRUE(poll_running_game(*app)) << "the game was seen and runs";
    ASSERT_TRUE(eventually([&] { return table.listings() == 2; })) << "the next look starts at once";

    // The game ends and another store game is watched before the look for the first one answers.
    const std::shared_ptr<FolderListing> stale = watch.listing;
    ASSERT_TRUE(stale);
    app->launch.running = RunningGame{make_folder_watch("D:\\Games\\Foo", mono_now())};
    auto& next = std::get<FolderWatch>(app->launch.running->mode);
    table.let_one_go();
    ASSERT_TRUE(eventually([&] { return answered(stale); }));
    handle_user_event(*app, listed);
    EXPECT_FALSE(next.seen) << "an answer for the game no longer watched";
    EXPECT_TRUE(next.running);

    // The new watch's own look; it is let go so that no worker is left reading the table.
    EXPECT_TRUE(poll_running_game(*app));
    const std::shared_ptr<FolderListing> own = next.listing;
    ASSERT_TRUE(own);
    table.let_one_go();
    ASSERT_TRUE(eventually([&] { return answered(own); }));
    handle_user_event(*app, listed);
    EXPECT_TRUE(next.seen);
}

// Looks the test lets go one by one, each on the test's own thread: until then a look is stuck as
// one reading /proc on a disk that never wakes would be.
struct HeldLooks {
    std::vector<FolderLook> looks;
    HeldLooks() {
        game_listing_worker().set_starter([this](FolderLook look) { looks.push_back(std::move(look)); });
    }
    ~HeldLooks() { look_at_once(); }
    void let_go(size_t i) { game_listing_worker().run(looks.at(i)); }
};

// A store game watched through the App, its process table, held looks and the launcher's log.
struct HungLookRig {
    ScopedDataDir data;
    FakeClock clock;
    FakeProcessTable table;
    HeldLooks held;
    TestApp app = make_test_app();

    HungLookRig() {
        table.entries = {running_game_proc(7, "D:\\Games\\Foo\\foo.exe")};
        app->launch.running = RunningGame{make_folder_watch("D:\\Games\\Foo", mono_now())};
    }
    FolderWatch& watch() { return std::get<FolderWatch>(app->launch.running->mode); }
    bool poll() { return poll_running_game(*app); }
    // Lets a look go and hands its event to the App, as the loop would.
    void answer(size_t look) {
        held.let_go(look);
        UserEvent listed(GameFolderListed{});
        handle_user_event(*app, listed);
    }
    int warnings() {
        std::istringstream log(read_text(data / "launcher.log"));
        int n = 0;
        for (std::string line; std::getline(log, line);)
            n += line.ends_with(" WARNING Listing the running programs took over 10 s; the game's folder is looked at again");
        return n;
    }
};

// A look that never answers is given up after 10 s (logged once) and the next one starts: the
// game is judged by the looks that answer, and ends when its programs are gone. A given-up look
// that answers late, even while a newer look is out, changes nothing.
TEST(RunningGame, ALookThatDoesNotAnswerIsGivenUp) {
    HungLookRig rig;
    EXPECT_TRUE(rig.poll());
    ASSERT_EQ(rig.held.looks.size(), 1u);
    rig.clock.advance(9s);
    EXPECT_TRUE(rig.poll());
    EXPECT_EQ(rig.held.looks.size(), 1u) << "still within its time";
    EXPECT_EQ(rig.warnings(), 0);
    rig.clock.advance(1s);
    EXPECT_TRUE(rig.poll());
    EXPECT_EQ(rig.held.looks.size(), 2u) << "given up: the next look starts at once";
    EXPECT_EQ(rig.warnings(), 1);
    rig.clock.advance(10s);
    EXPECT_TRUE(rig.poll());
    EXPECT_EQ(rig.held.looks.size(), 3u) << "the second one hung as well";
    EXPECT_EQ(rig.warnings(), 1) << "once while no look answers";

    // The first look answers late that the game's program runs: the third is still awaited.
    rig.answer(0);
    EXPECT_FALSE(rig.watch().seen);
    EXPECT_TRUE(rig.watch().listing);
    rig.answer(2);
    EXPECT_TRUE(rig.watch().seen);
    EXPECT_TRUE(rig.poll());

    // The game's programs are gone: the next look that answers ends it.
    rig.table.entries = {};
    rig.clock.advance(2s);
    EXPECT_TRUE(rig.poll());
    ASSERT_EQ(rig.held.looks.size(), 4u);
    rig.answer(3);
    EXPECT_FALSE(rig.poll());
    launch_game(*rig.app, "0123456789ab");
    EXPECT_FALSE(rig.app->toast) << "no longer refused as a game already running";

    // The second look answers, later still, with a program of the folder back: nothing changes.
    rig.table.entries = {running_game_proc(8, "D:\\Games\\Foo\\foo.exe")};
    rig.answer(1);
    EXPECT_FALSE(rig.poll());
    EXPECT_FALSE(rig.watch().running);
}

// Each look given up may hold a thread for good: while three are still stuck no other starts, and
// the game keeps its last answer; one that answers at last makes room for the next look.
TEST(RunningGame, FewLooksGivenUpAreLeftStuck) {
    HungLookRig rig;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(rig.poll());
        rig.clock.advance(10s);
    }
    EXPECT_TRUE(rig.poll());
    EXPECT_EQ(rig.held.looks.size(), 3u);
    rig.clock.advance(10s);
    EXPECT_TRUE(rig.poll());
    EXPECT_EQ(rig.held.looks.size(), 3u);
    EXPECT_FALSE(rig.watch().listing);
    rig.answer(1);
    EXPECT_TRUE(rig.poll());
    EXPECT_EQ(rig.held.looks.size(), 4u);
    rig.answer(3);
    EXPECT_TRUE(rig.watch().seen);
}

TEST(RunningGame, AppWithoutAGameHasNothingRunning) {
    ScopedDataDir data;
    TestApp app = make_test_app();
    EXPECT_FALSE(poll_running_game(*app));
    app->launch.running = RunningGame{FolderWatch{make_folder_watch("\\games\\x", mono_now())}};
    FakeProcessTable table;
    EXPECT_TRUE(poll_running_game(*app)) << "within the grace time";
}

}  // namespace
