/*
 * Runs game scans at three levels: the scan itself through scan_stores, the worker's body through
 * scan_thread, and the app's side through start_scan and merge_scan_result. A ScanJob carries the
 * known games, the folders to walk and a token; a ScanResult brings back store games, missing
 * games and unreadable folders. The app's scan_token marks a scan as running from start_scan until
 * the merge clears it. Tests build a QuietMachine first, since a scan reads the environment, the
 * Steam finder and the data folder, and its log is read back from there.
 */
#include "library/scan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <thread>

#include "app/toast.h"
#include "platform/registry.h"
#include "sources/steam_fixture.h"
#include "sources/store_scan.h"
#include "support/app_fixture.h"
#include "support/fixtures.h"
#include "support/system_doubles.h"
#include "app/scan.h"
#include "shell/merge.h"

namespace {

namespace fs = std::filesystem;

// No Steam, no drives and no program folders of this machine take part.
struct QuietMachine {
    // Members are built in this order, and home must come before home_env, whose initializer reads
    // its path.
    ScopedDataDir data;
    TempDir home;
    ScopedEnv home_env{"HOME", home.path()};
    ScopedEnv x86{"ProgramFiles(x86)", std::nullopt}, pf{"ProgramFiles", std::nullopt};
    ScopedEnv xdg{"XDG_DATA_HOME", std::nullopt};
    QuietMachine() { set_steam_root_finder({}); }
    // The finder is global and one test sets a finder that throws, so it is cleared here for
    // whichever test runs next.
    ~QuietMachine() { set_steam_root_finder({}); }
    std::string log() const { return read_text(data / "launcher.log"); }
};

// The token is shared, so a caller can set its cancel flag through the job it holds.
ScanJob job_for(std::vector<std::pair<std::string, std::string>> games) {
    ScanJob job;
    job.games = std::move(games);
    job.token = std::make_shared<ScanToken>();
    return job;
}

TEST(Scan, NothingInstalledStillListsMissingGames) {
    QuietMachine m;
    write_text(m.home / "here.exe", "MZ");
    // No drive C: is set up in this data folder, so gone is reported as "drive" and not "file".
    // The other game has a host path whose file exists, and is not listed.
    ScanJob job = job_for({{"gone", "C:\\Games\\gone.exe"}, {"here", m.home / "here.exe"}});
    job.scan_dirs = {m.home / "Games"};
    ScanResult result;
    scan_stores(job, result);
    EXPECT_TRUE(result.store_games.empty());
    EXPECT_TRUE(result.folder_games.empty());
    EXPECT_EQ(result.unreadable_folders, std::vector<std::string>{m.home / "Games"});  // it does not exist
    EXPECT_EQ(result.missing, (MissingMap{{"gone", "drive"}}));
    EXPECT_NE(m.log().find("INFO Store scan found 0 games"), std::string::npos);
}

TEST(Scan, SteamGamesAndACancelledScan) {
    QuietMachine m;
    std::string root = fs::canonical(m.home.path()).string() + "/.local/share/Steam";
    // The Steam folder lies under the folder that HOME names, where the scan has to come upon it
    // with no finder set.
    steam_fixture::build(root, fs::canonical(m.home.path()).string() + "/Library2");

    ScanJob job = job_for({{"gone", "C:\\gone.exe"}});
    ScanResult result;
    scan_stores(job, result);
    ASSERT_EQ(result.store_games.size(), 5u);
    EXPECT_EQ(result.store_games[2].name, "Team Fortress 2");
    EXPECT_EQ(result.missing.size(), 1u);
    EXPECT_NE(m.log().find("INFO Store scan found 5 games"), std::string::npos);

    // The flag stops the walks, not the store steps: store games still come, missing games not.
    ScanJob cancelled = job_for({{"gone", "C:\\gone.exe"}});
    // The flag is set before the scan begins, so the equal store games below show that the store
    // steps ran in full.
    cancelled.token->cancel = true;
    ScanResult partial;
    scan_stores(cancelled, partial);
    EXPECT_EQ(partial.store_games, result.store_games);
    EXPECT_TRUE(partial.missing.empty());
}

TEST(Scan, AFailingStoreStepIsLoggedAndTheScanGoesOn) {
    QuietMachine m;
    // The finder throws inside the Steam step. The game still listed as missing at the end shows
    // that the later steps ran.
    set_steam_root_finder([]() -> std::optional<std::string> { throw std::runtime_error("broken"); });
    ScanJob job = job_for({{"gone", "C:\\gone.exe"}});
    ScanResult result;
    scan_stores(job, result);
    // The error itself with its stack first, then the step's own line.
    const size_t panic = m.log().find("ERROR Unhandled error: broken\n   ");
    ASSERT_NE(panic, std::string::npos) << m.log();
    EXPECT_GT(m.log().find("ERROR Store scan failed: steam_games"), panic);
    EXPECT_NE(m.log().find("INFO Store scan found 0 games"), std::string::npos);
    EXPECT_EQ(result.missing.size(), 1u);
}

TEST(Scan, AnErrorOutsideTheStoreStepsIsLoggedWithItsStackAndTheScanEnds) {
    QuietMachine m;
    // The body is called on the test's own thread with a function that throws halfway through its
    // work. The error must be caught inside, because an exception that leaves the function of a
    // std::thread ends the whole process.
    scan_thread(job_for({}), [](ScanJob&, ScanResult& result) {
        result.store_games.push_back(StoreGame{});
        throw std::runtime_error("folder walk broke");
    });
    const std::string log = m.log();
    const size_t panic = log.find("ERROR Unhandled error: folder walk broke\n   ");
    ASSERT_NE(panic, std::string::npos) << log;
    EXPECT_GT(log.find("ERROR Game scan failed"), panic);
}

// A scan that cannot get its worker is not left running: the failure goes on to the caller, and
// the next start begins a scan.
TEST(Scan, AScanWhoseWorkerCannotStartLeavesNoScanRunning) {
    QuietMachine m;
    TestApp t = make_test_app();
    {
        RefusedWorkers refused;
        EXPECT_THROW(start_scan(*t, true), std::system_error);
        EXPECT_EQ(refused.tries(), 1);
        // A token left here would make the next start_scan take a scan to be running and only show
        // its notice.
        EXPECT_FALSE(t->scan_token);
        EXPECT_FALSE(t->toast) << "no notice for a scan that never began";
    }
    RecordedWorkers workers;
    start_scan(*t, true);
    EXPECT_TRUE(t->scan_token);
    EXPECT_EQ(workers.count(), 1u);
    ASSERT_TRUE(t->toast);
    EXPECT_EQ(t->toast->text, "Looking for Steam, Epic and folder games...");
    // No merge follows in this test to clear the token, so it is cleared by hand.
    t->scan_token.reset();
}

TEST(Scan, OneScanAtATimeWithItsToasts) {
    QuietMachine m;
    TestApp t = make_test_app();
    GameEntry g = make_game_entry("C:\\Games\\x.exe", "", {});
    g.icon_path = "C:\\Games\\x.exe";
    t->config.games.push_back(g);

    start_scan(*t, false);
    ASSERT_TRUE(t->scan_token);
    EXPECT_FALSE(t->scan_announce);
    EXPECT_FALSE(t->toast);
    std::shared_ptr<ScanToken> first = t->scan_token;

    start_scan(*t, true);  // a scan runs: only the notice
    EXPECT_EQ(t->scan_token, first);
    // The second call asked for an announcement, but a request during a running scan does not
    // change the scan already begun.
    EXPECT_FALSE(t->scan_announce);
    ASSERT_TRUE(t->toast);
    EXPECT_EQ(t->toast->text, "Still looking for games...");
    t->toast.reset();
    start_scan(*t, false);
    EXPECT_FALSE(t->toast);

    // The worker lets go of the token once it has posted (here to no event loop at all).
    for (int i = 0; i < 3000 && first.use_count() > 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The wait above gives up after 3000 rounds of 10 ms, 30 seconds, so a token that is kept
    // fails here instead of hanging the test.
    EXPECT_EQ(first.use_count(), 2);  // the App and this test
    EXPECT_NE(m.log().find("Store scan found 0 games"), std::string::npos);

    // The worker is done by now, yet the app still holds the token: the scan counts as running
    // until its result is merged, and only then can a new one start.
    merge_scan_result(*t, ScanResult{});
    EXPECT_FALSE(t->scan_token);
    start_scan(*t, true);
    ASSERT_TRUE(t->scan_token);
    EXPECT_NE(t->scan_token, first);
    EXPECT_TRUE(t->scan_announce);
    EXPECT_EQ(t->toast->text, "Looking for Steam, Epic and folder games...");
    std::shared_ptr<ScanToken> second = t->scan_token;
    // With the app's hold dropped, a count of 1 means the worker has let go too. The test waits
    // for that because the worker uses the folders and settings that m takes down on leaving.
    t->scan_token.reset();
    for (int i = 0; i < 3000 && second.use_count() > 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace
